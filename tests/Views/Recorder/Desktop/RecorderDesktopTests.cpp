// The recorder panels on a real X server with a window manager, during a real dictation
// (WhisperState with a recorder that meters and a scripted engine): the front window keeps
// the X input focus through showing, clicking and hovering, and screenshots of both panels in
// the recording and transcribing states land in build/screenshots/.

#include "../../../Dictation/WhisperTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Models/PredefinedPrompts.h"
#include "Platform/ClipboardMessage.h"
#include "Support/ImageChecks.h"
#include "Views/Notifications/AnnouncementManager.h"
#include "Views/Notifications/NotificationManager.h"
#include "Platform/FloatingPanel.h"
#include "Views/Recorder/RecorderPanels.h"
#include "Views/Recorder/RecorderViewModel.h"
#include "Views/Recorder/RecorderWindowManagers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <functional>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;

namespace {

// The recorder's level meter, moved by the test.
class FakeMeter final : public AudioLevelSource {
public:
    AudioMeter audioMeter() const override { return m_meter; }
    void set(double average, double peak)
    {
        m_meter = {average, peak};
        emit audioMeterChanged();
    }

private:
    AudioMeter m_meter;
};

class MeteredRecorder final : public DictationRecorder {
public:
    MeteredRecorder(std::shared_ptr<RecorderScript> script, FakeMeter *meter)
        : m_script(std::move(script)),
          m_meter(meter)
    {}
    QCoro::Task<std::optional<QString>> startRecording(QString outputFile) override
    {
        m_file = outputFile;
        m_script->running = true;
        co_return std::nullopt;
    }
    void stopRecording() override
    {
        if (m_script->running)
            writeWav(m_file, 1.5);
        m_script->running = false;
        m_meter->set(0, 0);
    }
    AudioLevelSource *meterSource() override { return m_meter; }

private:
    std::shared_ptr<RecorderScript> m_script;
    FakeMeter *m_meter;
    QString m_file;
};

Display *display()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

::Window inputFocus()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus;
}

void movePointer(QPoint global)
{
    XTestFakeMotionEvent(display(), -1, global.x(), global.y(), CurrentTime);
    XFlush(display());
}

void click(QPoint global)
{
    movePointer(global);
    QTest::qWait(50);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
}

// Types one key with XTest, as a user's keyboard would.
void typeKey(KeySym key)
{
    const KeyCode code = XKeysymToKeycode(display(), key);
    XTestFakeKeyEvent(display(), code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    XFlush(display());
}

template<typename Condition>
bool waitFor(Condition condition, int ms = 3000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < ms)
        QTest::qWait(20);
    return condition();
}

double luminance(QRgb pixel)
{
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3.0;
}

int brightPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && luminance(image.pixel(x, y)) > 200)
                ++count;
    return count;
}

// The most bright pixels in one column of the area: the tallest level bar.
int tallestBar(const QImage &image, const QRect &area)
{
    int tallest = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        int column = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            column += image.rect().contains(x, y) && luminance(image.pixel(x, y)) > 200;
        tallest = std::max(tallest, column);
    }
    return tallest;
}

// Has `window` draw a frame and waits until it has reached the screen.
bool drawn(QQuickWindow *window)
{
    if (!window || !waitFor([&] { return window->isExposed(); }, 10000))
        return false;
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window->update();
    const bool done = waitFor([&] { return swapped; }, 10000);
    QObject::disconnect(connection);
    return done;
}

// The visible recorder popover windows.
QList<QQuickWindow *> popoverWindows(QWindow *panel)
{
    QList<QQuickWindow *> found;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(window);
            quick && quick != panel && quick->isVisible() && (quick->flags() & Qt::X11BypassWindowManagerHint))
            found.append(quick);
    return found;
}

