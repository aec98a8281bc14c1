#include "Platform/ClipboardManager.h"
#include "Platform/DesktopSession.h"
#include "Platform/SystemClipboard.h"
#include "Platform/TaskScope.h"
#include "Platform/WaylandConnection.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <map>
#include <memory>

namespace talvoro::platform {

namespace {

// How long a reader may take to take one type of our clipboard.
constexpr int transferTimeoutMs = 1000;

// The types of an offer that are looked at; a program offers a handful.
constexpr qsizetype maxOfferedTypes = 256;

// The snapshot before a paste runs on the GUI thread, and the program waits for it: all its
// types together may take this long to arrive, and hold this many bytes.
constexpr int snapshotTimeoutMs = 1000;
constexpr qsizetype snapshotByteLimit = qsizetype(64) << 20;

// The types of the other program's clipboard that a snapshot reads, each at most once: every
// type offered, the best plain text once (kept under each text name offered, as our own text
// is offered). What a paste needs most comes first, as the deadline may end the snapshot
// before the last: the text, HTML, copied files, images, then the rest (a program's private
// formats) in the order offered. The X11 selection's own requests, which a bridge from
// XWayland may pass on, hold no data.
struct SnapshotRead {
    QString type;       // the type read
    QStringList stored; // the names its data is kept under
};

QList<SnapshotRead> snapshotReads(const QStringList &offered)
{
    static const QStringList textTypes = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                          QStringLiteral("text/plain"), QStringLiteral("STRING"),
                                          QStringLiteral("TEXT")};
    static const QStringList firstTypes = {QStringLiteral("text/html"), QStringLiteral("text/uri-list"),
                                           QStringLiteral("x-special/gnome-copied-files")};
    static const QStringList requestTypes = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                             QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                             QStringLiteral("DELETE"), QStringLiteral("INCR")};
    const auto among = [](const QStringList &list, const QString &type) {
        return list.contains(type, Qt::CaseInsensitive);
    };
    QList<SnapshotRead> reads;
    SnapshotRead text;
    for (const QString &type : textTypes) {
        for (const QString &name : offered) {
            if (name.compare(type, Qt::CaseInsensitive) != 0)
                continue;
            if (text.type.isEmpty())
                text.type = name;
            text.stored.append(name);
            break;
        }
    }
    if (!text.type.isEmpty())
        reads.append(text);
    for (const QString &type : firstTypes) {
        for (const QString &name : offered) {
            if (name.compare(type, Qt::CaseInsensitive) == 0) {
                reads.append({name, {name}});
                break;
            }
        }
    }
    const auto taken = [&](const QString &name) {
        return std::any_of(reads.cbegin(), reads.cend(), [&](const SnapshotRead &read) {
            return read.stored.contains(name);
        });
    };
    for (const bool images : {true, false}) {
        for (const QString &name : offered) {
            if (name.startsWith(QLatin1String("image/"), Qt::CaseInsensitive) != images || taken(name) ||
                among(textTypes, name) || among(requestTypes, name))
                continue;
            reads.append({name, {name}});
        }
    }
    return reads;
}

// Writes what the pipe takes now; the count written, or -1 with errno. A reader that went away
// (EPIPE) ends the transfer without the signal ending the process.
ssize_t writeSome(int fd, const char *data, size_t size)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        // Take the pending signal before it is unblocked.
        timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

// Our clipboard's data on its way to one reader: written as the reader's pipe takes it, from
// the event loop, so that a reader taking nothing holds up nothing but itself. It gives up
// after transferTimeoutMs and goes when done.
class PipeWriter final : public QObject {
public:
    // Writes the data to the pipe (which it closes); what does not fit at once follows later
    // under the parent.
    static void start(int fd, QByteArray bytes, QObject *parent)
    {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto *writer = new PipeWriter(fd, std::move(bytes), parent);
        if (writer->writeMore())
            delete writer;
    }
    ~PipeWriter() override { ::close(m_fd); }

private:
    PipeWriter(int fd, QByteArray bytes, QObject *parent)
        : QObject(parent),
          m_fd(fd),
          m_bytes(std::move(bytes)),
          m_room(fd, QSocketNotifier::Write)
    {
        m_room.setEnabled(false);
        m_deadline.setSingleShot(true);
        QObject::connect(&m_room, &QSocketNotifier::activated, this, [this] {
            if (writeMore())
                finish();
        });
        QObject::connect(&m_deadline, &QTimer::timeout, this, &PipeWriter::finish);
    }

