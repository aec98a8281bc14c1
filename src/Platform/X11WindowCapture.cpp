// Front window, window images and the PRIMARY selection on X11, over a private Xlib
// connection (so nothing here waits on Qt's own event loop).
#include "Platform/WindowCapture.h"

#include <QFile>
#include <QtGlobal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace talvoro::platform {

namespace {

// Shared by all uses of trapped, which clears it at the start. The function given to trapped must
// therefore not call trapped itself, or an error seen before the inner call would be lost.
bool g_xError = false;
int recordXError(Display *, XErrorEvent *)
{
    g_xError = true;
    return 0;
}

// Runs f with X errors recorded instead of ending the process; false when one occurred.
template<typename F>
bool trapped(Display *display, F &&f)
{
    // Lets errors of earlier requests go to the previous handler. The sync after f waits for the
    // server's answer to its requests, as errors come in late.
    XSync(display, False);
    g_xError = false;
    auto *previous = XSetErrorHandler(recordXError);
    f();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !g_xError;
}

// Owns the connection, which stays null when DISPLAY is empty or the display cannot be opened.
// Apart from display() and frontWindow(), the methods use it unchecked, so callers first make sure
// there is one.
class X11Connection {
public:
    X11Connection()
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            m_display = XOpenDisplay(nullptr);
    }
    ~X11Connection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display *display() const { return m_display; }

    Atom atom(const char *name) const { return XInternAtom(m_display, name, False); }

    // Reads a whole property, up to 1 << 24 units of 4 bytes, which is 64 MiB. No value means that
    // the request failed or the property does not exist. A property of another type than the one
    // asked for gives an empty array, and actualTypeOut then tells its real type.
    std::optional<QByteArray> property(Window window, Atom property, Atom type, int *format = nullptr,
                                       Atom *actualTypeOut = nullptr) const
    {
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        int status = BadImplementation;
        if (!trapped(m_display,
                     [&] {
                         status = XGetWindowProperty(m_display, window, property, 0, 1 << 24, False, type, &actualType,
                                                     &actualFormat, &items, &after, &data);
                     }) ||
            status != Success) {
            if (data)
                XFree(data);
            return std::nullopt;
        }
        std::optional<QByteArray> result;
        if (actualType != None) {
            // Xlib stores format 32 items as longs, so three of them fill 24 bytes where a long
            // has 8, not 12. Formats 8 and 16 take 1 and 2 bytes per item.
            const int unit = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
            result = QByteArray(reinterpret_cast<const char *>(data), qsizetype(items) * unit);
        }
        if (format)
            *format = actualFormat;
        if (actualTypeOut)
            *actualTypeOut = actualType;
        if (data)
            XFree(data);
        return result;
    }

    // Keeps a missing property (no value) apart from one that holds None (value 0); frontWindow
    // treats the two differently.
    std::optional<Window> windowProperty(Window window, const char *name) const
    {
        const auto bytes = property(window, atom(name), XA_WINDOW);
        if (!bytes || bytes->size() < qsizetype(sizeof(long)))
            return std::nullopt;
        long value = 0;
        // Copied out because a byte array promises no alignment for a long.
        std::memcpy(&value, bytes->constData(), sizeof(long));
        return Window(value);
    }

    bool hasClass(Window window) const
    {
        XClassHint hint{nullptr, nullptr};
        bool found = false;
        trapped(m_display, [&] { found = XGetClassHint(m_display, window, &hint) != 0; });
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return found;
    }

