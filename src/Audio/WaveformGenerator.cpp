#include "Audio/WaveformGenerator.h"

#include "Platform/WavStream.h"

#include <algorithm>
#include <cmath>

namespace talvoro {

namespace {
// Scales the points so that the loudest is 1; all zeros stay zeros.
void normalise(QList<float> &points)
{
    const float loudest = *std::max_element(points.cbegin(), points.cend());
    if (loudest > 0.0f) {
        for (float &point : points)
            point /= loudest;
    }
}
} // namespace

QList<float> WaveformGenerator::generateWaveformSamples(const QString &path, int sampleCount)
{
    // One frame is read per point, so the cost does not grow with the length of the file.
    platform::WavFrameReader reader;
    if (sampleCount < 1 || !reader.open(path))
        return {};
    const qint64 frames = reader.frameCount();
    const qint64 step = std::max<qint64>(1, frames / sampleCount);
    QList<float> points(sampleCount, 0.0f);
    qsizetype index = 0;
    for (qint64 frame = 0; index < sampleCount && frame < frames; frame += step) {
        const auto value = reader.firstChannelAt(frame);
        if (!value)
            return {};
        points[index++] = std::fabs(*value);
    }
    normalise(points);
    return points;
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
    normalise(points);
    return points;
}

} // namespace talvoro
