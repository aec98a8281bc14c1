#include "Views/ContentViewModel.h"

namespace talvoro {

ContentViewModel::ContentViewModel(QObject *parent)
    : ContentViewModel(platform::NotificationCenter::defaultCenter(), parent)
{
}

ContentViewModel::ContentViewModel(platform::NotificationCenter &center, QObject *parent)
    : QObject(parent), m_center(center), m_currentPage(pageTitles().first())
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

void ContentViewModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        m_token = m_center.addObserver(
            QStringLiteral("navigateToDestination"), this,
            [this](const platform::Notification &notification) {
                const QString destination =
                    notification.userInfo.value(QStringLiteral("destination")).toString();
                if (destination != pageTitles().first())   // the dashboard is not a named destination
                    setCurrentPage(destination);
            });
    } else if (m_token) {
        m_center.removeObserver(m_token);
        m_token = 0;
    }
    emit activeChanged(active);
}

} // namespace talvoro
