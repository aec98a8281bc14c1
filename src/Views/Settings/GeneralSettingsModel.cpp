/*
 * Forwards the switches of a settings page to the services that own the values. Reads and writes
 * go directly to those services, and their change signals are relayed as this model's own, so a
 * change made elsewhere also reaches the view. Launch at login differs: its setter announces the
 * change itself. The only local state is the reset confirmation, which is changed solely through
 * setShowResetOnboardingAlert().
 */
#include "Views/Settings/GeneralSettingsModel.h"

#include "Audio/MediaController.h"
#include "Audio/SoundManager.h"
#include "Platform/LoginItem.h"
#include "Services/PasteSettings.h"
#include "Services/SettingsAccessors.h"
#include "Views/Settings/SettingsShellSource.h"

namespace talvoro {

// The services are kept as references and not owned, so they must outlive the model.
GeneralSettingsModel::GeneralSettingsModel(SettingsShellSource &shell, SoundManager &sound, MediaController &media,
                                           platform::LoginItem &loginItem, PasteSettings &paste,
                                           BoolSetting &hasCompletedOnboarding, QObject *parent)
    : QObject(parent),
      m_shell(shell),
      m_sound(sound),
      m_media(media),
      m_loginItem(loginItem),
      m_paste(paste),
      m_hasCompletedOnboarding(hasCompletedOnboarding)
{
    // Signals are chained to signals; the setters therefore emit nothing themselves and rely on
    // the owner to announce a change.
    connect(&m_sound, &SoundManager::isEnabledChanged, this, &GeneralSettingsModel::soundFeedbackChanged);
    connect(&m_media, &MediaController::isSystemMuteEnabledChanged, this,
            &GeneralSettingsModel::muteSystemAudioChanged);
    connect(&m_paste, &PasteSettings::preserveTranscriptInClipboardChanged, this,
            &GeneralSettingsModel::preserveTranscriptInClipboardChanged);
    connect(&m_paste, &PasteSettings::usePasteCommandChanged, this, &GeneralSettingsModel::usePasteCommandChanged);
    connect(&m_paste, &PasteSettings::typeTextInsteadOfPastingChanged, this, &GeneralSettingsModel::typeTextChanged);
    connect(&m_shell, &SettingsShellSource::recorderTypeChanged, this, &GeneralSettingsModel::recorderTypeChanged);
    connect(&m_shell, &SettingsShellSource::menuBarOnlyChanged, this, &GeneralSettingsModel::menuBarOnlyChanged);
    connect(&m_shell, &SettingsShellSource::canCheckForUpdatesChanged, this,
            &GeneralSettingsModel::canCheckForUpdatesChanged);
    connect(&m_shell, &SettingsShellSource::autoUpdateCheckChanged, this,
            &GeneralSettingsModel::autoUpdateCheckChanged);
    // The feed follows changes of the choice only, never the page appearing.
    connect(&m_shell, &SettingsShellSource::enableAnnouncementsChanged, this, [this](bool on) {
        // The feed is switched before the view is told, using the value carried by the signal.
        // Because this hangs on the signal and not on setEnableAnnouncements(), changes made
        // elsewhere start or stop the feed too.
        on ? m_shell.startAnnouncements() : m_shell.stopAnnouncements();
        emit enableAnnouncementsChanged();
    });
}

bool GeneralSettingsModel::preserveTranscriptInClipboard() const
{
    return m_paste.preserveTranscriptInClipboard();
}

void GeneralSettingsModel::setPreserveTranscriptInClipboard(bool on)
{
    m_paste.setPreserveTranscriptInClipboard(on);
}

bool GeneralSettingsModel::usePasteCommand() const
{
    return m_paste.usePasteCommand();
}

void GeneralSettingsModel::setUsePasteCommand(bool on)
{
    m_paste.setUsePasteCommand(on);
}

bool GeneralSettingsModel::typeText() const
{
    return m_paste.typeTextInsteadOfPasting();
}

void GeneralSettingsModel::setTypeText(bool on)
{
    m_paste.setTypeTextInsteadOfPasting(on);
}

bool GeneralSettingsModel::soundFeedback() const
{
    return m_sound.isEnabled();
}

void GeneralSettingsModel::setSoundFeedback(bool on)
{
    m_sound.setEnabled(on);
}

bool GeneralSettingsModel::muteSystemAudio() const
{
    return m_media.isSystemMuteEnabled();
}

void GeneralSettingsModel::setMuteSystemAudio(bool on)
{
    m_media.setSystemMuteEnabled(on);
}

QString GeneralSettingsModel::recorderType() const
{
    return m_shell.recorderType();
}

void GeneralSettingsModel::setRecorderType(const QString &type)
{
    // The text is passed on as it comes, with no check here against the known styles.
    m_shell.setRecorderType(type);
}

bool GeneralSettingsModel::menuBarOnly() const
{
    return m_shell.isMenuBarOnly();
}

void GeneralSettingsModel::setMenuBarOnly(bool on)
{
    m_shell.setMenuBarOnly(on);
}

bool GeneralSettingsModel::launchAtLogin() const
{
    // Asks the login item on each read, so the switch reflects the registration itself and not a
    // remembered choice.
    return m_loginItem.isRegistered();
}

void GeneralSettingsModel::setLaunchAtLogin(bool on)
{
    // No signal of the login item is connected in the constructor, so the emit below is what makes
    // the view read the state again.
    m_loginItem.setRegistered(on);
    emit launchAtLoginChanged(); // the switch shows the entry as it now is, also after a failure
}

bool GeneralSettingsModel::autoUpdateCheck() const
{
    return m_shell.autoUpdateCheck();
}

void GeneralSettingsModel::setAutoUpdateCheck(bool on)
{
    m_shell.setAutoUpdateCheck(on);
}

bool GeneralSettingsModel::enableAnnouncements() const
{
    return m_shell.enableAnnouncements();
}

void GeneralSettingsModel::setEnableAnnouncements(bool on)
{
    m_shell.setEnableAnnouncements(on);
}

bool GeneralSettingsModel::canCheckForUpdates() const
{
    return m_shell.canCheckForUpdates();
}

void GeneralSettingsModel::checkForUpdates()
{
    // Availability is asked again at the moment of the call, so an invocation while checks are
    // unavailable does nothing.
    if (m_shell.canCheckForUpdates())
        m_shell.checkForUpdates();
}

void GeneralSettingsModel::setShowResetOnboardingAlert(bool shown)
{
    // Lets callers close the alert without knowing whether it is open: pageShown() with a closed
    // alert emits nothing.
    if (shown == m_showResetOnboardingAlert)
        return;
    m_showResetOnboardingAlert = shown;
    emit showResetOnboardingAlertChanged();
}

void GeneralSettingsModel::requestResetOnboarding()
{
    setShowResetOnboardingAlert(true);
}

void GeneralSettingsModel::confirmResetOnboarding()
{
    setShowResetOnboardingAlert(false);
    // The queued call runs from the event loop after this method has returned, so the alert is
    // closed before anything reacts to the setting. Passing this as context drops the pending call
    // if the model is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { m_hasCompletedOnboarding.setValue(false); }, Qt::QueuedConnection);
}

void GeneralSettingsModel::cancelResetOnboarding()
{
    // Leaves the onboarding setting untouched.
    setShowResetOnboardingAlert(false);
}

void GeneralSettingsModel::pageShown()
{
    setShowResetOnboardingAlert(false);
}

} // namespace talvoro
