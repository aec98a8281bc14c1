#pragma once
// The names that tie the library to its models: the hub repositories, their folders in the
// local model cache, and the compiled-model and vocabulary file names of each model family.
// A name ending in ".mlmodelc" names a compiled model, which is a folder.

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace sonavex {

// Names the library; carries nothing.
struct Sonavex {
    Sonavex() = default;
};

class Repo {
public:
    enum Case { vad, parakeet, parakeetV2, diarizer, kokoro };

    constexpr Repo(Case value)
        : m_value(value)
    {}
    constexpr Case value() const { return m_value; }
    constexpr operator Case() const { return m_value; }

    // The five repositories in declaration order.
    static QList<Repo> allCases();
    // Exactly the five identifiers; anything else (bare names, other case, a trailing slash)
    // gives no repository.
    static std::optional<Repo> fromRawValue(const QString &rawValue);

    // The repository identifier, "Kestrany/" + name.
    QString rawValue() const;
    // The name without its owner.
    QString name() const;
    // "Kestrany/" + name: the same text as the raw value.
    QString remotePath() const;
    // The repository's folder in the local model cache (name, except "kokoro").
    QString folderName() const;

    friend constexpr bool operator==(Repo a, Repo b) { return a.m_value == b.m_value; }

private:
    Case m_value;
};

inline size_t qHash(Repo repo, size_t seed = 0)
{
    return ::qHash(int(repo.value()), seed);
}

namespace ModelNames {

namespace ASR {
inline const QString preprocessor = QStringLiteral("Preprocessor");
inline const QString encoder = QStringLiteral("Encoder");
inline const QString decoder = QStringLiteral("Decoder");
inline const QString joint = QStringLiteral("JointDecision");
inline const QString preprocessorFile = QStringLiteral("Preprocessor.mlmodelc");
inline const QString encoderFile = QStringLiteral("Encoder.mlmodelc");
inline const QString decoderFile = QStringLiteral("Decoder.mlmodelc");
inline const QString jointFile = QStringLiteral("JointDecision.mlmodelc");
inline const QString vocabularyFile = QStringLiteral("parakeet_vocab.json");
// The four compiled models (the vocabulary is not among them).
const QSet<QString> &requiredModels();
// Both recogniser versions keep their vocabulary under one name.
QString vocabulary(Repo repo);
} // namespace ASR

namespace VAD {
inline const QString sileroVad = QStringLiteral("silero-vad-unified-256ms-v6.0.0");
inline const QString sileroVadFile = QStringLiteral("silero-vad-unified-256ms-v6.0.0.mlmodelc");
const QSet<QString> &requiredModels();
} // namespace VAD

namespace Diarizer {
inline const QString segmentation = QStringLiteral("pyannote_segmentation");
inline const QString embedding = QStringLiteral("wespeaker_v2");
inline const QString segmentationFile = QStringLiteral("pyannote_segmentation.mlmodelc");
inline const QString embeddingFile = QStringLiteral("wespeaker_v2.mlmodelc");
const QSet<QString> &requiredModels();
} // namespace Diarizer

namespace TTS {
enum class Variant { fiveSecond, fifteenSecond };
QList<Variant> allVariants();
QString fileName(Variant variant);
int maxDurationSeconds(Variant variant);
inline constexpr Variant defaultVariant = Variant::fifteenSecond;
inline const QString defaultBundle = QStringLiteral("kokoro_21_15s.mlmodelc");
QString bundle(Variant variant);
// Worked out again on each call: the file name of every variant.
QSet<QString> requiredModels();
} // namespace TTS

// The compiled models that must be present for a repository.
QSet<QString> getRequiredModelNames(Repo repo);

} // namespace ModelNames

} // namespace sonavex