struct RecorderOnDesktop : Dictation {
    QLineEdit field;
    FakeMeter meter;
    std::shared_ptr<platform::Clock> panelClock = platform::makeSystemClock();
    ::Window frontFocus = 0;

    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs an X server ($DISPLAY)";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display(), &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest extension";
        Dictation::SetUp();
        QDir().mkpath(screenshotDir());
        powerMode.setConfigurations(
            {PowerModeConfig{.name = QStringLiteral("Writing"), .emoji = QStringLiteral("\u2605")},
                             PowerModeConfig{.name = QStringLiteral("Coding"), .emoji = QStringLiteral("\u270E")}});
        powerMode.setActiveConfiguration(powerMode.configurations().first());

        field.setStyleSheet(QStringLiteral("QLineEdit { background: #d8d8d8; }"));
        field.show();
        field.activateWindow();
        field.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
        ASSERT_TRUE(fieldTakesKeys()) << "the field never got the keyboard";
        frontFocus = inputFocus();
        ASSERT_NE(frontFocus, ::Window(0));
        movePointer(QPoint(5, 400)); // away from where the panels come
    }
    void TearDown() override
    {
        if (state) {
            clock.advance(120s);
            drain();
        }
    }

    static QString screenshotDir() { return QStringLiteral(TALVORO_BINARY_DIR "/screenshots"); }

    WhisperState &makeRecorder(const QString &type)
    {
        settings->setString(settings::currentTranscriptionModel, cloudModelName);
        settings->setString(settings::recorderType, type);
        enhancement = std::make_unique<FakeEnhancement>();
        auto prompts = PredefinedPrompts::createDefaultPrompts();
        prompts.append(CustomPrompt{.title = QStringLiteral("Email"), .icon = PromptIcon::emailFill});
        enhancement->setPrompts(prompts);
        WhisperStateEnvironment env = environment();
        env.makeRecorder = [this] { return std::make_unique<MeteredRecorder>(recorder, &meter); };
        panels.reset();
        makeState(enhancement.get(), std::move(env));
        // The panels animate on real time, as on the desktop.
        panels = std::make_unique<RecorderPanelController>(
            parts->session(), enhancement.get(), &parts->recorder(),
            RecorderOverlayEnvironment{*overlayWindows, *panelClock, center, powerMode});
        return *state;
    }

    RecorderWindowManager *manager() const
    {
        return state->recorderType() == u"notch" ? static_cast<RecorderWindowManager *>(panels->notchWindowManager())
                                                 : panels->miniWindowManager();
    }
    QWindow *panelWindow() const
    {
        auto *m = manager();
        return m && m->panel() && m->panel()->window() ? m->panel()->window()->window() : nullptr;
    }

    // The screen around the panel once it shows what `ready` looks for (the bars' springs
    // settled, the text drawn), saved as build/screenshots/<name>.png; the panel's frame sits
    // `margin` pixels inside the image. The last one taken when it never does.
    QImage screenshot(const QString &name, const std::function<bool(const QImage &)> &ready, int margin = 16)
    {
        auto *panel = qobject_cast<QQuickWindow *>(panelWindow());
        const QRect frame = panelWindow()->geometry();
        const QRect area = frame.adjusted(-margin, -margin, margin, margin).intersected(QRect(0, 0, 1280, 800));
        QImage image;
        waitFor(
            [&] {
                drawn(panel);
                image = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage();
                return ready(image);
            },
            10000);
        image.save(screenshotDir() + QStringLiteral("/") + name + QStringLiteral(".png"));
        return image;
    }

    // Whether a key typed now reaches the field (within a generous limit); the field is
    // empty again afterwards.
    bool fieldTakesKeys()
    {
        field.clear();
        typeKey(XK_x);
        const bool arrived = waitFor([this] { return field.text() == u"x"; }, 10000);
        field.clear();
        return arrived;
    }

    // The front window keeps the keyboard: a key typed now reaches its field, and the X focus
    // is where it was.
    void expectFrontKeepsFocus(const char *when)
    {
        EXPECT_TRUE(fieldTakesKeys()) << when;
        EXPECT_EQ(inputFocus(), frontFocus) << when;
        EXPECT_TRUE(field.isActiveWindow()) << when;
        EXPECT_EQ(QGuiApplication::focusWindow(), field.windowHandle()) << when;
    }

    void startRecording()
    {
        toggle();
        ASSERT_EQ(state->recordingState(), RecordingState::recording);
        ASSERT_TRUE(manager() && manager()->isVisible());
        ASSERT_TRUE(waitFor([this] { return panelWindow() && panelWindow()->isExposed(); }));
        // A loud voice: each meter value is one level step.
        for (int i = 0; i < 12; ++i) {
            meter.set(i % 2 ? 0.95 : 0.9, 1.0);
            QTest::qWait(33);
        }
    }

    void stopIntoTranscription()
    {
        engine->delay = 60s; // on the manual clock: transcribing until the test moves it
        parts->session().handleToggleMiniRecorder();
        ASSERT_TRUE(waitFor([this] {
            drain();
            return state->recordingState() == RecordingState::transcribing;
        }));
    }
};

