#include "Platform/EditablePanel.h"
#include "Views/Recorder/TranscriptionFallbackManager.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using talvoro::TranscriptionFallbackManager;
using talvoro::TranscriptionFallbackViewModel;
using talvoro::platform::EditablePanel;
using talvoro::platform::EditablePanelFactory;

namespace {

// Panels that only record what was asked of them; animations finish when told.
class RecordingPanel : public EditablePanel {
public:
    QRect frame() const override { return m_frame; }
    void setFrame(const QRect &f) override { m_frame = f; }
    void animateFrame(const QRect &to, int) override { m_frame = to; }
    double opacity() const override { return m_opacity; }
    void setOpacity(double o) override { m_opacity = o; }
    void animateOpacity(double to, int ms, std::function<void()> done) override
    {
        m_opacity = to;
        fades << ms;
        pendingFade = std::move(done);
    }
    void show() override { shown = true; }
    void focusContent() override { ++focused; }
    void close() override { closed = true; }
    bool isClosed() const override { return closed; }

    void finishFade()
    {
        auto done = std::move(pendingFade);
        if (done)
            done();
    }
    void loseFocus() { emit resignedKey(); }

    QRect m_frame;
    double m_opacity = 1;
    QList<int> fades;
    std::function<void()> pendingFade;
    bool shown = false, closed = false;
    int focused = 0;
    QObject *viewModel = nullptr;
};

class RecordingFactory : public EditablePanelFactory {
public:
    std::unique_ptr<EditablePanel> create(const QUrl &, QObject *viewModel) override
    {
        auto panel = std::make_unique<RecordingPanel>();
        panel->viewModel = viewModel;
        panels << panel.get();
        return panel;
    }
    std::optional<QRect> mainScreenArea() const override { return area; }
    std::optional<QRect> area = QRect(0, 0, 1280, 800);
    QList<RecordingPanel *> panels;
};

void drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(TranscriptionFallbackSize, FollowsTheTextWithinItsBounds)
{
    struct Case {
        QString text;
        int minW, maxW, minH, maxH;
    };
    const Case cases[] = {
        {"", 280, 280, 80, 80},
        {"Hi", 280, 280, 80, 80},
        {QString(60, QLatin1Char('w')), 390, 400, 80, 120},   // wraps at the column
        {QString("word ").repeated(400), 340, 400, 300, 300}, // tall: capped
        {QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\nseven"), 280, 280, 150, 230},
        };
    for (const Case &c : cases) {
        const QSize size = TranscriptionFallbackManager::calculateOptimalSize(c.text);
        EXPECT_GE(size.width(), c.minW) << c.text.left(20).toStdString();
        EXPECT_LE(size.width(), c.maxW) << c.text.left(20).toStdString();
        EXPECT_GE(size.height(), c.minH) << c.text.left(20).toStdString();
        EXPECT_LE(size.height(), c.maxH) << c.text.left(20).toStdString();
    }
    // More lines, taller panel (until the cap).
    EXPECT_LT(TranscriptionFallbackManager::calculateOptimalSize("a\nb\nc").height(),
              TranscriptionFallbackManager::calculateOptimalSize("a\nb\nc\nd\ne").height());
}

TEST(TranscriptionFallbackManager, ShowsCentredAboveTheBottomAndFadesIn)
{
    RecordingFactory factory;
    TranscriptionFallbackManager manager(factory);
    manager.showFallback(QStringLiteral("Hello"));
    ASSERT_EQ(factory.panels.size(), 1);
    RecordingPanel *panel = factory.panels[0];
    const QSize size = TranscriptionFallbackManager::calculateOptimalSize(QStringLiteral("Hello"));
    EXPECT_EQ(panel->frame(), QRect(QPoint(640 - size.width() / 2, 800 - 40 - size.height()), size));
    EXPECT_TRUE(panel->shown);
    EXPECT_EQ(panel->fades, QList<int>{300});
    EXPECT_EQ(panel->focused, 0);
    panel->finishFade();
    drain();
    EXPECT_EQ(panel->focused, 1); // typing goes to the editor once the panel has the keyboard
    EXPECT_EQ(qobject_cast<TranscriptionFallbackViewModel *>(panel->viewModel)->transcriptionText(), "Hello");
    EXPECT_TRUE(manager.hasWindowObserver());
}

TEST(TranscriptionFallbackManager, EditsGrowTheTopEdgeOnly)
{
    RecordingFactory factory;
    TranscriptionFallbackManager manager(factory);
    manager.showFallback(QStringLiteral("Hello"));
    RecordingPanel *panel = factory.panels[0];
    const QRect before = panel->frame();
    auto *model = qobject_cast<TranscriptionFallbackViewModel *>(panel->viewModel);
    model->textChanged(QStringLiteral("Hello\nthere\nmore\nlines\nstill more"));
    const QRect after = panel->frame();
    EXPECT_GT(after.height(), before.height());
    EXPECT_EQ(after.bottom(), before.bottom());
    EXPECT_EQ(after.center().x(), before.center().x());
}

TEST(TranscriptionFallbackManager, CopyCloseAndFocusLossDismiss)
{
    for (const char *how : {"copy", "close", "focus"}) {
        RecordingFactory factory;
        TranscriptionFallbackManager manager(factory);
        manager.showFallback(QStringLiteral("x"));
        RecordingPanel *panel = factory.panels[0];
        auto *model = qobject_cast<TranscriptionFallbackViewModel *>(panel->viewModel);
        if (std::string(how) == "copy")
            model->copied();
        else if (std::string(how) == "close")
            model->closeRequested();
        else
            panel->loseFocus();
        drain();
        EXPECT_FALSE(manager.isShowing()) << how;
        EXPECT_FALSE(manager.hasWindowObserver()) << how;
        EXPECT_EQ(panel->fades.last(), 200) << how;
        EXPECT_FALSE(panel->closed) << how; // closes when the fade is over
        panel->finishFade();
        drain();
        EXPECT_EQ(manager.closingPanelCount(), 0) << how;
    }
}

TEST(TranscriptionFallbackManager, SecondShowReplacesTheFirstWithOneObserver)
{
    RecordingFactory factory;
    TranscriptionFallbackManager manager(factory);
    manager.dismiss(); // nothing on screen: nothing happens
    EXPECT_TRUE(factory.panels.isEmpty());

    manager.showFallback(QStringLiteral("first"));
    manager.showFallback(QStringLiteral("second"));
    ASSERT_EQ(factory.panels.size(), 2);
    EXPECT_EQ(manager.panel(), factory.panels[1]);
    EXPECT_EQ(manager.closingPanelCount(), 1);
    // The fading first panel no longer dismisses anything.
    factory.panels[0]->loseFocus();
    drain();
    EXPECT_TRUE(manager.isShowing());
    factory.panels[0]->finishFade();
    drain();
    EXPECT_EQ(manager.closingPanelCount(), 0);
    EXPECT_TRUE(manager.isShowing());
}

TEST(TranscriptionFallbackManager, WithoutAScreenTheOriginStaysAtZero)
{
    RecordingFactory factory;
    factory.area = std::nullopt;
    TranscriptionFallbackManager manager(factory);
    manager.showFallback(QString());
    EXPECT_EQ(factory.panels[0]->frame(), QRect(0, 0, 280, 80));
}

namespace {

bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QTest::qWait(20);
    return condition();
}

QQuickWindow *topPanelWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->isVisible())
            return quick;
    return nullptr;
}

