// Audio files of any container FFmpeg reads, decoded and converted to 16 kHz mono as the
// recognisers take them: what the header claims must not size anything unchecked.
#include "QuietSonavex.h"

#include "Sonavex/Shared/AudioConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = QString::fromStdString(fuzz::inputFile(data, size));
    try {
        const std::vector<float> samples = sonavex::AudioConverter().resampleAudioFile(path);
        if (samples.size() > sonavex::AudioConverter::maximumOutputFrames)
            std::abort();
    } catch (const sonavex::AudioConverterError &) {
    } catch (const sonavex::AudioFileError &) {
    }
    return 0;
}