TEST_F(RecorderOnDesktop, MiniRecorderShowsBarsThenTranscribingWithoutTakingTheFocus)
{
    makeRecorder(QStringLiteral("mini"));
    startRecording();
    expectFrontKeepsFocus("mini recorder shown");

    const QRect frame = panelWindow()->geometry();
    EXPECT_EQ(frame, QRect(548, 736, 184, 40));
    const QPoint o(16, 16); // the panel's origin in the image
    const QRect bars(o.x() + 58, o.y() + 2, 68, 36);
    const QImage recording =
        screenshot(QStringLiteral("mini-recording"), [&](const QImage &image) { return tallestBar(image, bars) > 8; });
    // A dark capsule: its middle is dark, its square corners show the window behind.
    EXPECT_LT(luminance(recording.pixel(o + QPoint(40, 4))), 60);
    EXPECT_GT(luminance(recording.pixel(o + QPoint(1, 1))), 150) << "the capsule's corner is cut away";
    EXPECT_GT(luminance(recording.pixel(o + QPoint(183, 39))), 150);
    // White level bars in the middle, taller than the 5-point rest height.
    EXPECT_GT(brightPixels(recording, bars), 12 * 3 * 6);
    EXPECT_GT(tallestBar(recording, bars), 8) << "bars at rest are 5 high";

    // Clicking the prompt button switches enhancement on and takes no focus.
    click(frame.topLeft() + QPoint(14 + 14, 20));
    EXPECT_TRUE(waitFor([this] { return enhancement->isEnhancementEnabled(); }));
    expectFrontKeepsFocus("prompt button clicked");
    // Hovering opens the prompt popover in a window of its own, above the panel.
    movePointer(frame.topLeft() + QPoint(28, 20));
    EXPECT_TRUE(waitFor([&] { return !popoverWindows(panelWindow()).isEmpty(); }));
    const auto popovers = popoverWindows(panelWindow());
    ASSERT_EQ(popovers.size(), 1);
    EXPECT_EQ(popovers.first()->width(), 200);
    EXPECT_LT(popovers.first()->geometry().bottom(), frame.top());
    expectFrontKeepsFocus("prompt popover open");
    {
        EXPECT_TRUE(drawn(popovers.first()));
        const QRect area = popovers.first()->geometry().united(frame).adjusted(-8, -8, 8, 8);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(screenshotDir() + QStringLiteral("/mini-prompt-popover.png"));
    }
    movePointer(QPoint(5, 400));
    EXPECT_TRUE(waitFor([&] { return popoverWindows(panelWindow()).isEmpty(); }));

    stopIntoTranscription();
    // "Transcribing" and the dots: white text in the middle, no tall bars any more.
    const QRect text(o.x() + 50, o.y() + 8, 84, 24);
    const QImage transcribing = screenshot(QStringLiteral("mini-transcribing"),
                                           [&](const QImage &image) { return brightPixels(image, text) > 20; });
    EXPECT_GT(brightPixels(transcribing, text), 20);
    expectFrontKeepsFocus("mini recorder transcribing");

    clock.advance(61s);
    drain();
    EXPECT_TRUE(waitFor([this] {
        drain();
        clock.advance(1s);
        return state->recordingState() == RecordingState::idle;
    }));
    EXPECT_FALSE(manager()->isVisible());
    EXPECT_EQ(manager()->panel(), nullptr);
    expectFrontKeepsFocus("dictation finished");
}

