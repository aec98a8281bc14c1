#pragma once
// The recogniser's configuration, results, errors and stream tags.

#include "Sonavex/ASR/TDT/TdtConfig.h"
#include "Sonavex/Shared/ASRConstants.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sonavex {

struct ASRConfig {
    int64_t sampleRate = 16000;
    TdtConfig tdtConfig = TdtConfig::defaultConfig();

    static const ASRConfig &defaultConfig()
    {
        static const ASRConfig value{};
        return value;
    }
    friend bool operator==(const ASRConfig &, const ASRConfig &) = default;
};

// Per-stage timings of one transcription; this recogniser leaves it empty.
struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    float rtfx = 0;
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization;
    friend bool operator==(const ASRPerformanceMetrics &, const ASRPerformanceMetrics &) = default;
};

struct TokenTiming {
    QString token; // word-boundary marker already replaced by a space
    int64_t tokenId = 0;
    double startTime = 0; // seconds from the start of the audio
    double endTime = 0;
    float confidence = 0;
    friend bool operator==(const TokenTiming &, const TokenTiming &) = default;
};

struct ASRResult {
    QString text;
    float confidence = 0;
    double duration = 0;       // seconds of audio
    double processingTime = 0; // seconds of work
    std::optional<std::vector<TokenTiming>> tokenTimings;
    std::optional<ASRPerformanceMetrics> performanceMetrics;

    // Seconds of audio per second of work (infinite for no work, NaN for nothing at all).
    float rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }
};

class ASRError : public std::runtime_error {
public:
    enum class Case { processingFailed, notInitialized, invalidAudioData, modelLoadFailed, modelCompilationFailed };

    static ASRError processingFailed(const QString &message) { return ASRError(Case::processingFailed, message); }
    static ASRError notInitialized() { return ASRError(Case::notInitialized); }
    static ASRError invalidAudioData() { return ASRError(Case::invalidAudioData); }
    static ASRError modelLoadFailed() { return ASRError(Case::modelLoadFailed); }
    static ASRError modelCompilationFailed() { return ASRError(Case::modelCompilationFailed); }

    Case errorCase() const { return m_case; }
    // The message carried by processingFailed (empty for the other cases).
    QString message() const { return m_message; }
    QString localizedDescription() const { return describe(m_case, m_message); }

    static QString describe(Case c, const QString &message);

private:
    ASRError(Case c, QString message = {})
        : std::runtime_error(describe(c, message).toStdString()),
          m_case(c),
          m_message(std::move(message))
    {}
    Case m_case;
    QString m_message;
};

enum class AudioSource { microphone = 0, system = 1 };

inline size_t qHash(AudioSource source, size_t seed = 0)
{
    return ::qHash(static_cast<int>(source), seed);
}

} // namespace sonavex

template<>
struct std::hash<sonavex::AudioSource> {
    size_t operator()(sonavex::AudioSource s) const noexcept { return std::hash<int>()(static_cast<int>(s)); }
};
