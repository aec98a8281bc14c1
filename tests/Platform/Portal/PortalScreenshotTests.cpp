// The screen context's image through the desktop portal's screenshot, against a fake portal
// on the test session bus.
#include "Platform/FrontApplication.h"
#include "Platform/WindowCapture.h"
#include "Platform/WindowPlacement.h"
#include "Support/FakeScreenshotPortal.h"
#include "Support/TaskWait.h"

#include <QCoroTask>
#include <QDir>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoro;
using testsupport::FakeScreenshotPortal;

namespace {

QImage screenOf(QColor colour)
{
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct PortalScreenshot : ::testing::Test {
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(portal.registered);
        portal.screen = screenOf(Qt::darkCyan);
    }
    Expected<platform::WindowImage, QString> capture(int timeoutMs = 10000)
    {
        auto capture = platform::makePortalScreenshotCapture(front, QDBusConnection::sessionBus(), portal.service,
                                                             timeoutMs, {folder.path()});
        return testsupport::waitForResult(capture->captureWindow(0));
    }

    QTemporaryDir folder;
    FakeScreenshotPortal portal{folder.path()};
    std::shared_ptr<platform::FakeFrontApplicationSource> front = std::make_shared<platform::FakeFrontApplicationSource>();
};

} // namespace

// The portal is asked without its own dialog; the saved screenshot is read and then removed,
// so that no dictation leaves a file in the user's Pictures folder.
TEST_F(PortalScreenshot, TheSavedScreenIsReadAndItsFileRemoved)
{
    const auto image = capture();
    ASSERT_TRUE(image) << image.error().toStdString();
    EXPECT_EQ(image.value().image.size(), QSize(64, 40));
    EXPECT_EQ(image.value().image.pixelColor(10, 10), QColor(Qt::darkCyan));
    ASSERT_EQ(portal.asked.size(), 1);
    EXPECT_EQ(portal.asked[0].value(u"interactive"_qs), QVariant(false));
    EXPECT_EQ(portal.asked[0].value(u"modal"_qs), QVariant(false));
    EXPECT_FALSE(QFile::exists(portal.savedFile));
}

// A file the portal names that was not written for this request (an older picture, a link, a
// picture of another kind) is read where it can be but never removed; answers of the wrong
// form and refusals are errors.
TEST_F(PortalScreenshot, OnlyAFreshScreenshotIsRemovedAndBadAnswersAreErrors)
{
    // An older PNG of the user's.
    const QString older = folder.filePath(u"holiday.png"_qs);
    ASSERT_TRUE(screenOf(Qt::yellow).save(older, "PNG"));
    QFile file(older);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    file.close();
    portal.answer = [&] { return QVariantMap{{u"uri"_qs, QUrl::fromLocalFile(older).toString()}}; };
    auto image = capture();
    ASSERT_TRUE(image) << image.error().toStdString();
    EXPECT_EQ(image.value().image.pixelColor(1, 1), QColor(Qt::yellow));
    EXPECT_TRUE(QFile::exists(older));

    // A link to it, and a fresh picture that is not a PNG.
    const QString link = folder.filePath(u"link.png"_qs);
    ASSERT_TRUE(QFile::link(older, link));
    portal.answer = [&] { return QVariantMap{{u"uri"_qs, QUrl::fromLocalFile(link).toString()}}; };
    image = capture();
    EXPECT_FALSE(image);
    EXPECT_TRUE(QFile::exists(older));
    const QString jpeg = folder.filePath(u"fresh.jpg"_qs);
    ASSERT_TRUE(screenOf(Qt::red).save(jpeg, "JPEG"));
    portal.answer = [&] { return QVariantMap{{u"uri"_qs, QUrl::fromLocalFile(jpeg).toString()}}; };
    image = capture();
    EXPECT_TRUE(image);
    EXPECT_TRUE(QFile::exists(jpeg));

    struct Case {
        const char *name;
        uint code;
        std::function<QVariantMap()> answer;
        const char *says;
    };
    const QString missing = folder.filePath(u"gone.png"_qs);
    const QString text = folder.filePath(u"notes.png"_qs);
    {
        QFile notes(text);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture");
    }
    const Case cases[] = {
        {"cancelled", 1, {}, "cancelled"},
        {"refused", 2, {}, "did not allow"},
        {"no uri", 0, [] { return QVariantMap{}; }, "names no local"},
        {"uri of another type", 0, [] { return QVariantMap{{u"uri"_qs, 42}}; }, "names no local"},
        {"oversized uri", 0, [] { return QVariantMap{{u"uri"_qs, u"file:///"_qs + QString(20000, u'a')}}; },
         "names no local"},
        {"remote uri", 0, [] { return QVariantMap{{u"uri"_qs, u"https://example.org/s.png"_qs}}; }, "names no local"},
        {"missing file", 0, [&] { return QVariantMap{{u"uri"_qs, QUrl::fromLocalFile(missing).toString()}}; },
         "not there"},
        {"not a picture", 0, [&] { return QVariantMap{{u"uri"_qs, QUrl::fromLocalFile(text).toString()}}; },
         "could not be read"},
    };
    for (const Case &c : cases) {
        portal.responseCode = c.code;
        portal.answer = c.answer;
        const auto failed = capture();
        ASSERT_FALSE(failed) << c.name;
        EXPECT_TRUE(failed.error().contains(QString::fromLatin1(c.says))) << c.name << ": " << failed.error().toStdString();
    }
}

