/*
 * Keeps a list of observers in the order they were added and calls the matching ones for each
 * post. Both addObserver() forms end in one Entry with a unique token, by which removal and
 * delivery find it again. post() delivers at once on the centre's own thread and otherwise queues
 * a copy to it; the posted() signal follows the last handler.
 */
#include "Platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

namespace talvoro::platform {

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, QObject *context, Handler handler)
{
    return addObserver(name, nullptr, context, std::move(handler));
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, QObject *object, QObject *context,
                                                          Handler handler)
{
    Entry entry;
    entry.token = m_next++;
    entry.name = name;
    entry.context = context;
    // The QPointer turns null when the context dies, so this flag still tells a dead context from
    // none given; deliver() and observerCount() pass over the former.
    entry.hadContext = context != nullptr;
    entry.handler = std::move(handler);
    entry.object = object;
    entry.filtersObject = object != nullptr;
    if (context) {
        const Token token = entry.token;
        // Removal goes by token, as the context's QPointers are already null when destroyed() is
        // emitted.
        entry.contextConnection = connect(context, &QObject::destroyed, this, [this, token] { removeObserver(token); });
    }
    m_entries.append(std::move(entry));
    return m_entries.constLast().token;
}

void NotificationCenter::removeObserver(Token token)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].token == token) {
            disconnect(m_entries[i].contextConnection);
            m_entries.removeAt(i);
            return;
        }
    }
}

void NotificationCenter::removeObservers(QObject *context)
{
    // Runs backwards so that removeAt(i) shifts only entries already checked.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries[i].hadContext && m_entries[i].context == context) {
            disconnect(m_entries[i].contextConnection);
            m_entries.removeAt(i);
        }
    }
}

int NotificationCenter::observerCount() const
{
    int count = 0;
    for (const auto &entry : m_entries)
        if (!entry.hadContext || entry.context)
            ++count;
    return count;
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    Notification notification{name, object, userInfo};
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
        return;
    }
    deliver(notification);
}

void NotificationCenter::deliver(const Notification &notification)
{
    // Handlers may add or remove observers; go by a snapshot of the tokens and skip those
    // removed on the way.
    QList<Token> tokens;
    tokens.reserve(m_entries.size());
    for (const auto &entry : m_entries) {
        if (!entry.name.isEmpty() && entry.name != notification.name)
            continue;
        if (entry.filtersObject && entry.object != notification.object)
            continue;
        tokens.append(entry.token);
    }
    for (Token token : tokens) {
        // The handler is copied out of its entry because it may remove its own observer while it
        // runs. With tokens 1 and 2 collected, if handler 1 removes observer 2, the lookup for 2
        // finds no entry and the empty handler is skipped.
        Handler handler;
        for (const auto &entry : m_entries) {
            if (entry.token == token) {
                if (!entry.hadContext || entry.context)
                    handler = entry.handler;
                break;
            }
        }
        if (handler)
            handler(notification);
    }
    emit posted(notification.name, notification.object, notification.userInfo);
}

} // namespace talvoro::platform
