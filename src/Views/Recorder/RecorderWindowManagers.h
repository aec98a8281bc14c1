#pragma once

#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OverlayWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

namespace talvoro {

class AIEnhancementService;
class DictationControl;
class DictationRecorder;
class DictationSession;
class PowerModeManager;
class RecorderPanel;
class RecorderStatus;
class RecorderViewModel;
class MiniRecorderPanel;
class NotchRecorderPanel;

// What the recorder window managers work with.
struct RecorderOverlayEnvironment {
    platform::OverlayWindowFactory &windows;
    platform::Clock &clock;
    platform::NotificationCenter &center; // where the hide requests are posted
    PowerModeManager &powerModes;
};

// The window manager of one recorder style. show() builds the panel, its view model and the
// recorder view hosted in it, puts the panel on screen and then turns isVisible on (nothing
// when it is already visible: a dragged panel stays where it is); hide() turns isVisible off
// and closes and releases the panel (nothing when hidden). Nothing of the overlay exists
// while it is hidden. A notification of the style's own name hides it too, without telling
// the dictation controller.
class RecorderWindowManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
public:
    RecorderWindowManager(DictationControl *dictation, AIEnhancementService *enhancement, DictationRecorder *recorder,
                          const QString &hideNotification, RecorderOverlayEnvironment environment);
    ~RecorderWindowManager() override;

    virtual void show();
    virtual void hide();
    void toggle();
    bool isVisible() const { return m_isVisible; }
    int showCount() const { return m_showCount; }

    // The current panel and its view model; null while hidden.
    RecorderPanel *panel() const { return m_panel.get(); }
    RecorderViewModel *viewModel() const { return m_viewModel; }

signals:
    void isVisibleChanged();

protected:
    virtual bool isNotch() const = 0;
    virtual std::unique_ptr<RecorderPanel> makePanel(platform::OverlayWindowFactory &windows, platform::Clock &clock,
                                                     QObject *viewModel) = 0;

    QPointer<DictationControl> m_dictation;
    QPointer<AIEnhancementService> m_enhancement;
    DictationRecorder *m_recorder;
    bool m_isVisible = false;
    int m_showCount = 0;

private:
    void initializeWindow();
    void deinitializeWindow();

    RecorderOverlayEnvironment m_env;
    RecorderStatus *m_status; // child
    std::unique_ptr<RecorderPanel> m_panel;
    RecorderViewModel *m_viewModel = nullptr;
};

// The capsule at the bottom centre ("HideMiniRecorder" hides it).
class MiniWindowManager : public RecorderWindowManager {
    Q_OBJECT
public:
    static inline const QUrl viewUrl{QStringLiteral("qrc:/Talvoro/Views/Recorder/MiniRecorderView.qml")};
    MiniWindowManager(DictationControl *dictation, AIEnhancementService *enhancement, DictationRecorder *recorder,
                      RecorderOverlayEnvironment environment)
        : RecorderWindowManager(dictation, enhancement, recorder, QStringLiteral("HideMiniRecorder"), environment)
    {}

protected:
    bool isNotch() const override { return false; }
    std::unique_ptr<RecorderPanel> makePanel(platform::OverlayWindowFactory &windows, platform::Clock &clock,
                                             QObject *viewModel) override;
};

// The black bar at the top centre ("HideNotchRecorder" hides it).
class NotchWindowManager : public RecorderWindowManager {
    Q_OBJECT
public:
    static inline const QUrl viewUrl{QStringLiteral("qrc:/Talvoro/Views/Recorder/NotchRecorderView.qml")};
    NotchWindowManager(DictationControl *dictation, AIEnhancementService *enhancement, DictationRecorder *recorder,
                       RecorderOverlayEnvironment environment)
        : RecorderWindowManager(dictation, enhancement, recorder, QStringLiteral("HideNotchRecorder"), environment)
    {}

protected:
    bool isNotch() const override { return true; }
    std::unique_ptr<RecorderPanel> makePanel(platform::OverlayWindowFactory &windows, platform::Clock &clock,
                                             QObject *viewModel) override;
};

// Shows and hides the recorder panel of the chosen style as the dictation session asks: it
// watches the session's visibility and hide requests; the session knows nothing of panels.
// One window manager per style, made on first show.
class RecorderPanelController : public QObject {
    Q_OBJECT
public:
    RecorderPanelController(DictationSession &session, AIEnhancementService *enhancement, DictationRecorder *recorder,
                            RecorderOverlayEnvironment environment, QObject *parent = nullptr);
    ~RecorderPanelController() override;

    MiniWindowManager *miniWindowManager() const { return m_mini.get(); }
    NotchWindowManager *notchWindowManager() const { return m_notch.get(); }

    void showPanel();
    void hidePanel();

private:
    DictationSession &m_session;
    QPointer<AIEnhancementService> m_enhancement;
    DictationRecorder *m_recorder;
    RecorderOverlayEnvironment m_env;
    std::unique_ptr<MiniWindowManager> m_mini;
    std::unique_ptr<NotchWindowManager> m_notch;
};

} // namespace talvoro
