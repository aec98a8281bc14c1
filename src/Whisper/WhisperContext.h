#pragma once

#include "Platform/Expected.h"
#include "Platform/Settings.h"
#include "Whisper/WhisperStateError.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace talvoro {

// One local whisper model file found in the models folder.
struct WhisperModel {
    QUuid id = QUuid::createUuid();
    QString name; // the file name without its extension
    QUrl url;     // the file
    std::optional<QUrl> coreMLEncoderURL;

    // The encoder archive of the model in the given repository: absent for the quantised
    // models ("q5", "q8" in the name). Kept for the record; this build never fetches it.
    std::optional<QString> coreMLZipDownloadURL(const QString &repositoryAddress) const;

    bool operator==(const WhisperModel &) const = default;
};

// Owns one loaded whisper model and runs loading, transcription and release one at a time,
// in call order, on a worker thread of its own queue (never on the caller's thread). Every
// operation is a coroutine that the caller awaits on its own thread.
class WhisperContext {
public:
    virtual ~WhisperContext() = default;

    // The initial prompt the following transcriptions use; absent clears it, an empty text is
    // an (empty) prompt.
    virtual QCoro::Task<> setPrompt(std::optional<QString> prompt) = 0;
    // One full transcription of 16 kHz mono samples; false without a model or when the
    // engine fails. The text is read afterwards with getTranscription().
    virtual QCoro::Task<bool> fullTranscribe(std::vector<float> samples);
    // The segment texts of the last run joined without separator; "" without a model.
    virtual QCoro::Task<QString> getTranscription();
    // Frees the model; afterwards fullTranscribe() gives false and getTranscription() "".
    virtual QCoro::Task<> releaseResources() = 0;

    // Loads the model file at path into a new context, with the whisper voice-activity model
    // of the application when one is installed. "SelectedLanguage" and "IsVADEnabled" are
    // read from settings at every transcription. Fails with modelLoadFailed when the file is
    // missing, unreadable or no whisper model.
    static QCoro::Task<Expected<std::shared_ptr<WhisperContext>, WhisperStateError>>
    createContext(QString path, platform::Settings &settings = platform::Settings::shared());
};

// The processor count the system reports.
int cpuCount();

} // namespace talvoro
