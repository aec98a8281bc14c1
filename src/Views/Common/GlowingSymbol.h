#pragma once

#include "Views/Common/SystemImage.h"

namespace talvoro::views {

// A SystemImage of `size` points drawn at the centre of a larger item, with up to two glows
// under it: first `glowColor` spreading `glowRadius` from the symbol, then `outerGlowColor`
// spreading `outerGlowRadius` from the symbol and its first glow. Each glow is the blurred
// outline raised by `glowSpread` (0 soft … 1 hard). A transparent colour or a radius of 0
// leaves a glow out. Size the item so the glows fit: size + 2 × (glowRadius + outerGlowRadius).
class GlowingSymbol : public talvoro::views::SystemImage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY glowChanged)
    Q_PROPERTY(qreal glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowChanged)
    Q_PROPERTY(QColor outerGlowColor READ outerGlowColor WRITE setOuterGlowColor NOTIFY glowChanged)
    Q_PROPERTY(qreal outerGlowRadius READ outerGlowRadius WRITE setOuterGlowRadius NOTIFY glowChanged)
    Q_PROPERTY(qreal glowSpread READ glowSpread WRITE setGlowSpread NOTIFY glowChanged)
public:
    explicit GlowingSymbol(QQuickItem *parent = nullptr);

    QColor glowColor() const { return m_glowColor; }
    void setGlowColor(const QColor &color);
    qreal glowRadius() const { return m_glowRadius; }
    void setGlowRadius(qreal radius);
    QColor outerGlowColor() const { return m_outerGlowColor; }
    void setOuterGlowColor(const QColor &color);
    qreal outerGlowRadius() const { return m_outerGlowRadius; }
    void setOuterGlowRadius(qreal radius);
    qreal glowSpread() const { return m_spread; }
    void setGlowSpread(qreal spread);

    void paint(QPainter *painter) override;

    // The picture that paint() shows, `pixels` large, `ratio` device pixels per point.
    QImage render(QSize pixels, qreal ratio) const;

signals:
    void glowChanged();

private:
    QColor m_glowColor = Qt::transparent;
    qreal m_glowRadius = 0;
    QColor m_outerGlowColor = Qt::transparent;
    qreal m_outerGlowRadius = 0;
    qreal m_spread = 0;
};

} // namespace talvoro::views
