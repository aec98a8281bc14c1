#include "Platform/ClipboardManager.h"

#include "Platform/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace talvoro::platform {

namespace {

std::weak_ptr<SystemClipboard> &sessionClipboard()
{
    static std::weak_ptr<SystemClipboard> clipboard;
    return clipboard;
}

// On X11 the server may refuse the new owner (another program took the clipboard after the
// last event this program saw) while Qt goes on believing it owns it: only the server knows.
// Whether a window of this program's own connection owns the clipboard (or PRIMARY); none
// off X11.
std::optional<bool> x11SelectionIsOurs(bool primarySelection = false)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    xcb_atom_t selection = XCB_ATOM_PRIMARY;
    if (!primarySelection) {
        static const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
        if (!atom)
            return std::nullopt;
        selection = atom->atom;
        std::free(atom);
    }
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return std::nullopt;
    const xcb_window_t window = owner->owner;
    std::free(owner);
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return window != XCB_NONE && (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace

bool ClipboardManager::copyToClipboard(const QString &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // The compositor's clipboard first: what this program offered there (the contents a
    // paste put back) goes at once, whether or not XWayland's bridge takes up the X11 copy.
    bool taken = false;
    if (const auto session = sessionClipboard().lock())
        taken = session->setText(text);
    auto *data = new QMimeData;
    data->setText(text); // plain text only; every earlier type goes
    clipboard->setMimeData(data, QClipboard::Clipboard);
    if (const std::optional<bool> ours = x11SelectionIsOurs())
        return taken || *ours;
    return taken || clipboard->ownsClipboard() || clipboard->text(QClipboard::Clipboard) == text;
}

void ClipboardManager::setSessionClipboard(std::weak_ptr<SystemClipboard> clipboard)
{
    sessionClipboard() = std::move(clipboard);
}

namespace {
// Whether the program's windows are on the compositor's XWayland, which names its outputs
// XWAYLAND0, XWAYLAND1, ...
bool onXWayland()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(), [](const QScreen *screen) {
        return screen->name().startsWith(QLatin1String("XWAYLAND"));
    });
}
} // namespace

bool ClipboardManager::ownsXWaylandSelection(bool primarySelection)
{
    return onXWayland() && x11SelectionIsOurs(primarySelection).value_or(false);
}

bool ClipboardManager::hasXWaylandFocus()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && QGuiApplication::focusWindow() && onXWayland();
}

std::optional<QString> ClipboardManager::getClipboardContent()
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

} // namespace talvoro::platform
