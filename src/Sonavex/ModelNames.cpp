#include "Sonavex/ModelNames.h"

namespace sonavex {

QList<Repo> Repo::allCases()
{
    return {Repo::vad, Repo::parakeet, Repo::parakeetV2, Repo::diarizer, Repo::kokoro};
}

std::optional<Repo> Repo::fromRawValue(const QString &rawValue)
{
    for (Repo repo : allCases()) {
        if (repo.rawValue() == rawValue)
            return repo;
    }
    return std::nullopt;
}

QString Repo::name() const
{
    switch (m_value) {
    case vad:
        return QStringLiteral("silero-vad-coreml");
    case parakeet:
        return QStringLiteral("parakeet-tdt-0.6b-v3-coreml");
    case parakeetV2:
        return QStringLiteral("parakeet-tdt-0.6b-v2-coreml");
    case diarizer:
        return QStringLiteral("speaker-diarization-coreml");
    case kokoro:
        return QStringLiteral("kokoro-82m-coreml");
    }
    return QString();
}

QString Repo::rawValue() const
{
    return QStringLiteral("Kestrany/") + name();
}

QString Repo::remotePath() const
{
    return QStringLiteral("Kestrany/") + name();
}

QString Repo::folderName() const
{
    if (m_value == kokoro)
        return QStringLiteral("kokoro");
    return name();
}

namespace ModelNames {

const QSet<QString> &ASR::requiredModels()
{
    static const QSet<QString> names{preprocessorFile, encoderFile, decoderFile, jointFile};
    return names;
}

QString ASR::vocabulary(Repo)
{
    return vocabularyFile;
}

const QSet<QString> &VAD::requiredModels()
{
    static const QSet<QString> names{sileroVadFile};
    return names;
}

const QSet<QString> &Diarizer::requiredModels()
{
    static const QSet<QString> names{segmentationFile, embeddingFile};
    return names;
}

QList<TTS::Variant> TTS::allVariants()
{
    return {Variant::fiveSecond, Variant::fifteenSecond};
}

QString TTS::fileName(Variant variant)
{
    switch (variant) {
    case Variant::fiveSecond:
        return QStringLiteral("kokoro_21_5s.mlmodelc");
    case Variant::fifteenSecond:
        return QStringLiteral("kokoro_21_15s.mlmodelc");
    }
    return QString();
}

int TTS::maxDurationSeconds(Variant variant)
{
    return variant == Variant::fiveSecond ? 5 : 15;
}

QString TTS::bundle(Variant variant)
{
    return fileName(variant);
}

QSet<QString> TTS::requiredModels()
{
    QSet<QString> names;
    for (Variant v : allVariants())
        names.insert(fileName(v));
    return names;
}

QSet<QString> getRequiredModelNames(Repo repo)
{
    switch (repo.value()) {
    case Repo::vad:
        return VAD::requiredModels();
    case Repo::parakeet:
    case Repo::parakeetV2:
        return ASR::requiredModels();
    case Repo::diarizer:
        return Diarizer::requiredModels();
    case Repo::kokoro:
        return TTS::requiredModels();
    }
    return {};
}

} // namespace ModelNames

} // namespace sonavex
