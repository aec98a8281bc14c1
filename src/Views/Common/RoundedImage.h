#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace talvoro::views {

// An image file (qrc:/ or file:) fitted into the item, keeping its aspect, and cut to a
// rounded rectangle of the item's size: `RoundedImage { source: "qrc:/…svg"; radius: 30 }`.
// `ready` is true once the file has been read.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
public:
    explicit RoundedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    bool isReady() const { return m_ready; }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void radiusChanged();
    void readyChanged();

private:
    void load();

    QUrl m_source;
    qreal m_radius = 0;
    bool m_ready = false;
    // The picture cut to its frame, at the size and radius it was last drawn at.
    QImage m_image;
    qreal m_imageRadius = -1;
};

} // namespace talvoro::views
