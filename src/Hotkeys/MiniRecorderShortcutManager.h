#pragma once

#include "Hotkeys/DictationControl.h"
#include "Hotkeys/HotkeyManager.h"
#include "Platform/Clock.h"
#include "Platform/Shortcut.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace talvoro {

// The shortcuts that exist only while the recorder is visible: Escape (a first press warns,
// a second within 1.5 s cancels the dictation) unless the user recorded a cancel shortcut,
// Ctrl+E (enhancement on or off), Ctrl+1 ... Ctrl+0 (choose prompt 1 ... 10) and Alt+1 ...
// Alt+0 (apply enabled Power Mode 1 ... 10). The enhancement and prompt keys change the user's
// setting and the dictation in progress (until its enhancement begins). They are grabbed when
// the recorder shows and released when it hides, so otherwise the keys reach the front
// application.
class MiniRecorderShortcutManager : public QObject {
    Q_OBJECT
public:
    static constexpr double escSecondPressThreshold = 1.5; // seconds

    // The environment's members must be resolved (no nulls but the optional services).
    MiniRecorderShortcutManager(DictationControl &whisperState, const HotkeyEnvironment &environment,
                                QObject *parent = nullptr);
    ~MiniRecorderShortcutManager() override;

    static const QString escapeRecorderName;
    static const QString cancelRecorderName;
    static const QString toggleEnhancementName;
    static QString promptShortcutName(int index);    // index 0 ... 9: "selectPrompt1" ...
    static QString powerModeShortcutName(int index); // "selectPowerMode1" ...
    // The 22 names this manager binds while the recorder is visible.
    static QStringList boundNames();

    static platform::Shortcut escapeShortcut();
    static platform::Shortcut enhancementShortcut();        // Ctrl+E
    static platform::Shortcut promptShortcut(int index);    // Ctrl+1 ... Ctrl+9, Ctrl+0
    static platform::Shortcut powerModeShortcut(int index); // Alt+1 ... Alt+9, Alt+0

    bool isWaitingForSecondEscape() const { return m_escFirstPressTime.has_value(); }

private:
    void handleVisibility(bool visible);
    void showSteps();
    void hideSteps();
    void activateEscapeShortcut();
    void deactivateEscapeShortcut();
    void handleEscape();
    void handleCancel();
    void handleToggleEnhancement();
    void handleSelectPrompt(int index);
    void handleSelectPowerMode(int index);
    void registerOnce(const QString &name, std::function<void()> handler);

    DictationControl &m_whisperState;
    HotkeyEnvironment m_env;
    std::optional<QDateTime> m_escFirstPressTime;
    platform::Clock::TimerHandle m_escapeTimeoutTask;
    QSet<QString> m_namesWithHandler;
};

} // namespace talvoro
