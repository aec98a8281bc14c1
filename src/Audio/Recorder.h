#pragma once

#include "Platform/TaskScope.h"
#include "Audio/AudioDeviceConfiguration.h"
#include "Audio/AudioLevelSource.h"
#include "Notifications/Toast.h"
#include "Platform/AudioCapture.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

class AudioDeviceManager;
class MediaController;
class PlaybackController;

// Why a recording could not start. Whatever the cause, a failed start reports this one case;
// Recorder::lastStartFailure() holds the reason in words.
enum class RecorderError {
    couldNotStartRecording,
    noSamples, // the recording was made but holds no sound at all
};
QString describe(RecorderError error);

// Records the microphone into one 16 kHz mono 16-bit WAV file per dictation. Applies the
// input device chosen by the device manager, publishes the level about 30 times a second,
// warns when no sound arrives, pauses other media and mutes the output while recording, and
// restarts a running recording (continuing the same file) when the input device changes.
// Main thread only.
class Recorder : public AudioLevelSource {
    Q_OBJECT
    Q_PROPERTY(talvoro::AudioMeter audioMeter READ audioMeter NOTIFY audioMeterChanged)
    Q_PROPERTY(double averagePower READ averagePower NOTIFY audioMeterChanged)
    Q_PROPERTY(double peakPower READ peakPower NOTIFY audioMeterChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
public:

    using ToastPresenter = std::function<void(const QString &title, ToastType type)>;

    struct Dependencies {
        AudioDeviceManager &deviceManager;
        MediaController &mediaController;
        PlaybackController &playbackController;
        platform::AudioCaptureFactory &captureFactory;
        platform::AudioSystem &audioSystem;
        platform::Settings &settings;
        platform::Clock &clock;
        platform::NotificationCenter &notificationCenter; // where "AudioDeviceChanged" is posted
        ToastPresenter toast = {}; // shows a toast of the default duration (5 s); none: logged only
    };

    explicit Recorder(Dependencies dependencies, QObject *parent = nullptr);
    ~Recorder() override;

    void setToastPresenter(ToastPresenter toast) { m_toast = std::move(toast); }

    // Starts recording into the file; nullopt on success.
    QCoro::Task<std::optional<RecorderError>> startRecording(QString outputFile);
    QCoro::Task<std::optional<RecorderError>> startRecording(const QUrl &outputFile)
    {
        return startRecording(outputFile.toLocalFile());
    }
    // Ends the recording and completes the file before it returns.
    Q_INVOKABLE void stopRecording();

    AudioMeter audioMeter() const override { return m_audioMeter; }
    double averagePower() const { return m_audioMeter.averagePower; }
    double peakPower() const { return m_audioMeter.peakPower; }
    bool isRecording() const { return m_recorder != nullptr; }
    // Why the recording into the file could not be written whole (it failed while recording or
    // when it was completed); nothing when it was, or for another file.
    std::optional<QString> recordingFailure(const QString &outputFile) const;
    // The reason in words of the latest failed start (empty after a successful one).
    QString lastStartFailure() const { return m_lastStartFailure; }
    // The platform recorder of the recording in progress (null while idle).
    platform::AudioCapture *currentCapture() const { return m_recorder.get(); }

    // dB to 0...1 as the meter shows it.
    static double normalizedPower(float decibels);

signals:
    void isRecordingChanged();

private:
    QCoro::Task<std::optional<RecorderError>> start(QString outputFile, bool continueFile);
    QCoro::Task<std::optional<AudioConfigurationError>> configureAudioSession(AudioDeviceID device);
    void setupDeviceChangeObserver();
    QCoro::Task<> handleDeviceChange();
    void updateAudioMeter();
    void startNoAudioCheck();
    void audioRecorderDidFinishRecording(bool successfully);
    void audioRecorderEncodeErrorDidOccur(const QString &description);
    void audioRecorderWriteDidFail(const QString &file, platform::RecordingWriteFailure failure, const QString &detail);
    void showToast(const QString &title, ToastType type);
    void noteFailure(const QString &file, const QString &reason);
    void setAudioMeter(AudioMeter meter);
    QCoro::Task<> pauseAndMute(quint64 session);
    static QCoro::Task<> unmuteAndResume(QPointer<Recorder> self, MediaController *media, PlaybackController *playback,
                                         platform::Clock *clock);

    platform::Logger m_logger{QStringLiteral("Recorder")};
    AudioDeviceManager &m_deviceManager;
    MediaController &m_mediaController;
    PlaybackController &m_playbackController;
    platform::AudioCaptureFactory &m_captureFactory;
    platform::AudioSystem &m_audioSystem;
    platform::Settings &m_settings;
    platform::Clock &m_clock;
    platform::NotificationCenter &m_center;
    ToastPresenter m_toast;

    std::unique_ptr<platform::AudioCapture> m_recorder;
    std::optional<platform::NotificationCenter::Token> m_deviceObserver;
    bool m_isReconfiguring = false;
    AudioMeter m_audioMeter;
    platform::Clock::TimerHandle m_audioLevelCheckTask;
    platform::Clock::TimerHandle m_audioMeterUpdateTask;
    bool m_hasDetectedAudioInCurrentSession = false;
    quint64 m_session = 0; // moves at every start and stop
    QString m_lastStartFailure;
    // The file whose recording failed, and why.
    QString m_failedFile, m_failure;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