    // The active top-level window: _NET_ACTIVE_WINDOW, or without a window manager the focus
    // window's first ancestor that carries WM_CLASS.
    std::optional<Window> frontWindow() const
    {
        if (!m_display)
            return std::nullopt;
        const Window root = DefaultRootWindow(m_display);
        // A window manager that sets the property to None says that no window is active. That
        // answer is final; the focus is asked for just when the property is missing.
        if (const auto active = windowProperty(root, "_NET_ACTIVE_WINDOW"))
            return *active != None ? std::optional<Window>(*active) : std::nullopt;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        if (focus == None || focus == PointerRoot)
            return std::nullopt;
        for (Window w = focus; w != None && w != root;) {
            if (hasClass(w))
                return w;
            Window rootReturn = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            // The window may be closed during the walk; the failed query then ends the search
            // instead of leaving parent at None by accident of the initial value.
            if (!trapped(m_display, [&] { XQueryTree(m_display, w, &rootReturn, &parent, &children, &count); }))
                return std::nullopt;
            if (children)
                XFree(children);
            w = parent;
        }
        return std::nullopt;
    }

    // Prefers the UTF-8 name and falls back to the older WM_NAME, whose encoding the property
    // itself states. No value means that the window has neither.
    std::optional<QString> title(Window window) const
    {
        if (const auto name = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")))
            return QString::fromUtf8(*name);
        XTextProperty text{};
        bool found = false;
        trapped(m_display, [&] { found = XGetWMName(m_display, window, &text) != 0; });
        if (!found || !text.value)
            return std::nullopt;
        QString result;
        char **list = nullptr;
        int count = 0;
        // A positive result counts characters that could not be converted, and the text is still
        // usable, so only negative results are errors. Those fall back to reading the raw bytes as
        // Latin-1.
        if (Xutf8TextPropertyToTextList(m_display, &text, &list, &count) >= Success && count > 0 && list)
            result = QString::fromUtf8(list[0]);
        else
            result = QString::fromLatin1(reinterpret_cast<const char *>(text.value), int(text.nitems));
        if (list)
            XFreeStringList(list);
        XFree(text.value);
        return result;
    }

    // Tries the class, then the instance name, then the name of the process stated in _NET_WM_PID.
    // Empty strings count as missing, so that a blank class does not hide a usable later source.
    std::optional<QString> ownerName(Window window) const
    {
        XClassHint hint{nullptr, nullptr};
        bool found = false;
        trapped(m_display, [&] { found = XGetClassHint(m_display, window, &hint) != 0; });
        std::optional<QString> name;
        if (found && hint.res_class && *hint.res_class)
            name = QString::fromLocal8Bit(hint.res_class);
        else if (found && hint.res_name && *hint.res_name)
            name = QString::fromLocal8Bit(hint.res_name);
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        if (name)
            return name;
        const auto pid = property(window, atom("_NET_WM_PID"), XA_CARDINAL);
        if (pid && pid->size() >= qsizetype(sizeof(long))) {
            long value = 0;
            std::memcpy(&value, pid->constData(), sizeof(long));
            // The kernel ends this name with a line break, which trimmed() removes, and cuts it to
            // 15 characters.
            QFile comm(QStringLiteral("/proc/%1/comm").arg(value));
            if (comm.open(QIODevice::ReadOnly))
                return QString::fromLocal8Bit(comm.readAll()).trimmed();
        }
        return std::nullopt;
    }

    // Two windows belong to the same client when their bases are equal. With a mask of 0x1fffff,
    // 0x3a00007 and 0x3a00123 both give 0x3a00000, while 0x3c00005 gives 0x3c00000.
    unsigned long clientBase(Window window) const
    {
        // The connection's resource-id mask (the third private XID of the public display
        // record): every client's XIDs share their base outside it.
        return window & ~reinterpret_cast<_XPrivDisplay>(m_display)->private4;
    }

private:
    Display *m_display = nullptr;
};

// Counts the zero bits below a colour mask: 0xff00 gives 8 and 0xf800 gives 11. The test for zero
// ends the loop for an empty mask, which gives 0.
int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Identifies the front window and copies the pixels of a window given by id. The id from
// frontWindow can be handed to captureWindow later; the window may be gone by then, which capture
// answers with an error text.
class X11WindowCapture final : public WindowCapture {
public:
    std::optional<FrontWindowInfo> frontWindow() override
    {
        const auto window = m_x.frontWindow();
        if (!window)
            return std::nullopt;
        const auto title = m_x.title(*window);
        const auto owner = m_x.ownerName(*window);
        // Both are required: a window with a title but no known owner counts as no front window,
        // and the other way round.
        if (!title || !owner)
            return std::nullopt;
        // X ids use at most 29 bits, so nothing is lost in the 32-bit number.
        return FrontWindowInfo{*title, *owner, quint32(*window)};
    }

