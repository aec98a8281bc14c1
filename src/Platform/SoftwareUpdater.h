#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace talvoro::platform {

// The software-update layer. Linux has no update framework for this program, so the
// updater reads a small version feed (JSON over HTTPS) and, when a newer version exists,
// offers its download page. It never downloads or runs anything itself.
//
// Feed document: {"version": "1.2.0", "downloadPage": "https://...", "notes": "..."}.
class SoftwareUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY statusChanged)
    Q_PROPERTY(QUrl downloadPage READ downloadPage NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool userInitiated READ userInitiated NOTIFY statusChanged)
public:
    enum class Status { Idle, Checking, UpToDate, UpdateAvailable, Failed, Unavailable };
    Q_ENUM(Status)

    using QObject::QObject;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual std::chrono::seconds updateCheckInterval() const = 0;
    virtual void setUpdateCheckInterval(std::chrono::seconds interval) = 0;

    // Whether a check can start now: false while one runs and while no feed is configured.
    virtual bool canCheckForUpdates() const = 0;

    // A check the user asked for: its progress and outcome are published for the screens.
    virtual void checkForUpdates() = 0;
    // A silent check: only a found update is published.
    virtual void checkForUpdatesInBackground() = 0;

    virtual Status status() const = 0;
    virtual QString latestVersion() const = 0;
    virtual QUrl downloadPage() const = 0;
    virtual QString statusText() const = 0;
    virtual bool userInitiated() const = 0;

    // Opens the download page of a found update in the desktop's browser.
    Q_INVOKABLE virtual void openDownloadPage() = 0;
    // Forgets the last outcome (the screens call it when the user dismisses it).
    Q_INVOKABLE virtual void dismiss() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void statusChanged();
};

class HttpClient;
class Clock;
class Settings;

// The feed updater. The feed address is the setting "updateFeedURL" (empty: no checks are
// possible); only https addresses, or http on a loopback address, are fetched. Automatic
// checks run every interval on the clock while they are switched on.
std::unique_ptr<SoftwareUpdater> makeFeedUpdater(Settings &settings, HttpClient &http, Clock &clock,
                                                 QString currentVersion);

} // namespace talvoro::platform
