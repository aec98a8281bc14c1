#include "Views/Recorder/RecorderWindowManagers.h"

#include "PowerMode/PowerModeManager.h"
#include "Views/Recorder/RecorderPanels.h"
#include "Views/Recorder/RecorderViewModel.h"
#include "Whisper/DictationRecorder.h"
#include "Whisper/WhisperState.h"

namespace talvoro {

namespace {

RecorderOverlayEnvironment &sharedEnvironment()
{
    static RecorderOverlayEnvironment environment;
    return environment;
}

// The dictation controller's state, the microphone recorder's level and the manager's own
// visibility, as the recorder views read them.
class WindowManagerStatus final : public RecorderStatus {
public:
    WindowManagerStatus(RecorderWindowManager &manager, WhisperState *whisperState, AudioLevelSource *meter)
        : RecorderStatus(&manager),
          m_manager(manager),
          m_whisperState(whisperState),
          m_meter(meter)
    {
        if (whisperState)
            connect(whisperState, &WhisperState::recordingStateChanged, this, &RecorderStatus::recordingStateChanged);
        if (meter)
            connect(meter, &AudioLevelSource::audioMeterChanged, this, &RecorderStatus::audioMeterChanged);
        connect(&manager, &RecorderWindowManager::isVisibleChanged, this, &RecorderStatus::panelVisibilityChanged);
    }

    RecordingState recordingState() const override
    {
        return m_whisperState ? m_whisperState->recordingState() : RecordingState::idle;
    }
    double averagePower() const override { return m_meter ? m_meter->audioMeter().averagePower : 0.0; }
    double peakPower() const override { return m_meter ? m_meter->audioMeter().peakPower : 0.0; }
    bool isPanelVisible() const override { return m_manager.isVisible(); }

private:
    RecorderWindowManager &m_manager;
    QPointer<WhisperState> m_whisperState;
    QPointer<AudioLevelSource> m_meter;
};

} // namespace

void RecorderWindowManager::setEnvironment(RecorderOverlayEnvironment environment)
{
    sharedEnvironment() = environment;
}

RecorderOverlayEnvironment RecorderWindowManager::environment()
{
    return sharedEnvironment();
}

RecorderWindowManager::RecorderWindowManager(WhisperState *whisperState, DictationRecorder *recorder,
                                             const QString &hideNotification, platform::NotificationCenter &center)
    : m_whisperState(whisperState),
      m_recorder(recorder),
      m_center(center),
      m_status(new WindowManagerStatus(*this, whisperState, recorder ? recorder->meterSource() : nullptr))
{
    center.addObserver(hideNotification, this, [this](const platform::Notification &) { hide(); });
}

RecorderWindowManager::~RecorderWindowManager()
{
    deinitializeWindow();
}

void RecorderWindowManager::show()
{
    if (m_isVisible)
        return;
    initializeWindow();
    m_isVisible = true;
    ++m_showCount;
    emit isVisibleChanged();
    if (m_panel)
        m_panel->show();
}

void RecorderWindowManager::hide()
{
    if (!m_isVisible)
        return;
    m_isVisible = false;
    emit isVisibleChanged();
    if (m_panel) {
        QPointer<RecorderWindowManager> self(this);
        m_panel->hide([self] {
            if (self)
                self->deinitializeWindow();
        });
    }
}

void RecorderWindowManager::toggle()
{
    if (m_isVisible)
        hide();
    else
        show();
}

void RecorderWindowManager::initializeWindow()
{
    deinitializeWindow();
    const RecorderOverlayEnvironment env = sharedEnvironment();
    auto &windows = env.windows ? *env.windows : platform::OverlayWindowFactory::shared();
    auto &clock = env.clock ? *env.clock : platform::Clock::shared();

    RecorderViewModel::Sources sources;
    sources.status = m_status;
    sources.enhancement = m_whisperState ? m_whisperState->getEnhancementService() : nullptr;
    sources.powerModes = env.powerModes ? env.powerModes : &PowerModeManager::shared();
    sources.sessions = env.sessions ? env.sessions : &PowerModeSessionManager::shared();
    sources.clock = &clock;
    sources.screen = [&windows] { return windows.mainScreen(); };
    sources.isNotch = isNotch();
    m_viewModel = new RecorderViewModel(std::move(sources), this);
    // The notch view measures the screen again when it changes.
    QPointer<RecorderViewModel> viewModel(m_viewModel);
    windows.observeScreenChanges(m_viewModel, [viewModel] {
        if (viewModel)
            emit viewModel->screenChanged();
    });

    m_panel = makePanel(windows, clock, m_viewModel);
    if (m_panel && m_panel->window())
        m_panel->window()->orderFront();
}

void RecorderWindowManager::deinitializeWindow()
{
    if (m_panel) {
        m_panel->close();
        m_panel.reset();
    }
    if (m_viewModel) {
        m_viewModel->deleteLater();
        m_viewModel = nullptr;
    }
}

std::unique_ptr<RecorderPanel> MiniWindowManager::makePanel(platform::OverlayWindowFactory &windows, platform::Clock &,
                                                            QObject *viewModel)
{
    return std::make_unique<MiniRecorderPanel>(windows, viewUrl, viewModel);
}

std::unique_ptr<RecorderPanel> NotchWindowManager::makePanel(platform::OverlayWindowFactory &windows,
                                                             platform::Clock &clock, QObject *viewModel)
{
    return std::make_unique<NotchRecorderPanel>(windows, clock, viewUrl, viewModel);
}

} // namespace talvoro
