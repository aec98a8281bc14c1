#pragma once

#include "Platform/OverlayWindow.h"

#include <QMarginsF>
#include <QObject>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace talvoro {

// The screen the recorder panels sit on. Linux screens report no safe-area insets (no camera
// notch), so the notch recorder takes the status-bar thickness and the default notch width.
using RecorderScreen = platform::OverlayScreen;

// The frame of the notch recorder panel and the values it was built from.
struct NotchWindowMetrics {
    QRect frame;
    double notchWidth = 0;
    double notchHeight = 0;
};

namespace RecorderMetrics {

inline constexpr int miniWidth = 184;
inline constexpr int miniHeight = 40;
inline constexpr int miniBottomOffset = 24;
inline constexpr double defaultNotchWidth = 200;
inline constexpr double notchWingsWidth = 160; // two 64-point wings with 16 points outside each
inline constexpr double notchCornerRadius = 10;
inline constexpr double defaultStatusBarThickness = 24;

// The mini panel: 184 x 40, centred, 24 above the bottom of the available area; at the origin
// without a screen.
QRect miniPanelFrame(const std::optional<RecorderScreen> &screen);

// The notch panel: as tall as the notch (the status bar without one), the notch width + 160
// wide, flush with the top edge of the full screen, centred. 280 x 24 at the origin without
// a screen.
NotchWindowMetrics notchWindowMetrics(const std::optional<RecorderScreen> &screen);

// The notch view's bar height: the top inset of a notched screen, else the main menu's height
// (none on Linux), else the status-bar thickness.
double notchMenuBarHeight(const std::optional<RecorderScreen> &screen, std::optional<double> mainMenuHeight = {});
// Twice the left inset when positive, else 200.
double exactNotchWidth(const std::optional<RecorderScreen> &screen);

// The vertical scale of the level bars inside a menu bar of that height: min(1, (h - 8) / 25),
// 1 without one. Not bounded below.
double barVerticalScale(std::optional<double> menuBarHeight);

// The next lit dot of the progress row: +1, and past the fifth dot none (-1).
int nextProgressDot(int currentDot);

// An icon is an emoji when it holds no "." and no "-" and at least one non-ASCII scalar;
// otherwise it names a symbol.
bool isEmoji(const QString &icon);

// The notch outline: concave flares at the top corners, rounded bottom corners. The top
// radius is bottom - 5 above 15, else 5. y grows downwards.
double notchTopCornerRadius(double bottomCornerRadius);
QPainterPath notchShapePath(const QRectF &rect, double bottomCornerRadius = notchCornerRadius);
// The notch panel's background: square top corners, bottom corners rounded by `radius`.
QPainterPath notchBackgroundPath(const QRectF &bounds, double radius = notchCornerRadius);
// A capsule: a rectangle whose short ends are half circles.
QPainterPath capsulePath(const QRectF &rect);
QPainterPath roundedRectPath(const QRectF &rect, double radius);

// Where a popover of this size goes for a button at `anchor` (global coordinates): below the
// button (arrow at its bottom edge) `gap` pixels away when it fits on the screen area, else
// above it; centred on the button and kept inside the area horizontally.
QPoint popoverTopLeft(const QRectF &anchor, const QSizeF &popoverSize, const QRect &screenArea, double gap = 6);

} // namespace RecorderMetrics

// The pure helpers above for the QML views.
class RecorderMetricsHelper : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RecorderMetrics)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE int nextProgressDot(int currentDot) const { return RecorderMetrics::nextProgressDot(currentDot); }
    // A negative height stands for "no menu bar".
    Q_INVOKABLE double barVerticalScale(double menuBarHeight) const
    {
        return RecorderMetrics::barVerticalScale(menuBarHeight < 0 ? std::nullopt
                                                                   : std::optional<double>(menuBarHeight));
    }
    Q_INVOKABLE bool isEmoji(const QString &icon) const { return RecorderMetrics::isEmoji(icon); }
    // Whether the application font (or a fallback) has a glyph for every scalar of the text.
    Q_INVOKABLE bool canDraw(const QString &text) const;
};

} // namespace talvoro
