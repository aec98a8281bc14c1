#include "FakePanels.h"

#include "Views/Notifications/AnnouncementManager.h"
#include "Views/Notifications/AppNotificationView.h"
#include "Views/Notifications/NotificationManager.h"
#include "Platform/Clock.h"
#include "Platform/FloatingPanel.h"
#include "Support/ImageChecks.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using talvoro::AnnouncementManager;
using talvoro::AppNotificationView;
using talvoro::NotificationManager;
using Type = AppNotificationView::NotificationType;

namespace {

void processDeferred()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct ToastFixture : ::testing::Test {
    FakePanelFactory panels;
    talvoro::platform::ManualClock clock;
    NotificationManager manager{panels, clock};
    int sounds = 0;
    void SetUp() override
    {
        manager.setErrorSoundPlayer([this] { ++sounds; });
    }
};

} // namespace

TEST_F(ToastFixture, ShowsCentredAboveTheBottomAndFadesIn)
{
    panels.area = QRect(100, 50, 1000, 700); // a second screen's available area
    manager.showNotification(QStringLiteral("Copied"), Type::info);
    ASSERT_EQ(panels.panels.size(), 1u);
    const auto &panel = *panels.panels[0];
    EXPECT_EQ(panel.level, talvoro::platform::FloatingPanel::Level::MainMenu);
    EXPECT_EQ(panel.qml, NotificationManager::viewUrl);
    EXPECT_TRUE(panel.shown);
    // centred in x; bottom edge 74 px above the area's bottom (750 - 74 = 676)
    EXPECT_EQ(panel.position, QPoint(100 + (1000 - 300) / 2, 676 - 44));
    ASSERT_EQ(panel.animations.size(), 1u);
    EXPECT_EQ(panel.animations[0].to, 1.0);
    EXPECT_EQ(panel.animations[0].milliseconds, 300);
    EXPECT_EQ(panel.opacity, 0.0);
}

TEST_F(ToastFixture, DismissesAfterDurationCountedFromTheCall)
{
    manager.showNotification(QStringLiteral("Hello"), Type::success); // default 5 s
    auto panel = panels.panels[0];
    clock.advance(4999ms);
    EXPECT_TRUE(manager.isShowing());
    clock.advance(1ms);
    EXPECT_FALSE(manager.isShowing()); // cleared at the start of the fade-out
    ASSERT_EQ(panel->animations.size(), 2u);
    EXPECT_EQ(panel->animations[1].to, 0.0);
    EXPECT_EQ(panel->animations[1].milliseconds, 200);
    EXPECT_FALSE(panel->closed);
    panel->finishLastAnimation();
    EXPECT_TRUE(panel->closed);

    manager.showNotification(QStringLiteral("Three"), Type::info, 3.0);
    clock.advance(3000ms);
    EXPECT_FALSE(manager.isShowing());
}

