#pragma once

#include "CursorPaster.h"
#include "DictationControl.h"
#include "Models/Transcription.h"
#include "Models/TranscriptionModel.h"
#include "Notifications/AppNotificationView.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Services/AIEnhancementService.h"
#include "Services/TranscriptionService.h"
#include "Whisper/DictationRecorder.h"
#include "Whisper/RecordingState.h"
#include "Whisper/WhisperContext.h"
#include "Whisper/WhisperStateError.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace sonavex {
enum class AsrModelVersion;
}

namespace talvoro {

class WhisperPrompt;
class WhisperState;
class WordReplacementService;
class PowerModeManager;
class ActiveWindowService;
class PowerModeSessionManager;
class LocalTranscriptionService;
class ParakeetTranscriptionService;
class MiniWindowManager;
class NotchWindowManager;

// What the dictation controller works with. Every member left unset takes the process-wide
// instance (or, for the engines and the recorder, the standard one); tests set fakes.
struct WhisperStateEnvironment {
    platform::Settings *settings = nullptr;
    platform::Clock *clock = nullptr;
    platform::NotificationCenter *notificationCenter = nullptr;
    CursorPaster *paster = nullptr;
    WordReplacementService *wordReplacements = nullptr;
    PowerModeManager *powerModeManager = nullptr;
    ActiveWindowService *activeWindowService = nullptr;
    PowerModeSessionManager *sessionManager = nullptr;
    // "com.tamsek.Talvoro" in the user's data folder when empty.
    QString applicationFolder;

    std::function<std::unique_ptr<DictationRecorder>()> makeRecorder;
    std::function<std::unique_ptr<TranscriptionService>()> makeCloudService;
    std::function<std::unique_ptr<TranscriptionService>()> makeNativeAppleService;
    std::function<std::unique_ptr<ParakeetTranscriptionService>()> makeParakeetService;
    // The on-device engine, given the models folder and the controller.
    std::function<std::unique_ptr<TranscriptionService>(const QString &, WhisperState *)> makeLocalService;
    // Loads a whisper model file into a context.
    std::function<QCoro::Task<Expected<std::shared_ptr<WhisperContext>, TranscriptionError>>(WhisperModel)>
        loadWhisperContext;

    // Fetches and loads a Parakeet generation and the voice-activity model on a worker thread
    // (true on success); the library's model store against the hub when unset.
    std::function<bool(sonavex::AsrModelVersion)> downloadParakeetModelFiles;

