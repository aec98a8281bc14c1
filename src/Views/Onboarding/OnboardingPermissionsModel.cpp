/*
 * Drives the permissions screen as a fixed row of steps, with one current index and one done flag
 * per step. The flags are first read from the live state when the screen appears. After that, the
 * action button starts whatever the current step needs, and the result comes back through a
 * callback, a repeating poll or a change signal, each ending in setDone. Because such results can
 * arrive late, some carry the index of the step they belong to, while the device and shortcut
 * choices mark whichever step is current. Once the last step is passed, the polls stop and the
 * model download screen is announced.
 */
#include "Views/Onboarding/OnboardingPermissionsModel.h"

#include "Audio/AudioDeviceManager.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/SystemPermissions.h"
#include "Views/Hotkeys/ShortcutRecorder.h"

#include <QCoreApplication>
#include <QPointer>

namespace talvoro::views {

using Pane = platform::SystemPermissions::Pane;

namespace {

// Only the two permissions that have a settings pane map to one. For the other steps the empty
// result makes unavailableReason() report nothing.
std::optional<Pane> paneOf(OnboardingPermissionsModel::StepType type)
{
    switch (type) {
    case OnboardingPermissionsModel::StepType::accessibility:
        return Pane::accessibility;
    case OnboardingPermissionsModel::StepType::screenRecording:
        return Pane::screenCapture;
    default:
        return std::nullopt;
    }
}

} // namespace

// The position in this list is the step's index, and m_done, m_polls and shortcutStepIndex all use
// the same numbering. Moving, adding or removing a step means changing stepTotal and
// shortcutStepIndex with it: the keyboard shortcut is the fifth entry, so its index is 4.
const std::array<OnboardingPermissionsModel::Step, OnboardingPermissionsModel::stepTotal> &
OnboardingPermissionsModel::steps()
{
    static const std::array<Step, stepTotal> list{{
        {QStringLiteral("Microphone Access"),
         QStringLiteral("Enable your microphone to start speaking and converting your voice to text instantly."),
         QStringLiteral("waveform"), StepType::microphone},
        {QStringLiteral("Microphone Selection"),
         QStringLiteral("Select the audio input device you want to use with Talvoro."), QStringLiteral("headphones"),
         StepType::audioDeviceSelection},
        {QStringLiteral("Keyboard Control"),
         QStringLiteral("Allow Talvoro to send key presses so it can type anywhere on your desktop."), QStringLiteral("accessibility"),
         StepType::accessibility},
        {QStringLiteral("Screen Capture"), QStringLiteral("Reading the text on your screen helps to improve the accuracy of transcription."),
         QStringLiteral("rectangle.inset.filled.and.person.filled"), StepType::screenRecording},
        {QStringLiteral("Keyboard Shortcut"),
         QStringLiteral("Set up a keyboard shortcut to quickly access Talvoro from anywhere."),
         QStringLiteral("keyboard"), StepType::keyboardShortcut},
    }};
    return list;
}

// The sources are kept as references, so they must outlive this model. The recorder and the
// session model are children of this object and are deleted with it. m_shownHotkey starts at the
// present choice, so the first change signal has something to be compared with.
OnboardingPermissionsModel::OnboardingPermissionsModel(Sources sources, QObject *parent)
    : QObject(parent),
      m_permissions(sources.permissions),
      m_devices(sources.devices),
      m_hotkeys(sources.hotkeys),
      m_shortcuts(sources.shortcuts),
      m_clock(sources.clock),
      m_recorder(new ShortcutRecorder(sources.shortcuts, this)),
      m_shownHotkey(sources.hotkeys.selectedHotkey1())
{
    // This has to come before the move below, which hands the session sources over.
    if (!sources.session.hotkeys)
        sources.session.hotkeys = &sources.hotkeys;
    m_session = new SessionCapabilitiesModel(std::move(sources.session), this);
    connect(&m_hotkeys, &HotkeySettings::portalShortcutChanged, this, &OnboardingPermissionsModel::desktopKeyChanged);
    connect(&m_hotkeys, &HotkeySettings::desktopBindingKeyChanged, this,
            &OnboardingPermissionsModel::desktopKeyChanged);
    m_recorder->setName(shortcutNameValue);
    connect(&m_devices, &AudioDeviceManager::availableDevicesChanged, this, &OnboardingPermissionsModel::devicesChanged);
    connect(&m_devices, &AudioDeviceManager::selectedDeviceIDChanged, this, &OnboardingPermissionsModel::devicesChanged);
    // The shortcut controls' change watch: a different hotkey from any source while the step
    // shows reports whether it is a trigger (none is not).
    connect(&m_hotkeys, &HotkeySettings::selectedHotkey1Changed, this, [this] {
        const HotkeyOption now = m_hotkeys.selectedHotkey1();
        // The signal alone does not prove a new value, so the last seen hotkey decides. A repeat
        // of the same hotkey still refreshes the view but leaves the done flag alone.
        const bool changed = now != m_shownHotkey;
        m_shownHotkey = now;
        emit hotkeyChanged();
        if (changed && currentStep().type == StepType::keyboardShortcut)
            shortcutConfigured(now != HotkeyOption::none);
    });
    // The recorder stored or cleared the custom combination.
    connect(&m_shortcuts, &platform::GlobalShortcuts::shortcutChanged, this, [this](const QString &name) {
        // The signal carries the name of the shortcut that changed, and other names do not concern
        // this step. The hotkey status is updated whichever step shows; the done flag only while
        // the shortcut step does.
        if (name != shortcutNameValue)
            return;
        m_hotkeys.updateShortcutStatus();
        if (currentStep().type == StepType::keyboardShortcut)
            shortcutConfigured(m_shortcuts.shortcut(name).has_value());
    });
}

OnboardingPermissionsModel::~OnboardingPermissionsModel()
{
    // The poll callbacks hold a plain pointer to this model, so they must be cancelled before it
    // goes.
    stopPolls();
}

QString OnboardingPermissionsModel::stepTypeName() const
{
    switch (currentStep().type) {
    case StepType::microphone:
        return QStringLiteral("microphone");
    case StepType::audioDeviceSelection:
        return QStringLiteral("audioDeviceSelection");
    case StepType::accessibility:
        return QStringLiteral("accessibility");
    case StepType::screenRecording:
        return QStringLiteral("screenRecording");
    case StepType::keyboardShortcut:
        return QStringLiteral("keyboardShortcut");
    }
    return {};
}

QString OnboardingPermissionsModel::unavailableReason() const
{
    const auto pane = paneOf(currentStep().type);
    // A done step gives no reason, even if the session could not grant the permission now.
    if (!pane || currentDone())
        return {};
    return m_permissions.unavailableReason(*pane);
}

QString OnboardingPermissionsModel::buttonTitle() const
{
    const StepType type = currentStep().type;
    // This test comes first because in these three cases pressing the button moves on. An
    // unavailable permission therefore reads "Continue" although its step is not done.
    if (currentDone() || type == StepType::audioDeviceSelection || !unavailableReason().isEmpty())
        return QStringLiteral("Continue");
    // The key is bound in the desktop's settings: the button looks whether it is now.
    if (type == StepType::keyboardShortcut && usesDesktopKeyBinding())
        return QStringLiteral("Check Again");
    if (type == StepType::keyboardShortcut)
        return QStringLiteral("Set Shortcut");
    return QStringLiteral("Enable Access");
}

bool OnboardingPermissionsModel::showsSkip() const
{
    // The shortcut step can be skipped only where the desktop binds the key itself. For the other
    // steps the link disappears whenever the main button already moves on, so the two never offer
    // the same thing.
    const StepType type = currentStep().type;
    if (type == StepType::keyboardShortcut)
        return !currentDone() && usesDesktopKeyBinding();
    return !currentDone() && type != StepType::audioDeviceSelection && unavailableReason().isEmpty();
}

QString OnboardingPermissionsModel::desktopKeyBoundText() const
{
    if (!desktopKeyBound())
        return {};
    // When both the portal and the desktop's configuration run the command, the portal's key is
    // the one named.
    if (portalShortcutBound())
        return SessionCapabilitiesModel::portalShortcutText(portalShortcutTrigger());
    return SessionCapabilitiesModel::desktopBindingText(m_hotkeys.desktopBindingKey());
}

void OnboardingPermissionsModel::desktopKeyChanged()
{
    emit portalShortcutChanged();
    // The binding can change while another step shows, so the fixed index is used here and not
    // m_index.
    if (usesDesktopKeyBinding())
        setDone(shortcutStepIndex, isShortcutConfigured());
}

void OnboardingPermissionsModel::appear()
{
    checkExistingPermissions();
    m_devices.loadAvailableDevices();
    m_session->refresh();
}

bool OnboardingPermissionsModel::isGranted(StepType type) const
{
    switch (type) {
    case StepType::microphone:
        return m_permissions.microphoneAuthorization() == platform::MicrophoneAuthorization::authorized;
    // Following the system default counts as a choice, so this step can be done with no device id
    // stored.
    case StepType::audioDeviceSelection:
        return m_devices.selectedDeviceID().has_value() || m_devices.inputMode() == AudioInputMode::systemDefault;
    case StepType::accessibility:
        return m_permissions.isAccessibilityTrusted();
    case StepType::screenRecording:
        return m_permissions.isScreenCaptureAllowed();
    case StepType::keyboardShortcut:
        return isShortcutConfigured();
    }
    return false;
}

// Overwrites each flag, so a permission withdrawn since the last look becomes not done again. The
// current index is left as it is. One signal covers the whole pass, and it is sent even when
// nothing changed.
void OnboardingPermissionsModel::checkExistingPermissions()
{
    for (int index = 0; index < stepTotal; ++index)
        m_done[size_t(index)] = isGranted(steps()[size_t(index)].type);
    emit stateChanged();
}

// Signals only on a real change, so callers may report the same result repeatedly. The button
// title, the skip link and the unavailable reason are refreshed through this signal.
void OnboardingPermissionsModel::setDone(int index, bool done)
{
    if (m_done[size_t(index)] == done)
        return;
    m_done[size_t(index)] = done;
    emit stateChanged();
}

void OnboardingPermissionsModel::requestPermission()
{
    // Kept for the answers that come later: by then the user may have skipped ahead and m_index
    // may name another step.
    const int index = m_index;
    if (stepDone(index) || !unavailableReason().isEmpty()) {
        moveToNext();
        return;
    }
    switch (currentStep().type) {
    case StepType::microphone: {
        QPointer<OnboardingPermissionsModel> self(this);
        m_permissions.requestMicrophoneAccess([self, index](bool granted) {
            // The answer may come on any thread; it marks the microphone step on this one.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, index, granted] {
                    // The call is queued on the application object because the model may be gone
                    // by then. The pointer is tested here, when the call runs, and not when the
                    // answer arrives.
                    if (!self)
                        return;
                    // A refusal leaves the step not done, so the button keeps asking for access.
                    self->setDone(index, granted);
                    if (granted)
                        self->m_devices.loadAvailableDevices();
                },
                Qt::QueuedConnection);
        });
        break;
    }
    case StepType::audioDeviceSelection: {
        m_devices.loadAvailableDevices();
        const auto &list = m_devices.availableDevices();
        // With no device to pick, the system default is stored, which isGranted() also accepts as
        // done.
        if (list.isEmpty()) {
            m_devices.selectInputMode(AudioInputMode::systemDefault);
            setDone(index, true);
            moveToNext();
        } else if (!m_devices.selectedDeviceID()) {
            QStringList names;
            for (const auto &device : list)
                names.append(device.name);
            // The names are in list order, so the index fits both, and a list that is not empty
            // always yields one. For "USB Mic" and "Built-in Audio" the index is 1.
            const AudioDeviceID id = list.at(*preferredDevice(names)).id;
            m_devices.selectInputMode(AudioInputMode::custom);
            m_devices.selectDevice(id);
            setDone(index, true);
            moveToNext();
        } else {
            moveToNext();
        }
        break;
    }
    case StepType::accessibility:
        // Opening the pane brings back no answer, so the poll has to find out when the permission
        // is given.
        m_permissions.openSettingsPane(Pane::accessibility);
        startPoll(index);
        break;
    case StepType::screenRecording:
        m_permissions.requestScreenCaptureAccess();
        m_permissions.openSettingsPane(Pane::screenCapture);
        startPoll(index);
        break;
    case StepType::keyboardShortcut:
        // The desktop's configuration may bind the key by now (sway is asked again); else the
        // shortcut controls mark this step.
        if (usesDesktopKeyBinding())
            m_hotkeys.refreshDesktopBinding();
        break;
    }
}

