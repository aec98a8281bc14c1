// A model hub's file listing, as the model store reads it before any download.
#include "QuietSonavex.h"

#include "Sonavex/DownloadUtils.h"
#include "Sonavex/Shared/SonavexErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        for (const auto &file : sonavex::DownloadUtils::decodeListing(fuzz::bytes(data, size))) {
            if (file.size < 0 || (file.lfs && (file.lfs->size < 0 || file.lfs->pointerSize.value_or(0) < 0)))
                std::abort();
        }
    } catch (const sonavex::SonavexError &) {
    }
    return 0;
}
