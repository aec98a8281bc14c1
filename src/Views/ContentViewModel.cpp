#include "Views/ContentViewModel.h"

namespace talvoro {

ContentViewModel::ContentViewModel(QObject *parent)
    : ContentViewModel(platform::NotificationCenter::defaultCenter(), parent)
{
}

ContentViewModel::ContentViewModel(platform::NotificationCenter &center, QObject *parent)
    : QObject(parent), m_center(&center), m_currentPage(pageTitles().first())
{
}

const QStringList &ContentViewModel::pageTitles()
{
    static const QStringList titles{
        QStringLiteral("Dashboard"),   QStringLiteral("Transcribe Audio"),
        QStringLiteral("History"),     QStringLiteral("AI Models"),
        QStringLiteral("Enhancement"), QStringLiteral("Power Mode"),
        QStringLiteral("Permissions"), QStringLiteral("Settings")};
    return titles;
}

void ContentViewModel::setCurrentPage(const QString &page)
{
    if (page == m_currentPage || !pageTitles().contains(page))
        return;
    m_currentPage = page;
    emit currentPageChanged(page);
}

void ContentViewModel::setNotificationCenter(QObject *center)
{
    auto *typed = qobject_cast<platform::NotificationCenter *>(center);
    if (!typed || typed == m_center)
        return;
    const bool wasActive = m_active;
    setActive(false);
    m_center = typed;
    setActive(wasActive);
}

void ContentViewModel::setHost(QQuickItem *host)
{
    if (host == m_host)
        return;
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    m_host = host;
    if (m_host) {
        connect(m_host, &QQuickItem::windowChanged, this, [this] { followHost(); });
        connect(m_host, &QQuickItem::visibleChanged, this, [this] { followHost(); });
        connect(m_host, &QObject::destroyed, this, [this] { followHost(); });
    }
    followHost();
    emit hostChanged();
}

void ContentViewModel::followHost()
{
    QQuickWindow *window = m_host ? m_host->window() : nullptr;
    if (window != m_window) {
        if (m_window)
            disconnect(m_window, nullptr, this, nullptr);
        m_window = window;
        if (m_window)
            connect(m_window, &QWindow::visibleChanged, this, [this] { followHost(); });
    }
    setActive(m_host && m_host->isVisible() && m_window && m_window->isVisible());
}

void ContentViewModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        m_token = m_center->addObserver(
            QStringLiteral("navigateToDestination"), this,
            [this](const platform::Notification &notification) {
                const QString destination =
                    notification.userInfo.value(QStringLiteral("destination")).toString();
                if (destination != pageTitles().first())   // the dashboard is not a named destination
                    setCurrentPage(destination);
            });
    } else if (m_token) {
        m_center->removeObserver(m_token);
        m_token = 0;
    }
    emit activeChanged(active);
}

} // namespace talvoro
