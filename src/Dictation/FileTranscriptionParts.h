#pragma once

#include "Models/Transcription.h"
#include "Models/TranscriptionModel.h"

#include <QString>

#include <memory>
#include <optional>

namespace talvoro {

namespace platform {
class Clock;
class ModelContext;
class NotificationCenter;
class Settings;
} // namespace platform

class AIEnhancementService;
struct EnhancementOutput;
class TranscriptionEngines;
class TranscriptionModelCatalogue;
class WordReplacementService;

// What the transcription of a media file and the re-transcription of a stored recording work
// with: the dictation's own engines, model choice, text stages and enhancement, and the store
// the new records go to. They run with the user's settings: no dictation's Power Mode
// configuration, choices or captured context. Every reference outlives the users; the
// application fills it from the dictation's parts.
struct FileTranscriptionParts {
    platform::Settings &settings;
    platform::Clock &clock;
    platform::NotificationCenter &center;
    platform::ModelContext &modelContext;
    TranscriptionModelCatalogue &catalogue;
    TranscriptionEngines &engines;
    WordReplacementService &wordReplacements;
    AIEnhancementService *enhancement = nullptr;
    // Where the copies of the audio go (the dictation's recordings folder).
    QString recordingsDirectory;
};

// A record made at `timestamp` that keeps no enhancement and names no configuration, with the
// given values.
std::shared_ptr<Transcription> makeFileTranscriptionRecord(const QDateTime &timestamp, const QString &text,
                                                           double duration, const QString &audioFileURL,
                                                           const QString &modelName, double transcriptionDuration);

// Writes an enhancement's result into a record: the enhanced text, the language model, the
// prompt, the time it took and the two messages of its own request.
void recordEnhancement(Transcription &record, const EnhancementOutput &output, const AIEnhancementService &service);

} // namespace talvoro