    QCoro::Task<Expected<WindowImage, QString>> captureWindow(quint32 windowID) override
    {
        // Nothing is awaited here; the capture blocks until the server has answered.
        auto image = capture(windowID);
        if (!image)
            co_return image.error();
        co_return WindowImage{std::move(image).value(), false};
    }

private:
    Expected<QImage, QString> capture(quint32 windowID)
    {
        Display *display = m_x.display();
        if (!display)
            return QStringLiteral("No X display is available.");
        XWindowAttributes attributes{};
        bool known = false;
        trapped(display, [&] { known = XGetWindowAttributes(display, Window(windowID), &attributes) != 0; });
        if (!known)
            return QStringLiteral("The window no longer exists.");
        // XGetImage fails on a window that is not viewable, so this case gets its own message
        // beforehand.
        if (attributes.map_state != IsViewable)
            return QStringLiteral("The window is not on screen.");
        // Only the part inside the screen can be read.
        int rootX = 0, rootY = 0;
        Window child = None;
        // Gives the window's origin in root coordinates, negative when it begins left of or above
        // the screen.
        XTranslateCoordinates(display, Window(windowID), attributes.root, 0, 0, &rootX, &rootY, &child);
        const int screenWidth = WidthOfScreen(attributes.screen), screenHeight = HeightOfScreen(attributes.screen);
        // The bounds are in window coordinates. On a screen 1920 wide, a window 800 wide at x =
        // -100 keeps columns 100 to 800; at x = 1500 it keeps 0 to 420. At x = -900 left is 900
        // and right 800, so nothing remains.
        const int left = qMax(0, -rootX), top = qMax(0, -rootY);
        const int right = qMin(attributes.width, screenWidth - rootX);
        const int bottom = qMin(attributes.height, screenHeight - rootY);
        if (right <= left || bottom <= top)
            return QStringLiteral("The window is outside the screen.");

        XImage *image = nullptr;
        // The window can close or move after the checks above; the error is caught and the image
        // stays null.
        trapped(display, [&] {
            image = XGetImage(display, Window(windowID), left, top, unsigned(right - left), unsigned(bottom - top),
                              AllPlanes, ZPixmap);
        });
        if (!image)
            return QStringLiteral("The window's contents could not be read.");
        QImage result(image->width, image->height, QImage::Format_RGB32);
        // In this layout the server's 32-bit pixels already match Format_RGB32, so rows can be
        // copied as they are.
        const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                            image->blue_mask == 0xff && image->byte_order == LSBFirst;
        if (direct) {
            // Row by row, because the X image's line length may include padding that the QImage
            // does not have.
            for (int y = 0; y < image->height; ++y)
                std::memcpy(result.scanLine(y), image->data + qsizetype(y) * image->bytes_per_line,
                            size_t(image->width) * 4);
        } else {
            const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
            // Stretches a channel of any width to 0..255. With the 5-bit mask 0xf800 the shift is
            // 11 and the maximum 31, so 0x8000 becomes 16 * 255 / 31 = 131 and a full channel
            // becomes 255. An empty mask gives 0 and avoids a division by zero.
            const auto scale = [](unsigned long value, unsigned long mask, int shift) {
                const unsigned long max = mask >> shift;
                return max ? int((value & mask) >> shift) * 255 / int(max) : 0;
            };
            for (int y = 0; y < image->height; ++y) {
                auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
                for (int x = 0; x < image->width; ++x) {
                    // XGetPixel takes care of the image's byte order and pixel size, at the price
                    // of a call per pixel.
                    const unsigned long p = XGetPixel(image, x, y);
                    line[x] = qRgb(scale(p, image->red_mask, rs), scale(p, image->green_mask, gs),
                                   scale(p, image->blue_mask, bs));
                }
            }
        }
        // Frees the pixel data along with the structure, so it has to follow the conversion.
        XDestroyImage(image);
        return result;
    }

