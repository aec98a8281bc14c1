#pragma once

#include "Platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

// The main content's page list and selection. While active (its content on screen) it turns
// to the page named by "navigateToDestination"; other texts change nothing.
class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList pages READ pages CONSTANT)
    Q_PROPERTY(QString currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The content item: the model is active while that item is on screen in a shown window.
    Q_PROPERTY(QQuickItem *host READ host WRITE setHost NOTIFY hostChanged)
    // The centre whose "navigateToDestination" it follows (default: the process's own).
    Q_PROPERTY(QObject *notificationCenter READ notificationCenter WRITE setNotificationCenter)
public:
    explicit ContentViewModel(QObject *parent = nullptr);
    ContentViewModel(platform::NotificationCenter &center, QObject *parent = nullptr);

    static const QStringList &pageTitles();

    QStringList pages() const { return pageTitles(); }
    QString currentPage() const { return m_currentPage; }
    void setCurrentPage(const QString &page);
    bool active() const { return m_active; }
    void setActive(bool active);
    QQuickItem *host() const { return m_host; }
    QObject *notificationCenter() const { return m_center; }
    void setNotificationCenter(QObject *center);
    void setHost(QQuickItem *host);

signals:
    void currentPageChanged(const QString &page);
    void activeChanged(bool active);
    void hostChanged();

private:
    platform::NotificationCenter *m_center;
    platform::NotificationCenter::Token m_token = 0;
    QString m_currentPage;
    bool m_active = false;
    QPointer<QQuickItem> m_host;
    QPointer<QQuickWindow> m_window;
    void followHost();
};

} // namespace talvoro
