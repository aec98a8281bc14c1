#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace talvoro::platform {

// One posted notification: its name, the object it is about (may be null) and its user info.
struct Notification {
    QString name;
    QObject *object = nullptr;
    QVariantMap userInfo;
};

// The in-process notification centre: subsystems that do not call each other meet here
// through named notifications. Delivery is synchronous, on the thread that posts; post from
// the main thread. An observer is removed with removeObserver() or when its context object
// is destroyed.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    // Calls handler for every notification with this name (an empty name observes all).
    // The observer goes away with context.
    Token addObserver(const QString &name, QObject *context, Handler handler);
    // The same, but only for notifications about this object (null: any object).
    Token addObserver(const QString &name, QObject *object, QObject *context, Handler handler);
    void removeObserver(Token token);
    void removeObservers(QObject *context);

    // Delivers to the matching observers in the order they were added. Observers added or
    // removed by a handler take effect for the next post. A post from another thread is
    // queued to the centre's thread (the object then must outlive the delivery).
    void post(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    int observerCount() const;

signals:
    // Also emitted for every post, for QML and for tests that record traffic.
    void posted(const QString &name, QObject *object, const QVariantMap &userInfo);

private:
    struct Entry {
        Token token;
        QString name;
        QPointer<QObject> context;
        bool hadContext;
        Handler handler;
        QPointer<QObject> object;
        bool filtersObject = false;
        QMetaObject::Connection contextConnection;
    };
    void deliver(const Notification &notification);
    QList<Entry> m_entries;
    Token m_next = 1;
};

} // namespace talvoro::platform
