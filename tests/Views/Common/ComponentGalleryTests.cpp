#include "Support/ImageChecks.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// True once every image under the item that has a source is ready (Image.Ready is 1).
bool imagesLoaded(QQuickItem *item)
{
    if (item->inherits("QQuickImageBase") && !item->property("source").toUrl().isEmpty()
        && item->property("status").toInt() != 1)
        return false;
    for (QQuickItem *child : item->childItems())
        if (!imagesLoaded(child))
            return false;
    return true;
}

} // namespace

// Renders the shared components side by side into build/screenshots/components.png and checks
// that each of them drew into its own part of the picture.
TEST(ComponentGallery, RendersEveryComponent)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Layouts
import Talvoro
Window {
    width: 760; height: 560; visible: true; color: StyleConstants.windowBackgroundColor
    property int loaded: 0
    ColumnLayout {
        x: 24; y: 24; spacing: 24
        RowLayout {
            spacing: 28
            Item { width: 180; height: 110; CardBackground { objectName: "card"; anchors.fill: parent; isSelected: false }
                   Text { anchors.centerIn: parent; text: "Card" } }
            Item { width: 180; height: 110; CardBackground { anchors.fill: parent; isSelected: true }
                   Text { anchors.centerIn: parent; text: "Selected" } }
            Item { width: 180; height: 110; CardBackground { anchors.fill: parent; isSelected: true; useAccentGradientWhenSelected: true }
                   Text { anchors.centerIn: parent; text: "Selected, accent" } }
        }
        RowLayout {
            spacing: 20
            AnimatedCopyButton { objectName: "copyButton"; textToCopy: "x" }
            AnimatedSaveButton { objectName: "saveButton"; textToSave: "x" }
            InfoTip { objectName: "infoTip"; title: "Title"; message: "Message" }
            Repeater {
                model: ["doc.on.doc", "checkmark", "mic.fill", "sparkles", "gearshape.fill", "waveform",
                        "checkmark.circle.fill", "xmark.circle.fill", "info.circle", "trash", "globe", "brain"]
                SystemImage { objectName: "symbol:" + modelData; name: modelData; size: 22; color: StyleConstants.primaryLabelColor }
            }
        }
        RowLayout {
            spacing: 24
            AppIconView { objectName: "appIcon" }
            PromptSelectionGrid {
                id: grid
                objectName: "promptGrid"
                Layout.preferredWidth: 460
                Layout.preferredHeight: 260
                model: PromptSelectionGridModel {
                    addEnabled: true
                    Component.onCompleted: {
                        setPromptMaps([
                            {title: "Default", icon: "doc.text.fill", isPredefined: true},
                            {id: "11111111-1111-1111-1111-111111111111", title: "Email", icon: "envelope.fill", triggerWords: ["email", "mail"]},
                            {title: "Code review", icon: "curlybraces", triggerWords: ["code"]},
                            {title: "Meeting notes", icon: "person.2.fill"}])
                        selectedPromptId = "11111111-1111-1111-1111-111111111111"
                    }
                }
            }
        }
    }
}
)",
                      QUrl(QStringLiteral("qrc:/gallery.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    ASSERT_NE(window, nullptr);
    int framesSwapped = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++framesSwapped; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Every image has loaded (the app icon is read from its file), then one more frame is drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return imagesLoaded(window->contentItem()); }, 10000));
    const int loadedAt = framesSwapped;
    window->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesSwapped > loadedAt; }, 10000));
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    QStringList parts{"card", "copyButton", "saveButton", "infoTip", "appIcon", "promptGrid"};
    for (const char *symbol : {"doc.on.doc", "mic.fill", "gearshape.fill", "trash"})
        parts << QStringLiteral("symbol:") + QString::fromLatin1(symbol);
    for (const QString &name : parts) {
        auto *item = imagecheck::findNamed(window->contentItem(), name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(item), 10)) << name.toStdString();
    }
    for (const char *text : {"Card", "Selected", "Email", "Meeting notes"}) {
        auto *label = imagecheck::findText(window->contentItem(), QString::fromLatin1(text));
        ASSERT_NE(label, nullptr) << text;
        EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(label), 10)) << text;
    }
    EXPECT_TRUE(image.save(imagecheck::screenshotFolder() + QStringLiteral("/components.png")));
}
