#include "PowerMode/ActiveWindowService.h"

#include "Platform/Log.h"
#include "PowerMode/BrowserURLService.h"
#include "PowerMode/PowerModeManager.h"

namespace talvoro {

namespace {
const platform::Logger &detectionLog()
{
    static const platform::Logger logger(QStringLiteral("browser.detection"));
    return logger;
}
} // namespace

ActiveWindowService &ActiveWindowService::shared()
{
    static ActiveWindowService instance;
    return instance;
}

ActiveWindowService::ActiveWindowService(QObject *parent)
    : QObject(parent)
{}

ActiveWindowService::ActiveWindowService(std::shared_ptr<platform::FrontApplicationSource> applications,
                                         PowerModeManager &store, PowerModeSessionManager &sessions,
                                         BrowserURLService &browserURLs, QObject *parent)
    : QObject(parent),
      m_applications(std::move(applications)),
      m_store(&store),
      m_sessions(&sessions),
      m_browserURLs(&browserURLs)
{}

platform::FrontApplicationSource &ActiveWindowService::applications()
{
    if (!m_applications)
        m_applications = platform::makeX11FrontApplicationSource();
    return *m_applications;
}

QCoro::Task<> ActiveWindowService::applyConfigurationForCurrentApp()
{
    const std::optional<platform::RunningApplication> front = applications().frontmostApplication();
    if (!front || front->bundleIdentifier.isEmpty())
        co_return;
    m_currentApplication = front;
    emit currentApplicationChanged();

    PowerModeManager &store = m_store ? *m_store : PowerModeManager::shared();
    PowerModeSessionManager &sessions = m_sessions ? *m_sessions : PowerModeSessionManager::shared();
    BrowserURLService &browserURLs = m_browserURLs ? *m_browserURLs : BrowserURLService::shared();
    QPointer<ActiveWindowService> self(this);

    std::optional<PowerModeConfig> chosen;
    if (const auto browser = BrowserInfo::forBundleIdentifier(front->bundleIdentifier)) {
        const auto url = co_await browserURLs.getCurrentURL(*browser, front);
        if (!self)
            co_return;
        if (url) {
            chosen = store.getConfigurationForURL(url.value());
        } else {
            detectionLog().error(QStringLiteral("❌ Failed to get URL from %1: %2") .arg(
                BrowserInfo::displayName(*browser), browserURLErrorDescription(url.error())));
        }
    }
    if (!chosen)
        chosen = store.getConfigurationForApp(front->bundleIdentifier);
    if (!chosen)
        chosen = store.getDefaultConfiguration();
    if (!chosen)
        co_return;

    store.setActiveConfiguration(*chosen);
    co_await sessions.beginSession(*chosen);
}

} // namespace talvoro
