// The enhancement's context from a real X server: the front window's text recognised by
// Tesseract, and the PRIMARY selection of a window in another process; and the screen through
// the desktop portal's screenshot (a fake portal on the session bus).

#include "Platform/FrontApplication.h"
#include "Platform/WindowCapture.h"
#include "Services/ScreenCaptureService.h"
#include "Services/SelectedTextService.h"
#include "Support/FakeScreenshotPortal.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

using namespace talvoro;
using namespace std::chrono_literals;

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == u"xcb";
}

template<typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> slot)
{
    *slot = co_await task;
}

bool waitFor(const std::function<bool()> &condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

const char *helperTextVariable = "TALVORO_SELECTION_HELPER_TEXT";

} // namespace

TEST(ScreenContextOnX11, FrontWindowTextIsRecognised)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X server ($DISPLAY)";
    QLabel label(u"Quarterly budget review\nMeeting at noon"_qs);
    label.setWindowTitle(u"Budget notes"_qs);
    QFont font = label.font();
    font.setPixelSize(44);
    label.setFont(font);
    label.setStyleSheet(u"background: white; color: black; padding: 30px;"_qs);
    label.resize(900, 300);
    label.show();
    label.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&label, 5000));
    // Painted: the screen shows the label's dark text where it is.
    ASSERT_TRUE(waitFor([&] {
        const QRect area(label.mapToGlobal(QPoint(0, 0)), label.size());
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                 .toImage();
        int dark = 0;
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                dark += qGray(shown.pixel(x, y)) < 64;
        return dark > 200;
    })) << "the label never reached the screen";

    ScreenCaptureService service;
    auto result = std::make_shared<std::optional<std::optional<QString>>>();
    (void)keep(service.captureAndExtractText(), result);
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }, 60000));
    ASSERT_TRUE(result->value().has_value()) << "no window or no image";
    const QString text = *result->value();
    EXPECT_TRUE(text.startsWith(u"Active Window: Budget notes\nApplication: "_qs)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\nWindow Content:\n"_qs)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Quarterly budget review"_qs)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Meeting at noon"_qs)) << text.toStdString();
}

// Where the compositor copies no screens (GNOME, KDE Plasma), the desktop portal takes a
// screenshot: its text is recognised, the front window named as the session knows it, the
// portal's file removed, and the text said to be the whole screen's (nothing tells where the
// window is).
TEST(ScreenContextThroughThePortal, TheScreenshotsTextIsRecognised)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    testsupport::FakeScreenshotPortal portal(pictures.path());
    ASSERT_TRUE(portal.registered);
    QImage screen(1280, 400, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        QFont font = painter.font();
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(40, 40, 1200, 320), Qt::AlignLeft | Qt::AlignTop,
                         u"Quarterly budget review\nMeeting at noon"_qs);
    }
    portal.screen = screen;
    auto front = std::make_shared<platform::FakeFrontApplicationSource>();
    platform::RunningApplication editor;
    editor.localizedName = u"Text Editor"_qs;
    editor.windowTitle = u"Budget notes"_qs;
    front->front = editor;

    ScreenCaptureService service(
        platform::makePortalScreenshotCapture(front, QDBusConnection::sessionBus(), portal.service, 120000,
                                              {pictures.path()}));
    auto result = std::make_shared<std::optional<std::optional<QString>>>();
    (void)keep(service.captureAndExtractText(), result);
    ASSERT_TRUE(waitFor([&] { return result->has_value(); }, 60000));
    ASSERT_TRUE(result->value().has_value()) << "no image";
    const QString text = *result->value();
    EXPECT_TRUE(text.startsWith(u"Active Window: Budget notes\nApplication: Text Editor\nCaptured Area: the whole "
                                u"screen, not only this window\nWindow Content:\n"_qs))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"Quarterly budget review"_qs)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Meeting at noon"_qs)) << text.toStdString();
    ASSERT_EQ(portal.asked.size(), 1);
    EXPECT_FALSE(QFile::exists(portal.savedFile));
}

// Run in a child process by the test below: a window of another X client holding a selection.
TEST(SelectionHelper, HoldsASelection)
{
    const QString text = qEnvironmentVariable(helperTextVariable);
    if (text.isEmpty())
        GTEST_SKIP() << "only runs as the helper of SelectedTextOnX11";
    QLineEdit field(text);
    field.setWindowTitle(u"Selection helper"_qs);
    field.resize(600, 80);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
    field.selectAll();
    QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
    ASSERT_TRUE(waitFor([] { return QGuiApplication::clipboard()->ownsSelection(); }, 5000));
    std::cout << "ready" << std::endl;
    // Serve the selection until the parent creates the stop file (or at most 30 s).
    const QString stopFile = qEnvironmentVariable("TALVORO_SELECTION_HELPER_STOP");
    waitFor([&] { return QFile::exists(stopFile); }, 30000);
}

TEST(SelectedTextOnX11, PrimarySelectionOfTheFrontWindowIsRead)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X server ($DISPLAY)";
    QGuiApplication::clipboard()->setText(u"clipboard stays"_qs);
    const QString selected = u"Ünïcode selection – über alles"_qs;

    QTemporaryDir dir;
    const QString stopFile = dir.filePath(u"stop"_qs);
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(helperTextVariable), selected);
    env.insert(u"TALVORO_SELECTION_HELPER_STOP"_qs, stopFile);
    helper.setProcessEnvironment(env);
    helper.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=SelectionHelper.HoldsASelection"_qs});
    ASSERT_TRUE(helper.waitForStarted(5000));
    ASSERT_TRUE(
        waitFor([&] { return helper.readAllStandardOutput().contains("ready") || helper.state() != QProcess::Running; },
                15000));
    ASSERT_EQ(helper.state(), QProcess::Running) << helper.readAllStandardError().toStdString();

    const auto front = platform::makeX11WindowCapture()->frontWindow();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->title, u"Selection helper"_qs);
    EXPECT_EQ(SelectedTextService::fetchSelectedText(), selected);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"clipboard stays"_qs); // no copy was made

    // Our own window in front again: the helper's selection is not the front window's.
    QLineEdit ours(u"unselected"_qs);
    ours.show();
    ours.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ours, 5000));
    EXPECT_EQ(SelectedTextService::fetchSelectedText(), std::nullopt);

    QFile stop(stopFile);
    stop.open(QIODevice::WriteOnly);
    stop.close();
    if (!helper.waitForFinished(5000)) {
        helper.kill();
        helper.waitForFinished(2000);
    }
}
