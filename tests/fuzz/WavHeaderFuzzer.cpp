// WAV headers as the on-device engines read recordings: RIFF chunks walked to the samples.
#include "FuzzSupport.h"

#include "Platform/AudioFileInfo.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const auto samples = talvoro::platform::decodeWavSamples(bytes, QStringLiteral("fuzz.wav"));
    if (samples) {
        for (float sample : *samples) {
            if (!(sample >= -1.0f && sample <= 1.0f))
                std::abort();
        }
    }
    const auto seconds =
        talvoro::platform::wavDurationSeconds(QString::fromStdString(fuzz::inputFile(data, size, ".wav")));
    if (seconds && !(std::isfinite(*seconds) && *seconds >= 0))
        std::abort();
    return 0;
}
