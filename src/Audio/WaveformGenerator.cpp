#include "Audio/WaveformGenerator.h"

#include "Platform/AudioFileInfo.h"

#include <algorithm>
#include <cmath>

namespace talvoro {

QList<float> WaveformGenerator::generateWaveformSamples(const QString &path, int sampleCount)
{
    const auto samples = platform::readWavSamples(path);
    if (!samples || sampleCount < 1)
        return {};
    return fromSamples(*samples, sampleCount);
}

QList<float> WaveformGenerator::fromSamples(const std::vector<float> &samples, int sampleCount)
{
    if (sampleCount < 1)
        return {};
    QList<float> points(sampleCount, 0.0f);
    const size_t step = std::max<size_t>(1, samples.size() / size_t(sampleCount));
    qsizetype index = 0;
    for (size_t frame = 0; index < sampleCount && frame < samples.size(); frame += step)
        points[index++] = std::fabs(samples[frame]);
    const float loudest = *std::max_element(points.cbegin(), points.cend());
    if (loudest > 0.0f) {
        for (float &point : points)
            point /= loudest;
    }
    return points;
}

} // namespace talvoro
