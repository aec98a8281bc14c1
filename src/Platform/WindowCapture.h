#pragma once

#include "Platform/Expected.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro::platform {

// The window in front of all others: its title, the name of the application that owns it and
// the platform's window number.
struct FrontWindowInfo {
    QString title;
    QString ownerName;
    quint32 windowID = 0;
};

// An image taken for the screen context.
struct WindowImage {
    QImage image;
    // The image shows the whole screen (the output, or all of them), other windows beside the
    // front one: where the session tells no window's area.
    bool wholeScreen = false;
};

// Reads the front window and takes an image of it (X11: the active top-level window by EWMH,
// else the focus window's top-level ancestor; XGetImage of its contents). Main thread.
class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    // Nothing when no window is in front or it lacks its title, owner or number.
    virtual std::optional<FrontWindowInfo> frontWindow() = 0;
    // An image of the window with that number (or of the screen showing it, where the session
    // tells no window's area); an error text when it cannot be taken. The main thread stays
    // free while the desktop takes it.
    virtual QCoro::Task<Expected<WindowImage, QString>> captureWindow(quint32 windowID) = 0;
};

// X11 on $DISPLAY (a capture that always finds nothing when there is no X server).
std::shared_ptr<WindowCapture> makeX11WindowCapture();

class FrontApplicationSource;

class WindowPlacementSource;

// The folders the desktop portal saves its screenshots in: the user's pictures folder and its
// "Screenshots" folder.
QStringList portalScreenshotFolders();

// The desktop portal's screenshot (org.freedesktop.portal.Screenshot, GNOME and KDE Plasma
// under Wayland): the screen, taken without the portal's own dialog (the desktop may ask once
// whether Talvoro may take screenshots), cut to the front window where `placement` tells where
// it is, else whole. The file the portal saved is read, and removed when the portal made it
// for this request in one of `screenshotFolders`. The front window's title and application
// come from `front`; where it knows none (a native window on GNOME) they are left empty.
std::shared_ptr<WindowCapture> makePortalScreenshotCapture(std::shared_ptr<FrontApplicationSource> front,
                                                           QDBusConnection bus = QDBusConnection::sessionBus(),
                                                           QString service = QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           int timeoutMs = 120000,
                                                           QStringList screenshotFolders = portalScreenshotFolders(),
                                                           std::shared_ptr<WindowPlacementSource> placement = nullptr);

// Text recognition on an image. recognize() runs on a worker thread and must not touch Qt
// objects of the main thread. Gives the recognised lines joined by "\n" (nothing when none),
// or an error text.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    virtual Expected<std::optional<QString>, QString> recognize(const QImage &image) = 0;
};

// Tesseract with the installed English data (the languages can be set with the environment
// variable TALVORO_OCR_LANGUAGES, e.g. "eng+deu").
std::shared_ptr<TextRecognizer> makeTesseractTextRecognizer();

// The text selected in the front window: the X11 PRIMARY selection when its owner is the
// client of the front window, converted to UTF-8 with a short wait. Nothing when nothing is
// selected there, or when the owner has not sent the whole text within a second. Main thread;
// blocks for about 100 ms when the owner does not answer, at most a second in all.
class SelectionReader {
public:
    virtual ~SelectionReader() = default;
    virtual std::optional<QString> selectedTextOfFrontWindow() = 0;
};

// The X11 reader, on a connection of its own. Whatever other clients send its window meanwhile
// (a storm of client messages), a read takes only the events it waits for and drops the others
// as they come, within its deadline: nothing piles up on the connection between reads.
class X11SelectionReader : public SelectionReader {
public:
    // The events the reader's connection holds unread (what came after its last read ended).
    virtual int queuedEvents() const = 0;
};

std::shared_ptr<X11SelectionReader> makeX11SelectionReader();

} // namespace talvoro::platform
