#pragma once

#include "Services/HotkeySettings.h"
#include "Views/Hotkeys/ShortcutRecorder.h"
#include "Views/Permissions/SessionCapabilitiesModel.h"

#include <QObject>
#include <QString>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

namespace platform {
class GlobalShortcuts;
}

// The two shortcut cards of the Settings page: the dictation hotkeys (a second one on
// demand), the recorders of the other shortcuts, the custom cancel shortcut and the middle
// button with its delay. Every control acts on the hotkey manager or the named shortcuts at
// once; the only state of its own is whether the custom cancel row is open.
// The hotkeys are the hotkey manager's, reached through HotkeySettings.
// One row of the trigger menu.
struct HotkeyOptionEntry {
    Q_GADGET
    QML_VALUE_TYPE(hotkeyOptionEntry)
    Q_PROPERTY(QString rawValue MEMBER rawValue)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString keyDescription MEMBER keyDescription)
    Q_PROPERTY(bool isAvailable MEMBER isAvailable)
public:
    QString rawValue;
    QString displayName;
    QString keyDescription;
    bool isAvailable = false;
    bool operator==(const HotkeyOptionEntry &) const = default;
};

class ShortcutSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page is given its models")
    // The trigger menu, in option order.
    Q_PROPERTY(QList<talvoro::HotkeyOptionEntry> hotkeyOptions READ hotkeyOptions CONSTANT)
    // The menu position of the custom shortcut, whose row shows a recorder.
    Q_PROPERTY(int customHotkey READ customHotkey CONSTANT)
    Q_PROPERTY(bool isGlobalInputAvailable READ isGlobalInputAvailable CONSTANT)
    Q_PROPERTY(QString globalInputUnavailableReason READ globalInputUnavailableReason CONSTANT)
    // A desktop whose own key binding runs our command line: what to bind, shown instead of
    // the hotkey menus (it follows the desktop's loaded configuration).
    Q_PROPERTY(bool usesDesktopKeyBinding READ usesDesktopKeyBinding CONSTANT)
    Q_PROPERTY(QString desktopKeyBindingText READ desktopKeyBindingText NOTIFY desktopKeyBindingChanged)
    // The desktop's global-shortcuts portal bound the dictation shortcut, on the key it names
    // (followed when the user changes it in the desktop's settings).
    Q_PROPERTY(bool portalShortcutBound READ portalShortcutBound NOTIFY portalShortcutChanged)
    Q_PROPERTY(QString portalShortcutTrigger READ portalShortcutTrigger NOTIFY portalShortcutChanged)
    Q_PROPERTY(QString portalShortcutText READ portalShortcutText NOTIFY portalShortcutChanged)
    Q_PROPERTY(int hotkey1 READ hotkey1 WRITE setHotkey1 NOTIFY hotkeysChanged)
    Q_PROPERTY(int hotkey2 READ hotkey2 WRITE setHotkey2 NOTIFY hotkeysChanged)
    Q_PROPERTY(QString hotkey1Text READ hotkey1Text NOTIFY hotkeysChanged)
    Q_PROPERTY(QString hotkey2Text READ hotkey2Text NOTIFY hotkeysChanged)
    Q_PROPERTY(bool showsSecondHotkey READ showsSecondHotkey NOTIFY hotkeysChanged)
    Q_PROPERTY(bool showsAddHotkey READ showsAddHotkey NOTIFY hotkeysChanged)
    Q_PROPERTY(talvoro::ShortcutRecorder *hotkey1Recorder READ hotkey1Recorder CONSTANT)
    Q_PROPERTY(talvoro::ShortcutRecorder *hotkey2Recorder READ hotkey2Recorder CONSTANT)
    Q_PROPERTY(talvoro::ShortcutRecorder *pasteLastTranscriptionRecorder READ pasteLastTranscriptionRecorder CONSTANT)
    Q_PROPERTY(talvoro::ShortcutRecorder *pasteLastEnhancementRecorder READ pasteLastEnhancementRecorder CONSTANT)
    Q_PROPERTY(talvoro::ShortcutRecorder *retryLastTranscriptionRecorder READ retryLastTranscriptionRecorder CONSTANT)
    Q_PROPERTY(talvoro::ShortcutRecorder *cancelRecorder READ cancelRecorder CONSTANT)
    Q_PROPERTY(bool isCustomCancelEnabled READ isCustomCancelEnabled WRITE setCustomCancelEnabled NOTIFY
                   isCustomCancelEnabledChanged)
    Q_PROPERTY(bool isMiddleClickToggleEnabled READ isMiddleClickToggleEnabled WRITE setMiddleClickToggleEnabled NOTIFY
                   middleClickChanged)
    Q_PROPERTY(QString activationDelayText READ activationDelayText NOTIFY middleClickChanged)
