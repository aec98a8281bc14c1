#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace talvoro::views {

// A named symbol from SystemImageTable, tinted in one colour:
//   SystemImage { name: "doc.on.doc"; color: "white"; size: 12 }
// `size` sets the implicit width and height (points); the drawing follows the item's
// actual size and the screen's pixel ratio. An unknown name draws nothing (`valid` false).
class SystemImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    // When set: a diagonal gradient from `color` (top-left) to this colour (bottom-right).
    Q_PROPERTY(QColor gradientEndColor READ gradientEndColor WRITE setGradientEndColor NOTIFY colorChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY nameChanged)
public:
    explicit SystemImage(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal size() const { return m_size; }
    QColor gradientEndColor() const { return m_gradientEnd; }
    void setGradientEndColor(const QColor &color);
    void setSize(qreal size);
    bool isValid() const;

    void paint(QPainter *painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void sizeChanged();

private:
    QString m_name;
    QColor m_color;
    QColor m_gradientEnd;
    qreal m_size = 16;
};

} // namespace talvoro::views
