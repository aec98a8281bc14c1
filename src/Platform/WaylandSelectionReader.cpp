// The PRIMARY selection of a Wayland session through the compositor's data-control protocol
// (the wlroots one from version 2, or the standard one), read only when it was made in the
// window that is in front now.
#include "Platform/DesktopSession.h"
#include "Platform/WaylandConnection.h"
#include "Platform/WindowCapture.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace talvoro::platform {

namespace {

// How long the selection's owner may take to start answering, and to send each further piece;
// the whole read ends at its deadline however the owner sends it (the enhancement waits on it).
constexpr int firstAnswerMs = 250;
constexpr int nextPieceMs = 1000;
constexpr int wholeReadMs = 1000;
constexpr qsizetype maximumSelectionBytes = 64 * 1024 * 1024;

// The requests and events of a data-control protocol that reading the selection needs.
#define TALVORO_SELECTION_TRAITS(Traits, prefix, primarySince)                                                    \
    struct Traits {                                                                                               \
        using Manager = prefix##_manager_v1;                                                                      \
        using Device = prefix##_device_v1;                                                                        \
        using Offer = prefix##_offer_v1;                                                                          \
        using DeviceListener = prefix##_device_v1_listener;                                                       \
        using OfferListener = prefix##_offer_v1_listener;                                                         \
        static constexpr std::uint32_t version = primarySince;                                                    \
        static const wl_interface *managerInterface() { return &prefix##_manager_v1_interface; }                  \
        static Device *getDevice(Manager *manager, wl_seat *seat)                                                 \
        {                                                                                                         \
            return prefix##_manager_v1_get_data_device(manager, seat);                                            \
        }                                                                                                         \
        static std::uint32_t versionOf(Manager *manager) { return prefix##_manager_v1_get_version(manager); }     \
        static void listen(Device *device, const DeviceListener *listener, void *data)                            \
        {                                                                                                         \
            prefix##_device_v1_add_listener(device, listener, data);                                              \
        }                                                                                                         \
        static void listen(Offer *offer, const OfferListener *listener, void *data)                               \
        {                                                                                                         \
            prefix##_offer_v1_add_listener(offer, listener, data);                                                \
        }                                                                                                         \
        static void receive(Offer *offer, const char *type, int fd) { prefix##_offer_v1_receive(offer, type, fd); } \
        static void destroy(Manager *manager) { prefix##_manager_v1_destroy(manager); }                           \
        static void destroy(Device *device) { prefix##_device_v1_destroy(device); }                               \
        static void destroy(Offer *offer) { prefix##_offer_v1_destroy(offer); }                                   \
    };

TALVORO_SELECTION_TRAITS(WlrSelection, zwlr_data_control, 2)
TALVORO_SELECTION_TRAITS(ExtSelection, ext_data_control, 1)
#undef TALVORO_SELECTION_TRAITS

template<class P>
class WaylandSelectionReader final : public SelectionReader {
    using Manager = typename P::Manager;
    using Device = typename P::Device;
    using Offer = typename P::Offer;

public:
    WaylandSelectionReader(std::shared_ptr<WaylandConnection> connection,
                           std::function<std::optional<quint64>()> frontWindow)
        : m_connection(std::move(connection)),
          m_frontWindow(std::move(frontWindow))
    {
        if (!m_connection)
            return;
        // A new connection in place of a broken one: the selection is followed on it anew.
        m_lost = QObject::connect(m_connection.get(), &WaylandConnection::lost, [this] { detach(); });
        m_restored = QObject::connect(m_connection.get(), &WaylandConnection::restored, [this] { attach(); });
        attach();
    }

    ~WaylandSelectionReader() override
    {
        QObject::disconnect(m_lost);
        QObject::disconnect(m_restored);
        detach();
        if (m_connection)
            m_connection->pump();
    }

    std::optional<QString> selectedTextOfFrontWindow() override
    {
        if (!ready() || !m_connection->roundtrip() || !m_selection)
            return std::nullopt;
        // The selection stays with the window that made it while others come to the front.
        if (m_frontWindow && (!m_owner || m_frontWindow() != m_owner))
            return std::nullopt;
        const QStringList &types = m_offers[m_selection];
        for (const char *wanted : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"}) {
            const QString type = QString::fromLatin1(wanted);
            if (!types.contains(type))
                continue;
            const std::optional<QByteArray> bytes = receive(m_selection, type);
            if (!bytes)
                return std::nullopt;
            return type == u"STRING" ? QString::fromLatin1(*bytes) : QString::fromUtf8(*bytes);
        }
        return std::nullopt;
    }

private:
    void attach()
    {
        if (!m_connection->seat())
            return;
        m_manager = static_cast<Manager *>(m_connection->bind(P::managerInterface(), P::version));
        if (!m_manager)
            return;
        if (P::versionOf(m_manager) < P::version) {
            // A wlroots compositor of the first version: no PRIMARY selection.
            P::destroy(m_manager);
            m_manager = nullptr;
            return;
        }
        m_device = P::getDevice(m_manager, m_connection->seat());
        P::listen(m_device, &deviceListener, this);
        // The compositor answers with the selection there is now (made before we connected, or
        // before a new connection took a broken one's place): it is taken as the selection of
        // the window in front now, the one that has the keyboard and so most likely made it.
        // The window list over this connection is bound before this reader, so it knows that
        // window by the time the answer is handled.
        m_connection->roundtrip();
    }
    void detach()
    {
        for (auto &[offer, types] : m_offers)
            P::destroy(offer);
        m_offers.clear();
        m_selection = nullptr;
        m_owner.reset();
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

    std::optional<QByteArray> receive(Offer *offer, const QString &type)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return std::nullopt;
        P::receive(offer, type.toUtf8().constData(), fds[1]);
        ::close(fds[1]); // the request carries a duplicate
        m_connection->pump();
        QByteArray bytes;
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        const QDeadlineTimer deadline(wholeReadMs);
        bool complete = false;
        for (;;) {
            const int limit = std::min((bytes.isEmpty() ? firstAnswerMs : nextPieceMs) - int(sinceProgress.elapsed()),
                                       int(deadline.remainingTime()));
            pollfd ready[2] = {{fds[0], POLLIN, 0}, {m_connection->fd(), POLLIN, 0}};
            if (limit <= 0 || poll(ready, 2, limit) <= 0)
                break;
            if (ready[1].revents & POLLIN)
                m_connection->pump();
            if (m_selection != offer || m_connection->isBroken())
                break; // a new selection came meanwhile, or the compositor is gone
            if (!(ready[0].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                if (bytes.size() + n > maximumSelectionBytes)
                    break;
                bytes.append(buffer, n);
                sinceProgress.restart();
            } else if (n == 0) {
                complete = true;
                break;
            } else if (errno != EAGAIN && errno != EINTR) {
                break;
            }
        }
        ::close(fds[0]);
        return complete ? std::optional(bytes) : std::nullopt;
    }

    void forget(Offer *offer)
    {
        if (!offer || offer == m_selection)
            return;
        m_offers.erase(offer);
        P::destroy(offer);
    }

    static void onDataOffer(void *data, Device *, Offer *offer)
    {
        auto *self = static_cast<WaylandSelectionReader *>(data);
        self->m_offers[offer] = {};
        P::listen(offer, &offerListener, self);
    }
    // The clipboard's offers are of no use here.
    static void onSelection(void *data, Device *, Offer *offer)
    {
        static_cast<WaylandSelectionReader *>(data)->forget(offer);
    }
    static void onPrimarySelection(void *data, Device *, Offer *offer)
    {
        auto *self = static_cast<WaylandSelectionReader *>(data);
        Offer *previous = std::exchange(self->m_selection, offer);
        self->forget(previous);
        // Only the window with the keyboard focus sets the selection: the one in front now.
        self->m_owner = self->m_frontWindow ? self->m_frontWindow() : std::nullopt;
    }
    static void onFinished(void *data, Device *device)
    {
        auto *self = static_cast<WaylandSelectionReader *>(data);
        P::destroy(device);
        self->m_device = nullptr;
    }
    static void onOfferType(void *data, Offer *offer, const char *type)
    {
        QStringList &types = static_cast<WaylandSelectionReader *>(data)->m_offers[offer];
        const QString name = QString::fromUtf8(type);
        if (!types.contains(name))
            types.append(name);
    }

    static constexpr typename P::DeviceListener deviceListener{onDataOffer, onSelection, onFinished,
                                                                onPrimarySelection};
    static constexpr typename P::OfferListener offerListener{onOfferType};

    std::shared_ptr<WaylandConnection> m_connection;
    std::function<std::optional<quint64>()> m_frontWindow;
    Manager *m_manager = nullptr;
    Device *m_device = nullptr;
    std::map<Offer *, QStringList> m_offers; // with their types
    Offer *m_selection = nullptr;
    std::optional<quint64> m_owner; // the window in front when the selection was made (or found)
    QMetaObject::Connection m_lost, m_restored;
};

} // namespace

std::shared_ptr<SelectionReader> makeWaylandSelectionReader(std::shared_ptr<WaylandConnection> connection,
                                                            SessionBackends::Clipboard protocol,
                                                            std::function<std::optional<quint64>()> frontWindow)
{
    if (protocol == SessionBackends::Clipboard::extDataControl)
        return std::make_shared<WaylandSelectionReader<ExtSelection>>(std::move(connection), std::move(frontWindow));
    return std::make_shared<WaylandSelectionReader<WlrSelection>>(std::move(connection), std::move(frontWindow));
}

} // namespace talvoro::platform