Display *display()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// A click and keys as the user's mouse and keyboard give them, through the X server.
void click(QPoint global)
{
    XTestFakeMotionEvent(display(), -1, global.x(), global.y(), CurrentTime);
    XFlush(display());
    QTest::qWait(50);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
}

void type(const QString &text)
{
    for (const QChar c : text) {
        const KeyCode code = XKeysymToKeycode(display(), c == u' ' ? XK_space : KeySym(c.unicode()));
        XTestFakeKeyEvent(display(), code, True, CurrentTime);
        XTestFakeKeyEvent(display(), code, False, CurrentTime);
    }
    XFlush(display());
}

::Window inputFocus()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus;
}

// The real panel over a window in front that has the keyboard, on the X server with its window
// manager.
struct FallbackOnDesktop : ::testing::Test {
    QLineEdit field;
    ::Window frontFocus = 0;
    std::shared_ptr<EditablePanelFactory> factory;
    std::unique_ptr<TranscriptionFallbackManager> manager;
    QQuickWindow *window = nullptr;
    QQuickItem *root = nullptr;

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (DISPLAY)";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display(), &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest extension";
        field.show();
        field.activateWindow();
        field.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
        ASSERT_TRUE(fieldTakesKeys()) << "the field never got the keyboard";
        frontFocus = inputFocus();
        factory = talvoro::platform::makeQuickEditablePanelFactory();
        manager = std::make_unique<TranscriptionFallbackManager>(*factory);
    }

    // Shows the panel with the text and waits until it has faded in.
    void show(const QString &text)
    {
        manager->showFallback(text);
        ASSERT_TRUE(waitFor([&] { return (window = topPanelWindow()) && window->isExposed(); }));
        ASSERT_TRUE(waitFor([&] { return window->opacity() > 0.99; }));
        root = window->contentItem()->childItems().value(0);
        ASSERT_NE(root, nullptr);
    }

    QQuickItem *editor() const { return root->property("editor").value<QQuickItem *>(); }

    // Whether a key typed now reaches the field; the field is empty again afterwards.
    bool fieldTakesKeys()
    {
        field.clear();
        type(u"x"_qs);
        const bool arrived = waitFor([this] { return field.text() == u"x"; }, 10000);
        field.clear();
        return arrived;
    }

    // A click into the panel's text gives it the keyboard.
    void clickIntoTheText()
    {
        QQuickItem *text = editor();
        ASSERT_NE(text, nullptr);
        click(text->mapToGlobal(QPointF(text->width() - 4, text->height() / 2)).toPoint());
        ASSERT_TRUE(waitFor([&] { return window->isActive() && text->hasActiveFocus(); }))
            << "the click gave the panel no keyboard";
    }
};

} // namespace

