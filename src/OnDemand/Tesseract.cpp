// Tesseract's C functions that the screen text recognition calls, opened on first use.
#include "OnDemand/Library.h"

#include <tesseract/capi.h>
#include <tesseract/version.h>

#define ONDEMAND_TEXT(value) #value
#define ONDEMAND_SONAME(major) "libtesseract.so." ONDEMAND_TEXT(major)

namespace ondemand {

Library &tesseractOcr()
{
    static Library library(ONDEMAND_SONAME(TESSERACT_MAJOR_VERSION));
    return library;
}

} // namespace ondemand

using ondemand::tesseractOcr;

extern "C" {

TessBaseAPI *TessBaseAPICreate()
{
    return ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPICreate)();
}

void TessBaseAPIDelete(TessBaseAPI *handle)
{
    ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPIDelete)(handle);
}

BOOL TessBaseAPISetVariable(TessBaseAPI *handle, const char *name, const char *value)
{
    return ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPISetVariable)(handle, name, value);
}

int TessBaseAPIInit2(TessBaseAPI *handle, const char *dataPath, const char *language, TessOcrEngineMode mode)
{
    return ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPIInit2)(handle, dataPath, language, mode);
}

void TessBaseAPISetPageSegMode(TessBaseAPI *handle, TessPageSegMode mode)
{
    ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPISetPageSegMode)(handle, mode);
}

void TessBaseAPISetImage(TessBaseAPI *handle, const unsigned char *data, int width, int height, int bytesPerPixel,
                         int bytesPerLine)
{
    ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPISetImage)(handle, data, width, height, bytesPerPixel, bytesPerLine);
}

void TessBaseAPISetSourceResolution(TessBaseAPI *handle, int ppi)
{
    ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPISetSourceResolution)(handle, ppi);
}

char *TessBaseAPIGetUTF8Text(TessBaseAPI *handle)
{
    return ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPIGetUTF8Text)(handle);
}

void TessDeleteText(const char *text)
{
    ONDEMAND_FUNCTION(tesseractOcr(), TessDeleteText)(text);
}

void TessBaseAPIClear(TessBaseAPI *handle)
{
    ONDEMAND_FUNCTION(tesseractOcr(), TessBaseAPIClear)(handle);
}

} // extern "C"
