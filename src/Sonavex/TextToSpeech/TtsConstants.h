#pragma once
// The fixed values of speech synthesis: the voice catalogue and default voice, input clean-up,
// the model's audio format, the short-variant guard and sentence merging thresholds, and the
// model repository.

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

namespace sonavex {

namespace TtsConstants {

inline const QString recommendedVoice = QStringLiteral("af_heart");
// The 54 voices in catalogue order; a speaker id picks entry |id| modulo the count.
const QList<QString> &availableVoices();
// "(", ")", "[", "]", "{", "}": removed from the input before synthesis.
const QSet<QChar> &delimiterCharacters();
// Any run of white space, line breaks included.
inline const QString whitespacePattern = QStringLiteral("\\s+");

inline constexpr int64_t audioSampleRate = 24000;
inline constexpr int64_t kokoroFrameSamples = 600;
inline constexpr double shortVariantGuardThresholdSeconds = 4.5;
inline constexpr int64_t shortVariantGuardFrameCount = 4;
inline constexpr int64_t shortSentenceMergeTokenThreshold = 242;
inline const QString defaultRepository = QStringLiteral("Kestrany/kokoro-82m-coreml");
inline const QString defaultModelsSubdirectory = QStringLiteral("Models");

// A voice id names one file in the voice folder and one address on the hub, so only ids made
// of ASCII letters, digits, "_" and "-" are accepted (every catalogue id is one).
bool isValidVoiceId(const QString &voice);
// The id as it may appear in a message: characters outside printable ASCII become "?".
QString printableVoiceId(const QString &voice);

} // namespace TtsConstants

} // namespace sonavex
