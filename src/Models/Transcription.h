#pragma once

#include "Platform/PersistentStore.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>
#include <optional>

namespace talvoro {

// Processing state of a history record; the record keeps the raw text, not the enumeration.
enum class TranscriptionStatus { pending, completed, failed };

QString rawValue(TranscriptionStatus status);
// Exact, case-sensitive match of one raw value; anything else gives nothing.
std::optional<TranscriptionStatus> transcriptionStatusFromRawValue(const QString &text);
QJsonValue toJson(TranscriptionStatus status);
std::optional<TranscriptionStatus> transcriptionStatusFromJson(const QJsonValue &value);

// The persistent record of one dictation or file transcription. Records live in the
// persistent store; every field notifies its own observers on every write (also of an equal
// value), and two handles are equal only when they are the same object, which a context
// guarantees for one stored row.
class Transcription : public platform::PersistentModel {
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id NOTIFY idChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QVariant enhancedText READ enhancedTextValue NOTIFY enhancedTextChanged)
    Q_PROPERTY(QDateTime timestamp READ timestamp NOTIFY timestampChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QVariant audioFileURL READ audioFileURLValue NOTIFY audioFileURLChanged)
    Q_PROPERTY(QVariant transcriptionModelName READ transcriptionModelNameValue NOTIFY transcriptionModelNameChanged)
    Q_PROPERTY(QVariant aiEnhancementModelName READ aiEnhancementModelNameValue NOTIFY aiEnhancementModelNameChanged)
    Q_PROPERTY(QVariant promptName READ promptNameValue NOTIFY promptNameChanged)
    Q_PROPERTY(QVariant transcriptionDuration READ transcriptionDurationValue NOTIFY transcriptionDurationChanged)
    Q_PROPERTY(QVariant enhancementDuration READ enhancementDurationValue NOTIFY enhancementDurationChanged)
    Q_PROPERTY(QVariant aiRequestSystemMessage READ aiRequestSystemMessageValue NOTIFY aiRequestSystemMessageChanged)
    Q_PROPERTY(QVariant aiRequestUserMessage READ aiRequestUserMessageValue NOTIFY aiRequestUserMessageChanged)
    Q_PROPERTY(QVariant powerModeName READ powerModeNameValue NOTIFY powerModeNameChanged)
    Q_PROPERTY(QVariant powerModeEmoji READ powerModeEmojiValue NOTIFY powerModeEmojiChanged)
    Q_PROPERTY(QVariant transcriptionStatus READ transcriptionStatusValue NOTIFY transcriptionStatusChanged)

public:
    // Column order is the field order.
    enum Field {
        IdField,
        TextField,
        EnhancedTextField,
        TimestampField,
        DurationField,
        AudioFileURLField,
        TranscriptionModelNameField,
        AiEnhancementModelNameField,
        PromptNameField,
        TranscriptionDurationField,
        EnhancementDurationField,
        AiRequestSystemMessageField,
        AiRequestUserMessageField,
        PowerModeNameField,
        PowerModeEmojiField,
        TranscriptionStatusField,
    };

    static const platform::EntitySchema &schema();

    // A new record, not yet in a store: a fresh id, the given time (the caller's clock) and values.
    Transcription(const QDateTime &timestamp, const QString &text, double duration, const std::optional<QString> &enhancedText,
                  const std::optional<QString> &audioFileURL, const std::optional<QString> &transcriptionModelName,
                  const std::optional<QString> &aiEnhancementModelName, const std::optional<QString> &promptName,
                  std::optional<double> transcriptionDuration, std::optional<double> enhancementDuration,
                  const std::optional<QString> &aiRequestSystemMessage,
                  const std::optional<QString> &aiRequestUserMessage, const std::optional<QString> &powerModeName,
                  const std::optional<QString> &powerModeEmoji,
                  TranscriptionStatus transcriptionStatus = TranscriptionStatus::pending);
    // Built by the store over stored values; nothing is renewed.
    Transcription(RestoreTag, QVariantList values);

