/*
 * Turns a dictation session's requests into recorder panels on screen. RecorderPanelController
 * picks a window manager by the session's recorder type and keeps it for later shows. The manager
 * builds a fresh view model and panel for each show and tears both down after the hide. A status
 * adapter, made once per manager, feeds every one of those view models with the dictation state,
 * the sound level and the manager's visibility. A subclass supplies only the panel type and
 * whether it is the notch style.
 */
#include "Views/Recorder/RecorderWindowManagers.h"

#include "PowerMode/PowerModeManager.h"
#include "Views/Recorder/RecorderPanels.h"
#include "Views/Recorder/RecorderViewModel.h"
#include "Dictation/DictationRecorder.h"
#include "Platform/Log.h"
#include "Services/AIEnhancementService.h"
#include "Dictation/DictationSession.h"

namespace talvoro {

namespace {

// The dictation controller's state and copy confirmation, the microphone recorder's level and
// the manager's own visibility, as the recorder views read them.
class WindowManagerStatus final : public RecorderStatus {
public:
    // Owned by the manager as its QObject child, so the m_manager reference stays valid for as
    // long as this object lives. The dictation and the meter may be null or go away earlier; the
    // QPointers then make the reads fall back to idle, zero and no message.
    WindowManagerStatus(RecorderWindowManager &manager, DictationControl *dictation, AudioLevelSource *meter)
        : RecorderStatus(&manager),
          m_manager(manager),
          m_dictation(dictation),
          m_meter(meter)
    {
        if (dictation) {
            // Signals are connected directly to signals: a change carries no value, and the reader
            // fetches the new one through the overrides below.
            connect(dictation, &DictationControl::recordingStateChanged, this, &RecorderStatus::recordingStateChanged);
            connect(dictation, &DictationControl::clipboardMessageChanged, this,
                    &RecorderStatus::clipboardMessageChanged);
        }
        if (meter)
            connect(meter, &AudioLevelSource::audioMeterChanged, this, &RecorderStatus::audioMeterChanged);
        connect(&manager, &RecorderWindowManager::isVisibleChanged, this, &RecorderStatus::panelVisibilityChanged);
    }