// Of the files a portal's answer may name, only one it made for this request in its own
// screenshot folder goes: a fresh picture of the user's in another folder, or in a folder
// within the portal's, stays.
TEST_F(PortalScreenshot, OnlyTheFileMadeInThePortalsFolderIsRemoved)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"Trips"_qs));
    struct Case {
        const char *name;
        QString path;
        bool removed;
    };
    const Case cases[] = {
        {"another folder", elsewhere.filePath(u"Screenshot-1.png"_qs), false},
        {"a folder within the portal's", folder.filePath(u"Trips/Screenshot-1.png"_qs), false},
        {"the portal's folder", folder.filePath(u"Screenshot-1.png"_qs), true},
    };
    for (const Case &c : cases) {
        portal.answer = [&] {
            screenOf(Qt::magenta).save(c.path, "PNG");
            return QVariantMap{{u"uri"_qs, QUrl::fromLocalFile(c.path).toString()}};
        };
        const auto image = capture();
        ASSERT_TRUE(image) << c.name << ": " << image.error().toStdString();
        EXPECT_EQ(image.value().image.pixelColor(1, 1), QColor(Qt::magenta)) << c.name;
        EXPECT_EQ(QFile::exists(c.path), !c.removed) << c.name;
    }
}

namespace {

struct FixedPlacement final : platform::WindowPlacementSource {
    std::optional<platform::WindowPlacement> placement;
    QCoro::Task<std::optional<platform::WindowPlacement>> frontWindowPlacement() override
    {
        std::optional<platform::WindowPlacement> copy = placement; // co_return moves from a member
        co_return copy;
    }
};

} // namespace

// Where the desktop tells where the front window is, the screenshot is cut to it (at the
// screenshot's scale); where it tells nothing, or of another window, the whole screen is kept
// and said to be.
TEST_F(PortalScreenshot, TheScreenIsCutToTheFrontWindowWhereItsPlaceIsKnown)
{
    // A screen of 32 by 20 logical pixels shot at twice that: the window is the red part.
    QImage screen = screenOf(Qt::darkCyan);
    for (int y = 10; y < 20; ++y)
        for (int x = 16; x < 36; ++x)
            screen.setPixelColor(x, y, Qt::red);
    portal.screen = screen;
    platform::RunningApplication editor;
    editor.windowTitle = u"Report"_qs;
    front->front = editor;
    auto placement = std::make_shared<FixedPlacement>();
    const platform::WindowPlacement report{QRect(8, 5, 10, 5), QRect(0, 0, 32, 20), QRect(0, 0, 32, 20), u"Report"_qs};
    struct Case {
        const char *name;
        std::optional<platform::WindowPlacement> placement;
        QSize size;
        bool wholeScreen;
    };
    platform::WindowPlacement other = report;
    other.title = u"Mail"_qs;
    const Case cases[] = {
        {"the front window", report, QSize(20, 10), false},
        {"another window", other, QSize(64, 40), true},
        {"nothing told", std::nullopt, QSize(64, 40), true},
    };
    for (const Case &c : cases) {
        placement->placement = c.placement;
        auto capture = platform::makePortalScreenshotCapture(front, QDBusConnection::sessionBus(), portal.service,
                                                             10000, {folder.path()}, placement);
        const auto image = testsupport::waitForResult(capture->captureWindow(0));
        ASSERT_TRUE(image) << c.name << ": " << image.error().toStdString();
        EXPECT_EQ(image.value().image.size(), c.size) << c.name;
        EXPECT_EQ(image.value().wholeScreen, c.wholeScreen) << c.name;
        if (!c.wholeScreen) {
            EXPECT_EQ(image.value().image.pixelColor(0, 0), QColor(Qt::red)) << c.name;
            EXPECT_EQ(image.value().image.pixelColor(19, 9), QColor(Qt::red)) << c.name;
        }
    }
}

// A portal that never answers, or is not there at all, ends the capture with an error.
TEST_F(PortalScreenshot, NoAnswerIsAnError)
{
    portal.silent = true;
    const auto silent = capture(300);
    ASSERT_FALSE(silent);
    EXPECT_TRUE(silent.error().contains(u"took no screenshot"));
    auto capture = platform::makePortalScreenshotCapture(front, QDBusConnection::sessionBus(),
                                                         u"org.talvoro.NoSuchPortal"_qs, 300);
    const auto absent = testsupport::waitForResult(capture->captureWindow(0));
    ASSERT_FALSE(absent);
}

// The whole screen is taken, so a capture happens even where the session names no front
// window (a native window on GNOME); where it does, its title and application are told.
TEST_F(PortalScreenshot, TheFrontWindowIsDescribedWhereTheSessionKnowsIt)
{
    auto capture = platform::makePortalScreenshotCapture(front, QDBusConnection::sessionBus(), portal.service);
    auto unknown = capture->frontWindow();
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->title.isEmpty());
    EXPECT_TRUE(unknown->ownerName.isEmpty());
    platform::RunningApplication editor;
    editor.localizedName = u"Text Editor"_qs;
    editor.bundleIdentifier = u"org.gnome.TextEditor"_qs;
    editor.windowTitle = u"Report"_qs;
    editor.windowId = 7;
    front->front = editor;
    const auto known = capture->frontWindow();
    ASSERT_TRUE(known);
    EXPECT_EQ(known->title, u"Report"_qs);
    EXPECT_EQ(known->ownerName, u"Text Editor"_qs);
}
