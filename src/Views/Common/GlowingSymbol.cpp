#include "Views/Common/GlowingSymbol.h"

#include "Views/Common/Blur.h"
#include "Views/Common/SystemImageTable.h"

#include <QPainter>
#include <QQuickWindow>

namespace talvoro::views {

namespace {

// `picture` with a glow of it underneath.
QImage withGlow(const QImage &picture, const QColor &color, qreal radius, qreal spread)
{
    if (radius <= 0 || color.alpha() == 0)
        return picture;
    QImage result = blur::colorized(blur::blurredAlpha(picture, radius), color, spread);
    QPainter painter(&result);
    painter.drawImage(0, 0, picture);
    return result;
}

} // namespace

GlowingSymbol::GlowingSymbol(QQuickItem *parent)
    : SystemImage(parent)
{
    connect(this, &GlowingSymbol::glowChanged, this, [this] { update(); });
}

void GlowingSymbol::setGlowColor(const QColor &color)
{
    if (color != m_glowColor) {
        m_glowColor = color;
        emit glowChanged();
    }
}

void GlowingSymbol::setGlowRadius(qreal radius)
{
    if (!qFuzzyCompare(radius, m_glowRadius)) {
        m_glowRadius = radius;
        emit glowChanged();
    }
}

void GlowingSymbol::setOuterGlowColor(const QColor &color)
{
    if (color != m_outerGlowColor) {
        m_outerGlowColor = color;
        emit glowChanged();
    }
}

void GlowingSymbol::setOuterGlowRadius(qreal radius)
{
    if (!qFuzzyCompare(radius, m_outerGlowRadius)) {
        m_outerGlowRadius = radius;
        emit glowChanged();
    }
}

void GlowingSymbol::setGlowSpread(qreal spread)
{
    if (!qFuzzyCompare(spread, m_spread)) {
        m_spread = spread;
        emit glowChanged();
    }
}

QImage GlowingSymbol::render(QSize pixels, qreal ratio) const
{
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const int side = qMax(1, qRound(size() * ratio));
    const QImage symbol = SystemImageTable::shared().render(
        name(), QSize(side, side), color(), gradientEndColor().isValid() ? gradientEndColor() : color());
    if (symbol.isNull())
        return picture;
    {
        QPainter painter(&picture);
        painter.drawImage(QPointF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0), symbol);
    }
    picture = withGlow(picture, m_glowColor, m_glowRadius * ratio, m_spread);
    return withGlow(picture, m_outerGlowColor, m_outerGlowRadius * ratio, m_spread);
}

void GlowingSymbol::paint(QPainter *painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage image = render(QSize(qMax(1, qRound(width() * ratio)), qMax(1, qRound(height() * ratio))), ratio);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace talvoro::views
