#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace talvoro {

// One local whisper model file found in the models folder.
struct WhisperModel {
    QUuid id = QUuid::createUuid();
    QString name;                       // the file name without its extension
    QUrl url;                           // the file
    std::optional<QUrl> coreMLEncoderURL;

    bool operator==(const WhisperModel &) const = default;
};

// Owns one loaded whisper model and runs loading, transcription and release one at a time.
// The dictation controller only stores it, hands it the initial prompt and releases it; the
// on-device engine builds on it.
class WhisperContext {
public:
    virtual ~WhisperContext() = default;
    // The initial prompt the next transcription uses.
    virtual QCoro::Task<> setPrompt(std::optional<QString> prompt) = 0;
    // Frees the model's memory; the context is dropped afterwards.
    virtual QCoro::Task<> releaseResources() = 0;
};

} // namespace talvoro
