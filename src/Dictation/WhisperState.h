#pragma once

#include "Models/Transcription.h"
#include "Platform/TaskScope.h"
#include "Dictation/DictationParts.h"
#include "Dictation/RecordingState.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace talvoro {

// The dictation as the screens and the shell see it: it takes the parts the composition root
// made (DictationParts), joins them, and publishes their state in one place. It hands no part
// out: whoever needs a part gets it from whoever made them. Main thread only.
class WhisperState : public QObject {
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
    Q_PROPERTY(bool isClipboardMessageFailure READ isClipboardMessageFailure NOTIFY clipboardMessageChanged)
    Q_PROPERTY(QVariant miniRecorderError READ miniRecorderErrorValue NOTIFY miniRecorderErrorChanged)
    Q_PROPERTY(bool shouldCancelRecording READ shouldCancelRecording NOTIFY shouldCancelRecordingChanged)
    Q_PROPERTY(QString recorderType READ recorderType WRITE setRecorderType NOTIFY recorderTypeChanged)
    Q_PROPERTY(bool isMiniRecorderVisible READ isMiniRecorderVisible NOTIFY isMiniRecorderVisibleChanged)
    Q_PROPERTY(QVariantMap downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(QVariantMap parakeetDownloadStates READ parakeetDownloadStates NOTIFY parakeetDownloadStatesChanged)

public:
    // The application's data folder (platform::applicationDataFolder()).
    static QString defaultApplicationFolder() { return DictationParts::defaultApplicationFolder(); }
    // The dictation's recordings folder inside an application folder.
    static QString recordingsFolder(const QString &applicationFolder)
    {
        return DictationParts::recordingsFolder(applicationFolder);
    }

    // Joins the parts and loads the model lists and the stored choice.
    explicit WhisperState(std::unique_ptr<DictationParts> parts, QObject *parent = nullptr);
    // Where the dictations' recordings go ("Recordings" in the application folder).
    const QString &recordingsDirectory() const { return m_parts->recordingsDirectory(); }
    ~WhisperState() override;

    // ---- published state ------------------------------------------------------------------
    RecordingState recordingState() const { return m_parts->session().recordingState(); }
    bool isMiniRecorderVisible() const { return m_parts->session().isMiniRecorderVisible(); }
    bool shouldCancelRecording() const { return m_parts->session().shouldCancelRecording(); }
    QString recorderType() const { return m_parts->session().recorderType(); }
    void setRecorderType(const QString &type) { m_parts->session().setRecorderType(type); }
    QString clipboardMessage() const { return m_parts->session().clipboardMessage(); }
    bool isClipboardMessageFailure() const { return m_parts->session().isClipboardMessageFailure(); }
    QVariant miniRecorderErrorValue() const;
    bool isModelLoaded() const { return m_parts->loadedModel().isModelLoaded(); }
    bool isModelLoading() const { return m_parts->loadedModel().isModelLoading(); }
    QString loadedLocalModelName() const;
    QString currentTranscriptionModelName() const { return m_parts->catalogue().currentTranscriptionModelName(); }
    QString currentTranscriptionModelDisplayName() const { return m_parts->catalogue().currentTranscriptionModelDisplayName(); }
    int availableModelCount() const { return int(m_parts->localModels().availableModels().size()); }
    // The whisper and the Parakeet downloads' progress together (their keys differ).
    QVariantMap downloadProgress() const;
    QVariantMap parakeetDownloadStates() const { return m_parts->parakeetModels().downloadStates(); }

    // Releases the loaded whisper context in a task of its own and returns at once; the
    // recording stays (it is the audio of the last dictation's record).
    void unloadModel();
    int runningTaskCount() const { return m_parts->session().runningTaskCount(); }

signals:
    void recordingStateChanged();
    void isModelLoadedChanged();
    void loadedLocalModelChanged();
    void currentTranscriptionModelChanged();
    void isModelLoadingChanged();
    void availableModelsChanged();
    void clipboardMessageChanged();
    void miniRecorderErrorChanged();
    void shouldCancelRecordingChanged();
    void recorderTypeChanged();
    void isMiniRecorderVisibleChanged();
    void downloadProgressChanged();
    void parakeetDownloadStatesChanged();

private:
    void joinParts();
    // Loads the chosen local model's file once, so that a file that cannot load is told now.
    QCoro::Task<> checkChosenModelLoads();

    std::unique_ptr<DictationParts> m_parts;
    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
    WhisperModelWarmupCoordinator &m_warmup;
    QString m_modelUnderCheck; // the local model whose file checkChosenModelLoads() loads
    platform::TaskScope m_tasks;
};

} // namespace talvoro
