#include "Platform/ClipboardManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using talvoro::platform::ClipboardManager;

TEST(ClipboardManagerTests, CopyReplacesEverythingAndReadsBack)
{
    auto *clipboard = QGuiApplication::clipboard();
    auto *rich = new QMimeData;
    rich->setHtml(u"<b>old</b>"_qs);
    rich->setText(u"old"_qs);
    clipboard->setMimeData(rich);

    EXPECT_TRUE(ClipboardManager::copyToClipboard(u"new text ✓"_qs));
    EXPECT_EQ(ClipboardManager::getClipboardContent(), u"new text ✓"_qs);
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());

    EXPECT_TRUE(ClipboardManager::copyToClipboard(QString()));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());

    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    clipboard->setImage(image);
    EXPECT_FALSE(ClipboardManager::getClipboardContent().has_value());
}