TEST_F(RecorderOnDesktop, NotchRecorderHangsFromTheTopWithoutTakingTheFocus)
{
    makeRecorder(QStringLiteral("notch"));
    startRecording();
    expectFrontKeepsFocus("notch recorder shown");

    const QRect frame = panelWindow()->geometry();
    EXPECT_EQ(frame, QRect(460, 0, 360, 24));
    const QPoint o(16, 0); // the top edge of the screen is the image's top
    const QRect wing(o.x() + 277, o.y(), 70, 24);
    const QImage recording = screenshot(
        QStringLiteral("notch-recording"), [&](const QImage &image) { return brightPixels(image, wing) > 12 * 3 * 3; });
    // Black across the notch gap, rounded lower corners showing what lies behind.
    EXPECT_LT(luminance(recording.pixel(o + QPoint(180, 12))), 30);
    EXPECT_GT(luminance(recording.pixel(o + QPoint(0, 23))), 150);
    EXPECT_GT(luminance(recording.pixel(o + QPoint(359, 23))), 150);
    EXPECT_GT(luminance(recording.pixel(o + QPoint(-4, 12))), 150) << "nothing left of the bar";
    // Bars in the right wing (scaled to 0.64 in a 24-pixel bar).
    EXPECT_GT(brightPixels(recording, wing), 12 * 3 * 3);

    // Hovering the Power Mode button opens its popover below the bar.
    movePointer(frame.topLeft() + QPoint(16 + 22 + 12 + 11, 12));
    EXPECT_TRUE(waitFor([&] { return !popoverWindows(panelWindow()).isEmpty(); }));
    const auto popovers = popoverWindows(panelWindow());
    ASSERT_EQ(popovers.size(), 1);
    EXPECT_EQ(popovers.first()->width(), 180)
        << popovers.first()->metaObject()->className() << " " << popovers.first()->geometry().x() << ","
        << popovers.first()->geometry().y() << " " << popovers.first()->height();
    EXPECT_GT(popovers.first()->geometry().top(), frame.bottom());
    expectFrontKeepsFocus("Power Mode popover open");
    {
        EXPECT_TRUE(drawn(popovers.first()));
        const QRect area = popovers.first()->geometry().united(frame).adjusted(-8, 0, 8, 8);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(screenshotDir() + QStringLiteral("/notch-power-popover.png"));
    }
    // A click on a row makes that Power Mode active.
    const QRect popover = popovers.first()->geometry();
    click(QPoint(popover.x() + 60, popover.bottom() - 8 - 12));
    EXPECT_TRUE(waitFor(
        [this] { return powerMode.activeConfiguration() && powerMode.activeConfiguration()->name == u"Coding"; }));
    expectFrontKeepsFocus("Power Mode row clicked");
    movePointer(QPoint(5, 400));
    EXPECT_TRUE(waitFor([&] { return popoverWindows(panelWindow()).isEmpty(); }));

    stopIntoTranscription();
    const QImage transcribing = screenshot(QStringLiteral("notch-transcribing"),
                                           [&](const QImage &image) { return brightPixels(image, wing) > 15; });
    EXPECT_GT(brightPixels(transcribing, wing), 15);
    expectFrontKeepsFocus("notch recorder transcribing");
}

} // namespace