    // True when the transfer ended (written whole, or failed); else it waits for room.
    bool writeMore()
    {
        while (m_done < m_bytes.size()) {
            const ssize_t n = writeSome(m_fd, m_bytes.constData() + m_done, size_t(m_bytes.size() - m_done));
            if (n > 0) {
                m_done += n;
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                if (!m_deadline.isActive())
                    m_deadline.start(transferTimeoutMs);
                m_room.setEnabled(true);
                return false;
            }
            return true;
        }
        return true;
    }

    void finish()
    {
        m_room.setEnabled(false);
        m_deadline.stop();
        deleteLater();
    }

    int m_fd;
    QByteArray m_bytes;
    qsizetype m_done = 0;
    QSocketNotifier m_room;
    QTimer m_deadline;
};

// One type of another program's clipboard on its way to us, read as the pipe brings it from
// the event loop: finished() comes once, when the owner has closed its end (complete), or
// when the deadline or the byte limit ended it first (not complete).
class PipeReader final : public QObject {
    Q_OBJECT
public:
    PipeReader(int fd, int timeoutMs, qsizetype byteLimit)
        : m_fd(fd),
          m_byteLimit(byteLimit),
          m_data(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_data, &QSocketNotifier::activated, this, &PipeReader::readMore);
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
        m_deadline.start(timeoutMs);
    }
    ~PipeReader() override { ::close(m_fd); }

    bool isDone() const { return m_done; }
    // The data, when all of it came.
    std::optional<QByteArray> bytes() const { return m_complete ? std::optional(m_bytes) : std::nullopt; }

signals:
    void finished();

private:
    void readMore()
    {
        for (;;) {
            char buffer[65536];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                if (n > m_byteLimit - m_bytes.size())
                    return finish(false);
                m_bytes.append(buffer, n);
            } else if (n == 0) {
                return finish(true);
            } else if (errno == EINTR) {
                continue;
            } else {
                if (errno != EAGAIN)
                    finish(false);
                return;
            }
        }
    }
    void finish(bool complete)
    {
        if (m_done)
            return;
        m_done = true;
        m_complete = complete;
        m_data.setEnabled(false);
        m_deadline.stop();
        emit finished();
    }

    int m_fd;
    qsizetype m_byteLimit;
    QByteArray m_bytes;
    bool m_done = false, m_complete = false;
    QSocketNotifier m_data;
    QTimer m_deadline;
};

// The text names an offer may carry, the best first.
const QStringList &textTypes()
{
    static const QStringList types = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                      QStringLiteral("text/plain"), QStringLiteral("TEXT"), QStringLiteral("STRING")};
    return types;
}

// A text type's data as text: STRING is Latin-1, the others UTF-8.
QString textOf(const QString &type, const QByteArray &bytes)
{
    return type.compare(QLatin1String("STRING"), Qt::CaseInsensitive) == 0 ? QString::fromLatin1(bytes)
                                                                           : QString::fromUtf8(bytes);
}

