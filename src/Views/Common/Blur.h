#pragma once

#include <QColor>
#include <QImage>

namespace talvoro::views::blur {

// How far a blur of this radius reaches, in pixels: the kernel's half width.
int reach(qreal radius);

// The alpha channel of `image` (any format) blurred with a Gaussian whose deviation is
// (radius + 1) / 3.3333, cut off at `reach(radius)` pixels; the result has the image's size
// as Format_Alpha8.
QImage blurredAlpha(const QImage &image, qreal radius);

// `alpha` (Format_Alpha8) painted in `color`: premultiplied ARGB whose alpha is the mask's
// times the colour's. With `spread` in [0, 1) the mask is first raised as a glow raises it:
// smoothstep(0, 1 - spread, a).
QImage colorized(const QImage &alpha, const QColor &color, qreal spread = 0);

} // namespace talvoro::views::blur