    RecordingState recordingState() const override
    {
        return m_dictation ? m_dictation->recordingState() : RecordingState::idle;
    }
    double averagePower() const override { return m_meter ? m_meter->audioMeter().averagePower : 0.0; }
    double peakPower() const override { return m_meter ? m_meter->audioMeter().peakPower : 0.0; }
    bool isPanelVisible() const override { return m_manager.isVisible(); }
    QString clipboardMessage() const override { return m_dictation ? m_dictation->clipboardMessage() : QString(); }
    bool isClipboardMessageFailure() const override { return m_dictation && m_dictation->isClipboardMessageFailure(); }

private:
    RecorderWindowManager &m_manager;
    QPointer<DictationControl> m_dictation;
    QPointer<AudioLevelSource> m_meter;
};

} // namespace

// The base constructor runs before a subclass exists, so no panel is made here; makePanel() and
// isNotch() are first needed in show().
RecorderWindowManager::RecorderWindowManager(DictationControl *dictation, AIEnhancementService *enhancement,
                                             DictationRecorder *recorder, const QString &hideNotification,
                                             RecorderOverlayEnvironment environment)
    : m_dictation(dictation),
      m_enhancement(enhancement),
      m_recorder(recorder),
      m_env(environment),
      m_status(new WindowManagerStatus(*this, dictation, recorder ? recorder->meterSource() : nullptr))
{
    m_env.center.addObserver(hideNotification, this, [this](const platform::Notification &) { hide(); });
}

RecorderWindowManager::~RecorderWindowManager()
{
    // Closes the panel at once, without the hide() call that lets it finish in its own time.
    deinitializeWindow();
}

void RecorderWindowManager::show()
{
    if (m_isVisible)
        return;
    // The view model and the panel exist before isVisible turns true, so a handler of
    // isVisibleChanged can already use viewModel() and panel(). The early return above keeps the
    // count to real shows: show, show, hide, show adds 2.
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
    // The flag falls and is announced first, and the panel is asked to hide afterwards. The panel
    // and its view model are kept until the panel runs the callback, so the view still has its
    // data while it leaves the screen.
    m_isVisible = false;
    emit isVisibleChanged();
    if (m_panel) {
        // The callback may run later, when this manager could be gone, hence the guarded pointer.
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
    // Clears what an earlier hide() may have left if its panel has not called back yet, so that
    // m_panel and m_viewModel belong to this show only.
    deinitializeWindow();
    auto &windows = m_env.windows;
    auto &clock = m_env.clock;

    RecorderViewModel::Sources sources;
    sources.status = m_status;
    sources.enhancement = m_enhancement.data();
    // Read once per show: the view model keeps the dictation that is running now and does not look
    // for a later one.
    sources.dictation = m_dictation ? m_dictation->runningDictation() : nullptr;
    sources.powerModes = &m_env.powerModes;
    sources.clock = &clock;
    // Captures the factory behind the local reference, not the local itself, so the function stays
    // valid after this method returns. The factory has to outlive the view model.
    sources.screen = [&windows] { return windows.mainScreen(); };
    sources.isNotch = isNotch();
    m_viewModel = new RecorderViewModel(std::move(sources), this);
    // The notch view measures the screen again when it changes.
    QPointer<RecorderViewModel> viewModel(m_viewModel);
    windows.observeScreenChanges(m_viewModel, [viewModel] {
        if (viewModel)
            emit viewModel->screenChanged();
    });

    // The subclass decides the panel type here. A null panel is tolerated: show() and hide() test
    // for it, and isVisible still changes.
    m_panel = makePanel(windows, clock, m_viewModel);
    if (m_panel && m_panel->window())
        m_panel->window()->orderFront();
}

// The panel goes first because the view it hosts reads the view model. The view model is freed
// through deleteLater(), so code of its own that is still on the call stack can finish. Both
// pointers end up null, which makes a repeated call harmless.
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

// Unlike the mini panel, this one is also given the clock.
std::unique_ptr<RecorderPanel> NotchWindowManager::makePanel(platform::OverlayWindowFactory &windows,
                                                             platform::Clock &clock, QObject *viewModel)
{
    return std::make_unique<NotchRecorderPanel>(windows, clock, viewUrl, viewModel);
}

// Holds the session by reference and connects to it, so the session must outlive this controller.
// The enhancement service is held by a guarded pointer instead and may go away first.
RecorderPanelController::RecorderPanelController(DictationSession &session, AIEnhancementService *enhancement,
                                                 DictationRecorder *recorder, RecorderOverlayEnvironment environment,
                                                 QObject *parent)
    : QObject(parent),
      m_session(session),
      m_enhancement(enhancement),
      m_recorder(recorder),
      m_env(environment)
{
    connect(&session, &DictationControl::miniRecorderVisibilityAssigned, this, [this](bool visible) {
        if (visible)
            showPanel();
        else
            hidePanel();
    });
    connect(&session, &DictationSession::hidePanelRequested, this, &RecorderPanelController::hidePanel);
}

RecorderPanelController::~RecorderPanelController() = default;

void RecorderPanelController::showPanel()
{
    const platform::Logger logger(QStringLiteral("WhisperState"));
    const QString type = m_session.recorderType();
    logger.notice(QStringLiteral("📱 Showing %1 recorder").arg(type));
    // The type is read at each call. Only the exact text "notch" selects the notch style; any
    // other value, an empty one included, gets the mini recorder.
    if (type == QLatin1String("notch")) {
        // Made on the first show and then reused, so its show count and status adapter carry over
        // from one show to the next.
        if (!m_notch) {
            m_notch = std::make_unique<NotchWindowManager>(&m_session, m_enhancement.data(), m_recorder, m_env);
            logger.info(QStringLiteral("Created new notch window manager"));
        }
        m_notch->show();
    } else {
        if (!m_mini) {
            m_mini = std::make_unique<MiniWindowManager>(&m_session, m_enhancement.data(), m_recorder, m_env);
            logger.info(QStringLiteral("Created new mini window manager"));
        }
        m_mini->show();
    }
}

// A style that has never been shown has no manager and nothing to hide, and none is created for
// it. A request while the panel is already hidden ends in the manager's own early return.
void RecorderPanelController::hidePanel()
{
    if (m_session.recorderType() == QLatin1String("notch")) {
        if (m_notch)
            m_notch->hide();
    } else if (m_mini) {
        m_mini->hide();
    }
}

} // namespace talvoro
