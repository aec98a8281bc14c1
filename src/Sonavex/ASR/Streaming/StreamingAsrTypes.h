#pragma once
// The window and confirmation settings of live recognition, the record published for every
// recognised window, and the errors of the streaming classes.

#include "Sonavex/ASR/ASRTypes.h"
#include "Sonavex/Shared/SonavexErrors.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonavex {

// "microphone" or "system".
QString audioSourceName(AudioSource source);

struct StreamingAsrConfig {
    double chunkSeconds = 10.0;
    double hypothesisChunkSeconds = 1.0;
    double leftContextSeconds = 2.0;
    double rightContextSeconds = 2.0;
    double minContextForConfirmation = 10.0;
    double confirmationThreshold = 0.85;

    // 15 s centres with 10 s of left context: 432,000-sample windows, more than the recogniser
    // takes, so a manager refuses it at start.
    static StreamingAsrConfig defaultConfig() { return {15.0, 2.0, 10.0, 2.0, 10.0, 0.85}; }
    // 11 s centres with 2 s of context on each side: 15 s windows.
    static StreamingAsrConfig streaming() { return {11.0, 1.0, 2.0, 2.0, 10.0, 0.8}; }
    static StreamingAsrConfig custom(double chunkDuration, double confirmationThreshold)
    {
        return {chunkDuration, std::min(1.0, chunkDuration / 2), 10.0, 2.0, 10.0, confirmationThreshold};
    }
    static StreamingAsrConfig withChunkDuration(double chunkDuration, double confirmationThreshold = 0.85)
    {
        return custom(chunkDuration, confirmationThreshold);
    }

    // Seconds × 16,000, the fraction dropped (0 for values outside the 64-bit range).
    static int64_t samples(double seconds);
    int64_t chunkSamples() const { return samples(chunkSeconds); }
    int64_t hypothesisChunkSamples() const { return samples(hypothesisChunkSeconds); }
    int64_t leftContextSamples() const { return samples(leftContextSeconds); }
    int64_t rightContextSamples() const { return samples(rightContextSeconds); }
    int64_t minContextForConfirmationSamples() const { return samples(minContextForConfirmation); }
    int64_t chunkSizeInSamples() const { return chunkSamples(); }
    double chunkDuration() const { return chunkSeconds; }
    static constexpr int64_t bufferCapacity = 240000;
    // 16 kHz with the decoder's defaults, whatever the fields hold.
    ASRConfig asrConfig() const { return ASRConfig{16000, TdtConfig::defaultConfig()}; }

    // Why a manager cannot run with this configuration on a recogniser that takes windows of
    // at most `maxWindowSamples`: non-finite or negative values, a centre chunk of no samples,
    // or windows (left context + centre + right context) longer than that. None when it can.
    std::optional<QString> problem(int64_t maxWindowSamples) const;

    friend bool operator==(const StreamingAsrConfig &, const StreamingAsrConfig &) = default;
};

struct StreamingTranscriptionUpdate {
    QString text;
    bool isConfirmed = false;
    float confidence = 0;
    std::chrono::system_clock::time_point timestamp;
    std::vector<int64_t> tokenIds;
    std::vector<TokenTiming> tokenTimings;

    // The texts of the token timings (empty without timings, whatever the ids hold).
    std::vector<QString> tokens() const;
};

class StreamingAsrError : public SonavexError {
public:
    enum class Code {
        streamAlreadyExists,
        audioBufferProcessingFailed,
        audioConversionFailed,
        modelProcessingFailed,
        invalidConfiguration,
        modelsNotLoaded,
        bufferOverflow,
    };

    static StreamingAsrError streamAlreadyExists(AudioSource source)
    {
        return {Code::streamAlreadyExists,
                QStringLiteral("A stream already exists for source: ") + audioSourceName(source)};
    }
    static StreamingAsrError audioBufferProcessingFailed(const QString &underlying)
    {
        return {Code::audioBufferProcessingFailed, QStringLiteral("Audio buffer processing failed: ") + underlying};
    }
    static StreamingAsrError audioConversionFailed(const QString &underlying)
    {
        return {Code::audioConversionFailed, QStringLiteral("Audio conversion failed: ") + underlying};
    }
    static StreamingAsrError modelProcessingFailed(const QString &underlying)
    {
        return {Code::modelProcessingFailed, QStringLiteral("Model processing failed: ") + underlying};
    }
    static StreamingAsrError invalidConfiguration(const QString &text)
    {
        return {Code::invalidConfiguration, QStringLiteral("Invalid configuration: ") + text};
    }
    static StreamingAsrError modelsNotLoaded()
    {
        return {Code::modelsNotLoaded, QStringLiteral("ASR models have not been loaded")};
    }
    static StreamingAsrError bufferOverflow()
    {
        return {Code::bufferOverflow, QStringLiteral("Audio buffer overflow occurred")};
    }

    Code code() const { return m_code; }
    QString errorDescription() const { return localizedDescription(); }

    // The description of any error the library raises.
    static QString describe(const std::exception &error);

private:
    StreamingAsrError(Code code, const QString &description)
        : SonavexError(description),
          m_code(code)
    {}
    Code m_code;
};

} // namespace sonavex
