#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace talvoro::views {

// The soft shadow (or glow) of a rounded rectangle the size of this item: its silhouette in
// `color`, blurred with `blurRadius` (the radius a Gaussian drop shadow takes) and moved by
// the offsets; it spills out of the item by the blur's reach. Drawn from an image node, so
// it looks the same under OpenGL and the software renderer. Put it under the shape:
//   SoftShadow { anchors.fill: body; cornerRadius: 12; blurRadius: 5; offsetY: 3; color: … }
// A corner radius of half the smaller side makes it the shadow of a circle or a capsule.
class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadowChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shadowChanged)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shadowChanged)
public:
    explicit SoftShadow(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal blurRadius() const { return m_blurRadius; }
    void setBlurRadius(qreal radius);
    qreal offsetX() const { return m_offsetX; }
    void setOffsetX(qreal offset);
    qreal offsetY() const { return m_offsetY; }
    void setOffsetY(qreal offset);

    // One axis of the nine-part drawing: spans of the image (pixels) and where they go.
    struct Span {
        int source = 0;
        int sourceLength = 0;
        int target = 0;
        int targetLength = 0;
    };
    // The blurred rounded rectangle as the image holds it: a shape `size` pixels wide (and
    // high) fits whole when small; a larger one keeps only its corners and a few pixels of
    // each straight edge, which the spans stretch to the full length.
    struct Layout {
        QSize imageSize;
        QSize shapeSize;
        QList<Span> columns;
        QList<Span> rows;
    };
    static Layout layoutFor(QSize shapePixels, qreal cornerPixels, qreal blurPixels);
    // The image of that layout: the shape blurred and coloured (cached by its parameters).
    static QImage shadowImage(const Layout &layout, qreal cornerPixels, qreal blurPixels, const QColor &color);

signals:
    void shadowChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void changed();

    QColor m_color = QColor(0, 0, 0, 64);
    qreal m_cornerRadius = 0;
    qreal m_blurRadius = 8;
    qreal m_offsetX = 0;
    qreal m_offsetY = 0;
    bool m_dirty = true;
};

} // namespace talvoro::views
