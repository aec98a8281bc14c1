#include "Services/AnnouncementsService.h"
#include "Models/SettingsSchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

namespace talvoro {

namespace {

// Reads an optional text field: absent or null gives nullopt; another type fails the feed.
bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const auto value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

} // namespace

std::optional<QDateTime> RemoteAnnouncement::parseInternetDateTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:\d{2})$)"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(7);
    int offset = 0;
    if (zone != u"Z") {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    QDateTime result(date, time, QTimeZone(offset));
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

bool RemoteAnnouncement::isActive(const QDateTime &now) const
{
    if (startAt) {
        if (const auto start = parseInternetDateTime(*startAt); start && now < *start)
            return false;
    }
    if (endAt) {
        if (const auto end = parseInternetDateTime(*endAt); end && now > *end)
            return false;
    }
    return true;
}

std::optional<std::vector<RemoteAnnouncement>> RemoteAnnouncement::decodeFeed(const QByteArray &json)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<RemoteAnnouncement> feed;
    for (const auto &element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const auto object = element.toObject();
        const auto id = object.value(u"id");
        const auto title = object.value(u"title");
        if (!id.isString() || !title.isString())
            return std::nullopt;
        RemoteAnnouncement item;
        item.id = id.toString();
        item.title = title.toString();
        if (!readOptionalText(object, QStringLiteral("description"), item.description) ||
                              !readOptionalText(object, QStringLiteral("url"), item.url) ||
                                                !readOptionalText(object, QStringLiteral("startAt"), item.startAt) ||
                                                                  !readOptionalText(object, QStringLiteral("endAt"),
                                                                                                           item.endAt))
            return std::nullopt;
        feed.push_back(std::move(item));
    }
    return feed;
}

AnnouncementsService::AnnouncementsService(platform::Settings &settings, platform::Clock &clock,
                                           platform::HttpClient &http, Presenter presenter, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_clock(clock),
      m_http(http),
      m_presenter(std::move(presenter)),
      m_enabled(settings, settings::enableAnnouncements)
{
    connect(&m_enabled, &BoolSetting::valueChanged, this, &AnnouncementsService::isEnabledChanged);
}

AnnouncementsService::~AnnouncementsService()
{
    if (m_timer)
        m_timer->cancel();
}

QUrl AnnouncementsService::announcementsURL() const
{
    return QUrl(settings::announcementsFeedURL.get(m_settings), QUrl::StrictMode);
}

void AnnouncementsService::start()
{
    if (m_timer)
        m_timer->cancel();
    QPointer<AnnouncementsService> self(this);
    m_timer = m_clock.scheduleRepeating(
        std::chrono::seconds(refreshInterval),
        [self] {
            if (self)
                self->fetchAndMaybeShow();
        },
        this);
    // The first fetch is not cancelled by stop().
    m_clock.schedule(
        std::chrono::seconds(firstFetchDelay),
        [self] {
            if (self)
                self->fetchAndMaybeShow();
        },
        this);
}

void AnnouncementsService::stop()
{
    if (m_timer) {
        m_timer->cancel();
        m_timer.reset();
    }
}

QCoro::Task<void> AnnouncementsService::fetchAndMaybeShow()
{
    const QUrl url = announcementsURL();
    if (!url.isValid() || !isWebAddress(url))
        co_return; // a configured address that is not a web address fetches nothing
    platform::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    request.maxResponseBytes = platform::ResponseLimit::feed;
    request.setHeader("Cache-Control", "no-cache");
    const auto response = co_await m_tasks.guard(m_http.send(std::move(request)));
    // Any body that decodes is used, whatever the status.
    if (response.transportError != platform::HttpResponse::TransportError::None || response.body.isEmpty())
        co_return;
    const auto feed = RemoteAnnouncement::decodeFeed(response.body);
    if (!feed)
        co_return;
    if (const auto chosen = pick(*feed, m_clock.now()))
        present(*chosen);
}

std::optional<RemoteAnnouncement> AnnouncementsService::pick(const std::vector<RemoteAnnouncement> &feed,
                                                             const QDateTime &now) const
{
    for (const auto &item : feed) {
        if (!isDismissed(item.id) && item.isActive(now))
            return item;
    }
    return std::nullopt;
}

bool AnnouncementsService::isDismissed(const QString &id) const
{
    return settings::dismissedAnnouncementIds.get(m_settings).contains(id, Qt::CaseSensitive);
}

void AnnouncementsService::markDismissed(const QString &id)
{
    QStringList ids = settings::dismissedAnnouncementIds.get(m_settings);
    if (!ids.contains(id, Qt::CaseSensitive))
        ids.append(id);
    while (ids.size() > maxDismissedToKeep)
        ids.removeFirst();
    settings::dismissedAnnouncementIds.set(m_settings, ids);
}

void AnnouncementsService::present(const RemoteAnnouncement &announcement)
{
    std::optional<QUrl> link;
    if (announcement.url) {
        // Only web links open from the card; anything else gives a card without a link.
        const QUrl candidate(*announcement.url, QUrl::StrictMode);
        if (candidate.isValid() && isWebAddress(candidate))
            link = candidate;
    }
    const QString id = announcement.id;
    auto onDismiss = [this, id] { markDismissed(id); };
    if (m_presenter)
        m_presenter(announcement.title, announcement.description, link, onDismiss);
}

} // namespace talvoro
