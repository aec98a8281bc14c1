// The screen context's image in a wlroots session: the front window's part of the output that
// shows it (or the whole output where the compositor tells no window's place), copied by the
// compositor into a shared-memory buffer of ours (zwlr_screencopy_manager_v1).
#include "Platform/DesktopSession.h"
#include "Platform/FrontApplication.h"
#include "Platform/ScreenCopyBuffer.h"
#include "Platform/TaskScope.h"
#include "Platform/WaylandConnection.h"
#include "Platform/WaylandToplevels.h"
#include "Platform/WindowCapture.h"
#include "Platform/WindowPlacement.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QCoroSignal>
#include <QList>
#include <QObject>
#include <QPointer>

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace talvoro::platform {

namespace {

constexpr auto frameTimeout = std::chrono::seconds(10);

// One copy of one output: the compositor names the buffer it can fill, we make it, it copies
// into it and says "ready" (or "failed"). finished() is sent once, with image or error set.
class Frame final : public QObject {
    Q_OBJECT
public:
    Frame(wl_shm *shm, std::uint32_t managerVersion)
        : m_shm(shm),
          m_managerVersion(managerVersion)
    {}
    ~Frame() override
    {
        release();
        if (m_pixels)
            munmap(m_pixels, m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void start(zwlr_screencopy_frame_v1 *frame)
    {
        m_frame = frame;
        zwlr_screencopy_frame_v1_add_listener(frame, &listener, this);
    }

    // Ends the copy with the error and lets go of its protocol objects now, while the
    // connection they were made on is there (it is going, or its user is).
    void abandon(const QString &failure)
    {
        release();
        m_shm = nullptr;
        finish(failure);
    }

    std::optional<QImage> image;
    QString error;
    bool done = false;

signals:
    void finished();

private:
    void release()
    {
        if (m_frame)
            zwlr_screencopy_frame_v1_destroy(m_frame);
        if (m_buffer)
            wl_buffer_destroy(m_buffer);
        if (m_pool)
            wl_shm_pool_destroy(m_pool);
        m_frame = nullptr;
        m_buffer = nullptr;
        m_pool = nullptr;
    }

    void finish(QString failure)
    {
        if (done)
            return;
        error = std::move(failure);
        done = true;
        emit finished();
    }

    void copy()
    {
        if (m_buffer || !m_frame)
            return;
        const auto format = screenCopyImageFormat(m_format);
        if (!m_offered || !format)
            return finish(QStringLiteral("The compositor offered no screen copy in a format Talvoro reads."));
        const auto size = screenCopyBufferSize(m_width, m_height, m_stride);
        if (!size)
            return finish(size.error());
        m_size = size.value();
        m_fd = memfd_create("talvoro-screencopy", MFD_CLOEXEC);
        if (m_fd < 0 || ftruncate(m_fd, off_t(m_size)) != 0)
            return finish(QStringLiteral("No memory for the screen copy."));
        void *pixels = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (pixels == MAP_FAILED)
            return finish(QStringLiteral("No memory for the screen copy."));
        m_pixels = pixels;
        m_pool = wl_shm_create_pool(m_shm, m_fd, int(m_size));
        m_buffer = wl_shm_pool_create_buffer(m_pool, 0, int(m_width), int(m_height), int(m_stride), m_format);
        zwlr_screencopy_frame_v1_copy(m_frame, m_buffer);
    }

    void ready()
    {
        if (done)
            return;
        if (!m_pixels)
            return finish(QStringLiteral("The compositor said the screen was copied before it was asked to."));
        auto result = screenCopyImage(static_cast<const uchar *>(m_pixels), m_size, m_format, m_width, m_height,
                                      m_stride, m_yInverted);
        if (!result)
            return finish(result.error());
        image = std::move(result).value();
        done = true;
        emit finished();
    }

    static void onBuffer(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t stride)
    {
        auto *self = static_cast<Frame *>(data);
        // The first format Qt reads wins; a compositor may list several.
        if (!self->m_offered || !screenCopyImageFormat(self->m_format)) {
            self->m_offered = true;
            self->m_format = format;
            self->m_width = width;
            self->m_height = height;
            self->m_stride = stride;
        }
        // Before version 3 the one buffer event is all there is.
        if (self->m_managerVersion < 3)
            self->copy();
    }
    static void onFlags(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t flags)
    {
        static_cast<Frame *>(data)->m_yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    }
    static void onReady(void *data, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t)
    {
        static_cast<Frame *>(data)->ready();
    }
    static void onFailed(void *data, zwlr_screencopy_frame_v1 *)
    {
        static_cast<Frame *>(data)->finish(QStringLiteral("The compositor could not copy the screen."));
    }
    static void onDamage(void *, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t,
                         std::uint32_t)
    {}
    static void onDmabuf(void *, zwlr_screencopy_frame_v1 *, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void onBufferDone(void *data, zwlr_screencopy_frame_v1 *)
    {
        static_cast<Frame *>(data)->copy();
    }

    static constexpr zwlr_screencopy_frame_v1_listener listener{onBuffer, onFlags,  onReady,     onFailed,
                                                                onDamage, onDmabuf, onBufferDone};

    wl_shm *m_shm;
    std::uint32_t m_managerVersion;
    zwlr_screencopy_frame_v1 *m_frame = nullptr;
    bool m_offered = false;
    std::uint32_t m_format = 0, m_width = 0, m_height = 0, m_stride = 0;
    bool m_yInverted = false;
    int m_fd = -1;
    size_t m_size = 0;
    void *m_pixels = nullptr;
    wl_shm_pool *m_pool = nullptr;
    wl_buffer *m_buffer = nullptr;
};

class WaylandScreenCapture final : public WindowCapture {
public:
    WaylandScreenCapture(std::shared_ptr<WaylandToplevels> toplevels, std::shared_ptr<FrontApplicationSource> front,
                         std::shared_ptr<WindowPlacementSource> placement)
        : m_toplevels(std::move(toplevels)),
          m_front(std::move(front)),
          m_placement(std::move(placement))
    {
        if (!m_toplevels)
            return;
        // A new connection in place of a broken one: the copies under way fail, later ones are
        // made on the new one.
        WaylandConnection *connection = &m_toplevels->connection();
        m_lost = QObject::connect(connection, &WaylandConnection::lost,
                                  [this] { detach(QStringLiteral("The connection to the compositor broke.")); });
        m_restored = QObject::connect(connection, &WaylandConnection::restored, [this] { attach(); });
        attach();
    }

    ~WaylandScreenCapture() override
    {
        if (!m_toplevels)
            return;
        QObject::disconnect(m_lost);
        QObject::disconnect(m_restored);
        detach(QStringLiteral("The screen copy was stopped."));
        m_toplevels->connection().pump();
    }

    std::optional<FrontWindowInfo> frontWindow() override
    {
        const auto app = m_front ? m_front->frontmostApplication() : std::nullopt;
        if (!app)
            return std::nullopt;
        const QString owner = !app->localizedName.isEmpty() ? app->localizedName : app->bundleIdentifier;
        return FrontWindowInfo{app->windowTitle, owner, quint32(app->windowId)};
    }

    QCoro::Task<Expected<WindowImage, QString>> captureWindow(quint32 windowID) override
    {
        if (!m_toplevels)
            co_return QStringLiteral("The compositor offers no screen copy.");
        // Where the compositor's focused window is, asked first: the window list and its
        // outputs are read after it, on the connection there is then.
        std::optional<WindowPlacement> placed;
        if (m_placement) {
            std::shared_ptr<WindowPlacementSource> placement = m_placement;
            placed = co_await m_tasks.guard(placement->frontWindowPlacement());
        }
        WaylandConnection &connection = m_toplevels->connection();
        const bool connected = connection.ensureConnected();
        if (connected && (!m_manager || !m_shm))
            co_return QStringLiteral("The compositor offers no screen copy.");
        if (!connected || !connection.roundtrip())
            co_return QStringLiteral("The connection to the compositor is broken.");
        std::optional<WaylandToplevels::Window> window;
        for (const WaylandToplevels::Window &candidate : m_toplevels->windows()) {
            if (quint32(candidate.id) == windowID)
                window = candidate;
        }
        if (!window)
            co_return QStringLiteral("The window is no longer open.");
        // The window's output; a compositor that names none has one output, or the first shows it.
        wl_output *output = !window->outputs.isEmpty() ? window->outputs.first() : m_toplevels->outputs().value(0);
        if (!output)
            co_return QStringLiteral("No output shows the window.");
        // The window's own part of its output, where the compositor tells where it is and its
        // focused window is the one asked for. The output is known by the window list only: a
        // window across several outputs, of several, cannot be placed on one of them.
        std::optional<QRect> region;
        if (placed && placed->title == window->title &&
            (window->outputs.size() == 1 || m_toplevels->outputs().size() == 1))
            region = outputRegionOf(*placed);

        auto frame = std::make_unique<Frame>(m_shm, zwlr_screencopy_manager_v1_get_version(m_manager));
        frame->start(region ? zwlr_screencopy_manager_v1_capture_output_region(m_manager, 0, output, region->x(),
                                                                               region->y(), region->width(),
                                                                               region->height())
                            : zwlr_screencopy_manager_v1_capture_output(m_manager, 0, output));
        // Known until it goes (with this coroutine): a lost connection ends it meanwhile.
        m_frames.removeAll(nullptr);
        m_frames.append(frame.get());
        connection.pump();
        if (!frame->done)
            co_await m_tasks.guard(qCoro(frame.get(), &Frame::finished, frameTimeout));
        if (!frame->done)
            co_return QStringLiteral("The compositor did not copy the screen in time.");
        if (!frame->image)
            co_return frame->error;
        co_return WindowImage{std::move(*frame->image), !region};
    }

private:
    void attach()
    {
        WaylandConnection &connection = m_toplevels->connection();
        m_manager = static_cast<zwlr_screencopy_manager_v1 *>(connection.bind(&zwlr_screencopy_manager_v1_interface, 3));
        m_shm = static_cast<wl_shm *>(connection.bind(&wl_shm_interface, 1));
    }
    void detach(const QString &reason)
    {
        for (const QPointer<Frame> &frame : std::as_const(m_frames)) {
            if (frame)
                frame->abandon(reason);
        }
        m_frames.clear();
        if (m_manager)
            zwlr_screencopy_manager_v1_destroy(m_manager);
        if (m_shm)
            wl_shm_destroy(m_shm);
        m_manager = nullptr;
        m_shm = nullptr;
    }

    std::shared_ptr<WaylandToplevels> m_toplevels;
    std::shared_ptr<FrontApplicationSource> m_front;
    std::shared_ptr<WindowPlacementSource> m_placement;
    zwlr_screencopy_manager_v1 *m_manager = nullptr;
    wl_shm *m_shm = nullptr;
    QList<QPointer<Frame>> m_frames; // the copies under way
    QMetaObject::Connection m_lost, m_restored;
    TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace

std::shared_ptr<WindowCapture> makeWaylandScreenCapture(std::shared_ptr<WaylandToplevels> toplevels,
                                                        std::shared_ptr<FrontApplicationSource> front,
                                                        std::shared_ptr<WindowPlacementSource> placement)
{
    return std::make_shared<WaylandScreenCapture>(std::move(toplevels), std::move(front), std::move(placement));
}

} // namespace talvoro::platform

#include "WaylandScreenCapture.moc"