// The panel comes without taking the keyboard: the window in front keeps it until the user
// clicks into the panel's text; typing then edits it. A click into the window in front takes the
// keyboard back there and dismisses the panel.
TEST_F(FallbackOnDesktop, TakesTheKeyboardOnlyWhenClickedAndGoesWhenTheFrontWindowIsClicked)
{
    show(u"Hello"_qs);
    EXPECT_TRUE(fieldTakesKeys()) << "the panel took the keyboard when it came";
    EXPECT_EQ(inputFocus(), frontFocus);
    EXPECT_FALSE(window->isActive());
    EXPECT_EQ(root->property("editableText").toString(), u"Hello"_qs);

    ASSERT_NO_FATAL_FAILURE(clickIntoTheText());
    type(u" world"_qs);
    EXPECT_TRUE(waitFor([&] { return root->property("editableText").toString() == u"Hello world"_qs; }))
        << root->property("editableText").toString().toStdString();
    EXPECT_TRUE(field.text().isEmpty());

    click(field.mapToGlobal(QPoint(field.width() / 2, field.height() / 2)));
    EXPECT_TRUE(waitFor([&] { return !manager->isShowing(); })) << "the panel stayed after a click elsewhere";
    EXPECT_TRUE(waitFor([&] { return manager->closingPanelCount() == 0; }));
    EXPECT_TRUE(fieldTakesKeys());
}

// The real panel on the X server: clicked into, typed into, copied, gone.
TEST_F(FallbackOnDesktop, EditedTextIsCopiedAndThePanelCloses)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    show(u"Hello"_qs);
    ASSERT_NO_FATAL_FAILURE(clickIntoTheText());
    type(u" world"_qs);
    EXPECT_TRUE(waitFor([&] { return root->property("editableText").toString() == u"Hello world"_qs; }))
        << root->property("editableText").toString().toStdString();

    // The copy button shows while the pointer is over the title bar.
    auto *bar = root->property("titleBar").value<QQuickItem *>();
    auto *button = root->property("copyButton").value<QQuickItem *>();
    ASSERT_TRUE(bar && button);
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseMove(window, centre);
    ASSERT_TRUE(waitFor([&] { return root->property("isHoveringTitleBar").toBool() && button->opacity() > 0.99; }));
    QDir().mkpath(QStringLiteral(TALVORO_BINARY_DIR "/screenshots"));
    window->grabWindow().save(QStringLiteral(TALVORO_BINARY_DIR "/screenshots/fallback-panel.png"));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello world"));
    EXPECT_FALSE(manager->isShowing());
    EXPECT_TRUE(waitFor([&] { return manager->closingPanelCount() == 0; }));
}

TEST_F(FallbackOnDesktop, CtrlWClosesWithoutCopying)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    show(u"Some text"_qs);
    ASSERT_NO_FATAL_FAILURE(clickIntoTheText());
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(manager->isShowing());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    EXPECT_TRUE(waitFor([&] { return manager->closingPanelCount() == 0; }));
}