// Toasts asked for while one shows wait their turn, in order, and each gets its full time
// from when it comes on (the three notices of a start with a damaged settings file, history
// store and model list); the close button brings the next one at once. The same message asked
// for again while it shows or waits is not repeated.
TEST_F(ToastFixture, ToastsAskedForMeanwhileWaitTheirTurnAndEachGetsItsFullTime)
{
    manager.showNotification(QStringLiteral("settings set aside"), Type::error, 15.0);
    manager.showNotification(QStringLiteral("history set aside"), Type::error, 10.0);
    manager.showNotification(QStringLiteral("models unreadable"), Type::error, 15.0);
    manager.showNotification(QStringLiteral("history set aside"), Type::error, 10.0); // the same again
    ASSERT_EQ(panels.panels.size(), 1u);
    EXPECT_EQ(manager.waitingCount(), 2);
    EXPECT_EQ(sounds, 1); // each error sounds as it comes on screen
    const auto titleShown = [&] { return manager.currentView() ? manager.currentView()->title() : QString(); };
    EXPECT_EQ(titleShown(), QStringLiteral("settings set aside"));

    clock.advance(14999ms);
    EXPECT_EQ(panels.panels.size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(panels.panels.size(), 2u);
    EXPECT_EQ(panels.panels[0]->animations.back().to, 0.0); // the first fades out
    EXPECT_EQ(titleShown(), QStringLiteral("history set aside"));
    EXPECT_TRUE(panels.panels[1]->shown);
    EXPECT_EQ(panels.panels[1]->animations.back().to, 1.0);
    EXPECT_EQ(sounds, 2);

    // Its full ten seconds, counted from its coming on; the close button ends it sooner.
    clock.advance(9999ms);
    EXPECT_EQ(titleShown(), QStringLiteral("history set aside"));
    manager.currentView()->closeClicked();
    QCoreApplication::processEvents();
    EXPECT_EQ(titleShown(), QStringLiteral("models unreadable"));
    EXPECT_EQ(manager.waitingCount(), 0);
    clock.advance(15000ms);
    EXPECT_FALSE(manager.isShowing());
    EXPECT_EQ(panels.panels.size(), 3u);
    EXPECT_EQ(sounds, 3);

    // Once gone, the same message is told again.
    manager.showNotification(QStringLiteral("models unreadable"), Type::error, 15.0);
    EXPECT_EQ(titleShown(), QStringLiteral("models unreadable"));
}

// A hint about the moment ("Press ESC again") shows at once, ahead of the toasts waiting; the
// toast it interrupted comes back after it for its full time, before those that waited.
TEST_F(ToastFixture, AHintAboutTheMomentGoesFirstAndTheInterruptedToastComesBack)
{
    manager.showNotification(QStringLiteral("Using: USB Headset"), Type::info, 5.0);
    manager.showNotification(QStringLiteral("No Audio Detected"), Type::warning, 5.0);
    clock.advance(4000ms);
    manager.showNotification(QStringLiteral("Press ESC again"), Type::info, 1.5, {}, NotificationManager::Order::atOnce);
    ASSERT_EQ(panels.panels.size(), 2u);
    EXPECT_TRUE(panels.panels[0]->closed); // closed without fading
    EXPECT_EQ(manager.currentView()->title(), QStringLiteral("Press ESC again"));
    // A second hint replaces the first, which is not shown again.
    manager.showNotification(QStringLiteral("Press ESC again!"), Type::info, 1.5, {}, NotificationManager::Order::atOnce);
    EXPECT_TRUE(panels.panels[1]->closed);
    EXPECT_EQ(manager.waitingCount(), 2);
    clock.advance(1500ms);
    EXPECT_EQ(manager.currentView()->title(), QStringLiteral("Using: USB Headset"));
    clock.advance(4999ms); // the old timer is gone: the full five seconds again
    EXPECT_EQ(manager.currentView()->title(), QStringLiteral("Using: USB Headset"));
    clock.advance(1ms);
    EXPECT_EQ(manager.currentView()->title(), QStringLiteral("No Audio Detected"));
    clock.advance(5000ms);
    EXPECT_FALSE(manager.isShowing());
    // With nothing on screen a hint simply shows.
    manager.showNotification(QStringLiteral("Press ESC again"), Type::info, 1.5, {}, NotificationManager::Order::atOnce);
    EXPECT_TRUE(manager.isShowing());
    clock.advance(1500ms);
    EXPECT_FALSE(manager.isShowing());
}

TEST_F(ToastFixture, ToastShownDuringFadeOutIsNotClosedByTheOldFade)
{
    manager.showNotification(QStringLiteral("old"), Type::info, 1.0);
    clock.advance(1000ms);
    auto old = panels.panels[0];
    manager.showNotification(QStringLiteral("new"), Type::warning, 5.0);
    old->finishLastAnimation();
    EXPECT_TRUE(old->closed);
    EXPECT_TRUE(manager.isShowing());
    EXPECT_FALSE(panels.panels[1]->closed);
}

TEST_F(ToastFixture, OnlyErrorToastsPlayTheSound)
{
    for (auto type : {Type::warning, Type::info, Type::success}) {
        manager.showNotification(QStringLiteral("quiet"), type);
        manager.dismissNotification();
    }
    EXPECT_EQ(sounds, 0);
    manager.showNotification(QStringLiteral("Recording failed"), Type::error);
    EXPECT_EQ(sounds, 1);
    manager.dismissNotification();
    manager.dismissNotification(); // nothing on screen: nothing happens
}

TEST_F(ToastFixture, CloseButtonAndTapDismiss)
{
    int taps = 0;
    manager.showNotification(QStringLiteral("tap me"), Type::info, 5.0, [&] { ++taps; });
    auto *view = manager.currentView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isTappable());
    view->cardClicked();
    EXPECT_EQ(taps, 1);
    QCoreApplication::processEvents(); // the close action runs after the click
    EXPECT_FALSE(manager.isShowing());

    manager.showNotification(QStringLiteral("no tap"), Type::info);
    manager.currentView()->cardClicked();
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager.isShowing()); // a click without a tap action does nothing
    manager.currentView()->closeClicked();
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager.isShowing());
    EXPECT_EQ(taps, 1);
}

