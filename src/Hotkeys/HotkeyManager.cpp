#include "Hotkeys/HotkeyManager.h"
#include "Models/SettingsSchema.h"

#include "Hotkeys/MiniRecorderShortcutManager.h"
#include "Notifications/AppNotifications.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PortalGlobalShortcuts.h"
#include "Platform/Required.h"
#include "Platform/Settings.h"

namespace talvoro {

using platform::Modifiers;

namespace {
const QString kToggle1 = QStringLiteral("toggleMiniRecorder");
const QString kToggle2 = QStringLiteral("toggleMiniRecorder2");
const QString kPasteLast = QStringLiteral("pasteLastTranscription");
const QString kPasteLastEnhancement = QStringLiteral("pasteLastEnhancement");
const QString kRetryLast = QStringLiteral("retryLastTranscription");
constexpr int kMiddleButton = 2;
const QString kPortalShortcutDescription = QStringLiteral("Talvoro dictation: tap to start and stop, hold to talk");

// The modifier family whose flag tells whether the hotkey is down.
Modifiers familyFlag(HotkeyOption option)
{
    using O = HotkeyOption;
    switch (option) {
    case O::rightOption:
    case O::leftOption:
        return platform::OptionModifier;
    case O::leftControl:
    case O::rightControl:
        return platform::ControlModifier;
    case O::rightCommand:
        return platform::CommandModifier;
    case O::rightShift:
        return platform::ShiftModifier;
    case O::fn:
        return platform::FunctionModifier;
    default:
        return platform::NoModifier;
    }
}
} // namespace

HotkeyManager::HotkeyManager(DictationControl &whisperState, HotkeyEnvironment environment, QObject *parent)
    : HotkeySettings(parent),
      m_whisperState(whisperState),
      m_env(std::move(environment))
{
    auto &settings = platform::required(m_env.settings, "HotkeyManager: settings");
    platform::required(m_env.clock, "HotkeyManager: clock");
    platform::required(m_env.input, "HotkeyManager: global input");
    platform::required(m_env.shortcuts, "HotkeyManager: global shortcuts");
    m_selectedHotkey1 =
        HotkeyOptions::fromRawValue(settings::selectedHotkey1.get(settings)).value_or(HotkeyOption::rightCommand);
    m_selectedHotkey2 =
        HotkeyOptions::fromRawValue(settings::selectedHotkey2.get(settings)).value_or(HotkeyOption::none);
    m_isMiddleClickToggleEnabled = settings::isMiddleClickToggleEnabled.get(settings);
    const qint64 delay = settings::middleClickActivationDelay.get(settings);
    m_middleClickActivationDelay = delay > 0 ? delay : defaultMiddleClickDelay;

    m_miniRecorderShortcutManager = std::make_unique<MiniRecorderShortcutManager>(m_whisperState, m_env);

    auto &shortcuts = *m_env.shortcuts;
    shortcuts.onKeyUp(kPasteLast, this, [this] {
        if (m_env.lastTranscription)
            m_env.lastTranscription->pasteLastTranscription();
    });
    shortcuts.onKeyUp(kPasteLastEnhancement, this, [this] {
        if (m_env.lastTranscription)
            m_env.lastTranscription->pasteLastEnhancement();
    });
    shortcuts.onKeyUp(kRetryLast, this, [this] {
        if (m_env.lastTranscription)
            m_env.lastTranscription->retryLastTranscription();
    });
    if (m_env.center) {
        // The command's own time, when it sent one.
        const auto commandTime = [](const platform::Notification &notification) -> EventTime {
            const QVariant time = notification.userInfo.value(AppNotificationKey::monotonicMilliseconds);
            if (!time.isValid())
                return std::nullopt;
            return platform::KeyEventTime::monotonic(time.toLongLong());
        };
        m_env.center->addObserver(AppNotification::hotkeyPressed, this,
                                  [this, commandTime](const platform::Notification &notification) {
                                      handleCustomShortcutKeyDown(commandTime(notification));
                                  });
        m_env.center->addObserver(AppNotification::hotkeyReleased, this,
                                  [this, commandTime](const platform::Notification &notification) {
                                      handleCustomShortcutKeyUp(commandTime(notification));
                                  });
    }
    if (auto *portal = m_env.portal) {
        connect(portal, &platform::PortalGlobalShortcuts::activated, this, [this](const QString &id) {
            if (id == portalShortcutId)
                handleCustomShortcutKeyDown();
        });
        connect(portal, &platform::PortalGlobalShortcuts::deactivated, this, [this](const QString &id) {
            if (id == portalShortcutId)
                handleCustomShortcutKeyUp();
        });
        QList<QPair<QString, QPair<QString, QString>>> wanted;
        wanted.append({portalShortcutId, {kPortalShortcutDescription, QString()}});
        m_tasks.launch([](HotkeyManager *self, platform::PortalGlobalShortcuts *portal,
                          QList<QPair<QString, QPair<QString, QString>>> wanted) -> QCoro::Task<> {
            if (!co_await self->m_tasks.guard(portal->isOffered()))
                co_return;
            self->m_portalBound = co_await self->m_tasks.guard(portal->bind(std::move(wanted)));
            emit self->shortcutStatusChanged();
            emit self->portalShortcutChanged();
        }(this, portal, std::move(wanted)));
        // The user gave the shortcut another key in the desktop's settings.
        connect(portal, &platform::PortalGlobalShortcuts::triggersChanged, this, [this] {
            if (m_portalBound)
                emit portalShortcutChanged();
        });
    }
    connect(&shortcuts, &platform::GlobalShortcuts::shortcutChanged, this, [this](const QString &name) {
        if (name == kToggle1 || name == kToggle2)
            emit shortcutStatusChanged();
    });
    refreshDesktopBinding();

    m_setupTask = m_env.clock->schedule(
        std::chrono::milliseconds(100),
        [this] {
            m_setupDone = true;
            setupHotkeyMonitoring();
        },
        this);
}

void HotkeyManager::refreshDesktopBinding()
{
    if (!m_env.desktopKeyBinding || !m_env.readDesktopBindingKey)
        return;
    m_tasks.launch([](HotkeyManager *self, quint64 read) -> QCoro::Task<> {
        const std::optional<QString> key = co_await self->m_tasks.guard(self->m_env.readDesktopBindingKey());
        bool taken = false;
        if (self->m_env.readDesktopKeyTaken && read == self->m_desktopBindingReads)
            taken = co_await self->m_tasks.guard(self->m_env.readDesktopKeyTaken());
        if (read != self->m_desktopBindingReads ||
            (key.value_or(QString()) == self->m_desktopBindingKey && taken == self->m_desktopKeyTaken))
            co_return;
        self->m_desktopKeyTaken = taken;
        if (key.value_or(QString()) != self->m_desktopBindingKey) {
            self->m_desktopBindingKey = key.value_or(QString());
            static const platform::Logger logger(QStringLiteral("HotkeyManager"));
            if (!self->m_desktopBindingKey.isEmpty())
                logger.info(QStringLiteral("⌨️ The desktop's configuration binds %1 to Talvoro")
                                .arg(self->m_desktopBindingKey));
        }
        emit self->desktopBindingKeyChanged();
        emit self->shortcutStatusChanged();
    }(this, ++m_desktopBindingReads));
}

std::optional<platform::HotkeyCommands> HotkeyManager::desktopKeyBinding() const
{
    std::optional<platform::HotkeyCommands> binding = m_env.desktopKeyBinding;
    if (binding && m_desktopKeyTaken && !binding->keyTakenInstructions.isEmpty())
        binding->instructions = binding->keyTakenInstructions;
    return binding;
}

HotkeyManager::~HotkeyManager()
{
    if (m_setupTask)
        m_setupTask->cancel();
    if (m_fnDebounceTask)
        m_fnDebounceTask->cancel();
    removeAllMonitoring();
    if (m_env.center)
        m_env.center->removeObservers(this);
    auto &shortcuts = *m_env.shortcuts;
    for (const auto &name : {kToggle1, kToggle2, kPasteLast, kPasteLastEnhancement, kRetryLast})
        shortcuts.removeHandlers(name, this);
    m_miniRecorderShortcutManager.reset();
}

void HotkeyManager::setSelectedHotkey1(HotkeyOption option)
{
    m_selectedHotkey1 = option;
    settings::selectedHotkey1.set(*m_env.settings, HotkeyOptions::rawValue(option));
    emit selectedHotkey1Changed();
    emit shortcutStatusChanged();
    setupHotkeyMonitoring();
}

void HotkeyManager::setSelectedHotkey2(HotkeyOption option)
{
    if (option == HotkeyOption::none)
        m_env.shortcuts->reset(kToggle2);
    m_selectedHotkey2 = option;
    settings::selectedHotkey2.set(*m_env.settings, HotkeyOptions::rawValue(option));
    emit selectedHotkey2Changed();
    emit shortcutStatusChanged();
    setupHotkeyMonitoring();
}

void HotkeyManager::setMiddleClickToggleEnabled(bool enabled)
{
    m_isMiddleClickToggleEnabled = enabled;
    settings::isMiddleClickToggleEnabled.set(*m_env.settings, enabled);
    emit isMiddleClickToggleEnabledChanged();
    setupHotkeyMonitoring();
}

void HotkeyManager::setMiddleClickActivationDelay(qint64 milliseconds)
{
    // The next press reads the new value; nothing is set up again.
    m_middleClickActivationDelay = std::max<qint64>(0, milliseconds);
    settings::middleClickActivationDelay.set(*m_env.settings, m_middleClickActivationDelay);
    emit middleClickActivationDelayChanged();
}

bool HotkeyManager::isShortcutConfigured() const
{
    // A custom hotkey needs its combination; Fn can never fire here, like a custom hotkey
    // without one.
    const auto &shortcuts = *m_env.shortcuts;
    return (m_selectedHotkey1 != HotkeyOption::custom || shortcuts.shortcut(kToggle1)) &&
           (m_selectedHotkey2 != HotkeyOption::custom || shortcuts.shortcut(kToggle2)) &&
           HotkeyOptions::isAvailableOnThisPlatform(m_selectedHotkey1) &&
           HotkeyOptions::isAvailableOnThisPlatform(m_selectedHotkey2);
}

void HotkeyManager::updateShortcutStatus()
{
    if (m_selectedHotkey1 == HotkeyOption::custom || m_selectedHotkey2 == HotkeyOption::custom)
        setupHotkeyMonitoring();
    emit shortcutStatusChanged();
}

QString HotkeyManager::portalShortcutTrigger() const
{
    return m_portalBound && m_env.portal ? m_env.portal->triggers().value(portalShortcutId) : QString();
}

bool HotkeyManager::areKeysHeld() const
{
    if (m_currentKeyState || m_shortcutCurrentKeyState)
        return true;
    const std::optional<platform::Modifiers> held = m_env.input->heldModifiers();
    return held && *held != platform::NoModifier;
}

bool HotkeyManager::isGlobalInputAvailable() const
{
    return m_env.input->isAvailable();
}

QString HotkeyManager::globalInputUnavailableReason() const
{
    return m_env.input->unavailableReason();
}

bool HotkeyManager::canProcessHotkeyAction() const
{
    const auto state = m_whisperState.recordingState();
    return state != RecordingState::transcribing && state != RecordingState::enhancing && state != RecordingState::busy;
}

void HotkeyManager::setupHotkeyMonitoring()
{
    if (!m_setupDone)
        return; // the first set-up runs 100 ms after construction
    removeAllMonitoring();
    setupModifierKeyMonitoring();
    setupCustomShortcutMonitoring();
    setupMiddleClickMonitoring();
    static const platform::Logger logger(QStringLiteral("HotkeyManager"));
    logger.info(QStringLiteral("⌨️ Watching the dictation keys"));
}

void HotkeyManager::removeAllMonitoring()
{
    if (m_modifierMonitor) {
        disconnect(m_modifierMonitor);
        m_modifierMonitor = {};
        m_env.input->setModifierWatching(false);
    }
    if (m_mouseMonitor) {
        disconnect(m_mouseMonitor);
        m_mouseMonitor = {};
        m_env.input->setMouseWatching(false);
    }
    if (m_middleClickTask)
        m_middleClickTask->cancel();
    resetKeyStates();
}

void HotkeyManager::resetKeyStates()
{
    m_currentKeyState = false;
    m_keyPressStartTime.reset();
    m_isHandsFreeMode = false;
    m_shortcutCurrentKeyState = false;
    m_shortcutKeyPressStartTime.reset();
    m_isShortcutHandsFreeMode = false;
    m_lastShortcutRelease.reset();
    m_unmatchedShortcutRelease.reset();
}

void HotkeyManager::setupModifierKeyMonitoring()
{
    if (!HotkeyOptions::isModifierKey(m_selectedHotkey1) && !HotkeyOptions::isModifierKey(m_selectedHotkey2))
        return;
    m_modifierMonitor =
        connect(m_env.input, &platform::GlobalInput::modifierKeyChanged, this, &HotkeyManager::handleModifierKeyEvent);
    m_env.input->setModifierWatching(true);
}

void HotkeyManager::setupCustomShortcutMonitoring()
{
    // Only the combination of a hotkey that is custom acts: the previous run's handlers go.
    auto &shortcuts = *m_env.shortcuts;
    shortcuts.removeHandlers(kToggle1, this);
    shortcuts.removeHandlers(kToggle2, this);
    const auto install = [&](const QString &name) {
        shortcuts.onKeyDown(name, this, [this] { handleCustomShortcutKeyDown(); });
        shortcuts.onKeyUp(name, this, [this] { handleCustomShortcutKeyUp(); });
    };
    if (m_selectedHotkey1 == HotkeyOption::custom)
        install(kToggle1);
    if (m_selectedHotkey2 == HotkeyOption::custom)
        install(kToggle2);
}

void HotkeyManager::setupMiddleClickMonitoring()
{
    if (!m_isMiddleClickToggleEnabled)
        return;
    m_mouseMonitor = connect(m_env.input, &platform::GlobalInput::mouseButton, this, &HotkeyManager::handleMouseButton);
    m_env.input->setMouseWatching(true);
}

void HotkeyManager::handleModifierKeyEvent(const platform::ModifierKeyEvent &event)
{
    std::optional<HotkeyOption> hotkey;
    for (auto candidate : {m_selectedHotkey1, m_selectedHotkey2}) {
        if (HotkeyOptions::isModifierKey(candidate) && HotkeyOptions::keyCode(candidate) == event.keyCode) {
            hotkey = candidate;
            break;
        }
    }
    if (!hotkey)
        return;
    // Left and right are told apart by the key code; the state by the family's flag.
    const bool pressed = (event.modifiers & familyFlag(*hotkey)) != 0;
    if (*hotkey != HotkeyOption::fn) {
        processKeyPress(pressed, event.time);
        return;
    }
    // Fn: a change takes effect 75 ms after the last Fn event, and one undone within that
    // time has none.
    m_pendingFnKeyState = pressed;
    if (m_fnDebounceTask)
        m_fnDebounceTask->cancel();
    m_fnDebounceTask = m_env.clock->schedule(
        std::chrono::milliseconds(75),
        [this, pressed, time = event.time] {
            if (m_pendingFnKeyState == pressed)
                processKeyPress(pressed, time);
        },
        this);
}

double HotkeyManager::secondsSince(const QDateTime &then) const
{
    return double(then.msecsTo(m_env.clock->now())) / 1000.0;
}

double HotkeyManager::secondsSince(const KeyDown &down, EventTime until) const
{
    if (down.happened && until) {
        if (const std::optional<qint64> held = until->since(*down.happened))
            return double(std::max<qint64>(0, *held)) / 1000.0;
    }
    return secondsSince(down.handled);
}

void HotkeyManager::processKeyPress(bool isKeyPressed, EventTime time)
{
    if (isKeyPressed == m_currentKeyState)
        return;
    m_currentKeyState = isKeyPressed;
    if (isKeyPressed) {
        m_keyPressStartTime = KeyDown{m_env.clock->now(), time};
        if (m_isHandsFreeMode) {
            m_isHandsFreeMode = false;
            requestToggle();
            return;
        }
        if (!m_whisperState.isMiniRecorderVisible())
            requestToggle();
        return;
    }
    if (m_keyPressStartTime) {
        if (secondsSince(*m_keyPressStartTime, time) < briefPressThreshold)
            m_isHandsFreeMode = true; // a tap: the dictation goes on hands-free
        else
            requestToggle(); // push-to-talk ends with the release
    }
    m_keyPressStartTime.reset();
}

void HotkeyManager::requestToggle()
{
    if (canProcessHotkeyAction())
        m_whisperState.handleToggleMiniRecorder();
}

void HotkeyManager::handleCustomShortcutKeyDown(EventTime time)
{
    // A key up that came first belongs to this key down only if it happened after it.
    const EventTime earlyRelease = std::exchange(m_unmatchedShortcutRelease, std::nullopt);
    // A key down from before the last key up is a repeat of that press, or a command that lost
    // its race with the release: that press has ended.
    if (time && m_lastShortcutRelease && time->since(*m_lastShortcutRelease).value_or(0) < 0)
        return;
    const KeyDown down{m_env.clock->now(), time};
    if (m_lastShortcutTriggerTime && secondsSince(*m_lastShortcutTriggerTime, time) < shortcutCooldownInterval)
        return;
    if (m_shortcutCurrentKeyState)
        return;
    m_shortcutCurrentKeyState = true;
    m_lastShortcutTriggerTime = down;
    m_shortcutKeyPressStartTime = down;
    if (m_isShortcutHandsFreeMode) {
        m_isShortcutHandsFreeMode = false;
        if (canProcessHotkeyAction())
            m_whisperState.handleToggleMiniRecorder();
    } else if (!m_whisperState.isMiniRecorderVisible() && canProcessHotkeyAction()) {
        m_whisperState.handleToggleMiniRecorder();
    }
    if (time && earlyRelease && earlyRelease->since(*time).value_or(-1) >= 0)
        handleCustomShortcutKeyUp(earlyRelease);
}

void HotkeyManager::handleCustomShortcutKeyUp(EventTime time)
{
    if (!m_shortcutCurrentKeyState) {
        // Its key down has not come yet (two commands racing), or was not taken: the next key
        // down decides by the times.
        m_unmatchedShortcutRelease = time;
        return;
    }
    m_shortcutCurrentKeyState = false;
    if (time)
        m_lastShortcutRelease = time;
    if (m_shortcutKeyPressStartTime) {
        if (secondsSince(*m_shortcutKeyPressStartTime, time) < briefPressThreshold)
            m_isShortcutHandsFreeMode = true;
        else if (canProcessHotkeyAction())
            m_whisperState.handleToggleMiniRecorder();
    }
    m_shortcutKeyPressStartTime.reset();
}

void HotkeyManager::handleMouseButton(int button, bool pressed, bool overOwnWindow)
{
    if (button != kMiddleButton)
        return;
    if (!pressed) {
        if (m_middleClickTask)
            m_middleClickTask->cancel();
        return;
    }
    // Presses in this application's own windows belong to them.
    if (overOwnWindow)
        return;
    if (m_middleClickTask)
        m_middleClickTask->cancel();
    const auto activate = [this] {
        if (!m_isMiddleClickToggleEnabled)
            return;
        if (canProcessHotkeyAction())
            m_whisperState.handleToggleMiniRecorder();
    };
    const qint64 delay = m_middleClickActivationDelay;
    if (delay <= 0) {
        m_middleClickTask.reset();
        activate();
        return;
    }
    m_middleClickTask = m_env.clock->schedule(std::chrono::milliseconds(delay), activate, this);
}

} // namespace talvoro
