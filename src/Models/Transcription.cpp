#include "Models/Transcription.h"


namespace talvoro {

using platform::Column;
using platform::ColumnType;
using platform::EntitySchema;

QString rawValue(TranscriptionStatus status)
{
    switch (status) {
    case TranscriptionStatus::pending:
        return QStringLiteral("pending");
    case TranscriptionStatus::completed:
        return QStringLiteral("completed");
    case TranscriptionStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<TranscriptionStatus> transcriptionStatusFromRawValue(const QString &text)
{
    for (auto status : {TranscriptionStatus::pending, TranscriptionStatus::completed, TranscriptionStatus::failed}) {
        if (rawValue(status) == text)
            return status;
    }
    return std::nullopt;
}

QJsonValue toJson(TranscriptionStatus status)
{
    return rawValue(status);
}

std::optional<TranscriptionStatus> transcriptionStatusFromJson(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return transcriptionStatusFromRawValue(value.toString());
}

const EntitySchema &Transcription::schema()
{
    // The history pages by time and searches the two texts; the start looks for the records
    // still pending by their status.
    static const EntitySchema schema{
        QStringLiteral("Transcription"),
                       {
                           {QStringLiteral("id"), ColumnType::Uuid, false},
                            {QStringLiteral("text"), ColumnType::Text, false},
                             {QStringLiteral("enhancedText"), ColumnType::Text, true},
                              {QStringLiteral("timestamp"), ColumnType::Date, false},
                               {QStringLiteral("duration"), ColumnType::Real, false},
                                {QStringLiteral("audioFileURL"), ColumnType::Text, true},
                                 {QStringLiteral("transcriptionModelName"), ColumnType::Text, true},
                                  {QStringLiteral("aiEnhancementModelName"), ColumnType::Text, true},
                                   {QStringLiteral("promptName"), ColumnType::Text, true},
                                    {QStringLiteral("transcriptionDuration"), ColumnType::Real, true},
                                     {QStringLiteral("enhancementDuration"), ColumnType::Real, true},
                                      {QStringLiteral("aiRequestSystemMessage"), ColumnType::Text, true},
                                       {QStringLiteral("aiRequestUserMessage"), ColumnType::Text, true},
                                        {QStringLiteral("powerModeName"), ColumnType::Text, true},
                                         {QStringLiteral("powerModeEmoji"), ColumnType::Text, true},
                                          {QStringLiteral("transcriptionStatus"), ColumnType::Text, true},
                                         },
                                       {{QStringLiteral("timestamp")}, {QStringLiteral("transcriptionStatus")}},
                                       {QStringLiteral("text"), QStringLiteral("enhancedText")},
                                       };
    return schema;
}

namespace {
QVariant fromOptional(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}
QVariant fromOptional(std::optional<double> value)
{
    return value ? QVariant(*value) : QVariant();
}
} // namespace

Transcription::Transcription(const QDateTime &timestamp, const QString &text, double duration, const std::optional<QString> &enhancedText,
                             const std::optional<QString> &audioFileURL,
                             const std::optional<QString> &transcriptionModelName,
                             const std::optional<QString> &aiEnhancementModelName,
                             const std::optional<QString> &promptName, std::optional<double> transcriptionDuration,
                             std::optional<double> enhancementDuration,
                             const std::optional<QString> &aiRequestSystemMessage,
                             const std::optional<QString> &aiRequestUserMessage,
                             const std::optional<QString> &powerModeName, const std::optional<QString> &powerModeEmoji,
                             TranscriptionStatus transcriptionStatus)
    : PersistentModel(schema(), {
                                    QVariant::fromValue(QUuid::createUuid()),
                                    text,
                                    fromOptional(enhancedText),
                                    timestamp,
                                    duration,
                                    fromOptional(audioFileURL),
                                    fromOptional(transcriptionModelName),
                                    fromOptional(aiEnhancementModelName),
                                    fromOptional(promptName),
                                    fromOptional(transcriptionDuration),
                                    fromOptional(enhancementDuration),
                                    fromOptional(aiRequestSystemMessage),
                                    fromOptional(aiRequestUserMessage),
                                    fromOptional(powerModeName),
                                    fromOptional(powerModeEmoji),
                                    rawValue(transcriptionStatus),
                                })
{}

Transcription::Transcription(RestoreTag, QVariantList values)
    : PersistentModel(schema(), std::move(values))
{}

std::optional<QString> Transcription::optionalText(Field field) const
{
    const QVariant &value = storedValue(field);
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

std::optional<double> Transcription::optionalReal(Field field) const
{
    const QVariant &value = storedValue(field);
    if (value.isNull())
        return std::nullopt;
    return value.toDouble();
}

void Transcription::setOptionalText(Field field, const std::optional<QString> &value)
{
    // An empty text is a value, not an absence: keep it non-null.
    setStoredValue(field, value ? QVariant(value->isNull() ? QString(QLatin1String("")) : *value) : QVariant());
}

void Transcription::setOptionalReal(Field field, std::optional<double> value)
{
    setStoredValue(field, fromOptional(value));
}

QUuid Transcription::id() const
{
    return storedValue(IdField).value<QUuid>();
}
QString Transcription::text() const
{
    return storedValue(TextField).toString();
}
std::optional<QString> Transcription::enhancedText() const
{
    return optionalText(EnhancedTextField);
}
QDateTime Transcription::timestamp() const
{
    return storedValue(TimestampField).toDateTime();
}
double Transcription::duration() const
{
    return storedValue(DurationField).toDouble();
}
std::optional<QString> Transcription::audioFileURL() const
{
    return optionalText(AudioFileURLField);
}
std::optional<QString> Transcription::transcriptionModelName() const
{
    return optionalText(TranscriptionModelNameField);
}
std::optional<QString> Transcription::aiEnhancementModelName() const
{
    return optionalText(AiEnhancementModelNameField);
}
std::optional<QString> Transcription::promptName() const
{
    return optionalText(PromptNameField);
}
std::optional<double> Transcription::transcriptionDuration() const
{
    return optionalReal(TranscriptionDurationField);
}
std::optional<double> Transcription::enhancementDuration() const
{
    return optionalReal(EnhancementDurationField);
}
std::optional<QString> Transcription::aiRequestSystemMessage() const
{
    return optionalText(AiRequestSystemMessageField);
}
std::optional<QString> Transcription::aiRequestUserMessage() const
{
    return optionalText(AiRequestUserMessageField);
}
std::optional<QString> Transcription::powerModeName() const
{
    return optionalText(PowerModeNameField);
}
std::optional<QString> Transcription::powerModeEmoji() const
{
    return optionalText(PowerModeEmojiField);
}
std::optional<QString> Transcription::transcriptionStatus() const
{
    return optionalText(TranscriptionStatusField);
}

void Transcription::setId(const QUuid &value)
{
    setStoredValue(IdField, QVariant::fromValue(value));
}
void Transcription::setText(const QString &value)
{
    setStoredValue(TextField, value.isNull() ? QString(QLatin1String("")) : value);
}
void Transcription::setEnhancedText(const std::optional<QString> &value)
{
    setOptionalText(EnhancedTextField, value);
}
void Transcription::setTimestamp(const QDateTime &value)
{
    setStoredValue(TimestampField, value);
}
void Transcription::setDuration(double value)
{
    setStoredValue(DurationField, value);
}
void Transcription::setAudioFileURL(const std::optional<QString> &value)
{
    setOptionalText(AudioFileURLField, value);
}
void Transcription::setTranscriptionModelName(const std::optional<QString> &value)
{
    setOptionalText(TranscriptionModelNameField, value);
}
void Transcription::setAiEnhancementModelName(const std::optional<QString> &value)
{
    setOptionalText(AiEnhancementModelNameField, value);
}
void Transcription::setPromptName(const std::optional<QString> &value)
{
    setOptionalText(PromptNameField, value);
}
void Transcription::setTranscriptionDuration(std::optional<double> value)
{
    setOptionalReal(TranscriptionDurationField, value);
}
void Transcription::setEnhancementDuration(std::optional<double> value)
{
    setOptionalReal(EnhancementDurationField, value);
}
void Transcription::setAiRequestSystemMessage(const std::optional<QString> &value)
{
    setOptionalText(AiRequestSystemMessageField, value);
}
void Transcription::setAiRequestUserMessage(const std::optional<QString> &value)
{
    setOptionalText(AiRequestUserMessageField, value);
}
void Transcription::setPowerModeName(const std::optional<QString> &value)
{
    setOptionalText(PowerModeNameField, value);
}
void Transcription::setPowerModeEmoji(const std::optional<QString> &value)
{
    setOptionalText(PowerModeEmojiField, value);
}
void Transcription::setTranscriptionStatus(const std::optional<QString> &value)
{
    setOptionalText(TranscriptionStatusField, value);
}

std::shared_ptr<Transcription> newestTranscription(platform::ModelContext &context)
{
    platform::FetchDescriptor descriptor;
    descriptor.sortBy = {platform::SortDescriptor::reverse(QStringLiteral("timestamp"))};
    descriptor.fetchLimit = 1;
    auto fetched = context.fetch<Transcription>(descriptor);
    if (!fetched || fetched->isEmpty())
        return nullptr;
    return fetched->first();
}

} // namespace talvoro

#include "moc_Transcription.cpp"
