#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

namespace platform {
class LoginItem;
} // namespace platform

class BoolSetting;
class MediaController;
class PasteSettings;
class SettingsShellSource;
class SoundManager;

// The feedback, recorder style, paste method and general cards of the Settings page. Every
// switch hands its choice at once to the service that owns the setting and shows what that
// service announces; the announcement feed is started or stopped on each change of its
// choice, whoever made it. The only state of its own is the open reset-onboarding
// confirmation.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page is given its models")
    Q_PROPERTY(bool soundFeedback READ soundFeedback WRITE setSoundFeedback NOTIFY soundFeedbackChanged)
    Q_PROPERTY(bool muteSystemAudio READ muteSystemAudio WRITE setMuteSystemAudio NOTIFY muteSystemAudioChanged)
    Q_PROPERTY(bool preserveTranscriptInClipboard READ preserveTranscriptInClipboard WRITE
                   setPreserveTranscriptInClipboard NOTIFY preserveTranscriptInClipboardChanged)
    // "mini" or "notch"; any other stored text selects neither.
    Q_PROPERTY(QString recorderType READ recorderType WRITE setRecorderType NOTIFY recorderTypeChanged)
    Q_PROPERTY(bool usePasteCommand READ usePasteCommand WRITE setUsePasteCommand NOTIFY usePasteCommandChanged)
    Q_PROPERTY(bool typeText READ typeText WRITE setTypeText NOTIFY typeTextChanged)
    Q_PROPERTY(bool menuBarOnly READ menuBarOnly WRITE setMenuBarOnly NOTIFY menuBarOnlyChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool autoUpdateCheck READ autoUpdateCheck WRITE setAutoUpdateCheck NOTIFY autoUpdateCheckChanged)
    Q_PROPERTY(bool enableAnnouncements READ enableAnnouncements WRITE setEnableAnnouncements NOTIFY
                   enableAnnouncementsChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool showResetOnboardingAlert READ showResetOnboardingAlert NOTIFY showResetOnboardingAlertChanged)
public:

    // hasCompletedOnboarding: the application's one owner of that setting.
    GeneralSettingsModel(SettingsShellSource &shell, SoundManager &sound, MediaController &media,
                         platform::LoginItem &loginItem, PasteSettings &paste, BoolSetting &hasCompletedOnboarding,
                         QObject *parent = nullptr);

    bool soundFeedback() const;
    void setSoundFeedback(bool on);
    bool muteSystemAudio() const;
    void setMuteSystemAudio(bool on);
    bool preserveTranscriptInClipboard() const;
    void setPreserveTranscriptInClipboard(bool on);
    QString recorderType() const;
    void setRecorderType(const QString &type);
    bool usePasteCommand() const;
    void setUsePasteCommand(bool on);
    bool typeText() const;
    void setTypeText(bool on);

    bool menuBarOnly() const;
    void setMenuBarOnly(bool on);
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);
    bool autoUpdateCheck() const;
    void setAutoUpdateCheck(bool on);
    bool enableAnnouncements() const;
    void setEnableAnnouncements(bool on);
    bool canCheckForUpdates() const;
    Q_INVOKABLE void checkForUpdates();

    bool showResetOnboardingAlert() const { return m_showResetOnboardingAlert; }
    // "Reset Onboarding" only raises the confirmation.
    Q_INVOKABLE void requestResetOnboarding();
    // The confirmation's buttons; either closes it. "Reset" writes false under
    // "hasCompletedOnboarding" once the button's action has returned.
    Q_INVOKABLE void confirmResetOnboarding();
    Q_INVOKABLE void cancelResetOnboarding();

    // Each time the page is shown: the confirmation starts closed.
    void pageShown();

signals:
    void soundFeedbackChanged();
    void muteSystemAudioChanged();
    void preserveTranscriptInClipboardChanged();
    void recorderTypeChanged();
    void usePasteCommandChanged();
    void typeTextChanged();
    void menuBarOnlyChanged();
    void launchAtLoginChanged();
    void autoUpdateCheckChanged();
    void enableAnnouncementsChanged();
    void canCheckForUpdatesChanged();
    void showResetOnboardingAlertChanged();

private:
    void setShowResetOnboardingAlert(bool shown);

    SettingsShellSource &m_shell;
    SoundManager &m_sound;
    MediaController &m_media;
    platform::LoginItem &m_loginItem;
    PasteSettings &m_paste;
    BoolSetting &m_hasCompletedOnboarding;
    bool m_showResetOnboardingAlert = false;
};

} // namespace talvoro