void OnboardingPermissionsModel::startPoll(int index)
{
    auto &poll = m_polls[size_t(index)];
    // Pressing the button again while waiting opens the pane again but adds no second poll.
    if (poll && poll->isActive())
        return;
    const StepType type = steps()[size_t(index)].type;
    // Each tick reads the permission afresh and does nothing until it is there. With the 500 ms
    // interval, a grant given 1.2 s after the start is noticed at about 1.5 s.
    poll = m_clock.scheduleRepeating(
        pollInterval,
        [this, index, type] {
            if (!isGranted(type))
                return;
            if (auto &running = m_polls[size_t(index)]) {
                running->cancel();
                running.reset();
            }
            // The step the poll was started for, whatever step shows now.
            setDone(index, true);
        },
        this);
}

void OnboardingPermissionsModel::stopPolls()
{
    for (auto &poll : m_polls) {
        if (poll)
            poll->cancel();
        poll.reset();
    }
}

int OnboardingPermissionsModel::activePollCount() const
{
    int count = 0;
    for (const auto &poll : m_polls)
        count += poll && poll->isActive() ? 1 : 0;
    return count;
}

void OnboardingPermissionsModel::moveToNext()
{
    // Once the download screen has taken over, further calls change nothing, so the handover is
    // announced once.
    if (m_showModelDownload)
        return;
    // From index 3 this goes to 4; from 4 the index stays put and the handover follows, so
    // currentStep() remains within the list. Both signals are needed, since the texts listen to
    // the first and the done flag and button to the second.
    if (m_index < stepTotal - 1) {
        ++m_index;
        emit currentIndexChanged();
        emit stateChanged();
        return;
    }
    // The model download screen takes over: nothing here is asked for any more.
    stopPolls();
    m_showModelDownload = true;
    emit showModelDownloadChanged();
}