// A copy of the last transcription while a panel is on screen is confirmed on it, between its
// buttons: green "Copied to clipboard", or a failure when the clipboard refused it; the caption
// goes again 2 s later and takes no focus.
TEST_F(RecorderOnDesktop, EachPanelConfirmsACopyOfTheLastTranscription)
{
    for (const char *type : {"mini", "notch"}) {
        SCOPED_TRACE(type);
        makeRecorder(QString::fromLatin1(type));
        startRecording();
        auto *window = qobject_cast<QQuickWindow *>(panelWindow());
        ASSERT_NE(window, nullptr);
        QQuickItem *caption = imagecheck::findNamed(window->contentItem(), QStringLiteral("clipboardMessageCaption"));
        ASSERT_NE(caption, nullptr);
        EXPECT_FALSE(caption->isVisible());
        for (const bool copied : {true, false}) {
            parts->session().reportCopy(copied);
            ASSERT_TRUE(waitFor([&] { return caption->isVisible() && caption->opacity() == 1.0; }));
            const QString name = QString::fromLatin1(type) + (copied ? QStringLiteral("-copy-message")
                                                                      : QStringLiteral("-copy-failed-message"));
            // The caption, drawn in its colour inside the panel.
            const QRect area =
                imagecheck::sceneRect(caption).translated(16, type == QLatin1String("mini") ? 16 : 0);
            const auto tintedPixels = [&](const QImage &image) {
                int tinted = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x) {
                        const QColor c = image.rect().contains(x, y) ? image.pixelColor(x, y) : QColor();
                        tinted += copied ? (c.green() > c.red() + 60 && c.green() > c.blue() + 40)
                                         : (c.red() > c.green() + 60 && c.red() > c.blue() + 40);
                    }
                return tinted;
            };
            const QImage image = screenshot(name, [&](const QImage &shot) { return tintedPixels(shot) > 20; });
            const int tinted = tintedPixels(image);
            EXPECT_GT(tinted, 20) << name.toStdString();
            EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(imagecheck::sceneRect(caption)));
        }
        expectFrontKeepsFocus("copy confirmed on the panel");
        clock.advance(platform::ClipboardMessage::shownFor);
        EXPECT_TRUE(waitFor([&] { return !caption->isVisible(); }));
        clock.advance(120s);
        drain();
    }
}

namespace {
struct NoOpener final : talvoro::platform::UrlOpener {
    bool open(const QUrl &) override { return true; }
};
} // namespace

// An announcement left on screen and the mini recorder of a dictation started meanwhile stand
// apart, both at the bottom centre: the recorder never covers the card's Dismiss button.
// Picture: build/screenshots/mini-recording-under-announcement.png.
TEST_F(RecorderOnDesktop, TheMiniRecorderLeavesAnAnnouncementsButtonsClear)
{
    auto noticePanels = platform::makeQuickPanelFactory();
    NoOpener opener;
    AnnouncementManager announcements(*noticePanels, opener);
    int dismissed = 0;
    announcements.showAnnouncement(QStringLiteral("Talvoro 2.1"), QStringLiteral("Dictation in more languages."),
                                   QUrl(QStringLiteral("https://example.org/news")), [&] { ++dismissed; });
    ASSERT_NE(announcements.currentView(), nullptr);
    makeRecorder(QStringLiteral("mini"));
    startRecording();
    platform::FloatingPanel *card = announcements.currentPanel();
    ASSERT_NE(card, nullptr);
    QQuickWindow *cardWindow = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWindow *each : QGuiApplication::topLevelWindows())
            if (auto *quick = qobject_cast<QQuickWindow *>(each);
                quick && quick->isExposed() && imagecheck::findNamed(quick->contentItem(), QStringLiteral("dismissButton")))
                cardWindow = quick;
        return cardWindow && cardWindow->opacity() == 1.0;
    }, 10000));
    const QRect recorder = panelWindow()->geometry();
    const QRect cardFrame = cardWindow->geometry();
    EXPECT_FALSE(recorder.intersects(cardFrame)) << "card " << cardFrame.y() << "+" << cardFrame.height()
                                                 << ", recorder " << recorder.y();
    for (const char *button : {"dismissButton", "learnMoreButton", "closeIcon"}) {
        QQuickItem *item = imagecheck::findNamed(cardWindow->contentItem(), QString::fromLatin1(button));
        ASSERT_NE(item, nullptr) << button;
        const QRect onScreen(item->mapToGlobal(QPointF(0, 0)).toPoint(), item->size().toSize());
        EXPECT_FALSE(onScreen.intersects(recorder)) << button;
    }
    // Both on screen, side by side in the bottom band of the screen.
    const QRect band = recorder.united(cardFrame).adjusted(-16, -16, 16, 16).intersected(QRect(0, 0, 1280, 800));
    QImage image;
    waitFor([&] {
        image = QGuiApplication::primaryScreen()->grabWindow(0, band.x(), band.y(), band.width(), band.height()).toImage();
        return imagecheck::hasInk(image, QRect(recorder.topLeft() - band.topLeft(), recorder.size()));
    }, 10000);
    EXPECT_TRUE(imagecheck::hasInk(image, QRect(cardFrame.topLeft() - band.topLeft(), cardFrame.size())));
    image.save(screenshotDir() + QStringLiteral("/mini-recording-under-announcement.png"));
    // Dismiss still takes a click.
    QQuickItem *dismiss = imagecheck::findNamed(cardWindow->contentItem(), QStringLiteral("dismissButton"));
    QTest::mouseClick(cardWindow, Qt::LeftButton, {}, imagecheck::sceneRect(dismiss).center());
    EXPECT_TRUE(waitFor([&] { return dismissed == 1; }, 5000));
}

