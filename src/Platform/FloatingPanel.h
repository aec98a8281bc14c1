#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro::platform {

// A borderless floating window that never takes the keyboard focus, hosting one QML card at
// its fitting size. It stands where the toast and the announcement are shown over other
// applications: an override-redirect window kept above the others (see OverlayWindow.h), so
// no window manager focuses, moves or frames it. The card's root item gets `viewModel` as a
// context property.
class FloatingPanel {
public:
    enum class Level { MainMenu, StatusBar }; // both above normal windows; StatusBar higher

    virtual ~FloatingPanel() = default;
    virtual QSize size() const = 0;
    virtual void setPosition(QPoint topLeft) = 0;
    virtual QPoint position() const = 0;
    virtual void setOpacity(double opacity) = 0;
    virtual double opacity() const = 0;
    virtual void show() = 0;
    // Animates the opacity; `done` runs when the animation has finished (not when cancelled
    // by close()).
    virtual void animateOpacity(double to, int milliseconds, QEasingCurve::Type curve,
                                std::function<void()> done = {}) = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

// Makes panels and tells where they go. The screen area is the available geometry (without
// panels and docks) of the screen of the application's focused window, else of the primary
// screen, else of the first screen; nullopt when there is no screen at all.
class FloatingPanelFactory {
public:
    virtual ~FloatingPanelFactory() = default;
    virtual std::unique_ptr<FloatingPanel> create(const QUrl &qml, QObject *viewModel, FloatingPanel::Level level) = 0;
    virtual std::optional<QRect> noticeScreenArea() const = 0;

};

// Where a floating notice of this size goes: centred in the screen area, its bottom edge
// `bottomOffset` pixels above the area's bottom.
inline QPoint bottomCentredTopLeft(const QRect &area, const QSize &panelSize, int bottomOffset)
{
    const int x = area.x() + (area.width() - panelSize.width()) / 2;
    const int bottom = area.y() + area.height() - bottomOffset;
    return {x, bottom - panelSize.height()};
}

// Panels over QQuickView windows.
std::shared_ptr<FloatingPanelFactory> makeQuickPanelFactory();

// Opens an address with the desktop's handler (xdg-open through Qt). Replaceable in tests.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl &url) = 0;
    // The desktop's handler for the QML singleton that QML makes itself for each engine
    // (ViewSupport): QML builds it with no arguments, so the application cannot hand it one.
    static UrlOpener &shared();
};

// The desktop's handler.
std::shared_ptr<UrlOpener> makeDesktopUrlOpener();

} // namespace talvoro::platform
