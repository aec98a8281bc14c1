#pragma once

#include "Models/Transcription.h"
#include "Notifications/Toast.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Platform/TaskScope.h"
#include "Services/AIEnhancementService.h"
#include "Services/PromptDetectionService.h"
#include "Dictation/DictationOptions.h"
#include "Dictation/DictationRecorder.h"
#include "Dictation/RecordingState.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

class ActiveWindowService;
class DictationSession;
class LoadedWhisperModel;
class LocalModelStore;
class PowerModeManager;
class TranscriptionEngines;
class TranscriptionModelCatalogue;
class WhisperPrompt;
class WordReplacementService;

// How a dictation hands its text to the front application (the cursor paster).
class DictationPaster {
public:
    virtual ~DictationPaster() = default;
    // Puts the text where the cursor is; false when it could only be left on the clipboard.
    virtual QCoro::Task<bool> pasteText(QString text) = 0;
    virtual void pressEnter() = 0;
};

// The sounds and toasts of a dictation.
struct DictationFeedback {
    std::function<void()> playStartSound, playStopSound, playEscSound;
    ShowToast showToast;
};

// What one dictation session works with; every reference outlives the session.
struct DictationSessionParts {
    platform::Settings &settings;
    platform::Clock &clock;
    platform::NotificationCenter &center;
    platform::ModelContext &modelContext;
    TranscriptionModelCatalogue &catalogue;
    LocalModelStore &localModels;
    LoadedWhisperModel &loadedModel;
    TranscriptionEngines &engines;
    DictationRecorder &recorder;
    DictationPaster &paster;
    WordReplacementService &wordReplacements;
    PowerModeManager &powerModes;
    ActiveWindowService &activeWindow;
    AIEnhancementService *enhancement = nullptr;
    QString recordingsDirectory;
    DictationFeedback feedback;
    // The language prompts a configuration's language takes its prompt from.
    const WhisperPrompt *whisperPrompt = nullptr;
};

// One dictation, from the press that starts it to the end of its chain. Its cancel and its
// recording belong to it alone: each start makes a new one, so nothing an older dictation's
// chain still does (its cancel checks, its dismissal, its state changes) reaches a newer one.
struct DictationRun {
    // Cancelled with the dictation: stops its engine, its enhancement and their pauses.
    platform::CancellationToken cancellation;
    // Once set, never cleared: a cancel cannot be undone.
    bool cancelled = false;
    // Dismissed or cancelled: a microphone start still under way stops again at once.
    bool ended = false;
    std::optional<QUrl> recordedFile;
    // The file the microphone was started on, also once recordedFile was let go of.
    std::optional<QUrl> writtenFile;
    // The recording has its history record (from then on the record owns the file).
    bool stored = false;
    // What it runs with, resolved when its recording started (absent until then: the user's
    // settings at the chain's start). Its own object: the recorder's controls change it (see
    // DictationChoices); each stage of its chain takes what it needs of it when it begins, so a
    // change after that reaches the stage no more.
    std::optional<DictationOptions> options;
    // The context captured at its start, for its enhancement alone.
    CapturedContext capturedContext;
};

// The chain that turns one stored record's recording into pasted text, for the session that
// owns it: a list of stages (transcribe, clean up the text, detect trigger words, enhance)
// followed by storing, pasting and dismissing. While its dictation is the session's current
// one it moves the session's state (transcribing, enhancing) and dismisses the panel at the
// end. A cancel stops the paste, not the record: a text that has arrived is stored; a
// dictation cancelled before its text arrived leaves neither record nor recording. A trigger
// word switches the enhancement on with its prompt for this dictation alone; the user's
// settings are never written. Each stage reads the dictation's options when it begins (so a
// choice made meanwhile reaches it), and they, its captured context and its cancellation token
// reach the engine, the enhancement and the paste. Main thread only; its coroutines are owned
// by its task scope and end without touching anything once the chain (with its session) is gone.
class DictationChain {
public:
    DictationChain(DictationSession &session, DictationSessionParts &parts);

    // Runs the chain for the record of the dictation, with the dictation's options.
    QCoro::Task<> run(std::shared_ptr<Transcription> transcription, std::shared_ptr<DictationRun> dictation);
    // Tasks started by the chain (the stop sound, the paste) that have not ended yet.
    int runningTaskCount() const { return m_tasks.runningCount(); }

private:
    struct Run;
    enum class StageEnd { next, stop };
    using Stage = QCoro::Task<StageEnd> (DictationChain::*)(Run &);
    QCoro::Task<StageEnd> transcribeStage(Run &run);
    QCoro::Task<StageEnd> textStage(Run &run);
    QCoro::Task<StageEnd> promptDetectionStage(Run &run);
    QCoro::Task<StageEnd> enhancementStage(Run &run);
    // Whether the run's dictation is still the one the session shows and was not cancelled:
    // only then does the chain move the session's state.
    bool owns(const Run &run) const;
    void setState(const Run &run, RecordingState state);
    // The record and its recording go (a dictation cancelled before its text arrived).
    void discard(Run &run);
    QCoro::Task<> playStopSoundLater(bool muted);
    // autoSend: Return follows the paste.
    void schedulePaste(const QString &text, bool autoSend);
    // The options of a dictation with the user's settings alone.
    DictationOptions userOptions() const;
    void toast(const QString &title, ToastType type);
    void launch(QCoro::Task<> task) { m_tasks.launch(std::move(task)); }

    DictationSession &m_session;
    DictationSessionParts &m_parts;
    QPointer<AIEnhancementService> m_enhancement;
    platform::Logger m_logger{QStringLiteral("WhisperState")};
    PromptDetectionService m_promptDetection;
    platform::TaskScope m_tasks;
};

} // namespace talvoro