namespace {

// The X windows on the root in stacking order, lowest first.
QList<::Window> stackingOrder()
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    QList<::Window> order;
    if (XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            order.append(children[i]);
        XFree(children);
    }
    return order;
}

// The child of the root that holds the window (the window manager's frame around it).
::Window topLevelOf(::Window window)
{
    for (;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display(), window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
}

} // namespace

// A toast ("Using: <microphone>" at a new user's first dictation) and an announcement over the
// window in front take no focus when they come nor when clicked, and stay above the other
// windows, also one the window manager maps after them.
TEST_F(RecorderOnDesktop, ToastsAndAnnouncementsTakeNoFocusAndStayAboveTheOtherWindows)
{
    auto noticePanels = platform::makeQuickPanelFactory();
    NotificationManager toasts(*noticePanels, *panelClock);
    NoOpener opener;
    AnnouncementManager announcements(*noticePanels, opener);
    toasts.showNotification(QStringLiteral("Using: Test Microphone"), NotificationManager::NotificationType::info, 60);
    announcements.showAnnouncement(QStringLiteral("Talvoro 2.1"), QStringLiteral("Dictation in more languages."),
                                   std::nullopt, {});
    QList<QPointer<QQuickWindow>> notices;
    ASSERT_TRUE(waitFor([&] {
        notices.clear();
        for (QWindow *each : QGuiApplication::topLevelWindows())
            if (auto *quick = qobject_cast<QQuickWindow *>(each); quick && quick->isExposed() && quick->opacity() == 1.0)
                notices.append(quick);
        return notices.size() == 2;
    }, 10000));
    expectFrontKeepsFocus("toast and announcement shown");

    // Above the window in front, and above one mapped after them.
    const auto above = [&](::Window other) {
        const QList<::Window> order = stackingOrder();
        const qsizetype below = order.indexOf(topLevelOf(other));
        return below >= 0 && std::all_of(notices.cbegin(), notices.cend(), [&](const QPointer<QQuickWindow> &notice) {
                   return notice && order.indexOf(::Window(notice->winId())) > below;
               });
    };
    EXPECT_TRUE(above(::Window(field.winId())));
    {
        QLineEdit later;
        later.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&later, 5000));
        EXPECT_TRUE(waitFor([&] { return above(::Window(later.winId())); })) << "a window mapped later covers them";
    }
    field.activateWindow();
    ASSERT_TRUE(waitFor([&] { return inputFocus() == frontFocus; }));

    // A click on each, at the middle of its top edge, away from its buttons.
    for (const QPointer<QQuickWindow> &notice : std::as_const(notices)) {
        ASSERT_TRUE(notice);
        click(notice->geometry().topLeft() + QPoint(notice->width() / 2, 12));
        QTest::qWait(100);
        expectFrontKeepsFocus("a notice clicked");
    }
}