QList<views::PickerOption> OnboardingPermissionsModel::devices() const
{
    QList<views::PickerOption> list;
    for (const auto &device : m_devices.availableDevices())
        list.append({int(device.id), device.name});
    return list;
}

quint32 OnboardingPermissionsModel::selectedDeviceId() const
{
    // 0 stands for no device. The id passes through the view as an int, and chooseDevice() turns
    // it back into the unsigned type.
    return m_devices.selectedDeviceID().value_or(0);
}

QString OnboardingPermissionsModel::deviceDisplayValue() const
{
    // A chosen device that is not in the present list shows the same text as no choice at all.
    if (const auto id = m_devices.selectedDeviceID())
        for (const auto &device : m_devices.availableDevices())
            if (device.id == *id)
                return device.name;
    return QStringLiteral("Select Device");
}

void OnboardingPermissionsModel::chooseDevice(int id)
{
    m_devices.selectInputMode(AudioInputMode::custom);
    m_devices.selectDevice(quint32(id));
    // Marks the current step, so this expects the device step to be the one showing.
    setDone(m_index, true);
}

void OnboardingPermissionsModel::autoChooseDevice()
{
    // The device manager stores a choice on its next turn of the event loop: a second call
    // before then would choose again.
    const auto &list = m_devices.availableDevices();
    // An empty list returns before the flag is set, so a later call can still choose once devices
    // appear. After a choice the flag is never cleared for this model.
    if (m_autoChosen || m_devices.selectedDeviceID() || list.isEmpty())
        return;
    m_autoChosen = true;
    QStringList names;
    for (const auto &device : list)
        names.append(device.name);
    chooseDevice(int(list.at(*preferredDevice(names)).id));
}