TEST(AppNotificationViewTests, ProgressDrainsTickByTick)
{
    struct Case {
        double duration;
        int ticksToEmpty;
    };
    for (const Case c : {Case{5.0, 50}, Case{3.0, 31}, Case{0.0, 1}}) {
        talvoro::platform::ManualClock clock;
        AppNotificationView view(QStringLiteral("t"), Type::info, c.duration, {}, {}, clock);
        view.appeared();
        int ticks = 0;
        while (view.progress() > 0 && ticks < 1000) {
            clock.advance(100ms);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksToEmpty) << "duration " << c.duration;
        EXPECT_EQ(view.progress(), 0.0);
        EXPECT_TRUE(view.isProgressTimerRunning());
        clock.advance(100ms); // the tick after reaching 0 stops the timer
        EXPECT_FALSE(view.isProgressTimerRunning());
    }
}

TEST(AppNotificationViewTests, TypesHaveTheirIconsAndColours)
{
    EXPECT_EQ(AppNotificationView::iconName(Type::error), "xmark.octagon.fill");
    EXPECT_EQ(AppNotificationView::iconName(Type::warning), "exclamationmark.triangle.fill");
    EXPECT_EQ(AppNotificationView::iconName(Type::info), "info.circle.fill");
    EXPECT_EQ(AppNotificationView::iconName(Type::success), "checkmark.circle.fill");
    EXPECT_GT(AppNotificationView::iconColor(Type::error).red(), 200);
    EXPECT_GT(AppNotificationView::iconColor(Type::success).green(), 150);
    EXPECT_GT(AppNotificationView::iconColor(Type::info).blue(), 200);
}

TEST(NoticeCards, QmlCardsLoadAndSizeThemselves)
{
    QQmlEngine engine;
    talvoro::platform::ManualClock clock;
    AppNotificationView toast(QStringLiteral("A short title"), Type::info, 5.0, {}, {}, clock);
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent toastComponent(&engine, NotificationManager::viewUrl);
    std::unique_ptr<QObject> toastCard(
        toastComponent.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&toast)}}));
    ASSERT_TRUE(toastCard) << toastComponent.errorString().toStdString();
    auto *item = qobject_cast<QQuickItem *>(toastCard.get());
    EXPECT_GE(item->implicitWidth(), 280);
    EXPECT_LE(item->implicitWidth(), 380);
    EXPECT_GE(item->implicitHeight(), 44);

    talvoro::AnnouncementView announcement(QStringLiteral("News"), QStringLiteral(" \n "), {}, {});
    EXPECT_FALSE(announcement.showsDescription());
    QQmlComponent cardComponent(&engine, AnnouncementManager::viewUrl);
    std::unique_ptr<QObject> card(
        cardComponent.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&announcement)}}));
    ASSERT_TRUE(card) << cardComponent.errorString().toStdString();
    EXPECT_GE(qobject_cast<QQuickItem *>(card.get())->implicitWidth(), 360);
}

