#pragma once

#include "Platform/TaskScope.h"
#include "Platform/FrontApplication.h"
#include "PowerMode/PowerModeConfig.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace talvoro {

class AIEnhancementService;
class PowerModeManager;
class BrowserURLService;

// Finds, at every recording start, the Power Mode that fits what the user works in: the
// website trigger of the front browser tab, else the front application's trigger, else the
// default configuration. It changes no setting: the dictation applies what it finds to
// itself. Log category "browser.detection".
class ActiveWindowService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentApplicationIdentifier READ currentApplicationIdentifier NOTIFY currentApplicationChanged)
    Q_PROPERTY(QString currentApplicationName READ currentApplicationName NOTIFY currentApplicationChanged)
public:
    ActiveWindowService(std::shared_ptr<platform::FrontApplicationSource> applications, PowerModeManager &store,
                        BrowserURLService &browserURLs, QObject *parent = nullptr);

    void configure(AIEnhancementService *enhancementService) { m_enhancementService = enhancementService; }

    // The configuration for the front application now; none when nothing matches. Never fails
    // towards the caller.
    virtual QCoro::Task<std::optional<PowerModeConfig>> configurationForCurrentApp();

    // The last front application that had an identifier.
    const std::optional<platform::RunningApplication> &currentApplication() const { return m_currentApplication; }
    QString currentApplicationIdentifier() const
    {
        return m_currentApplication ? m_currentApplication->bundleIdentifier : QString();
    }
    QString currentApplicationName() const
    {
        return m_currentApplication ? m_currentApplication->localizedName : QString();
    }

signals:
    void currentApplicationChanged();

protected:
    // For test doubles that replace configurationForCurrentApp(): no collaborators.
    explicit ActiveWindowService(QObject *parent = nullptr);

    AIEnhancementService *m_enhancementService = nullptr;

private:
    std::shared_ptr<platform::FrontApplicationSource> m_applications;
    PowerModeManager *m_store = nullptr;
    BrowserURLService *m_browserURLs = nullptr;
    std::optional<platform::RunningApplication> m_currentApplication;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
