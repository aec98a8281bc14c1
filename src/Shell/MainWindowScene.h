#pragma once

#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"
#include "Services/SettingsAccessors.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

namespace talvoro {

class AppDelegate;
class WindowManager;

// What the main content starts when it appears and stops when it disappears. Each step is
// wired by the application to the service that owns it; a step whose service does not exist
// yet stays empty and is skipped.
struct MainContentSteps {
    std::function<void()> silentlyCheckForUpdates; // UpdaterViewModel
    std::function<void()> startAnnouncements;      // AnnouncementsService::start()
    std::function<void()> startTranscriptMonitor;  // TranscriptionAutoCleanupService::startMonitoring(main context)
    std::function<void()> startAudioCleanup;       // AudioCleanupManager::startAutomaticCleanup(main context)
    std::function<void()> stopAnnouncements;       // AnnouncementsService::stop()
    std::function<void()> unloadModel;             // WhisperState::unloadModel()
    std::function<void()> stopTranscriptMonitor;   // TranscriptionAutoCleanupService::stopMonitoring()
    std::function<void()> stopAudioCleanup;        // AudioCleanupManager::stopAutomaticCleanup()
};

// The main window's scene: shows the onboarding flow until "hasCompletedOnboarding" is true
// and the main content afterwards, configures the hosting window for what it shows, and runs
// the appearance and disappearance steps of the main content (the announcement feed starts
// only while "enableAnnouncements" is on). hasCompletedOnboarding is the application's one
// owner of that setting.
class MainWindowScene : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged)
    Q_PROPERTY(bool mainContentShown READ mainContentShown NOTIFY mainContentShownChanged)
public:
    static constexpr std::chrono::milliseconds pendingFileDelay{300};

    MainWindowScene(platform::Settings &settings, platform::NotificationCenter &center, platform::Clock &clock,
                    WindowManager &windows, BoolSetting &hasCompletedOnboarding, AppDelegate *delegate,
                    MainContentSteps steps, QObject *parent = nullptr);

    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding.value(); }
    void setHasCompletedOnboarding(bool done) { m_hasCompletedOnboarding.setValue(done); }
    bool mainContentShown() const { return m_mainContentShown; }

    // The window that hosts the scene's content. Its visibility decides whether the content
    // is shown; the scene never owns it.
    void attachWindow(QWindow *window);
    QWindow *window() const { return m_window; }
    // Shows the window with the look of what it carries (main window or onboarding).
    Q_INVOKABLE void present();

signals:
    void hasCompletedOnboardingChanged(bool done);
    void mainContentShownChanged(bool shown);

private:
    void update();
    void configureHostWindow();
    void appear();
    void disappear();

    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
    platform::Clock &m_clock;
    WindowManager &m_windows;
    BoolSetting &m_hasCompletedOnboarding;
    QPointer<AppDelegate> m_delegate;
    MainContentSteps m_steps;
    QPointer<QWindow> m_window;
    bool m_mainContentShown = false;
};

} // namespace talvoro
