#pragma once

#include "Models/TranscriptionModel.h"

#include <QObject>
#include <QString>

#include <optional>

namespace talvoro {

namespace platform {
class Settings;
}

// The transcription language, stored under "SelectedLanguage" ("en" when absent): its one
// owner and the only writer of the setting. The model library's and the tray's language forms
// and the upgrade of an earlier version's Power Mode session set or clear it here; the whisper
// prompt and the forms follow languageChanged. A dictation reads the stored value when it
// starts. The parts connect the current model to applyModel, so the rule that a model taking
// English only stands for English is applied here, once. Main thread only.
class TranscriptionLanguage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
public:
    explicit TranscriptionLanguage(platform::Settings &settings, QObject *parent = nullptr);

    // The stored code, else "en".
    QString language() const;
    // Stores the code (also when it is the stored one); announces a change of language.
    void setLanguage(const QString &code);
    // Removes the setting (the language reads as "en" again); announces a change of language.
    void clear();

    // A whisper model or a cloud model that takes English only (no model, Parakeet and Gemini,
    // which detect the language themselves, take any).
    static bool takesEnglishOnly(const std::optional<TranscriptionModel> &model);
    // Under a model that takes English only, "en" is stored when something else is.
    void applyModel(const std::optional<TranscriptionModel> &model);

signals:
    void languageChanged(const QString &language);

private:
    void announceIfChanged(const QString &before);

    platform::Settings &m_settings;
};

} // namespace talvoro
