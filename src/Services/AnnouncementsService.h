#pragma once

#include "Platform/TaskScope.h"
#include "Platform/Clock.h"
#include "Models/SettingsSchema.h"
#include "Platform/HttpClient.h"
#include "Platform/Settings.h"
#include "Services/SettingsAccessors.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace talvoro {

// One item of the announcement feed, a JSON array of
// {"id", "title", "description"?, "url"?, "startAt"?, "endAt"?}.
struct RemoteAnnouncement {
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> url;
    std::optional<QString> startAt; // ISO-8601 internet date-time texts, parsed on use
    std::optional<QString> endAt;

    // Active when start <= now <= end; a bound that is absent or does not parse is open.
    bool isActive(const QDateTime &now) const;

    // The whole array or nothing: a missing id or title, or one of the six keys with a value of
    // the wrong type in any element, rejects the feed. Other keys are ignored.
    static std::optional<std::vector<RemoteAnnouncement>> decodeFeed(const QByteArray &json);
    // "2025-03-01T09:00:00Z" or "...+01:00"; nothing else (no bare dates, no fractions).
    static std::optional<QDateTime> parseInternetDateTime(const QString &text);
};

// Fetches the announcement feed shortly after start() and then every four hours, and shows the
// first active announcement the user has not dismissed. Every failure shows nothing, silently.
// The one writer of "enableAnnouncements", the user's choice whether the feed runs at all; the
// main content starts the feed only while it is on.
class AnnouncementsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    using Presenter = std::function<void(const QString &title, const std::optional<QString> &description,
                                         const std::optional<QUrl> &learnMoreURL, std::function<void()> onDismiss)>;

    static constexpr int refreshInterval = 14400; // seconds
    static constexpr int firstFetchDelay = 5;     // seconds
    static constexpr int maxDismissedToKeep = 2;
    // The feed's address is a setting; this is its default.
    static inline const QString &defaultFeedURL = settings::announcementsFeedURL.defaultValue;

    // The presenter shows the card (the application gives it the announcement panel); without
    // one nothing is shown and nothing is marked as dismissed.
    AnnouncementsService(platform::Settings &settings, platform::Clock &clock, platform::HttpClient &http,
                         Presenter presenter, QObject *parent = nullptr);
    ~AnnouncementsService() override;

    QUrl announcementsURL() const;

    bool isEnabled() const { return m_enabled.value(); }
    // Stores the choice; starting and stopping the feed is up to whoever follows isEnabledChanged.
    void setEnabled(bool on) { m_enabled.setValue(on); }

    void start();
    void stop();
    bool isRunning() const { return m_timer != nullptr; }

    // One fetch and, when warranted, one presentation. Exposed for the owner and tests.
    QCoro::Task<void> fetchAndMaybeShow();

    bool isDismissed(const QString &id) const;
    void markDismissed(const QString &id);

    // The announcement to show from a decoded feed, or none.
    std::optional<RemoteAnnouncement> pick(const std::vector<RemoteAnnouncement> &feed, const QDateTime &now) const;

signals:
    void isEnabledChanged(bool on);

private:
    void present(const RemoteAnnouncement &announcement);

    platform::Settings &m_settings;
    platform::Clock &m_clock;
    platform::HttpClient &m_http;
    Presenter m_presenter;
    platform::Clock::TimerHandle m_timer;
    BoolSetting m_enabled;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