    X11Connection m_x;
};

// Asks the owner of the PRIMARY selection for its text and waits on the connection's own queue,
// without an event loop. The answer is written by the owner into a property of a small window of
// ours, either whole or in pieces, and each read ends within set time limits.
class X11PrimarySelectionReader final : public X11SelectionReader {
public:
    std::optional<QString> selectedTextOfFrontWindow() override
    {
        Display *display = m_x.display();
        if (!display)
            return std::nullopt;
        const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
        const auto front = m_x.frontWindow();
        // The owner is often a hidden helper window and not the front window itself, so the
        // comparison is between clients and not between window ids.
        if (owner == None || !front || m_x.clientBase(owner) != m_x.clientBase(*front))
            return std::nullopt; // nothing selected, or the selection belongs to another window
        // Made at the first read and kept for later ones. It is never mapped and serves as the
        // place where answers are delivered.
        if (m_window == None) {
            m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
            // A selection sent in pieces (INCR) announces each piece as a new property value.
            XSelectInput(display, m_window, PropertyChangeMask);
        }
        const Atom property = m_x.atom("_TALVORO_SELECTION");
        const Atom utf8 = m_x.atom("UTF8_STRING");
        const Atom incr = m_x.atom("INCR");

        // The whole read has one deadline, however slowly the owner sends its pieces.
        const auto deadline = std::chrono::steady_clock::now() + wholeRead;
        // Cuts a step's limit to what is left of the whole: with 400 ms left, a limit of 1000
        // becomes 400, and past the deadline it is 0 and not negative.
        const auto upTo = [&](std::chrono::milliseconds limit) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            return std::max(std::chrono::milliseconds(0), std::min(limit, left));
        };

        // Answers that came too late for an earlier read, and whatever else came meanwhile, are
        // dropped first (as many as are there now: a storm that goes on is dropped as it comes).
        XSync(display, False);
        XEvent event;
        for (int queued = XEventsQueued(display, QueuedAfterReading); queued > 0; --queued)
            XNextEvent(display, &event);
        // Removes what an abandoned read may have left in the property, which could otherwise be
        // taken for the new answer.
        XDeleteProperty(display, m_window, property);
        XConvertSelection(display, XA_PRIMARY, utf8, property, m_window, CurrentTime);
        // waitForEvent reads and polls but does not send, so the request has to leave the buffer
        // here.
        XFlush(display);

        // A property of None is the owner's way of saying that it cannot supply the selection as
        // UTF-8.
        if (!waitForEvent(SelectionNotify, upTo(firstAnswer), event) ||
            event.xselection.property == None)
            return std::nullopt;
        Atom type = None;
        // The type is left open because it tells which way the owner has chosen: INCR announces
        // pieces, another type is the text itself.
        auto bytes = m_x.property(m_window, property, AnyPropertyType, nullptr, &type);
        if (!bytes) {
            XDeleteProperty(display, m_window, property);
            return std::nullopt;
        }
        if (type == incr) {
            // Deleting the INCR property asks for the first piece; every piece is read and
            // deleted in turn, and an empty one ends the transfer.
            while (XCheckTypedWindowEvent(display, m_window, PropertyNotify, &event)) {}
            // The queue was emptied before this delete on purpose. The write of the INCR property
            // itself sent a notice that would pass for the first piece, while after the delete a
            // notice of the real one could be thrown away.
            XDeleteProperty(display, m_window, property);
            XFlush(display);
            QByteArray whole;
            type = None;
            for (;;) {
                if (!waitForPiece(property, upTo(nextPiece)))
                    return std::nullopt; // the owner stopped sending: a partial text is no selection
                Atom pieceType = None;
                const auto piece = m_x.property(m_window, property, AnyPropertyType, nullptr, &pieceType);
                // Read first, then delete: the delete tells the owner to overwrite the property
                // with the next piece.
                XDeleteProperty(display, m_window, property);
                XFlush(display);
                if (!piece)
                    return std::nullopt;
                if (piece->isEmpty())
                    break;
                // Checked before the piece is added, so the text does not grow past the limit; a
                // sum of exactly 64 MiB still passes.
                if (whole.size() + piece->size() > maximumSelectionBytes)
                    return std::nullopt;
                whole += *piece;
                // Set after the test for the empty piece, so the type of the last piece with
                // content decides the decoding below.
                type = pieceType;
            }
            bytes = whole;
        } else {
            XDeleteProperty(display, m_window, property);
        }
        // STRING stands for Latin-1 in the X conventions; the bytes of other types are read as
        // UTF-8.
        return type == XA_STRING ? QString::fromLatin1(*bytes) : QString::fromUtf8(*bytes);
    }

