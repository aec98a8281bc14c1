#include "Hotkeys/MiniRecorderShortcutManager.h"

#include "Platform/GlobalShortcuts.h"

namespace talvoro {

using platform::Shortcut;
namespace keycode = platform::keycode;

const QString MiniRecorderShortcutManager::escapeRecorderName = QStringLiteral("escapeRecorder");
const QString MiniRecorderShortcutManager::cancelRecorderName = QStringLiteral("cancelRecorder");
const QString MiniRecorderShortcutManager::toggleEnhancementName = QStringLiteral("toggleEnhancement");

namespace {
constexpr std::uint16_t kDigitKeys[10] = {keycode::Digit1, keycode::Digit2, keycode::Digit3, keycode::Digit4,
                                          keycode::Digit5, keycode::Digit6, keycode::Digit7, keycode::Digit8,
                                          keycode::Digit9, keycode::Digit0};
} // namespace

QString MiniRecorderShortcutManager::promptShortcutName(int index)
{
    return QStringLiteral("selectPrompt%1").arg(index + 1);
}

QString MiniRecorderShortcutManager::powerModeShortcutName(int index)
{
    return QStringLiteral("selectPowerMode%1").arg(index + 1);
}

QStringList MiniRecorderShortcutManager::boundNames()
{
    QStringList names{escapeRecorderName, toggleEnhancementName};
    for (int i = 0; i < 10; ++i)
        names << promptShortcutName(i);
    for (int i = 0; i < 10; ++i)
        names << powerModeShortcutName(i);
    return names;
}

Shortcut MiniRecorderShortcutManager::escapeShortcut()
{
    return Shortcut(keycode::Escape, platform::NoModifier);
}

Shortcut MiniRecorderShortcutManager::enhancementShortcut()
{
    return Shortcut(keycode::E, platform::ControlModifier);
}

Shortcut MiniRecorderShortcutManager::promptShortcut(int index)
{
    return Shortcut(kDigitKeys[index], platform::ControlModifier);
}

Shortcut MiniRecorderShortcutManager::powerModeShortcut(int index)
{
    return Shortcut(kDigitKeys[index], platform::OptionModifier);
}

MiniRecorderShortcutManager::MiniRecorderShortcutManager(DictationControl &whisperState,
                                                         const HotkeyEnvironment &environment, QObject *parent)
    : QObject(parent),
      m_whisperState(whisperState),
      m_env(environment)
{
    connect(&m_whisperState, &DictationControl::miniRecorderVisibilityAssigned, this,
            &MiniRecorderShortcutManager::handleVisibility);
    auto &shortcuts = *m_env.shortcuts;
    shortcuts.onKeyDown(toggleEnhancementName, this, [this] { handleToggleEnhancement(); });
    shortcuts.onKeyDown(escapeRecorderName, this, [this] { handleEscape(); });
    // A cancel shortcut the user recorded is in force from now on, recorder visible or not.
    shortcuts.onKeyDown(cancelRecorderName, this, [this] { handleCancel(); });
    // The state held now; at start-up the recorder is hidden, which also clears bindings an
    // earlier run may have left stored.
    handleVisibility(m_whisperState.isMiniRecorderVisible());
}

MiniRecorderShortcutManager::~MiniRecorderShortcutManager()
{
    disconnect(&m_whisperState, nullptr, this, nullptr);
    hideSteps();
    auto &shortcuts = *m_env.shortcuts;
    for (const auto &name : boundNames())
        shortcuts.removeHandlers(name, this);
    shortcuts.removeHandlers(cancelRecorderName, this);
}

void MiniRecorderShortcutManager::handleVisibility(bool visible)
{
    if (visible)
        showSteps();
    else
        hideSteps();
}

void MiniRecorderShortcutManager::showSteps()
{
    auto &shortcuts = *m_env.shortcuts;
    shortcuts.beginUpdate();
    activateEscapeShortcut();
    shortcuts.setShortcut(toggleEnhancementName, enhancementShortcut());
    for (int i = 0; i < 10; ++i)
        shortcuts.setShortcut(promptShortcutName(i), promptShortcut(i));
    for (int i = 0; i < 10; ++i)
        registerOnce(promptShortcutName(i), [this, i] { handleSelectPrompt(i); });
    for (int i = 0; i < 10; ++i)
        shortcuts.setShortcut(powerModeShortcutName(i), powerModeShortcut(i));
    for (int i = 0; i < 10; ++i)
        registerOnce(powerModeShortcutName(i), [this, i] { handleSelectPowerMode(i); });
    shortcuts.endUpdate();
}

void MiniRecorderShortcutManager::hideSteps()
{
    auto &shortcuts = *m_env.shortcuts;
    shortcuts.beginUpdate();
    deactivateEscapeShortcut();
    shortcuts.reset(toggleEnhancementName);
    for (int i = 0; i < 10; ++i)
        shortcuts.reset(promptShortcutName(i));
    for (int i = 0; i < 10; ++i)
        shortcuts.reset(powerModeShortcutName(i));
    shortcuts.endUpdate();
}

void MiniRecorderShortcutManager::registerOnce(const QString &name, std::function<void()> handler)
{
    if (m_namesWithHandler.contains(name))
        return;
    m_namesWithHandler.insert(name);
    m_env.shortcuts->onKeyDown(name, this, std::move(handler));
}

void MiniRecorderShortcutManager::activateEscapeShortcut()
{
    if (!m_env.shortcuts->shortcut(cancelRecorderName))
        m_env.shortcuts->setShortcut(escapeRecorderName, escapeShortcut());
}

void MiniRecorderShortcutManager::deactivateEscapeShortcut()
{
    m_env.shortcuts->reset(escapeRecorderName);
    m_escFirstPressTime.reset();
    if (m_escapeTimeoutTask)
        m_escapeTimeoutTask->cancel();
    m_escapeTimeoutTask.reset();
}

void MiniRecorderShortcutManager::handleEscape()
{
    if (!m_whisperState.isMiniRecorderVisible())
        return;
    if (m_env.shortcuts->shortcut(cancelRecorderName))
        return;
    const QDateTime now = m_env.clock->now();
    // A press exactly at the limit counts, and so does one after the clock was set back.
    if (m_escFirstPressTime && m_escFirstPressTime->msecsTo(now) <= qint64(escSecondPressThreshold * 1000)) {
        m_escFirstPressTime.reset();
        if (m_escapeTimeoutTask)
            m_escapeTimeoutTask->cancel();
        m_escapeTimeoutTask.reset();
        m_whisperState.cancelRecording();
        return;
    }
    m_escFirstPressTime = now;
    if (m_env.playEscSound)
        m_env.playEscSound();
    if (m_env.showInfoToast)
        m_env.showInfoToast(QStringLiteral("Press ESC again to cancel recording"), escSecondPressThreshold);
    if (m_escapeTimeoutTask)
        m_escapeTimeoutTask->cancel();
    // Forgotten just after the window closes, so that a press at its very end still counts.
    m_escapeTimeoutTask = m_env.clock->schedule(
        std::chrono::milliseconds(qint64(escSecondPressThreshold * 1000) + 1), [this] { m_escFirstPressTime.reset(); },
        this);
}

void MiniRecorderShortcutManager::handleCancel()
{
    if (!m_whisperState.isMiniRecorderVisible())
        return;
    if (!m_env.shortcuts->shortcut(cancelRecorderName))
        return;
    m_whisperState.cancelRecording();
}

void MiniRecorderShortcutManager::handleToggleEnhancement()
{
    if (!m_whisperState.isMiniRecorderVisible())
        return;
    auto *enhancement = m_whisperState.enhancementControl();
    if (!enhancement)
        return;
    const bool enabled = !enhancement->isEnhancementEnabled();
    enhancement->setEnhancementEnabled(enabled);
    // The dictation in progress takes the change too.
    if (auto *dictation = m_whisperState.runningDictation())
        dictation->setEnhancementEnabled(enabled);
}

void MiniRecorderShortcutManager::handleSelectPrompt(int index)
{
    if (!m_whisperState.isMiniRecorderVisible())
        return;
    auto *enhancement = m_whisperState.enhancementControl();
    if (!enhancement)
        return;
    const auto prompts = enhancement->promptIds();
    if (index < 0 || index >= prompts.size())
        return;
    if (!enhancement->isEnhancementEnabled())
        enhancement->setEnhancementEnabled(true);
    enhancement->setActivePrompt(prompts.at(index));
    if (auto *dictation = m_whisperState.runningDictation())
        dictation->setPrompt(prompts.at(index));
}

void MiniRecorderShortcutManager::handleSelectPowerMode(int index)
{
    if (!m_whisperState.isMiniRecorderVisible() || !m_env.powerMode)
        return;
    const auto configurations = m_env.powerMode->enabledConfigurationIds();
    if (index < 0 || index >= configurations.size())
        return;
    m_env.powerMode->activateConfiguration(configurations.at(index));
}

} // namespace talvoro
