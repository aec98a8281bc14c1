#pragma once

#include "Models/WhisperModel.h"
#include "Platform/Expected.h"
#include "Platform/TaskScope.h"
#include "Platform/Settings.h"
#include "Dictation/WhisperStateError.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace talvoro {

class VADModelManager;

// Owns one loaded whisper model and runs loading, transcription and release one at a time,
// in call order, on a worker thread of its own queue (never on the caller's thread). Every
// operation is a coroutine that the caller awaits on its own thread.
class WhisperContext {
public:
    virtual ~WhisperContext() = default;

    // The initial prompt the following transcriptions use; absent clears it, an empty text is
    // an (empty) prompt.
    virtual QCoro::Task<> setPrompt(std::optional<QString> prompt) = 0;
    // The language the following transcriptions use; absent: the stored "SelectedLanguage".
    virtual QCoro::Task<> setLanguage(std::optional<QString> language);
    // One full transcription of 16 kHz mono samples; false without a model, when the engine
    // fails, or when cancellation stops the run (the engine polls it between tokens). The
    // text is read afterwards with getTranscription().
    virtual QCoro::Task<bool> fullTranscribe(std::vector<float> samples, platform::CancellationToken cancellation = {});
    // The segment texts of the last run joined without separator; "" without a model.
    virtual QCoro::Task<QString> getTranscription();
    // Frees the model; afterwards fullTranscribe() gives false and getTranscription() "".
    virtual QCoro::Task<> releaseResources() = 0;

    // Loads the model file at path into a new context, with the whisper voice-activity model
    // of the application when one is installed. "SelectedLanguage" and "IsVADEnabled" are
    // read from settings at every transcription. Fails with modelLoadFailed when the file is
    // missing, unreadable or no whisper model.
    static QCoro::Task<Expected<std::shared_ptr<WhisperContext>, WhisperStateError>>
    createContext(QString path, platform::Settings &settings, const VADModelManager &vadModels);
};

// The processor count the system reports.
int cpuCount();

} // namespace talvoro