public:
    // The longest hold the delay field takes, in milliseconds.
    static constexpr qint64 maximumActivationDelay = 10000;

    ShortcutSettingsModel(HotkeySettings &hotkeys, platform::GlobalShortcuts &shortcuts, QObject *parent = nullptr);
    ~ShortcutSettingsModel() override;

    static QList<HotkeyOptionEntry> hotkeyOptions();
    static int customHotkey() { return int(HotkeyOption::custom); }
    bool isGlobalInputAvailable() const { return m_hotkeys.isGlobalInputAvailable(); }
    QString globalInputUnavailableReason() const { return m_hotkeys.globalInputUnavailableReason(); }
    bool usesDesktopKeyBinding() const { return m_hotkeys.desktopKeyBinding().has_value(); }
    QString desktopKeyBindingText() const
    {
        const auto binding = m_hotkeys.desktopKeyBinding();
        return binding ? binding->instructions : QString();
    }
    bool portalShortcutBound() const { return m_hotkeys.isPortalShortcutBound(); }
    QString portalShortcutTrigger() const { return m_hotkeys.portalShortcutTrigger(); }
    QString portalShortcutText() const
    {
        return portalShortcutBound() ? views::SessionCapabilitiesModel::portalShortcutText(portalShortcutTrigger())
                                     : QString();
    }
    // A HotkeyOption value, which is its position in the trigger menu.
    int hotkey1() const { return int(m_hotkeys.selectedHotkey1()); }
    int hotkey2() const { return int(m_hotkeys.selectedHotkey2()); }
    void setHotkey1(int option);
    void setHotkey2(int option);
    QString hotkey1Text() const { return HotkeyOptions::displayName(m_hotkeys.selectedHotkey1()); }
    QString hotkey2Text() const { return HotkeyOptions::displayName(m_hotkeys.selectedHotkey2()); }
    bool showsSecondHotkey() const;
    bool showsAddHotkey() const;
    Q_INVOKABLE void addSecondHotkey();
    Q_INVOKABLE void removeSecondHotkey();

    ShortcutRecorder *hotkey1Recorder() const { return m_hotkey1; }
    ShortcutRecorder *hotkey2Recorder() const { return m_hotkey2; }
    ShortcutRecorder *pasteLastTranscriptionRecorder() const { return m_pasteLast; }
    ShortcutRecorder *pasteLastEnhancementRecorder() const { return m_pasteLastEnhancement; }
    ShortcutRecorder *retryLastTranscriptionRecorder() const { return m_retryLast; }
    ShortcutRecorder *cancelRecorder() const { return m_cancel; }

    bool isCustomCancelEnabled() const { return m_isCustomCancelEnabled; }
    // Turning it off removes the recorded cancel shortcut, which brings back the double Escape.
    void setCustomCancelEnabled(bool enabled);

    bool isMiddleClickToggleEnabled() const { return m_hotkeys.isMiddleClickToggleEnabled(); }
    void setMiddleClickToggleEnabled(bool enabled) { m_hotkeys.setMiddleClickToggleEnabled(enabled); }
    QString activationDelayText() const { return QString::number(m_hotkeys.middleClickActivationDelay()); }
    // The delay field's entry: plain digits, 0 or more (a larger value than the maximum is
    // taken as the maximum). Anything else changes nothing and returns false.
    Q_INVOKABLE bool commitActivationDelay(const QString &text);

    // Each time the page is shown: the cancel switch shows whether a cancel shortcut is recorded.
    void pageShown();

signals:
    void hotkeysChanged();
    void portalShortcutChanged();
    void desktopKeyBindingChanged();
    void isCustomCancelEnabledChanged();
    void middleClickChanged();

private:
    ShortcutRecorder *makeRecorder(const QString &name);

    HotkeySettings &m_hotkeys;
    platform::GlobalShortcuts &m_shortcuts;
    // Children of the model.
    ShortcutRecorder *m_hotkey1, *m_hotkey2, *m_pasteLast, *m_pasteLastEnhancement, *m_retryLast, *m_cancel;
    bool m_isCustomCancelEnabled = false;
};

} // namespace talvoro
