#include "Audio/Recorder.h"
#include "Models/SettingsSchema.h"

#include "Audio/AudioDeviceManager.h"
#include "Audio/ClockSleep.h"
#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

using namespace std::chrono_literals;

namespace talvoro {

QString describe(RecorderError error)
{
    switch (error) {
    case RecorderError::couldNotStartRecording:
        return QStringLiteral("The operation couldn\u2019t be completed. (Talvoro.Recorder.RecorderError error 0.)");
    case RecorderError::noSamples:
        return QStringLiteral("The recording holds no sound: the microphone gave no audio. Check the input device "
                              "and try again.");
    }
    return {};
}

Recorder::Recorder(Dependencies d, QObject *parent)
    : AudioLevelSource(parent),
      m_deviceManager(d.deviceManager),
      m_mediaController(d.mediaController),
      m_playbackController(d.playbackController),
      m_captureFactory(d.captureFactory),
      m_audioSystem(d.audioSystem),
      m_settings(d.settings),
      m_clock(d.clock),
      m_center(d.notificationCenter),
      m_toast(std::move(d.toast))
{
    setupDeviceChangeObserver();
}

Recorder::~Recorder()
{
    if (m_audioLevelCheckTask)
        m_audioLevelCheckTask->cancel();
    if (m_audioMeterUpdateTask)
        m_audioMeterUpdateTask->cancel();
    if (m_deviceObserver)
        m_center.removeObserver(*m_deviceObserver);
    // A recording still running gives back what it took, as its stop does: the output's mute
    // and the paused players (their owners outlive the recorder). The capture completes its
    // file as it goes.
    if (m_recorder) {
        m_playbackController.cancelPendingPause();
        unmuteAndResume(QPointer<Recorder>(this), &m_mediaController, &m_playbackController, &m_clock);
    }
}

void Recorder::setupDeviceChangeObserver()
{
    QPointer<Recorder> self(this);
    m_deviceObserver = AudioDeviceConfiguration::createDeviceChangeObserver(m_center, [self] {
        if (self)
            self->handleDeviceChange();
    });
}

QCoro::Task<std::optional<RecorderError>> Recorder::startRecording(QString outputFile)
{
    return start(std::move(outputFile), false);
}

QCoro::Task<std::optional<RecorderError>> Recorder::start(QString outputFile, bool continueFile)
{
    m_lastStartFailure.clear();
    if (!continueFile || m_failedFile != outputFile) {
        m_failedFile.clear();
        m_failure.clear();
    }
    m_deviceManager.setRecordingActive(true);

    const AudioDeviceID current = m_deviceManager.getCurrentDevice();
    const QString currentText = QString::number(current);
    const auto lastUsed = settings::lastUsedMicrophoneDeviceID.stored(m_settings);
    if (!lastUsed || *lastUsed != currentText) {
        for (const auto &device : m_deviceManager.availableDevices()) {
            if (device.id == current) {
                showToast(QStringLiteral("Using: ") + device.name, ToastType::info);
                break;
            }
        }
    }
    settings::lastUsedMicrophoneDeviceID.set(m_settings, currentText);
    m_hasDetectedAudioInCurrentSession = false;

    const AudioDeviceID device = m_deviceManager.getCurrentDevice();
    if (device != 0) {
        const auto error = co_await m_tasks.guard(configureAudioSession(device));
        if (error)
            m_logger.error(QStringLiteral("\u26A0\uFE0F Failed to configure audio session for device %1, attempting to continue: %2")
                    .arg(device)
                    .arg(error->errorDescription()));
    }

    const platform::RecordingSettings settings;
    platform::CaptureOptions options;
    options.appendToExistingFile = continueFile;
    QString createError;
    auto capture = m_captureFactory.create(outputFile, settings, options, createError);
    if (!capture) {
        m_lastStartFailure = createError;
        m_logger.error(QStringLiteral("Failed to create audio recorder: %1").arg(createError));
        stopRecording();
        co_return RecorderError::couldNotStartRecording;
    }
    if (m_recorder) {
        // A start while still recording: end the earlier file properly before replacing it.
        m_recorder->stop();
    }
    m_recorder = std::move(capture);
    connect(m_recorder.get(), &platform::AudioCapture::finishedRecording, this,
            &Recorder::audioRecorderDidFinishRecording);
    connect(m_recorder.get(), &platform::AudioCapture::encodeErrorOccurred, this,
            &Recorder::audioRecorderEncodeErrorDidOccur);
    // Sent from the capture's own thread: the file travels with it, not through sender().
    connect(m_recorder.get(), &platform::AudioCapture::writeFailed, this,
            [this, file = m_recorder->url()](platform::RecordingWriteFailure failure, const QString &detail) {
                audioRecorderWriteDidFail(file, failure, detail);
            });
    if (!m_recorder->record()) {
        m_lastStartFailure = m_recorder->errorText();
        m_logger.error(QStringLiteral("\u274C Could not start recording"));
        m_logger.error(QStringLiteral("Failed to create audio recorder: %1 (%2)") .arg(
            describe(RecorderError::couldNotStartRecording), m_lastStartFailure));
        stopRecording();
        co_return RecorderError::couldNotStartRecording;
    }
    emit isRecordingChanged();

    const quint64 session = ++m_session;
    m_tasks.launch(pauseAndMute(session));
    if (m_audioLevelCheckTask)
        m_audioLevelCheckTask->cancel();
    if (m_audioMeterUpdateTask)
        m_audioMeterUpdateTask->cancel();
    updateAudioMeter();
    m_audioMeterUpdateTask = m_clock.scheduleRepeating(
        33ms,
        [this] {
            if (m_recorder)
                updateAudioMeter();
            else if (m_audioMeterUpdateTask)
                m_audioMeterUpdateTask->cancel();
        },
        this);
    startNoAudioCheck();
    co_return std::nullopt;
}

QCoro::Task<> Recorder::pauseAndMute(quint64 session)
{
    co_await m_tasks.guard(m_playbackController.pauseMedia());
    // The recording may have ended meanwhile; then its stop has already given everything
    // back and muting now would leave the output muted.
    if (m_session != session || !m_recorder)
        co_return;
    co_await m_tasks.guard(m_mediaController.muteSystemAudio());
}

QCoro::Task<std::optional<AudioConfigurationError>> Recorder::configureAudioSession(AudioDeviceID device)
{
    platform::AudioSystem *system = &m_audioSystem;
    co_return co_await m_tasks.guard(QtConcurrent::run(
        [system, device] { return AudioDeviceConfiguration::setDefaultInputDevice(device, *system); }));
}

void Recorder::startNoAudioCheck()
{
    QPointer<Recorder> self(this);
    m_audioLevelCheckTask = m_clock.schedule(
        5s,
        [this] {
            if (m_hasDetectedAudioInCurrentSession)
                return;
            showToast(QStringLiteral("No Audio Detected"), ToastType::warning);
            m_audioLevelCheckTask = m_clock.schedule(
                12s,
                [this] {
                    if (!m_hasDetectedAudioInCurrentSession)
                        showToast(QStringLiteral("No Audio Detected"), ToastType::warning);
                },
                this);
        },
        this);
}

void Recorder::stopRecording()
{
    if (m_audioLevelCheckTask)
        m_audioLevelCheckTask->cancel();
    if (m_audioMeterUpdateTask)
        m_audioMeterUpdateTask->cancel();
    const bool wasRecording = m_recorder != nullptr;
    if (m_recorder) {
        m_recorder->stop();
        m_recorder.reset();
    }
    setAudioMeter(AudioMeter{});
    ++m_session;
    m_playbackController.cancelPendingPause();
    unmuteAndResume(QPointer<Recorder>(this), &m_mediaController, &m_playbackController, &m_clock);
    m_deviceManager.setRecordingActive(false);
    if (wasRecording)
        emit isRecordingChanged();
}

QCoro::Task<> Recorder::unmuteAndResume(QPointer<Recorder>, MediaController *media, PlaybackController *playback,
                                        platform::Clock *clock)
{
    // unguarded: the output and the player are given back also when the recorder went
    co_await media->unmuteSystemAudio();
    co_await sleepFor(*clock, 100ms); // unguarded: as above, no recorder member is touched
    co_await playback->resumeMedia(); // unguarded: nothing after it
}

QCoro::Task<> Recorder::handleDeviceChange()
{
    if (m_isReconfiguring)
        co_return;
    m_isReconfiguring = true;
    if (m_recorder) {
        const QString url = m_recorder->url();
        stopRecording();
        if (!url.isEmpty()) {
            // The restart continues the same file, so what was recorded before it is kept.
            const auto error = co_await m_tasks.guard(start(url, true));
            if (error)
                m_logger.error(QStringLiteral("\u274C Failed to restart recording after device change: %1") .arg(
                    describe(*error)));
        }
    }
    m_isReconfiguring = false;
}

double Recorder::normalizedPower(float decibels)
{
    float value;
    if (decibels < -60.0f)
        value = 0.0f;
    else if (decibels >= 0.0f)
        value = 1.0f;
    else
        value = (decibels + 60.0f) / 60.0f;
    return static_cast<double>(value);
}

void Recorder::updateAudioMeter()
{
    if (!m_recorder)
        return;
    m_recorder->updateMeters();
    const AudioMeter meter{normalizedPower(m_recorder->averagePower(0)), normalizedPower(m_recorder->peakPower(0))};
    if (!m_hasDetectedAudioInCurrentSession && meter.averagePower > 0.01)
        m_hasDetectedAudioInCurrentSession = true;
    setAudioMeter(meter);
}

void Recorder::setAudioMeter(AudioMeter meter)
{
    m_audioMeter = meter;
    emit audioMeterChanged();
}

std::optional<QString> Recorder::recordingFailure(const QString &outputFile) const
{
    if (m_failedFile.isEmpty() || m_failedFile != outputFile)
        return std::nullopt;
    return m_failure;
}

void Recorder::noteFailure(const QString &file, const QString &reason)
{
    if (file.isEmpty())
        return;
    // The first reason stays: it is the cause of what follows.
    if (m_failedFile == file && !m_failure.isEmpty())
        return;
    m_failedFile = file;
    m_failure = reason;
}

void Recorder::audioRecorderDidFinishRecording(bool successfully)
{
    if (successfully)
        return;
    if (auto *capture = qobject_cast<platform::AudioCapture *>(sender())) {
        // The file stopped taking samples (a full disk): that cause is the failure, told once
        // when it happened, not a damaged file.
        if (const auto error = capture->writeError()) {
            noteFailure(capture->url(), platform::describe(error->failure, error->detail));
            return;
        }
        noteFailure(capture->url(), QStringLiteral("The recording could not be written completely."));
    }
    m_logger.error(QStringLiteral("\u274C Recording finished unsuccessfully - file may be corrupted or empty"));
    QMetaObject::invokeMethod(
        this, [this] { showToast(QStringLiteral("Recording failed - audio file corrupted"), ToastType::error); },
        Qt::QueuedConnection);
}

void Recorder::audioRecorderWriteDidFail(const QString &file, platform::RecordingWriteFailure failure,
                                         const QString &detail)
{
    const QString description = platform::describe(failure, detail);
    noteFailure(file, description);
    m_logger.error(QStringLiteral("\u274C The recording cannot be written: %1").arg(detail));
    QMetaObject::invokeMethod(
        this, [this, description] { showToast(QStringLiteral("Recording error: ") + description, ToastType::error); },
        Qt::QueuedConnection);
}

void Recorder::audioRecorderEncodeErrorDidOccur(const QString &description)
{
    // A lost device keeps what was recorded (a write that failed is reported on its own).
    m_logger.error(QStringLiteral("\u274C Recording encode error during session: %1").arg(description));
    QMetaObject::invokeMethod(
        this, [this, description] { showToast(QStringLiteral("Recording error: ") + description, ToastType::error); },
        Qt::QueuedConnection);
}

void Recorder::showToast(const QString &title, ToastType type)
{
    if (m_toast)
        m_toast(title, type);
    else
        m_logger.info(QStringLiteral("Notice: %1").arg(title));
}

} // namespace talvoro