// The two data-control protocols have the same requests and events under other names; a
// protocol's traits name its types and requests for the clipboard below. The wlroots one
// has the PRIMARY selection from version 2, the standard one from its first.
#define TALVORO_DATA_CONTROL_TRAITS(Traits, prefix, version, primarySince)                                       \
    struct Traits {                                                                                               \
        using Manager = prefix##_manager_v1;                                                                      \
        using Device = prefix##_device_v1;                                                                        \
        using Source = prefix##_source_v1;                                                                        \
        using Offer = prefix##_offer_v1;                                                                          \
        using DeviceListener = prefix##_device_v1_listener;                                                       \
        using SourceListener = prefix##_source_v1_listener;                                                       \
        using OfferListener = prefix##_offer_v1_listener;                                                         \
        static constexpr std::uint32_t managerVersion = version;                                                  \
        static const wl_interface *managerInterface() { return &prefix##_manager_v1_interface; }                  \
        static Device *getDevice(Manager *manager, wl_seat *seat)                                                 \
        {                                                                                                         \
            return prefix##_manager_v1_get_data_device(manager, seat);                                            \
        }                                                                                                         \
        static Source *createSource(Manager *manager) { return prefix##_manager_v1_create_data_source(manager); } \
        static bool hasPrimarySelection(Device *device)                                                           \
        {                                                                                                         \
            return prefix##_device_v1_get_version(device) >= primarySince;                                        \
        }                                                                                                         \
        static void addListener(Device *device, const DeviceListener *listener, void *data)                       \
        {                                                                                                         \
            prefix##_device_v1_add_listener(device, listener, data);                                              \
        }                                                                                                         \
        static void addListener(Source *source, const SourceListener *listener, void *data)                       \
        {                                                                                                         \
            prefix##_source_v1_add_listener(source, listener, data);                                              \
        }                                                                                                         \
        static void addListener(Offer *offer, const OfferListener *listener, void *data)                          \
        {                                                                                                         \
            prefix##_offer_v1_add_listener(offer, listener, data);                                                \
        }                                                                                                         \
        static void offer(Source *source, const char *type) { prefix##_source_v1_offer(source, type); }          \
        static void setSelection(Device *device, Source *source) { prefix##_device_v1_set_selection(device, source); } \
        static void setPrimarySelection(Device *device, Source *source)                                           \
        {                                                                                                         \
            prefix##_device_v1_set_primary_selection(device, source);                                             \
        }                                                                                                         \
        static void receive(Offer *offer, const char *type, int fd) { prefix##_offer_v1_receive(offer, type, fd); } \
        static void destroy(Manager *manager) { prefix##_manager_v1_destroy(manager); }                           \
        static void destroy(Device *device) { prefix##_device_v1_destroy(device); }                               \
        static void destroy(Source *source) { prefix##_source_v1_destroy(source); }                               \
        static void destroy(Offer *offer) { prefix##_offer_v1_destroy(offer); }                                   \
    };

TALVORO_DATA_CONTROL_TRAITS(WlrDataControl, zwlr_data_control, 2, 2)
TALVORO_DATA_CONTROL_TRAITS(ExtDataControl, ext_data_control, 1, 1)
#undef TALVORO_DATA_CONTROL_TRAITS

template <class P>
class WaylandClipboard final : public SystemClipboard, public ClipboardTextReader {
    using Manager = typename P::Manager;
    using Device = typename P::Device;
    using Source = typename P::Source;
    using Offer = typename P::Offer;

public:
    explicit WaylandClipboard(std::shared_ptr<WaylandConnection> connection)
        : m_connection(std::move(connection))
    {
        if (!m_connection)
            return;
        // A new connection in place of a broken one: the clipboard is read from it anew (what
        // we offered on the old one is gone with it).
        m_lost = QObject::connect(m_connection.get(), &WaylandConnection::lost, [this] { detach(); });
        m_restored = QObject::connect(m_connection.get(), &WaylandConnection::restored, [this] { attach(); });
        attach();
    }

    ~WaylandClipboard() override
    {
        QObject::disconnect(m_lost);
        QObject::disconnect(m_restored);
        detach();
        if (m_connection)
            m_connection->pump();
    }

    Snapshot snapshot(bool primarySelection) override
    {
        if (!ready() || !m_connection->roundtrip())
            return {};
        const int which = primarySelection ? 1 : 0;
        // Our own text is answered from memory: reading it through the compositor would have
        // us write to a pipe that only we read.
        if (m_own[which])
            return m_own[which]->data;
        // A selection held by one of our own windows under XWayland reaches the compositor
        // through XWayland's bridge, which would ask our X11 connection for it while this
        // thread waits here for the answer: it is taken from Qt's clipboard, in memory.
        if (ClipboardManager::ownsXWaylandSelection(primarySelection))
            return makeQtClipboard()->snapshot(primarySelection);
        Offer *offer = m_current[which];
        if (!offer)
            return {};
        const QStringList offered = m_offers[offer];
        // What did not arrive in time, or would go past the byte limit, is left out.
        const QDeadlineTimer deadline(snapshotTimeoutMs);
        qsizetype budget = snapshotByteLimit;
        QHash<QString, QByteArray> received;
        for (const SnapshotRead &read : snapshotReads(offered)) {
            if (deadline.hasExpired())
                break;
            const std::optional<QByteArray> bytes = receive(offer, read.type, deadline, budget);
            if (m_current[which] != offer)
                return {}; // the clipboard changed meanwhile
            if (!bytes)
                continue;
            budget -= bytes->size();
            for (const QString &name : read.stored)
                received.insert(name, *bytes);
        }
        // In the order the types were offered: some readers take the first they know.
        Snapshot snapshot;
        for (const QString &type : offered) {
            if (const auto found = received.constFind(type); found != received.cend())
                snapshot.append({type, *found});
        }
        return snapshot;
    }

    bool setText(const QString &text, bool primarySelection) override
    {
        // A paste into one of our own windows under XWayland reads the X server's clipboard. Were
        // the text offered here, XWayland would fill that clipboard by asking the compositor for
        // it, which asks us, on this thread, which that paste holds (for Qt's 5 s) while it
        // waits: the text is held on our X11 connection instead, where the paste reads it in
        // memory and XWayland hands it on to the compositor.
        if (ClipboardManager::hasXWaylandFocus())
            return makeQtClipboard()->setText(text, primarySelection);
        if (!ready())
            return false;
        const QByteArray utf8 = text.toUtf8();
        Snapshot data;
        for (const char *type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"})
            data.append({QString::fromLatin1(type), utf8});
        return offer(data, primarySelection);
    }

    void restore(const Snapshot &snapshot, bool primarySelection) override
    {
        if (!snapshot.isEmpty() && ready())
            offer(snapshot, primarySelection);
    }

    bool supportsSelection() const override
    {
        return m_device && P::hasPrimarySelection(m_device);
    }

    QCoro::Task<std::optional<QString>> clipboardText() override
    {
        if (!ready())
            co_return std::nullopt;
        // The selection events that have come meanwhile, without waiting for the compositor.
        m_connection->pump();
        // Our own text, and one of our X11 windows' (which the compositor would ask our X11
        // connection for), are answered from memory, as in snapshot().
        if (m_own[0] || ClipboardManager::ownsXWaylandSelection(false)) {
            const Snapshot own = m_own[0] ? m_own[0]->data : makeQtClipboard()->snapshot(false);
            for (const QString &type : textTypes()) {
                for (const auto &[name, bytes] : own)
                    if (name.compare(type, Qt::CaseInsensitive) == 0)
                        co_return textOf(name, bytes);
            }
            co_return std::nullopt;
        }
        Offer *offer = m_current[0];
        if (!offer)
            co_return std::nullopt;
        QString type;
        const QStringList &offered = m_offers[offer];
        for (const QString &wanted : textTypes()) {
            for (const QString &name : offered) {
                if (type.isEmpty() && name.compare(wanted, Qt::CaseInsensitive) == 0)
                    type = name;
            }
        }
        if (type.isEmpty())
            co_return std::nullopt;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            co_return std::nullopt;
        P::receive(offer, type.toUtf8().constData(), fds[1]);
        ::close(fds[1]); // the request carries a duplicate
        m_connection->pump();
        const auto reading = std::make_unique<PipeReader>(fds[0], snapshotTimeoutMs, snapshotByteLimit);
        if (!reading->isDone())
            co_await m_tasks.guard(qCoro(reading.get(), &PipeReader::finished));
        const std::optional<QByteArray> bytes = reading->bytes();
        if (!bytes)
            co_return std::nullopt;
        co_return textOf(type, *bytes);
    }

private:
    void attach()
    {
        if (!m_connection->seat())
            return;
        m_manager = static_cast<Manager *>(m_connection->bind(P::managerInterface(), P::managerVersion));
        if (!m_manager)
            return;
        m_device = P::getDevice(m_manager, m_connection->seat());
        P::addListener(m_device, &deviceListener, this);
        m_connection->roundtrip();
    }
    void detach()
    {
        for (auto &[proxy, offer] : m_offers)
            P::destroy(proxy);
        m_offers.clear();
        m_current[0] = m_current[1] = nullptr;
        for (auto &source : m_sources)
            P::destroy(source->proxy);
        m_sources.clear();
        m_own[0] = m_own[1] = nullptr;
        if (m_device)
            P::destroy(m_device);
        m_device = nullptr;
        if (m_manager)
            P::destroy(m_manager);
        m_manager = nullptr;
    }
    // The device on a working connection, made anew when the one there was broke.
    bool ready()
    {
        return m_connection && m_connection->ensureConnected() && m_device;
    }

    struct Held {
        WaylandClipboard *owner = nullptr;
        typename P::Source *proxy = nullptr;
        Snapshot data;
        int which = 0;
    };

    bool offer(const Snapshot &data, bool primarySelection)
    {
        const int which = primarySelection ? 1 : 0;
        if (primarySelection && !supportsSelection())
            return false;
        auto source = std::make_unique<Held>();
        source->owner = this;
        source->data = data;
        source->which = which;
        source->proxy = P::createSource(m_manager);
        P::addListener(source->proxy, &sourceListener, source.get());
        QStringList offered;
        for (const auto &[type, bytes] : data) {
            if (offered.contains(type))
                continue;
            offered.append(type);
            P::offer(source->proxy, type.toUtf8().constData());
        }
        if (primarySelection)
            P::setPrimarySelection(m_device, source->proxy);
        else
            P::setSelection(m_device, source->proxy);
        m_own[which] = source.get();
        m_sources.push_back(std::move(source));
        // The compositor holds the new selection before anything else is sent.
        return m_connection->roundtrip();
    }

    // One type's data, complete by the deadline and of at most byteLimit bytes; nullopt otherwise.
    std::optional<QByteArray> receive(Offer *offer, const QString &type, const QDeadlineTimer &deadline,
                                      qsizetype byteLimit)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return std::nullopt;
        P::receive(offer, type.toUtf8().constData(), fds[1]);
        ::close(fds[1]); // the request carries a duplicate
        m_connection->pump();
        QByteArray bytes;
        bool complete = false;
        while (!deadline.hasExpired()) {
            pollfd ready[2] = {{fds[0], POLLIN, 0}, {m_connection->fd(), POLLIN, 0}};
            if (poll(ready, 2, int(deadline.remainingTime())) <= 0)
                break;
            if (ready[1].revents & POLLIN)
                m_connection->pump();
            if (ready[0].revents & (POLLIN | POLLHUP)) {
                char buffer[65536];
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n > 0) {
                    if (n > byteLimit - bytes.size())
                        break; // more than it may hold: the type is left out
                    bytes.append(buffer, n);
                } else if (n == 0) {
                    complete = true;
                    break;
                } else if (errno != EAGAIN && errno != EINTR) {
                    break;
                }
            }
        }
        ::close(fds[0]);
        if (!complete)
            return std::nullopt;
        return bytes;
    }

    void forget(Held *source)
    {
        for (Held *&own : m_own) {
            if (own == source)
                own = nullptr;
        }
        P::destroy(source->proxy);
        m_sources.remove_if([source](const std::unique_ptr<Held> &s) { return s.get() == source; });
    }

    void setCurrent(int which, Offer *offer)
    {
        Offer *previous = m_current[which];
        m_current[which] = offer;
        if (previous && previous != offer && previous != m_current[1 - which]) {
            m_offers.erase(previous);
            P::destroy(previous);
        }
    }

    // The selection the compositor reports is ours while our source is not cancelled.
    static void onDataOffer(void *data, Device *, Offer *offer)
    {
        auto *self = static_cast<WaylandClipboard *>(data);
        self->m_offers[offer] = {};
        P::addListener(offer, &offerListener, self);
    }
    static void onSelection(void *data, Device *, Offer *offer)
    {
        static_cast<WaylandClipboard *>(data)->setCurrent(0, offer);
    }
    static void onPrimarySelection(void *data, Device *, Offer *offer)
    {
        static_cast<WaylandClipboard *>(data)->setCurrent(1, offer);
    }
    static void onFinished(void *data, Device *device)
    {
        auto *self = static_cast<WaylandClipboard *>(data);
        P::destroy(device);
        self->m_device = nullptr;
    }
    static void onOfferType(void *data, Offer *offer, const char *type)
    {
        auto *self = static_cast<WaylandClipboard *>(data);
        QStringList &types = self->m_offers[offer];
        const QString name = QString::fromUtf8(type);
        if (types.size() < maxOfferedTypes && !types.contains(name))
            types.append(name);
    }
    static void onSend(void *data, Source *, const char *type, int fd)
    {
        const auto *source = static_cast<const Held *>(data);
        const QString wanted = QString::fromUtf8(type);
        for (const auto &[name, bytes] : source->data) {
            if (name == wanted) {
                PipeWriter::start(fd, bytes, &source->owner->m_writers);
                return;
            }
        }
        ::close(fd);
    }
    static void onCancelled(void *data, Source *)
    {
        auto *source = static_cast<Held *>(data);
        source->owner->forget(source);
    }

    static constexpr typename P::DeviceListener deviceListener{onDataOffer, onSelection, onFinished,
                                                                         onPrimarySelection};
    static constexpr typename P::OfferListener offerListener{onOfferType};
    static constexpr typename P::SourceListener sourceListener{onSend, onCancelled};

    std::shared_ptr<WaylandConnection> m_connection;
    Manager *m_manager = nullptr;
    Device *m_device = nullptr;
    std::map<Offer *, QStringList> m_offers; // with their types
    Offer *m_current[2] = {nullptr, nullptr}; // clipboard, PRIMARY
    std::list<std::unique_ptr<Held>> m_sources;
    Held *m_own[2] = {nullptr, nullptr};
    QMetaObject::Connection m_lost, m_restored;
    QObject m_writers; // the transfers of our data under way (PipeWriter)
    TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace

std::shared_ptr<SystemClipboard> makeWaylandClipboard(std::shared_ptr<WaylandConnection> connection,
                                                      SessionBackends::Clipboard protocol)
{
    if (protocol == SessionBackends::Clipboard::extDataControl)
        return std::make_shared<WaylandClipboard<ExtDataControl>>(std::move(connection));
    return std::make_shared<WaylandClipboard<WlrDataControl>>(std::move(connection));
}

} // namespace talvoro::platform

#include "WaylandClipboard.moc"
