#include "Services/DictionaryContextService.h"

#include "Platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace talvoro {

const QString DictionaryContextService::predefinedWords = QStringLiteral(
    "Talvoro, chatGPT, GPT-4o, GPT-5-mini, Kimi-K2, GLM V4.5, Claude, Claude 4 sonnet, Claude opus, "
    "ultrathink, Vibe-coding, groq, cerebras, gpt-oss-120B, deepseek, gemini-2.5, Veo 3, elevenlabs, Kyutai");

DictionaryContextService::DictionaryContextService(platform::Settings &settings)
    : m_settings(settings)
{}

std::optional<QStringList> DictionaryContextService::getCustomDictionaryWords() const
{
    const auto stored = m_settings.value(QString::fromLatin1(customDictionaryItemsKey));
    if (!stored || stored->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList words;
    for (const QJsonValue &element : document.array()) {
        // A vocabulary record: "id" (identifier text), "word", "dateAdded" (seconds since
        // 2001-01-01), all required; one bad record spoils the whole list.
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject item = element.toObject();
        const QJsonValue id = item.value(QLatin1String("id"));
        const QJsonValue word = item.value(QLatin1String("word"));
        const QJsonValue date = item.value(QLatin1String("dateAdded"));
        if (!id.isString() || QUuid::fromString(id.toString()).isNull() || !word.isString() || !date.isDouble())
            return std::nullopt;
        words.append(word.toString());
    }
    if (words.isEmpty())
        return std::nullopt;
    return words;
}

QString DictionaryContextService::getDictionaryContext() const
{
    QStringList pieces{predefinedWords};
    if (const auto words = getCustomDictionaryWords())
        pieces.append(words->join(QStringLiteral(", ")));
    return QStringLiteral("Important Vocabulary: ") + pieces.join(QStringLiteral(", "));
}

} // namespace talvoro