std::optional<int> OnboardingPermissionsModel::preferredDevice(const QStringList &names)
{
    if (names.isEmpty())
        return std::nullopt;
    for (int i = 0; i < names.size(); ++i) {
        const QString lower = names.at(i).toLower();
        if (lower.contains(QLatin1String("built-in")) || lower.contains(QLatin1String("internal")))
            return i;
    }
    return 0;
}

QList<views::PickerOption> OnboardingPermissionsModel::hotkeyOptions() const
{
    QList<views::PickerOption> list;
    for (const HotkeyOption option : HotkeyOptions::all()) {
        // Fn cannot trigger anything here, so it is not offered.
        if (option == HotkeyOption::none || option == HotkeyOption::custom ||
            !HotkeyOptions::isAvailableOnThisPlatform(option))
            continue;
        list.append({HotkeyOptions::rawValue(option), HotkeyOptions::displayName(option)});
    }
    return list;
}

QString OnboardingPermissionsModel::selectedHotkey() const
{
    return HotkeyOptions::rawValue(m_hotkeys.selectedHotkey1());
}

QString OnboardingPermissionsModel::hotkeyDisplayValue() const
{
    return HotkeyOptions::displayName(m_hotkeys.selectedHotkey1());
}

bool OnboardingPermissionsModel::showsShortcutRecorder() const
{
    return m_hotkeys.selectedHotkey1() == HotkeyOption::custom;
}

