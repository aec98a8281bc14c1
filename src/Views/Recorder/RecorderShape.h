#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

// A filled outline of the recorder panels, antialiased: the notch outline (NotchShape) or the
// notch panel's background with its rounded lower corners.
class RecorderShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY shapeChanged)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY shapeChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
public:
    enum Kind { Notch, NotchBackground };
    Q_ENUM(Kind)

    explicit RecorderShape(QQuickItem *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    QColor fillColor() const { return m_color; }
    void setFillColor(const QColor &color);
    double cornerRadius() const { return m_radius; }
    void setCornerRadius(double radius);

    void paint(QPainter *painter) override;

signals:
    void shapeChanged();

private:
    Kind m_kind = Notch;
    QColor m_color = Qt::black;
    double m_radius = 10;
};

} // namespace talvoro
