#pragma once

#include "Platform/Activation.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"
#include "Platform/SoftwareUpdater.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace shelltest {

using namespace talvoro;

// Records every notification posted on a centre.
struct PostedLog {
    struct Entry {
        QString name;
        QVariantMap userInfo;
    };
    explicit PostedLog(platform::NotificationCenter &center)
    {
        QObject::connect(&center, &platform::NotificationCenter::posted, &center,
                         [this](const QString &name, QObject *, const QVariantMap &info) {
                             entries.append({name, info});
                         });
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto &entry : entries)
            out.append(entry.name);
        return out;
    }
    QList<Entry> entries;
};

// A software-update layer that only records what it is told.
class FakeUpdater : public platform::SoftwareUpdater {
public:
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    std::chrono::seconds updateCheckInterval() const override { return interval; }
    void setUpdateCheckInterval(std::chrono::seconds value) override { interval = value; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++manualChecks; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    Status status() const override { return Status::Idle; }
    QString latestVersion() const override { return {}; }
    QUrl downloadPage() const override { return {}; }
    QString statusText() const override { return {}; }
    bool userInitiated() const override { return false; }
    void openDownloadPage() override {}
    void dismiss() override {}

    void reportCanCheck(bool value)
    {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }

    bool automatic = false;
    std::chrono::seconds interval{0};
    bool canCheck = false;
    int manualChecks = 0;
    int backgroundChecks = 0;
};

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace shelltest
