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

ActiveWindowService::ActiveWindowService(QObject *parent)
    : QObject(parent)
{}

ActiveWindowService::ActiveWindowService(std::shared_ptr<platform::FrontApplicationSource> applications,
                                         PowerModeManager &store, BrowserURLService &browserURLs, QObject *parent)
    : QObject(parent),
      m_applications(std::move(applications)),
      m_store(&store),
      m_browserURLs(&browserURLs)
{}

QCoro::Task<std::optional<PowerModeConfig>> ActiveWindowService::configurationForCurrentApp()
{
    const std::optional<platform::RunningApplication> front = m_applications->frontmostApplication();
    if (!front || front->bundleIdentifier.isEmpty())
        co_return std::nullopt;
    m_currentApplication = front;
    emit currentApplicationChanged();

    PowerModeManager &store = *m_store;
    BrowserURLService &browserURLs = *m_browserURLs;
    std::optional<PowerModeConfig> chosen;
    if (const auto browser = BrowserInfo::forBundleIdentifier(front->bundleIdentifier)) {
        const auto url = co_await m_tasks.guard(browserURLs.getCurrentURL(*browser, front));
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
    co_return chosen;
}

} // namespace talvoro
