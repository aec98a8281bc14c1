#include "Views/Onboarding/OnboardingTutorialModel.h"

#include "Platform/GlobalShortcuts.h"
#include "Views/Onboarding/KeyCaps.h"

namespace talvoro::views {

OnboardingTutorialModel::OnboardingTutorialModel(HotkeySettings &hotkeys, platform::GlobalShortcuts &shortcuts,
                                                 std::function<void()> finish, QObject *parent)
    : QObject(parent),
      m_hotkeys(hotkeys),
      m_shortcuts(shortcuts),
      m_finish(std::move(finish))
{
    connect(&m_hotkeys, &HotkeySettings::selectedHotkey1Changed, this, &OnboardingTutorialModel::shortcutChanged);
    connect(&m_hotkeys, &HotkeySettings::portalShortcutChanged, this, &OnboardingTutorialModel::shortcutChanged);
    connect(&m_hotkeys, &HotkeySettings::desktopBindingKeyChanged, this, &OnboardingTutorialModel::shortcutChanged);
    m_hotkeys.refreshDesktopBinding();
    connect(&m_shortcuts, &platform::GlobalShortcuts::shortcutChanged, this, [this](const QString &name) {
        if (name == shortcutName)
            emit shortcutChanged();
    });
}

QString OnboardingTutorialModel::shortcutDisplay() const
{
    if (m_hotkeys.desktopKeyBinding())
        return QStringLiteral("chip");
    const HotkeyOption option = m_hotkeys.selectedHotkey1();
    if (option == HotkeyOption::custom)
        return m_shortcuts.shortcut(shortcutName) ? QStringLiteral("keyCaps") : QStringLiteral("none");
    return option == HotkeyOption::none ? QStringLiteral("none") : QStringLiteral("chip");
}

QStringList OnboardingTutorialModel::keyCaps() const
{
    return KeyCaps::components(m_shortcuts.shortcut(shortcutName));
}

bool OnboardingTutorialModel::desktopKeyKnown() const
{
    return m_hotkeys.isDesktopKeyBound();
}

QString OnboardingTutorialModel::hotkeyName() const
{
    const auto binding = m_hotkeys.desktopKeyBinding();
    if (!binding)
        return HotkeyOptions::displayName(m_hotkeys.selectedHotkey1());
    if (m_hotkeys.isPortalShortcutBound()) {
        // GNOME says "Press Ctrl+Alt+Space"; the chip shows the keys.
        QString trigger = m_hotkeys.portalShortcutTrigger().trimmed();
        if (trigger.startsWith(u"Press ", Qt::CaseInsensitive))
            trigger = trigger.mid(6);
        return trigger.isEmpty() ? QStringLiteral("The desktop's shortcut") : trigger;
    }
    if (!m_hotkeys.desktopBindingKey().isEmpty())
        return m_hotkeys.desktopBindingKey();
    return binding->key.isEmpty() ? QStringLiteral("Your desktop's shortcut") : binding->key;
}

QString OnboardingTutorialModel::hotkeyHint() const
{
    if (!m_hotkeys.desktopKeyBinding() || desktopKeyKnown())
        return {};
    return QStringLiteral("Your desktop runs Talvoro on a key you bind in its own settings: the Settings page "
                          "shows the lines to add. Bind it first, then try it here.");
}

QString OnboardingTutorialModel::instructionText(int number, bool stacked)
{
    switch (number) {
    case 1:
        return stacked ? QStringLiteral("Click the text area below") : QStringLiteral("Click the text area on the right");
    case 2:
        return QStringLiteral("Press your shortcut key");
    case 3:
        return QStringLiteral("Speak something");
    case 4:
        return QStringLiteral("Press your shortcut key again");
    default:
        return {};
    }
}

QStringList OnboardingTutorialModel::instructions() const
{
    QStringList list;
    for (int number = 1; number <= 4; ++number)
        list.append(instructionText(number, m_stacked));
    return list;
}

void OnboardingTutorialModel::setStacked(bool stacked)
{
    if (m_stacked == stacked)
        return;
    m_stacked = stacked;
    emit stackedChanged();
}

void OnboardingTutorialModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void OnboardingTutorialModel::complete()
{
    if (canComplete() && m_finish)
        m_finish();
}

void OnboardingTutorialModel::skip()
{
    if (m_finish)
        m_finish();
}

} // namespace talvoro::views
