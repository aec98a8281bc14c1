#include "Shell/MainWindowScene.h"
#include "Platform/NotificationNames.h"
#include "Models/SettingsSchema.h"

#include "Shell/AppDelegate.h"
#include "Shell/WindowManager.h"

namespace talvoro {

MainWindowScene::MainWindowScene(platform::Settings &settings, platform::NotificationCenter &center,
                                 platform::Clock &clock, WindowManager &windows, BoolSetting &hasCompletedOnboarding,
                                 AppDelegate *delegate, MainContentSteps steps, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_center(center),
      m_clock(clock),
      m_windows(windows),
      m_hasCompletedOnboarding(hasCompletedOnboarding),
      m_delegate(delegate),
      m_steps(std::move(steps))
{
    connect(&m_hasCompletedOnboarding, &BoolSetting::valueChanged, this, [this](bool done) {
        emit hasCompletedOnboardingChanged(done);
        // The content changes kind: the old one goes, the new one configures its window.
        if (m_window && m_window->isVisible())
            configureHostWindow();
        update();
    });
}

void MainWindowScene::attachWindow(QWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window) {
        connect(m_window, &QWindow::visibleChanged, this, [this] { update(); });
        connect(m_window, &QObject::destroyed, this, [this] { update(); });
    }
    update();
}

void MainWindowScene::present()
{
    if (!m_window)
        return;
    configureHostWindow();
    update();
}

void MainWindowScene::configureHostWindow()
{
    if (!m_window)
        return;
    if (hasCompletedOnboarding()) {
        m_windows.configureWindow(m_window);
    } else if (m_window->title() != QLatin1String(WindowManager::onboardingWindowTitle)) {
        m_windows.configureOnboardingPanel(m_window);
    } else {
        m_window->show();
        m_window->raise();
    }
}

void MainWindowScene::update()
{
    const bool shown = m_window && m_window->isVisible() && hasCompletedOnboarding();
    if (shown == m_mainContentShown)
        return;
    m_mainContentShown = shown;
    if (shown)
        appear();
    else
        disappear();
    emit mainContentShownChanged(shown);
}

void MainWindowScene::appear()
{
    if (m_steps.silentlyCheckForUpdates)
        m_steps.silentlyCheckForUpdates();
    if (settings::enableAnnouncements.get(m_settings) && m_steps.startAnnouncements)
        m_steps.startAnnouncements();
    if (m_steps.startTranscriptMonitor)
        m_steps.startTranscriptMonitor();
    // The recording cleanup itself holds its passes while the transcript deletion is on.
    if (m_steps.startAudioCleanup)
        m_steps.startAudioCleanup();

    if (m_delegate && m_delegate->pendingOpenFileURL()) {
        const QUrl url = *m_delegate->pendingOpenFileURL();
        m_center.post(platform::NotificationName::navigateToDestination, nullptr,
            {{QString(platform::NotificationUserInfoKey::destination), QString::fromLatin1(AppDelegate::transcribeAudioDestination)}});
        QPointer<platform::NotificationCenter> center(&m_center);
        m_clock.schedule(
            pendingFileDelay,
            [center, url] {
                if (center)
                    center->post(platform::NotificationName::openFileForTranscription, nullptr, {{QString(platform::NotificationUserInfoKey::url), url}});
            },
            this);
        m_delegate->setPendingOpenFileURL(std::nullopt);
    }
}

void MainWindowScene::disappear()
{
    if (m_steps.stopAnnouncements)
        m_steps.stopAnnouncements();
    if (m_steps.unloadModel)
        m_steps.unloadModel();
    if (m_steps.stopTranscriptMonitor)
        m_steps.stopTranscriptMonitor();
    if (m_steps.stopAudioCleanup)
        m_steps.stopAudioCleanup();
}

} // namespace talvoro
