#include "Sonavex/VAD/VadTypes.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace sonavex {

namespace {

void require(bool condition, const char *message)
{
    if (!condition)
        qFatal("%s", message);
}

int64_t toSamples(double seconds, int rate)
{
    const double value = std::trunc(seconds * double(rate));
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
        qFatal("A voice-activity time cannot be turned into samples");
    return int64_t(value);
}

} // namespace

const VadConfig &VadConfig::defaultConfig()
{
    static const VadConfig config{};
    return config;
}

VadSegmentationConfig::VadSegmentationConfig(double minSpeech, double minSilence, double maxSpeech, double padding,
                                             float splitThreshold, std::optional<float> negative, float negativeOffset,
                                             double minSilenceAtMax, bool useMaxPossible)
    : minSpeechDuration(minSpeech),
      minSilenceDuration(minSilence),
      maxSpeechDuration(maxSpeech),
      speechPadding(padding),
      silenceThresholdForSplit(splitThreshold),
      negativeThreshold(negative),
      negativeThresholdOffset(negativeOffset),
      minSilenceAtMaxSpeech(minSilenceAtMax),
      useMaxPossibleSilenceAtMaxSpeech(useMaxPossible)
{
    require(minSpeechDuration >= 0, "minSpeechDuration must be non-negative");
    require(minSilenceDuration >= 0, "minSilenceDuration must be non-negative");
    require(maxSpeechDuration > 0, "maxSpeechDuration must be positive");
    require(speechPadding >= 0, "speechPadding must be non-negative");
    require(silenceThresholdForSplit >= 0 && silenceThresholdForSplit <= 1,
            "silenceThresholdForSplit must be in [0, 1]");
    require(negativeThresholdOffset >= 0, "negativeThresholdOffset must be non-negative");
    require(minSilenceAtMaxSpeech >= 0, "minSilenceAtMaxSpeech must be non-negative");
#ifndef NDEBUG
    require(minSpeechDuration <= maxSpeechDuration, "minSpeechDuration should not exceed maxSpeechDuration");
    require(minSilenceDuration <= maxSpeechDuration, "minSilenceDuration should not exceed maxSpeechDuration");
    require(speechPadding <= minSpeechDuration, "speechPadding is typically <= minSpeechDuration");
#endif
    if (negativeThreshold) {
        require(*negativeThreshold >= 0 && *negativeThreshold <= 1, "negativeThreshold must be in [0, 1]");
#ifndef NDEBUG
        require(*negativeThreshold <= silenceThresholdForSplit,
                "negativeThreshold is typically <= silenceThresholdForSplit to preserve hysteresis behavior");
#endif
    }
}

const VadSegmentationConfig &VadSegmentationConfig::defaultConfig()
{
    static const VadSegmentationConfig config;
    return config;
}

float VadSegmentationConfig::effectiveNegativeThreshold(float baseThreshold) const
{
    if (negativeThreshold)
        return *negativeThreshold;
    return std::max(baseThreshold - negativeThresholdOffset, 0.01f);
}

VadState VadState::initial()
{
    return VadState(std::vector<float>(128, 0.0f), std::vector<float>(128, 0.0f),
                    std::vector<float>(contextLength, 0.0f));
}

int64_t VadSegment::startSample(int sampleRate) const
{
    return toSamples(startTime, sampleRate);
}

int64_t VadSegment::endSample(int sampleRate) const
{
    return toSamples(endTime, sampleRate);
}

int64_t VadSegment::sampleCount(int sampleRate) const
{
    const int64_t end = endSample(sampleRate);
    const int64_t start = startSample(sampleRate);
    int64_t count = 0;
    if (__builtin_sub_overflow(end, start, &count))
        qFatal("A voice-activity sample count overflows");
    return count;
}

} // namespace sonavex
