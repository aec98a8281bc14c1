#include "Views/Settings/ShortcutSettingsModel.h"

#include "Platform/GlobalShortcuts.h"


namespace talvoro {

namespace {
using Option = HotkeyOption;
const QString cancelRecorderName = QStringLiteral("cancelRecorder");

std::optional<Option> optionAt(int value)
{
    const auto all = HotkeyOptions::all();
    for (Option option : all)
        if (int(option) == value)
            return option;
    return std::nullopt;
}
} // namespace

ShortcutSettingsModel::ShortcutSettingsModel(HotkeySettings &hotkeys, platform::GlobalShortcuts &shortcuts,
                                             QObject *parent)
    : QObject(parent),
      m_hotkeys(hotkeys),
      m_shortcuts(shortcuts),
      m_hotkey1(makeRecorder(QStringLiteral("toggleMiniRecorder"))),
                m_hotkey2(makeRecorder(QStringLiteral("toggleMiniRecorder2"))),
                          m_pasteLast(makeRecorder(QStringLiteral("pasteLastTranscription"))),
                                      m_pasteLastEnhancement(
                                          makeRecorder(QStringLiteral("pasteLastEnhancement"))),
                                          m_retryLast(makeRecorder(QStringLiteral("retryLastTranscription"))),
                                                      m_cancel(makeRecorder(cancelRecorderName))
{
    connect(&m_hotkeys, &HotkeySettings::selectedHotkey1Changed, this, &ShortcutSettingsModel::hotkeysChanged);
    connect(&m_hotkeys, &HotkeySettings::portalShortcutChanged, this, &ShortcutSettingsModel::portalShortcutChanged);
    connect(&m_hotkeys, &HotkeySettings::desktopBindingKeyChanged, this,
            &ShortcutSettingsModel::desktopKeyBindingChanged);
    connect(&m_hotkeys, &HotkeySettings::selectedHotkey2Changed, this, &ShortcutSettingsModel::hotkeysChanged);
    connect(&m_hotkeys, &HotkeySettings::isMiddleClickToggleEnabledChanged, this,
            &ShortcutSettingsModel::middleClickChanged);
    connect(&m_hotkeys, &HotkeySettings::middleClickActivationDelayChanged, this,
            &ShortcutSettingsModel::middleClickChanged);
    // A newly recorded trigger combination is armed at once.
    for (ShortcutRecorder *recorder : {m_hotkey1, m_hotkey2})
        connect(recorder, &ShortcutRecorder::shortcutChanged, &m_hotkeys, &HotkeySettings::updateShortcutStatus);
}

ShortcutSettingsModel::~ShortcutSettingsModel() = default;

QList<HotkeyOptionEntry> ShortcutSettingsModel::hotkeyOptions()
{
    QList<HotkeyOptionEntry> list;
    for (Option option : HotkeyOptions::all())
        list.append({HotkeyOptions::rawValue(option), HotkeyOptions::displayName(option),
                     HotkeyOptions::keyDescription(option), HotkeyOptions::isAvailableOnThisPlatform(option)});
    return list;
}

ShortcutRecorder *ShortcutSettingsModel::makeRecorder(const QString &name)
{
    auto *recorder = new ShortcutRecorder(m_shortcuts, this);
    recorder->setName(name);
    return recorder;
}

void ShortcutSettingsModel::setHotkey1(int option)
{
    if (const auto chosen = optionAt(option))
        m_hotkeys.setSelectedHotkey1(*chosen);
}

void ShortcutSettingsModel::setHotkey2(int option)
{
    if (const auto chosen = optionAt(option))
        m_hotkeys.setSelectedHotkey2(*chosen);
}

bool ShortcutSettingsModel::showsSecondHotkey() const
{
    return m_hotkeys.selectedHotkey2() != Option::none;
}

bool ShortcutSettingsModel::showsAddHotkey() const
{
    return m_hotkeys.selectedHotkey1() != Option::none && m_hotkeys.selectedHotkey2() == Option::none;
}

void ShortcutSettingsModel::addSecondHotkey()
{
    m_hotkeys.setSelectedHotkey2(Option::rightOption);
}

void ShortcutSettingsModel::removeSecondHotkey()
{
    m_hotkeys.setSelectedHotkey2(Option::none);
}

void ShortcutSettingsModel::setCustomCancelEnabled(bool enabled)
{
    if (enabled == m_isCustomCancelEnabled)
        return;
    m_isCustomCancelEnabled = enabled;
    if (!enabled)
        m_shortcuts.reset(cancelRecorderName);
    emit isCustomCancelEnabledChanged();
}

bool ShortcutSettingsModel::commitActivationDelay(const QString &text)
{
    const QString digits = text.trimmed();
    bool ok = !digits.isEmpty();
    for (QChar c : digits)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Long digit strings are the maximum, not an overflow.
    const qint64 value = !ok ? 0 : digits.size() > 9 ? maximumActivationDelay : digits.toLongLong();
    if (!ok) {
        emit middleClickChanged(); // the field shows the value in force again
        return false;
    }
    m_hotkeys.setMiddleClickActivationDelay(std::min(value, maximumActivationDelay));
    return true;
}

void ShortcutSettingsModel::pageShown()
{
    const bool recorded = m_shortcuts.shortcut(cancelRecorderName).has_value();
    if (recorded != m_isCustomCancelEnabled) {
        m_isCustomCancelEnabled = recorded;
        emit isCustomCancelEnabledChanged();
    }
}

} // namespace talvoro