    template<typename... Args>
    static std::shared_ptr<Transcription> make(Args &&...args)
    {
        return std::make_shared<Transcription>(std::forward<Args>(args)...);
    }

    QUuid id() const;
    QString text() const;
    std::optional<QString> enhancedText() const;
    QDateTime timestamp() const;
    double duration() const;
    std::optional<QString> audioFileURL() const;
    std::optional<QString> transcriptionModelName() const;
    std::optional<QString> aiEnhancementModelName() const;
    std::optional<QString> promptName() const;
    std::optional<double> transcriptionDuration() const;
    std::optional<double> enhancementDuration() const;
    std::optional<QString> aiRequestSystemMessage() const;
    std::optional<QString> aiRequestUserMessage() const;
    std::optional<QString> powerModeName() const;
    std::optional<QString> powerModeEmoji() const;
    // The stored raw text; it need not be one of the three raw values.
    std::optional<QString> transcriptionStatus() const;

    void setId(const QUuid &value);
    void setText(const QString &value);
    void setEnhancedText(const std::optional<QString> &value);
    void setTimestamp(const QDateTime &value);
    void setDuration(double value);
    void setAudioFileURL(const std::optional<QString> &value);
    void setTranscriptionModelName(const std::optional<QString> &value);
    void setAiEnhancementModelName(const std::optional<QString> &value);
    void setPromptName(const std::optional<QString> &value);
    void setTranscriptionDuration(std::optional<double> value);
    void setEnhancementDuration(std::optional<double> value);
    void setAiRequestSystemMessage(const std::optional<QString> &value);
    void setAiRequestUserMessage(const std::optional<QString> &value);
    void setPowerModeName(const std::optional<QString> &value);
    void setPowerModeEmoji(const std::optional<QString> &value);
    void setTranscriptionStatus(const std::optional<QString> &value);
    void setTranscriptionStatus(TranscriptionStatus status) { setTranscriptionStatus(rawValue(status)); }

    // QML reads: absent optional values are undefined.
    QVariant enhancedTextValue() const { return storedValue(EnhancedTextField); }
    QVariant audioFileURLValue() const { return storedValue(AudioFileURLField); }
    QVariant transcriptionModelNameValue() const { return storedValue(TranscriptionModelNameField); }
    QVariant aiEnhancementModelNameValue() const { return storedValue(AiEnhancementModelNameField); }
    QVariant promptNameValue() const { return storedValue(PromptNameField); }
    QVariant transcriptionDurationValue() const { return storedValue(TranscriptionDurationField); }
    QVariant enhancementDurationValue() const { return storedValue(EnhancementDurationField); }
    QVariant aiRequestSystemMessageValue() const { return storedValue(AiRequestSystemMessageField); }
    QVariant aiRequestUserMessageValue() const { return storedValue(AiRequestUserMessageField); }
    QVariant powerModeNameValue() const { return storedValue(PowerModeNameField); }
    QVariant powerModeEmojiValue() const { return storedValue(PowerModeEmojiField); }
    QVariant transcriptionStatusValue() const { return storedValue(TranscriptionStatusField); }

signals:
    void idChanged();
    void textChanged();
    void enhancedTextChanged();
    void timestampChanged();
    void durationChanged();
    void audioFileURLChanged();
    void transcriptionModelNameChanged();
    void aiEnhancementModelNameChanged();
    void promptNameChanged();
    void transcriptionDurationChanged();
    void enhancementDurationChanged();
    void aiRequestSystemMessageChanged();
    void aiRequestUserMessageChanged();
    void powerModeNameChanged();
    void powerModeEmojiChanged();
    void transcriptionStatusChanged();

private:
    std::optional<QString> optionalText(Field field) const;
    std::optional<double> optionalReal(Field field) const;
    void setOptionalText(Field field, const std::optional<QString> &value);
    void setOptionalReal(Field field, std::optional<double> value);
};

// The newest history record by its time stamp, or null.
std::shared_ptr<Transcription> newestTranscription(platform::ModelContext &context);

} // namespace talvoro