// Long error messages are shown whole in a real toast window: the server's message, the hint
// after it and a path of a settings file set aside wrap over several lines, none elided, all
// inside the card; a short one stays on one line. Pictures in build/screenshots/toast-*.png.
TEST(NoticeCards, AToastShowsItsWholeMessage)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server ($DISPLAY)";
    auto panels = talvoro::platform::makeQuickPanelFactory();
    talvoro::platform::ManualClock clock;
    NotificationManager manager(*panels, clock);
    const struct {
        const char *name;
        QString message;
        bool oneLine;
    } cases[] = {
        {"toast-server-key-refused",
         QStringLiteral("Transcription failed: The server refused the API key (HTTP 401: Invalid API key provided. "
                        "You can find your API key at https://console.example.com/keys). Check the key in Settings."),
         false},
        {"toast-settings-set-aside",
         QStringLiteral("The settings file /home/someone/.config/Tamsek/Talvoro.json is not a settings file. The damaged "
                        "file was moved to /home/someone/.config/Tamsek/Talvoro.json.damaged-20250114-093000. None of "
                        "its settings could be read."),
         false},
        {"toast-short", QStringLiteral("Last transcription copied"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        manager.showNotification(c.message, Type::error, 10.0);
        QQuickWindow *window = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWindow *each : QGuiApplication::topLevelWindows())
                if (auto *quick = qobject_cast<QQuickWindow *>(each); quick && quick->isExposed())
                    if (QQuickItem *shown = imagecheck::findNamed(quick->contentItem(), QStringLiteral("toastMessage"));
                        shown && shown->property("text").toString() == c.message)
                        window = quick;
            return window != nullptr;
        }, 10000));
        QQuickItem *text = imagecheck::findNamed(window->contentItem(), QStringLiteral("toastMessage"));
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->opacity() == 1.0; }, 10000));
        EXPECT_EQ(text->property("text").toString(), c.message);
        EXPECT_FALSE(text->property("truncated").toBool());
        EXPECT_EQ(text->property("lineCount").toInt() == 1, c.oneLine) << text->property("lineCount").toInt();
        // Every line lies inside the card, which is the window.
        const QRect lines = imagecheck::sceneRect(text);
        EXPECT_GE(lines.left(), 0);
        EXPECT_LE(lines.right(), window->width() - 16);
        EXPECT_LE(lines.bottom(), window->height() - 8);
        EXPECT_LE(window->width(), 380);
        const QImage image = window->grabWindow();
        // The last line is drawn, not only the first.
        const int lineHeight = qRound(text->height() / std::max(1, text->property("lineCount").toInt()));
        EXPECT_TRUE(imagecheck::hasInk(image, QRect(lines.left(), lines.bottom() - lineHeight, lines.width(), lineHeight), 10));
        EXPECT_TRUE(image.save(imagecheck::screenshotFolder() + QLatin1Char('/') + QLatin1String(c.name) + ".png"));
        manager.dismissNotification(); // the next case's toast comes on
    }
}

namespace {
struct RecordingOpener final : talvoro::platform::UrlOpener {
    std::vector<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened.push_back(url);
        return false; // a link that cannot be opened changes nothing
    }
};
} // namespace

TEST(AnnouncementManagerTests, ShowsReplacesAndReportsDismissals)
{
    FakePanelFactory panels;
    panels.panelSize = QSize(420, 120);
    RecordingOpener opener;
    AnnouncementManager manager(panels, opener);
    std::vector<QString> dismissed;

    manager.showAnnouncement(QStringLiteral("One"), std::nullopt, QUrl(u"https://example.org/a"_qs),
                                            [&] { dismissed.push_back(u"one"_qs); });
    ASSERT_EQ(panels.panels.size(), 1u);
    auto first = panels.panels[0];
    EXPECT_EQ(first->level, talvoro::platform::FloatingPanel::Level::StatusBar);
    // Centred, 80 px above the bottom: clear of the mini recorder (24 px above it, 40 high).
    EXPECT_EQ(first->position, QPoint((1280 - 420) / 2, 800 - 80 - 120));
    EXPECT_EQ(first->animations.at(0).milliseconds, 250);

    // A second announcement: the first fades out without its onDismiss.
    manager.showAnnouncement(QStringLiteral("Two"), QStringLiteral("Details"), std::nullopt,
                                                                   [&] { dismissed.push_back(u"two"_qs); });
    EXPECT_EQ(first->animations.back().to, 0.0);
    EXPECT_EQ(first->animations.back().milliseconds, 200);
    first->finishLastAnimation();
    EXPECT_TRUE(first->closed);
    EXPECT_TRUE(dismissed.empty());

    // "Learn more" without a link only dismisses.
    auto *view = manager.currentView();
    view->learnMoreClicked();
    EXPECT_EQ(dismissed, std::vector<QString>{u"two"_qs});
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager.isShowing());
    view->dismissClicked(); // again during the fade-out: onDismiss again, dismiss does nothing
    EXPECT_EQ(dismissed.size(), 2u);
    QCoreApplication::processEvents();
    manager.dismiss();

    // A link is opened before onDismiss runs.
    manager.showAnnouncement(QStringLiteral("Three"), std::nullopt, QUrl(u"https://example.org/3"_qs), [&] {
        dismissed.push_back(opener.opened.empty() ? u"early"_qs : u"three"_qs);
    });
    manager.currentView()->learnMoreClicked();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(dismissed.back(), u"three"_qs);
    processDeferred();
}