void OnboardingPermissionsModel::pickHotkey(const QString &rawValue)
{
    const auto option = HotkeyOptions::fromRawValue(rawValue);
    // An unknown or unusable value is dropped before anything is stored, leaving the hotkey and
    // the done flag as they were.
    if (!option || !HotkeyOptions::isAvailableOnThisPlatform(*option))
        return;
    m_hotkeys.setSelectedHotkey1(*option);
    // Reported directly as well as through the change signal, because picking the hotkey that is
    // already selected is no change and the handler would not mark the step.
    shortcutConfigured(HotkeyOptions::isModifierKey(*option));
}

bool OnboardingPermissionsModel::isShortcutConfigured() const
{
    // The key is bound in the desktop's settings: done once a key there runs Talvoro.
    if (usesDesktopKeyBinding())
        return m_hotkeys.isDesktopKeyBound();
    if (!HotkeyOptions::isAvailableOnThisPlatform(m_hotkeys.selectedHotkey1()))
        return false;
    if (m_hotkeys.selectedHotkey1() == HotkeyOption::custom && !m_shortcuts.shortcut(shortcutNameValue))
        return false;
    // The second hotkey counts too: if it is custom with no combination recorded, the result is
    // false even when the first one is complete.
    if (m_hotkeys.selectedHotkey2() == HotkeyOption::custom &&
        !m_shortcuts.shortcut(QStringLiteral("toggleMiniRecorder2")))
        return false;
    return true;
}

void OnboardingPermissionsModel::shortcutConfigured(bool configured)
{
    // Writes to whichever step is current. The signal handlers in the constructor check for the
    // shortcut step before calling, and a new caller must do the same.
    setDone(m_index, configured);
}

} // namespace talvoro::views