    // Feedback sounds and toasts; the sound manager and the toast service when unset.
    std::function<void()> playStartSound, playStopSound, playEscSound;
    std::function<void(const QString &title, AppNotificationView::NotificationType type)> showToast;
};

// The one controller of dictation: the state of the single dictation that can run at a time,
// its collaborators (recorder, engines, prompt services, enhancement, store), the current
// transcription model with the lists of models to choose from, and the recorder panel.
// Main thread only. Its operations that wait are coroutines; the hotkeys and the intents reach
// it through handleToggleMiniRecorder() / handleDismissMiniRecorder(), which return at once.
class WhisperState : public DictationControl {
    Q_OBJECT
    Q_PROPERTY(talvoro::RecordingState recordingState READ recordingState NOTIFY recordingStateChanged)
    Q_PROPERTY(bool isModelLoaded READ isModelLoaded NOTIFY isModelLoadedChanged)
    Q_PROPERTY(QString loadedLocalModelName READ loadedLocalModelName NOTIFY loadedLocalModelChanged)
    Q_PROPERTY(QString currentTranscriptionModelName READ currentTranscriptionModelName NOTIFY
                   currentTranscriptionModelChanged)
    Q_PROPERTY(QString currentTranscriptionModelDisplayName READ currentTranscriptionModelDisplayName NOTIFY
                   currentTranscriptionModelChanged)
    Q_PROPERTY(bool isModelLoading READ isModelLoading NOTIFY isModelLoadingChanged)
    Q_PROPERTY(int availableModelCount READ availableModelCount NOTIFY availableModelsChanged)
    Q_PROPERTY(QString clipboardMessage READ clipboardMessage NOTIFY clipboardMessageChanged)
    Q_PROPERTY(QVariant miniRecorderError READ miniRecorderErrorValue NOTIFY miniRecorderErrorChanged)
    Q_PROPERTY(bool shouldCancelRecording READ shouldCancelRecording NOTIFY shouldCancelRecordingChanged)
    Q_PROPERTY(QString recorderType READ recorderType WRITE setRecorderType NOTIFY recorderTypeChanged)
    Q_PROPERTY(bool isMiniRecorderVisible READ isMiniRecorderVisible WRITE setMiniRecorderVisible NOTIFY
                   isMiniRecorderVisibleChanged)
    Q_PROPERTY(QVariantMap downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(QVariantMap parakeetDownloadStates READ parakeetDownloadStates NOTIFY parakeetDownloadStatesChanged)

public:
    static inline const QString recorderTypeKey = QStringLiteral("RecorderType");
    static inline const QString currentModelKey = QStringLiteral("CurrentTranscriptionModel");
    static inline const QString textFormattingKey = QStringLiteral("IsTextFormattingEnabled");
    static inline const QString trailingSpaceKey = QStringLiteral("AppendTrailingSpace");
    static inline const QString wordReplacementKey = QStringLiteral("IsWordReplacementEnabled");
    static inline const QString systemMuteKey = QStringLiteral("isSystemMuteEnabled");
    static constexpr std::chrono::milliseconds pasteDelay{50};
    static constexpr std::chrono::milliseconds enterDelay{200};
    static constexpr std::chrono::milliseconds mutedStopSoundDelay{200};

    // The application's own folder: "com.tamsek.Talvoro" in the user's data folder.
    static QString defaultApplicationFolder();

    WhisperState(platform::ModelContext &modelContext, AIEnhancementService *enhancementService,
                 WhisperStateEnvironment environment = {}, QObject *parent = nullptr);
    ~WhisperState() override;

    // ---- published state --------------------------------------------------------------
    RecordingState recordingState() const override { return m_recordingState; }
    bool isModelLoaded() const { return m_isModelLoaded; }
    const std::optional<WhisperModel> &loadedLocalModel() const { return m_loadedLocalModel; }
    QString loadedLocalModelName() const { return m_loadedLocalModel ? m_loadedLocalModel->name : QString(); }
    const std::optional<TranscriptionModel> &currentTranscriptionModel() const { return m_currentTranscriptionModel; }
    QString currentTranscriptionModelName() const;
    QString currentTranscriptionModelDisplayName() const;
    bool isModelLoading() const { return m_isModelLoading; }
    const QList<WhisperModel> &availableModels() const { return m_availableModels; }
    int availableModelCount() const { return int(m_availableModels.size()); }
    const QList<TranscriptionModel> &allAvailableModels() const { return m_allAvailableModels; }
    QString clipboardMessage() const { return m_clipboardMessage; }
    std::optional<QString> miniRecorderError() const { return m_miniRecorderError; }
    QVariant miniRecorderErrorValue() const
    {
        return m_miniRecorderError ? QVariant(*m_miniRecorderError) : QVariant();
    }
    bool shouldCancelRecording() const { return m_shouldCancelRecording; }
    QString recorderType() const { return m_recorderType; }
    bool isMiniRecorderVisible() const override { return m_isMiniRecorderVisible; }
    QVariantMap downloadProgress() const { return m_downloadProgress; }
    QVariantMap parakeetDownloadStates() const { return m_parakeetDownloadStates; }

    void setRecordingState(RecordingState state);
    void setShouldCancelRecording(bool value);
    // Writes "RecorderType" on every assignment; a panel on screen is not switched.
    void setRecorderType(const QString &type);
    // Shows (true) or hides (false) the panel on every assignment, also of the same value.
    void setMiniRecorderVisible(bool visible);
    void setMiniRecorderError(std::optional<QString> error);
    void setDownloadProgress(QVariantMap progress);
    void setParakeetDownloadStates(QVariantMap states);

    // ---- collaborators ----------------------------------------------------------------
    std::shared_ptr<WhisperContext> whisperContext() const { return m_whisperContext; }
    DictationRecorder &recorder() const { return *m_recorder; }
    std::optional<QUrl> recordedFile() const { return m_recordedFile; }
    WhisperPrompt &whisperPrompt() const { return *m_whisperPrompt; }
    platform::ModelContext &modelContext() const { return m_modelContext; }
    platform::Settings &settings() const { return m_settings; }
    QString modelsDirectory() const { return m_modelsDirectory; }
    QString recordingsDirectory() const { return m_recordingsDirectory; }
    AIEnhancementService *getEnhancementService() const { return m_enhancementService; }
    EnhancementControl *enhancementControl() override { return m_enhancementService; }
    TranscriptionService *localTranscriptionService() const { return m_localTranscriptionService.get(); }
    // Created on first access, then the same instance.
    TranscriptionService &cloudTranscriptionService();
    TranscriptionService &nativeAppleTranscriptionService();
    ParakeetTranscriptionService &parakeetTranscriptionService();
    bool hasCloudTranscriptionService() const { return m_cloudTranscriptionService != nullptr; }
    MiniWindowManager *miniWindowManager() const { return m_miniWindowManager.get(); }
    NotchWindowManager *notchWindowManager() const { return m_notchWindowManager.get(); }

    // ---- dictation toggle and panel ---------------------------------------------------
    // Start a task and return at once.
    void handleToggleMiniRecorder() override;
    void handleDismissMiniRecorder();
    void handlePromptChange();
    void cancelRecording() override;

    // Hidden panel: start sound, start a recording, show the panel. Visible panel: stop the
    // recording (and transcribe it) when one runs, else cancel.
    QCoro::Task<> toggleMiniRecorder();
    // Cancel sound, mark the dictation cancelled, dismiss.
    QCoro::Task<> cancelRecordingAsync();
    // Hides the panel and tears the dictation down to idle (through busy).
    QCoro::Task<> dismissMiniRecorder();
    QCoro::Task<> resetOnLaunch();
    void showRecorderPanel();
    void hideRecorderPanel();

    // ---- recording --------------------------------------------------------------------
    // Not recording: launches the start of a recording and returns. Recording: stops it,
    // stores a pending record and returns when the transcription chain has finished.
    QCoro::Task<> toggleRecord();
    // The chain for one stored record: transcribe, clean, format, replace, enhance, store,
    // paste, dismiss. Also the way other sources of audio (files, retries) use the chain.
    QCoro::Task<> transcribeAudio(std::shared_ptr<Transcription> transcription);

    // ---- models -----------------------------------------------------------------------
    void createModelsDirectoryIfNeeded();
    void logError(const QString &message, const QString &errorDescription) const;
    void loadAvailableModels();
    void loadCurrentTranscriptionModel();
    void refreshAllAvailableModels();
    void setDefaultTranscriptionModel(const TranscriptionModel &model);
    QCoro::Task<std::optional<TranscriptionError>> loadModel(WhisperModel model);
    QCoro::Task<> cleanupModelResources();

    // ---- local model files, downloads and the usable models ----------------------------
    // (WhisperStateModelManagement.cpp)
    static inline const QString legacyCurrentModelKey = QStringLiteral("CurrentModel");
    // The whisper model repository on the model hub (a setting; mirrors and tests set it).
    static inline const QString repositoryAddressKey = QStringLiteral("WhisperModelRepositoryBaseURL");
    QString whisperRepositoryAddress() const;
    // Releases the loaded whisper context in a task of its own and returns at once.
    void unloadModel();
    // Copies a ".bin" file the user chose into the models folder and lists it.
    QCoro::Task<> importLocalModel(QUrl sourceURL);
    // Removes the model file (and an encoder folder beside it); clears the current model when
    // it was this one.
    QCoro::Task<> deleteModel(WhisperModel model);
    // Downloads a built-in whisper model into the models folder with progress under
    // name + "_main", lists it and warms it up. A failed download leaves an earlier file of
    // the model untouched, and is logged and shown.
    QCoro::Task<> downloadModel(LocalModel model);
    // The models of allAvailableModels() that can run now. Whether the speech services' keys
    // are stored is read from the secret store at start and on every "aiProviderKeyChanged"
    // (refreshApiKeyPresence()), never while this runs.
    QList<TranscriptionModel> usableModels() const;
    QCoro::Task<> refreshApiKeyPresence();

    // ---- Parakeet model files (WhisperStateParakeet.cpp) ----------------------------
    // The downloaded flag "ParakeetModelDownloaded_" + name in the settings; never the disk.
    bool isParakeetModelDownloaded(const QString &modelName) const;
    bool isParakeetModelDownloaded(const ParakeetModel &model) const;
    bool isParakeetModelDownloading(const ParakeetModel &model) const;
    // Fetches the model's generation into the library's cache with a timed progress estimate;
    // returns when it has ended, successfully or not.
    QCoro::Task<> downloadParakeetModel(ParakeetModel model);
    void deleteParakeetModel(const ParakeetModel &model);
    void showParakeetModelInFinder(const ParakeetModel &model);
    static QString parakeetDefaultsKey(const QString &modelName);
    static sonavex::AsrModelVersion parakeetVersion(const QString &modelName);
    static QString parakeetCacheDirectory(sonavex::AsrModelVersion version);

    // Finished when every task this controller started has run to its end (for tests and
    // for an orderly shutdown).
    int runningTaskCount() const { return m_runningTasks; }

signals:
    void recordingStateChanged();
    void isModelLoadedChanged();
    void loadedLocalModelChanged();
    void currentTranscriptionModelChanged();
    void isModelLoadingChanged();
    void availableModelsChanged();
    void allAvailableModelsChanged();
    void clipboardMessageChanged();
    void miniRecorderErrorChanged();
    void shouldCancelRecordingChanged();
    void recorderTypeChanged();
    void isMiniRecorderVisibleChanged();
    void downloadProgressChanged();
    void parakeetDownloadStatesChanged();
    void usableModelsChanged();

private:
    void createRecordingsDirectoryIfNeeded();
    void setupNotifications();
    bool requestRecordPermission(const std::function<void(bool)> &response);
    QCoro::Task<> startRecordingTask(quint64 generation);
    QCoro::Task<bool> checkCancellationAndCleanup();
    QCoro::Task<> cleanupAndDismiss();
    QCoro::Task<> updateContextPrompt();
    void schedulePaste(const QString &text);
    void toast(const QString &title, AppNotificationView::NotificationType type);
    void playStartSound();
    void playStopSound();
    void playEscSound();
    void setModelLoaded(bool loaded);
    void setModelLoading(bool loading);
    void setLoadedLocalModel(std::optional<WhisperModel> model);
    void showNotice(const QString &title, AppNotificationView::NotificationType type, double seconds);
    void setupModelManagement();
    void handleModelDownloadError(const LocalModel &model, const QString &reason);
    // Runs a task to its end without anyone awaiting it, counted in runningTaskCount().
    void launch(QCoro::Task<> task);
    static QCoro::Task<> track(QPointer<WhisperState> self, QCoro::Task<> task);

    // dictation state
    RecordingState m_recordingState = RecordingState::idle;
    bool m_isModelLoaded = false;
    std::optional<WhisperModel> m_loadedLocalModel;
    std::optional<TranscriptionModel> m_currentTranscriptionModel;
    bool m_isModelLoading = false;
    QList<WhisperModel> m_availableModels;
    QList<TranscriptionModel> m_allAvailableModels;
    QString m_clipboardMessage;
    std::optional<QString> m_miniRecorderError;
    bool m_shouldCancelRecording = false;
    QString m_recorderType;
    bool m_isMiniRecorderVisible = false;
    std::shared_ptr<WhisperContext> m_whisperContext;

    WhisperStateEnvironment m_env;
    platform::Settings &m_settings;
    platform::Clock &m_clock;
    platform::NotificationCenter &m_center;

    std::unique_ptr<DictationRecorder> m_recorder;
    std::optional<QUrl> m_recordedFile;
    std::unique_ptr<WhisperPrompt> m_whisperPrompt;
    std::unique_ptr<PromptDetectionService> m_promptDetectionService;
    platform::ModelContext &m_modelContext;
    std::unique_ptr<TranscriptionService> m_localTranscriptionService;
    std::unique_ptr<TranscriptionService> m_cloudTranscriptionService;
    std::unique_ptr<TranscriptionService> m_nativeAppleTranscriptionService;
    std::unique_ptr<ParakeetTranscriptionService> m_parakeetTranscriptionService;
    QString m_modelsDirectory;
    QString m_recordingsDirectory;
    QPointer<AIEnhancementService> m_enhancementService;
    platform::Logger m_logger{QStringLiteral("WhisperState")};
    std::unique_ptr<NotchWindowManager> m_notchWindowManager;
    std::unique_ptr<MiniWindowManager> m_miniWindowManager;
    QVariantMap m_downloadProgress;
    QVariantMap m_parakeetDownloadStates;
    QHash<QString, bool> m_apiKeyPresence; // secret-store entry name: a non-empty key is stored

    // Moves at every dismissal: a recording start that finds it moved was dismissed while
    // the microphone was starting and stops the microphone again.
    quint64 m_dictationGeneration = 0;
    int m_runningTasks = 0;
};

} // namespace talvoro
