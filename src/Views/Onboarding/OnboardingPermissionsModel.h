#pragma once

#include "Platform/Clock.h"
#include "Services/HotkeySettings.h"
#include "Views/Common/ListEntries.h"
#include "Views/Permissions/SessionCapabilitiesModel.h"

#include <QObject>
#include <QString>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace talvoro {

class AudioDeviceManager;
class ShortcutRecorder;

namespace platform {
class GlobalShortcuts;
class SystemPermissions;
} // namespace platform

namespace views {

// The five steps of the onboarding's permissions screen: microphone access, the input device,
// synthetic input ("Accessibility"), screen capture and the dictation shortcut, one at a time,
// each found done, done with the action button, or skipped; after the last the model download
// screen takes over. The screen draws what this model says and hands every action to it.
//
// The two desktop permissions are polled every 0.5 s once asked for: at most one poll per step,
// owned by this model (it ends with it, when its permission arrives, or when the screen hands
// over). A permission this session cannot give at all (a Wayland session) is not polled: the
// step shows why, its button moves on, and the step stays not done.
class OnboardingPermissionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding model makes one for the permissions screen")
    Q_MOC_INCLUDE("Views/Hotkeys/ShortcutRecorder.h")
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentIndexChanged)
    Q_PROPERTY(QString stepDescription READ stepDescription NOTIFY currentIndexChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY currentIndexChanged)
    // "microphone", "audioDeviceSelection", "accessibility", "screenRecording", "keyboardShortcut".
    Q_PROPERTY(QString stepType READ stepTypeName NOTIFY currentIndexChanged)
    Q_PROPERTY(bool currentDone READ currentDone NOTIFY stateChanged)
    // Why the current step cannot be granted in this session; empty when it can.
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY stateChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY stateChanged)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY stateChanged)
    Q_PROPERTY(bool showModelDownload READ showModelDownload NOTIFY showModelDownloadChanged)
    // The input device step: [{value, name}] (value: the device id) in the system's order, the
    // chosen id (0: none) and the picker's face.
    Q_PROPERTY(QList<talvoro::views::PickerOption> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(int selectedDeviceId READ selectedDeviceIdValue NOTIFY devicesChanged)
    Q_PROPERTY(QString deviceDisplayValue READ deviceDisplayValue NOTIFY devicesChanged)
    // The shortcut step: [{value, name}] of the modifier keys offered, the chosen one's raw
    // value and name, whether the recorder of a custom shortcut shows, and its shortcut name.
    Q_PROPERTY(QList<talvoro::views::PickerOption> hotkeyOptions READ hotkeyOptions CONSTANT)
    Q_PROPERTY(QString selectedHotkey READ selectedHotkey NOTIFY hotkeyChanged)
    Q_PROPERTY(QString hotkeyDisplayValue READ hotkeyDisplayValue NOTIFY hotkeyChanged)
    Q_PROPERTY(bool showsShortcutRecorder READ showsShortcutRecorder NOTIFY hotkeyChanged)
    Q_PROPERTY(QString shortcutName READ shortcutName CONSTANT)
    // A desktop whose own key binding runs our command line: what to bind, shown instead of
    // the shortcut menu. The step is done once a key runs Talvoro (the portal took the
    // shortcut, or the desktop's configuration binds our command), said by
    // desktopKeyBoundText; until then the step shows what to bind, and its button looks again.
    Q_PROPERTY(bool usesDesktopKeyBinding READ usesDesktopKeyBinding CONSTANT)
    Q_PROPERTY(QString desktopKeyBindingText READ desktopKeyBindingText NOTIFY portalShortcutChanged)
    Q_PROPERTY(bool desktopKeyBound READ desktopKeyBound NOTIFY portalShortcutChanged)
    Q_PROPERTY(QString desktopKeyBoundText READ desktopKeyBoundText NOTIFY portalShortcutChanged)
    // The desktop's global-shortcuts portal bound the dictation shortcut, on the key it names.
    Q_PROPERTY(bool portalShortcutBound READ portalShortcutBound NOTIFY portalShortcutChanged)
    Q_PROPERTY(QString portalShortcutTrigger READ portalShortcutTrigger NOTIFY portalShortcutChanged)
    Q_PROPERTY(QString portalShortcutText READ portalShortcutText NOTIFY portalShortcutChanged)
    // What this session lets dictation do outside our windows (shown in a Wayland session,
    // with the keyboard control step).
    Q_PROPERTY(talvoro::views::SessionCapabilitiesModel *session READ session CONSTANT)
    Q_PROPERTY(talvoro::ShortcutRecorder *recorder READ recorder CONSTANT)
    // The screen-capture step's info tip.
    Q_PROPERTY(QString screenCaptureTipTitle READ screenCaptureTipTitle CONSTANT)
    Q_PROPERTY(QString screenCaptureTipMessage READ screenCaptureTipMessage CONSTANT)
    Q_PROPERTY(QString screenCaptureTipLink READ screenCaptureTipLink CONSTANT)
public:
    enum class StepType { microphone, audioDeviceSelection, accessibility, screenRecording, keyboardShortcut };

    struct Step {
        QString title;
        QString description;
        QString icon;
        StepType type;
    };

    struct Sources {
        platform::SystemPermissions &permissions;
        AudioDeviceManager &devices;
        HotkeySettings &hotkeys;
        platform::GlobalShortcuts &shortcuts;
        platform::Clock &clock;
        // Its hotkeys, when left out, are the ones above.
        SessionSources session = {};
    };

    static constexpr int stepTotal = 5;
    static constexpr int shortcutStepIndex = 4; // the keyboard shortcut's, the last
    static constexpr std::chrono::milliseconds pollInterval{500};
    static inline const QString shortcutNameValue = QStringLiteral("toggleMiniRecorder");
    // Where the text read from the screen goes: with the dictation to the language-model
    // service of the enhancement, and into the history entry with the request.
    static inline const QString screenCaptureTip = QStringLiteral(
        "Talvoro reads the text on your screen to understand the context of your voice input, which "
        "significantly improves transcription accuracy. When AI enhancement is on, that text is sent with your "
        "dictation to the language-model service you configured, and it is kept with the dictation's history "
        "entry.");

    explicit OnboardingPermissionsModel(Sources sources, QObject *parent = nullptr);
    ~OnboardingPermissionsModel() override;

    static const std::array<Step, stepTotal> &steps();

    int stepCount() const { return stepTotal; }
    int currentIndex() const { return m_index; }
    const Step &currentStep() const { return steps()[size_t(m_index)]; }
    QString title() const { return currentStep().title; }
    QString stepDescription() const { return currentStep().description; }
    QString icon() const { return currentStep().icon; }
    QString stepTypeName() const;
    bool stepDone(int index) const { return m_done[size_t(index)]; }
    bool currentDone() const { return stepDone(m_index); }
    QString unavailableReason() const;
    QString buttonTitle() const;
    bool showsSkip() const;
    bool showModelDownload() const { return m_showModelDownload; }

    // The screen came on screen: the existing grants are read and the device list reloaded.
    Q_INVOKABLE void appear();
    // The action button.
    Q_INVOKABLE void requestPermission();
    // The skip link, and the button of a done step.
    Q_INVOKABLE void moveToNext();

    QList<views::PickerOption> devices() const;
    quint32 selectedDeviceId() const;
    int selectedDeviceIdValue() const { return int(selectedDeviceId()); }
    QString deviceDisplayValue() const;
    // A device picked in the list: the custom input mode with that device; the step is done.
    Q_INVOKABLE void chooseDevice(int id);
    // The picker came on screen: with none chosen, a built-in device (else the first) is, once.
    Q_INVOKABLE void autoChooseDevice();
    // The device the automatic choice takes among these names: the first whose lower-case name
    // holds "built-in" or "internal", else the first; none for an empty list.
    static std::optional<int> preferredDevice(const QStringList &names);

    QList<views::PickerOption> hotkeyOptions() const;
    QString selectedHotkey() const;
    QString hotkeyDisplayValue() const;
    bool showsShortcutRecorder() const;
    QString shortcutName() const { return shortcutNameValue; }
    bool usesDesktopKeyBinding() const { return m_hotkeys.desktopKeyBinding().has_value(); }
    QString desktopKeyBindingText() const
    {
        const auto binding = m_hotkeys.desktopKeyBinding();
        return binding ? binding->instructions : QString();
    }
    bool desktopKeyBound() const { return usesDesktopKeyBinding() && m_hotkeys.isDesktopKeyBound(); }
    QString desktopKeyBoundText() const;
    bool portalShortcutBound() const { return m_hotkeys.isPortalShortcutBound(); }
    QString portalShortcutTrigger() const { return m_hotkeys.portalShortcutTrigger(); }
    QString portalShortcutText() const
    {
        return portalShortcutBound() ? SessionCapabilitiesModel::portalShortcutText(portalShortcutTrigger()) : QString();
    }
    SessionCapabilitiesModel *session() const { return m_session; }
    // The recorder of the custom shortcut.
    ShortcutRecorder *recorder() const { return m_recorder; }
    QString screenCaptureTipTitle() const { return QStringLiteral("Screen Capture Access"); }
    QString screenCaptureTipMessage() const { return screenCaptureTip; }
    QString screenCaptureTipLink() const { return QStringLiteral("https://talvoro.com/docs/contextual-awareness"); }
    // A modifier key picked in the shortcut menu (its raw value).
    Q_INVOKABLE void pickHotkey(const QString &rawValue);
    // Whether each hotkey that is custom has its combination recorded.
    bool isShortcutConfigured() const;

    // Polls running now (for the tests of their ownership).
    int activePollCount() const;

signals:
    void currentIndexChanged();
    void stateChanged();
    void showModelDownloadChanged();
    void devicesChanged();
    void hotkeyChanged();
    void portalShortcutChanged();

private:
    void checkExistingPermissions();
    void setDone(int index, bool done);
    void startPoll(int index);
    void stopPolls();
    bool isGranted(StepType type) const;
    // The shortcut controls' report: whether a usable trigger is configured now.
    void shortcutConfigured(bool configured);
    // The desktop's portal or configuration changed what runs Talvoro.
    void desktopKeyChanged();

    platform::SystemPermissions &m_permissions;
    AudioDeviceManager &m_devices;
    HotkeySettings &m_hotkeys;
    platform::GlobalShortcuts &m_shortcuts;
    platform::Clock &m_clock;
    int m_index = 0;
    std::array<bool, stepTotal> m_done{};
    std::array<platform::Clock::TimerHandle, stepTotal> m_polls{};
    bool m_showModelDownload = false;
    bool m_autoChosen = false; // the automatic device choice was made
    ShortcutRecorder *m_recorder;
    SessionCapabilitiesModel *m_session;
    HotkeyOption m_shownHotkey;
};

} // namespace views
} // namespace talvoro
