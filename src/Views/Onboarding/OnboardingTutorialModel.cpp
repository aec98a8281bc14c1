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
    connect(&m_shortcuts, &platform::GlobalShortcuts::shortcutChanged, this, [this](const QString &name) {
        if (name == shortcutName)
            emit shortcutChanged();
    });
}

QString OnboardingTutorialModel::shortcutDisplay() const
{
    const HotkeyOption option = m_hotkeys.selectedHotkey1();
    if (option == HotkeyOption::custom)
        return m_shortcuts.shortcut(shortcutName) ? QStringLiteral("keyCaps") : QStringLiteral("none");
    return option == HotkeyOption::none ? QStringLiteral("none") : QStringLiteral("chip");
}

QStringList OnboardingTutorialModel::keyCaps() const
{
    return KeyCaps::components(m_shortcuts.shortcut(shortcutName));
}

QString OnboardingTutorialModel::hotkeyName() const
{
    return HotkeyOptions::displayName(m_hotkeys.selectedHotkey1());
}

QString OnboardingTutorialModel::instructionText(int number)
{
    switch (number) {
    case 1:
        return QStringLiteral("Click the text area on the right");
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
        list.append(instructionText(number));
    return list;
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
