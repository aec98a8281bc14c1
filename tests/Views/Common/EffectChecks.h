#pragma once

// The drawn effects (shadows, glows, rounded pictures) checked in a rendered window. The same
// checks run in two programs: one with the renderer the display gets (the software renderer
// on the test X server) and one that forces OpenGL.

#include "Support/ImageChecks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace effectchecks {

// Darkness of a pixel against white: 0 white … 765 black.
inline int darkness(const QImage &image, QPointF point)
{
    const QRgb p = image.pixel(point.toPoint());
    return 765 - qRed(p) - qGreen(p) - qBlue(p);
}

// Difference between two pixels, summed over the channels.
inline int distance(const QImage &image, QPointF a, QPointF b)
{
    const QRgb p = image.pixel(a.toPoint());
    const QRgb q = image.pixel(b.toPoint());
    return std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
}

inline QPointF scenePoint(QQuickItem *item, qreal x, qreal y)
{
    return item->mapToScene(QPointF(x, y));
}

// Renders the effects on a white window, saves the picture as screenshots/<pictureName>.png
// and checks that every effect shows where it belongs.
inline void checkEffects(QSGRendererInterface::GraphicsApi expectedApi, const QString &pictureName)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Talvoro
Window {
    width: 640; height: 260; visible: true; color: "white"
    Item {
        objectName: "shadowed"; x: 30; y: 30; width: 160; height: 90
        SoftShadow { anchors.fill: parent; cornerRadius: 12; blurRadius: 12; offsetY: 6; color: Qt.rgba(0, 0, 0, 0.5) }
        Rectangle { anchors.fill: parent; radius: 12; color: "white" }
    }
    // Small enough that the shadow image holds the whole shape, not nine parts.
    Item {
        objectName: "smallShadowed"; x: 240; y: 50; width: 20; height: 20
        SoftShadow { anchors.fill: parent; cornerRadius: 10; blurRadius: 12; offsetY: 6; color: Qt.rgba(0, 0, 0, 0.5) }
        Rectangle { anchors.fill: parent; radius: 10; color: "white" }
    }
    AppIconView { objectName: "appIcon"; x: 300; y: 10 }
    Rectangle {
        x: 480; y: 20; width: 140; height: 80; color: "#202020"
        PromptTileBadge { objectName: "plainBadge"; x: 14; y: 16; iconName: "envelope.fill" }
        PromptTileBadge { objectName: "selectedBadge"; x: 78; y: 16; iconName: "envelope.fill"; isSelected: true }
    }
}
)",
                      QUrl(QStringLiteral("qrc:/effects.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rendererInterface()->graphicsApi(), expectedApi);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(QStringLiteral(TALVORO_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(image.save(QStringLiteral(TALVORO_BINARY_DIR "/screenshots/%1.png").arg(pictureName)));
    const auto item = [&](const char *name) {
        QQuickItem *found = imagecheck::findNamed(window->contentItem(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };

    // The shadow spills out of the shape, strongest next to it, more below than above (the
    // offset), and is gone beyond the blur's reach; its corners stay round.
    for (const char *name : {"shadowed", "smallShadowed"}) {
        QQuickItem *shape = item(name);
        ASSERT_NE(shape, nullptr);
        const qreal w = shape->width();
        const qreal h = shape->height();
        SCOPED_TRACE(name);
        const int below = darkness(image, scenePoint(shape, w / 2, h + 3));
        EXPECT_GT(below, 40);
        EXPECT_GT(below, darkness(image, scenePoint(shape, w / 2, h + 12)));
        EXPECT_GT(below, darkness(image, scenePoint(shape, w / 2, -3)) + 10);
        EXPECT_GT(darkness(image, scenePoint(shape, w + 3, h / 2)), 10);
        EXPECT_EQ(darkness(image, scenePoint(shape, w / 2, h + 30)), 0);
        EXPECT_EQ(darkness(image, scenePoint(shape, w / 2, h / 2)), 0); // the white shape on top
    }
    // Along a long straight edge the shadow is the same everywhere (its middle is stretched).
    QQuickItem *shadowed = item("shadowed");
    ASSERT_NE(shadowed, nullptr);
    EXPECT_LE(distance(image, scenePoint(shadowed, 40, 93), scenePoint(shadowed, 120, 93)), 6);

    // The icon: rounded (its corner shows the glow behind, its middle the picture), with the
    // accent glow and shadow around it.
    QQuickItem *icon = item("appIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->property("hasIcon").toBool());
    const QPointF iconMiddle = scenePoint(icon, 80, 130); // the blue below the microphone
    const QPointF iconCorner = scenePoint(icon, 21.5, 21.5);
    EXPECT_GT(distance(image, iconMiddle, iconCorner), 150);
    EXPECT_LT(darkness(image, iconCorner), 120);
    EXPECT_GT(darkness(image, scenePoint(icon, 80, 16)), 8); // the glow and shadow above it
    EXPECT_GT(darkness(image, scenePoint(icon, 80, 16)), darkness(image, scenePoint(icon, 80, 0)));

    // The badges: the selected one glows around its symbol, the plain one does not.
    QQuickItem *plain = item("plainBadge");
    QQuickItem *selected = item("selectedBadge");
    ASSERT_TRUE(plain && selected);
    EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(plain), 10));
    EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(selected), 10));
    const auto glowAround = [&](QQuickItem *badge) {
        // Just outside the 22-point symbol, inside its 36-point frame.
        int sum = 0;
        for (const QPointF &p : {QPointF(24, 11.5), QPointF(24, 36.5), QPointF(11.5, 24), QPointF(36.5, 24)})
            sum += distance(image, scenePoint(badge, p.x(), p.y()), scenePoint(badge, 24, 2));
        return sum;
    };
    EXPECT_GT(glowAround(selected), glowAround(plain) + 40);
}

} // namespace effectchecks