    // Runs before m_x is destroyed, so the connection is still open when the window is removed.
    ~X11PrimarySelectionReader() override
    {
        if (m_window != None && m_x.display())
            XDestroyWindow(m_x.display(), m_window);
    }

    // Counts what Xlib has already read, without touching the socket.
    int queuedEvents() const override { return m_x.display() ? XEventsQueued(m_x.display(), QueuedAlready) : 0; }

private:
    static constexpr qsizetype maximumSelectionBytes = 64 * 1024 * 1024;
    // How long the owner may take to answer, to send each further piece, and the whole text.
    static constexpr std::chrono::milliseconds firstAnswer{100};
    // In practice cut by upTo: if the first answer took 80 ms, the first piece can take 920 ms at
    // most, because the whole read ends after 1000.
    static constexpr std::chrono::milliseconds nextPiece{1000};
    static constexpr std::chrono::milliseconds wholeRead{1000};

    // Waits for an event of the type on the reader's window, at most `limit`. Every other event
    // that comes meanwhile is dropped as it is taken from the queue: the connection is the
    // reader's own, and what is not an answer to it (client messages another client sends its
    // window, by the thousand) would otherwise pile up in the queue and be looked through again
    // at every turn.
    bool waitForEvent(int type, std::chrono::milliseconds limit, XEvent &event)
    {
        Display *display = m_x.display();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The queue is emptied before the poll, as events Xlib has already read no longer make
            // the socket readable. With a limit of 0 the queued events are still looked at. The
            // clock is read once per 256 events to keep the loop cheap.
            for (int taken = 1; XEventsQueued(display, QueuedAlready) > 0; ++taken) {
                XNextEvent(display, &event);
                if (event.type == type && event.xany.window == m_window)
                    return true;
                if (taken % 256 == 0 && std::chrono::steady_clock::now() >= deadline)
                    return false; // a storm that does not end keeps the deadline
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            // The result is not needed: after data, a timeout or a signal, the next turn looks at
            // the queue and the clock again.
            poll(&fd, 1, int(left.count()));
            XEventsQueued(display, QueuedAfterReading);
        }
    }

    // Waits for the next piece of an INCR transfer: a new value of the property.
    bool waitForPiece(Atom property, std::chrono::milliseconds limit)
    {
        // Fixed before the loop, so that changes of other properties do not extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        XEvent event;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitForEvent(PropertyNotify, left, event))
                return false;
            // Our own deletes are announced as well, with the state PropertyDelete, and must not
            // count as a piece.
            if (event.xproperty.atom == property && event.xproperty.state == PropertyNewValue)
                return true;
        }
    }

    X11Connection m_x;
    Window m_window = None;
};

} // namespace

// Each call opens a connection of its own. Without a display the object still exists: it reports
// no front window, and a capture gives an error text.
std::shared_ptr<WindowCapture> makeX11WindowCapture()
{
    return std::make_shared<X11WindowCapture>();
}
std::shared_ptr<X11SelectionReader> makeX11SelectionReader()
{
    // The reader has its own connection, apart from the capture's, so it can drop unrelated events
    // without taking them from others.
    return std::make_shared<X11PrimarySelectionReader>();
}

} // namespace talvoro::platform
