#include "Platform/WindowCapture.h"

#include <tesseract/capi.h>

#include <QStringList>

#include <memory>
#include <mutex>

namespace talvoro::platform {

namespace {

class TesseractTextRecognizer final : public TextRecognizer {
public:
    Expected<std::optional<QString>, QString> recognize(const QImage &image) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_api) {
            const QByteArray languages = qEnvironmentVariableIsEmpty("TALVORO_OCR_LANGUAGES")
                                             ? QByteArray("eng")
                                             : qgetenv("TALVORO_OCR_LANGUAGES");
            std::unique_ptr<TessBaseAPI, ApiDeleter> api(TessBaseAPICreate());
            TessBaseAPISetVariable(api.get(), "debug_file", "/dev/null");
            if (TessBaseAPIInit2(api.get(), nullptr, languages.constData(), tesseract::OEM_DEFAULT) != 0)
                return QStringLiteral("Text recognition is not available: the Tesseract data for \"%1\" is missing.")
                                          .arg(QString::fromLatin1(languages));
            m_api = std::move(api);
        }
        if (image.isNull())
            return std::optional<QString>();
        // Screen text is small: recognise at twice the size.
        const QImage gray =
            image.convertToFormat(QImage::Format_Grayscale8)
                .scaled(image.width() * 2, image.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        TessBaseAPISetPageSegMode(m_api.get(), tesseract::PSM_AUTO);
        TessBaseAPISetImage(m_api.get(), gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        TessBaseAPISetSourceResolution(m_api.get(), 192);
        std::unique_ptr<char, TextDeleter> text(TessBaseAPIGetUTF8Text(m_api.get()));
        TessBaseAPIClear(m_api.get());
        if (!text)
            return QStringLiteral("Text recognition failed.");
        QStringList lines;
        for (const QString &line : QString::fromUtf8(text.get()).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                lines.append(trimmed);
        }
        if (lines.isEmpty())
            return std::optional<QString>();
        return std::optional<QString>(lines.join(QLatin1Char('\n')));
    }

private:
    struct ApiDeleter {
        void operator()(TessBaseAPI *api) const { TessBaseAPIDelete(api); }
    };
    struct TextDeleter {
        void operator()(char *text) const { TessDeleteText(text); }
    };

    std::mutex m_mutex;
    std::unique_ptr<TessBaseAPI, ApiDeleter> m_api;
};

} // namespace

std::shared_ptr<TextRecognizer> makeTesseractTextRecognizer()
{
    return std::make_shared<TesseractTextRecognizer>();
}

} // namespace talvoro::platform
