#include "Audio/AudioDeviceManager.h"
#include "Platform/Clock.h"
#include "Platform/FakeGlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/KeyInjector.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"
#include "Platform/SystemPermissions.h"
#include "Services/SettingsAccessors.h"
#include "Shell/ShellFixture.h"
#include "Support/ImageChecks.h"
#include "Views/MainWindowModel.h"
#include "Views/Onboarding/OnboardingModelDownloadModel.h"
#include "Views/Onboarding/OnboardingPermissionsModel.h"
#include "Views/Onboarding/OnboardingTutorialModel.h"
#include "Views/Onboarding/OnboardingViewModel.h"
#include "Views/Notifications/NotificationManager.h"
#include "Platform/FloatingPanel.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

using namespace talvoro;
using namespace talvoro::views;

namespace {

class StoredHotkeys : public HotkeySettings {
public:
    HotkeyOption first = HotkeyOption::rightCommand;
    HotkeyOption selectedHotkey1() const override { return first; }
    HotkeyOption selectedHotkey2() const override { return HotkeyOption::none; }
    void setSelectedHotkey1(HotkeyOption option) override
    {
        first = option;
        emit selectedHotkey1Changed();
    }
    void setSelectedHotkey2(HotkeyOption) override {}
    bool isMiddleClickToggleEnabled() const override { return false; }
    void setMiddleClickToggleEnabled(bool) override {}
    qint64 middleClickActivationDelay() const override { return 200; }
    void setMiddleClickActivationDelay(qint64) override {}
    bool isGlobalInputAvailable() const override { return true; }
    QString globalInputUnavailableReason() const override { return {}; }
    void updateShortcutStatus() override {}
    std::optional<platform::HotkeyCommands> binding;
    std::optional<platform::HotkeyCommands> desktopKeyBinding() const override { return binding; }
    QString bindingKey; // found in the desktop's configuration
    QString desktopBindingKey() const override { return bindingKey; }
    QString portalTrigger; // bound by the desktop's portal when set
    bool isPortalShortcutBound() const override { return !portalTrigger.isEmpty(); }
    QString portalShortcutTrigger() const override { return portalTrigger; }
};

// A download that ends when the test says so, leaving the file.
class ScriptedModels : public OnboardingModelSource {
public:
    QStringList onDisk;
    QString current;
    std::function<void()> pending;
    bool fails = false; // a download ends without its file
    bool isModelOnDisk(const QString &name) const override { return onDisk.contains(name); }
    QString currentModelName() const override { return current; }
    QVariantMap downloadProgress() const override
    {
        return pending ? QVariantMap{{OnboardingModelDownloadModel::offeredModelName + QStringLiteral("_main"), 0.42}}
                       : QVariantMap{};
    }
    void downloadModel(const LocalModel &model, std::function<void()> done) override
    {
        pending = [this, name = model.name(), done] {
            if (!fails)
                onDisk.append(name);
            emit modelsChanged();
            done();
        };
        emit downloadProgressChanged();
    }
    bool setDefaultModel(const QString &name) override
    {
        current = name;
        emit modelsChanged();
        return true;
    }
};

template<typename T>
T *modelOf(QQuickItem *root, const char *objectName, const char *property)
{
    auto *item = imagecheck::findNamed(root, QString::fromLatin1(objectName));
    return item ? item->property(property).value<T *>() : nullptr;
}

} // namespace

// The whole first-run flow on screen: welcome, the five permission steps, the model step with
// its download, the tutorial with text in its field, and the end of onboarding; every screen
// rendered into build/screenshots/.
TEST(OnboardingScreens, WalksThroughEveryScreen)
{
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    auto clock = platform::makeSystemClock();
    platform::FakeSystemPermissions permissions;
    permissions.microphone = platform::MicrophoneAuthorization::authorized;
    platform::FakeAudioSystem audio;
    audio.addDevice({1, QStringLiteral("usb"), QStringLiteral("USB Audio Device")}, false);
    audio.addDevice({2, QStringLiteral("builtin"), QStringLiteral("Built-in Audio Analog Stereo")}, false);
    AudioDeviceManager devices(audio, *settings, center);
    platform::FakeGlobalInput input;
    platform::GlobalShortcuts shortcuts(*settings, input);
    StoredHotkeys hotkeys;
    ScriptedModels models;
    BoolSetting completed(*settings, QStringLiteral("hasCompletedOnboarding"), false);
    MainWindowModel window(completed);
    OnboardingViewModel onboarding({window, *clock, permissions, devices, hotkeys, shortcuts, models});

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&onboarding)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Onboarding/OnboardingView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(shelltest::waitFor([&] { return view.isExposed(); }));
    auto *root = view.rootObject();

    auto capture = [&](const QString &name, const QString &mustShow) {
        // The picture only: the entrance animations take under a second.
        shelltest::waitFor([] { return false; }, 900);
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        auto *text = imagecheck::findText(root, mustShow);
        ASSERT_NE(text, nullptr) << name.toStdString() << ": " << mustShow.toStdString();
        EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(text))) << name.toStdString();
        EXPECT_TRUE(image.save(imagecheck::screenshotFolder() + QStringLiteral("/") + name + QStringLiteral(".png")));
    };
    auto click = [&](const char *objectName) {
        auto *item = imagecheck::findNamed(root, QString::fromLatin1(objectName));
        ASSERT_NE(item, nullptr) << objectName;
        ASSERT_TRUE(QMetaObject::invokeMethod(item, "clicked"));
        shelltest::drainEvents();
    };

    // The buttons come 0.6 s after the screen.
    auto *getStarted = imagecheck::findNamed(root, QStringLiteral("getStartedButton"));
    ASSERT_NE(getStarted, nullptr);
    ASSERT_TRUE(shelltest::waitFor([&] { return getStarted->isVisible(); }));
    capture(QStringLiteral("onboarding-welcome"), QStringLiteral("Welcome to the Future of Typing"));
    click("getStartedButton");

    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingPermissionsView")) != nullptr; }));
    auto *steps = modelOf<OnboardingPermissionsModel>(root, "onboardingPermissionsView", "steps");
    ASSERT_NE(steps, nullptr);
    const char *stepShots[] = {"onboarding-permission-microphone", "onboarding-permission-input-device",
                               "onboarding-permission-accessibility", "onboarding-permission-screen-recording",
                               "onboarding-permission-shortcut"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(steps->currentIndex(), i);
        if (i == 1) {
            // The picker chose the built-in device by itself.
            ASSERT_TRUE(shelltest::waitFor([&] { return steps->selectedDeviceId() == 2; }));
            EXPECT_TRUE(steps->currentDone());
        }
        if (i == 2) {
            permissions.accessibility = true;
            click("permissionActionButton");
            ASSERT_TRUE(shelltest::waitFor([&] { return steps->currentDone(); }));
        }
        capture(QString::fromLatin1(stepShots[i]), steps->title());
        if (i == 3)
            click("permissionSkipButton");
        else
            click("permissionActionButton");
    }

    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingModelDownloadView")) != nullptr; }));
    auto *download = modelOf<OnboardingModelDownloadModel>(root, "onboardingModelDownloadView", "step");
    ASSERT_NE(download, nullptr);
    capture(QStringLiteral("onboarding-model-download"), QStringLiteral("Large v3 Turbo (Quantized)"));
    click("modelActionButton");
    EXPECT_TRUE(download->isDownloading());
    capture(QStringLiteral("onboarding-model-downloading"), QStringLiteral("Downloading..."));
    {
        // The title names the model as the card does; the percentage ends where the bar ends.
        EXPECT_NE(imagecheck::findText(root, QStringLiteral("Downloading Large v3 Turbo (Quantized) Model")), nullptr);
        auto *bar = imagecheck::findNamed(root, QStringLiteral("downloadProgressBar"));
        auto *percent = imagecheck::findNamed(root, QStringLiteral("downloadProgressPercent"));
        ASSERT_TRUE(bar && percent);
        EXPECT_EQ(percent->property("text").toString(), QStringLiteral("42%"));
        EXPECT_LE(percent->property("contentWidth").toReal(), percent->width());
        const QRect barArea = imagecheck::sceneRect(bar);
        const QRect percentArea = imagecheck::sceneRect(percent);
        EXPECT_NEAR(percentArea.right(), barArea.right(), 1);
        const QImage shown = view.grabWindow();
        EXPECT_TRUE(imagecheck::hasInk(shown, QRect(barArea.right() - 24, percentArea.top(), 24, percentArea.height()), 5));
        EXPECT_FALSE(imagecheck::hasInk(shown, QRect(barArea.right() + 2, percentArea.top(), 12, percentArea.height()), 3))
            << "the percentage reaches past the bar";
    }
    ASSERT_TRUE(models.pending);
    models.pending();
    models.pending = {};
    EXPECT_TRUE(download->isModelSet());
    EXPECT_EQ(models.current, OnboardingModelDownloadModel::offeredModelName);
    capture(QStringLiteral("onboarding-model-set"), QStringLiteral("Large v3 Turbo (Quantized)"));
    click("modelActionButton");

    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingTutorialView")) != nullptr; }));
    auto *tutorial = modelOf<OnboardingTutorialModel>(root, "onboardingTutorialView", "tutorial");
    ASSERT_NE(tutorial, nullptr);
    auto *field = imagecheck::findNamed(root, QStringLiteral("tutorialTextArea"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(shelltest::waitFor([&] { return field->hasActiveFocus(); }));
    capture(QStringLiteral("onboarding-tutorial"), QStringLiteral("Try It Out!"));
    // A recorded shortcut shows as key caps named as a Linux keyboard names its keys.
    shortcuts.setShortcut(OnboardingTutorialModel::shortcutName,
                          platform::Shortcut(platform::keycode::Space,
                                             platform::ControlModifier | platform::OptionModifier));
    hotkeys.setSelectedHotkey1(HotkeyOption::custom);
    EXPECT_EQ(tutorial->keyCaps(), (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Space")}));
    capture(QStringLiteral("onboarding-tutorial-key-caps"), QStringLiteral("Ctrl"));
    hotkeys.setSelectedHotkey1(HotkeyOption::rightCommand);
    field->setProperty("text", QStringLiteral("And so, my fellow Americans, ask not what your country can do for you."));
    EXPECT_TRUE(tutorial->canComplete());
    capture(QStringLiteral("onboarding-tutorial-text"), QStringLiteral("Complete Setup"));
    EXPECT_FALSE(window.hasCompletedOnboarding());
    click("completeSetupButton");
    EXPECT_TRUE(window.hasCompletedOnboarding());
    EXPECT_TRUE(settings->boolValue(QStringLiteral("hasCompletedOnboarding"), false));
}

// "Skip Tour" ends onboarding at once.
TEST(OnboardingScreens, SkipTourEndsOnboarding)
{
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    platform::ManualClock clock;
    platform::FakeSystemPermissions permissions;
    platform::FakeAudioSystem audio;
    AudioDeviceManager devices(audio, *settings, center);
    platform::FakeGlobalInput input;
    platform::GlobalShortcuts shortcuts(*settings, input);
    StoredHotkeys hotkeys;
    ScriptedModels models;
    BoolSetting completed(*settings, QStringLiteral("hasCompletedOnboarding"), false);
    MainWindowModel window(completed);
    OnboardingViewModel onboarding({window, clock, permissions, devices, hotkeys, shortcuts, models});

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&onboarding)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Onboarding/OnboardingView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    auto *skip = imagecheck::findNamed(view.rootObject(), QStringLiteral("skipTourButton"));
    ASSERT_NE(skip, nullptr);
    ASSERT_TRUE(shelltest::waitFor([&] { return skip->isVisible(); }));
    QMetaObject::invokeMethod(skip, "clicked");
    EXPECT_TRUE(window.hasCompletedOnboarding());
}

// A Wayland session (GNOME, before its keyboard is allowed, with the portal's shortcut): the
// keyboard step lists what the session lets dictation do, the shortcut step names the key the
// desktop runs the shortcut on.
TEST(OnboardingScreens, AWaylandSessionShowsWhatItAllows)
{
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    auto clock = platform::makeSystemClock();
    platform::FakeSystemPermissions permissions;
    permissions.microphone = platform::MicrophoneAuthorization::authorized;
    permissions.accessibility = true;
    platform::FakeAudioSystem audio;
    audio.addDevice({1, QStringLiteral("builtin"), QStringLiteral("Built-in Audio Analog Stereo")}, false);
    AudioDeviceManager devices(audio, *settings, center);
    platform::FakeGlobalInput input;
    platform::GlobalShortcuts shortcuts(*settings, input);
    StoredHotkeys hotkeys;
    hotkeys.binding = platform::HotkeyCommands::forDesktop(QStringLiteral("gnome"), QStringLiteral("talvoro"));
    hotkeys.portalTrigger = QStringLiteral("Press Ctrl+Alt+Space");
    platform::FakeKeyInjector keys; // XTest only
    SessionSources session;
    session.session.type = platform::DesktopSession::Type::wayland;
    session.session.desktop = QStringLiteral("gnome");
    session.backends = platform::SessionBackends::choose(session.session, {});
    session.keys = &keys;
    ScriptedModels models;
    BoolSetting completed(*settings, QStringLiteral("hasCompletedOnboarding"), false);
    MainWindowModel window(completed);
    OnboardingViewModel onboarding({window, *clock, permissions, devices, hotkeys, shortcuts, models, session});

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&onboarding)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Onboarding/OnboardingView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(shelltest::waitFor([&] { return view.isExposed(); }));
    auto *root = view.rootObject();
    auto *getStarted = imagecheck::findNamed(root, QStringLiteral("getStartedButton"));
    ASSERT_NE(getStarted, nullptr);
    ASSERT_TRUE(shelltest::waitFor([&] { return getStarted->isVisible(); }));
    QMetaObject::invokeMethod(getStarted, "clicked");
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingPermissionsView")) != nullptr; }));
    auto *steps = modelOf<OnboardingPermissionsModel>(root, "onboardingPermissionsView", "steps");
    ASSERT_NE(steps, nullptr);
    auto *list = imagecheck::findNamed(root, QStringLiteral("sessionCapabilities"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible());

    auto shot = [&](const QString &name, const QString &mustShow) {
        shelltest::waitFor([] { return false; }, 900); // the entrance animation
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        auto *text = imagecheck::findText(root, mustShow);
        ASSERT_NE(text, nullptr) << name.toStdString() << ": " << mustShow.toStdString();
        EXPECT_TRUE(text->isVisible()) << mustShow.toStdString();
        EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(text))) << mustShow.toStdString();
        // Nothing is cut off at the window's edges.
        const QRectF card = imagecheck::sceneRect(imagecheck::findNamed(root, QStringLiteral("permissionCard")));
        EXPECT_GE(card.top(), 0) << name.toStdString();
        EXPECT_LE(card.bottom(), view.height()) << name.toStdString();
        EXPECT_TRUE(image.save(imagecheck::screenshotFolder() + QStringLiteral("/") + name + QStringLiteral(".png")));
    };

    steps->moveToNext();
    steps->moveToNext();
    ASSERT_EQ(steps->stepTypeName(), QStringLiteral("accessibility"));
    shelltest::drainEvents();
    EXPECT_TRUE(list->isVisible());
    for (const char *kind : {"hotkey", "pasteKeys", "typing", "clipboard", "frontApplication"}) {
        auto *row = imagecheck::findNamed(list, u"capability_"_qs + QString::fromLatin1(kind));
        EXPECT_TRUE(row && row->isVisible()) << kind;
    }
    shot(QStringLiteral("onboarding-wayland-keyboard-step"), QStringLiteral("XWayland's windows only"));

    steps->moveToNext();
    steps->moveToNext();
    ASSERT_EQ(steps->stepTypeName(), QStringLiteral("keyboardShortcut"));
    shelltest::drainEvents();
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(imagecheck::findNamed(root, QStringLiteral("desktopKeyBindingText"))->isVisible());
    shot(QStringLiteral("onboarding-wayland-shortcut-step"), steps->portalShortcutText());
}

// "Try It Out!" in a Wayland session: it names the key of the desktop's binding (the right
// Super key chosen in the settings does nothing there) and, until the desktop has one, says to
// bind it first.
TEST(OnboardingScreens, TheTutorialNamesTheDesktopsKeyUnderWayland)
{
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    auto clock = platform::makeSystemClock();
    platform::FakeSystemPermissions permissions;
    platform::FakeAudioSystem audio;
    AudioDeviceManager devices(audio, *settings, center);
    platform::FakeGlobalInput input;
    platform::GlobalShortcuts shortcuts(*settings, input);
    StoredHotkeys hotkeys;
    hotkeys.binding = platform::HotkeyCommands::forDesktop(QStringLiteral("sway"), QStringLiteral("talvoro"));
    ScriptedModels models;
    BoolSetting completed(*settings, QStringLiteral("hasCompletedOnboarding"), false);
    MainWindowModel window(completed);
    OnboardingViewModel onboarding({window, *clock, permissions, devices, hotkeys, shortcuts, models});

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&onboarding)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Onboarding/OnboardingTutorialView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(shelltest::waitFor([&] { return view.isExposed(); }));
    auto *root = view.rootObject();
    auto *chip = imagecheck::findNamed(root, QStringLiteral("hotkeyChip"));
    auto *hint = imagecheck::findNamed(root, QStringLiteral("hotkeyHint"));
    ASSERT_NE(chip, nullptr);
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(imagecheck::findText(root, QStringLiteral("Right Super")), nullptr);
    ASSERT_NE(imagecheck::findText(root, QStringLiteral("Super+Space")), nullptr);
    const QImage image = view.grabWindow();
    EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(hint)));
    EXPECT_TRUE(image.save(imagecheck::screenshotFolder() + QStringLiteral("/onboarding-tutorial-wayland.png")));

    // The desktop's portal took the shortcut: its key, and nothing more to do.
    hotkeys.portalTrigger = QStringLiteral("Press Ctrl+Alt+D");
    emit hotkeys.portalShortcutChanged();
    EXPECT_TRUE(shelltest::waitFor([&] { return imagecheck::findText(root, QStringLiteral("Ctrl+Alt+D")) != nullptr; }));
    EXPECT_FALSE(hint->isVisible());
}

namespace {

// The texts and controls of the screen that reach out of their place: past the window's sides
// (what a tiling desktop's column would cut), above or below the window, or, inside a scrolled
// area, past the ends of what it scrolls over (where no scroll brings them into view).
QStringList outOfTheWindow(QQuickItem *root, const QSize &window)
{
    QStringList cut;
    imagecheck::collectCutOff(root, QRectF(QPointF(0, 0), QSizeF(window)), cut);
    // The backdrop's ring of dots may reach past the edges: it is drawn behind, as a decoration.
    cut.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("QQuickCanvasItem ")); });
    std::function<void(QQuickItem *, QRectF)> vertical = [&](QQuickItem *item, QRectF bounds) {
        if (!item->isVisible() || item->opacity() == 0.0)
            return;
        // (A text field's placeholder without text draws nothing.)
        const bool shows = (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) ||
                           item->inherits("QQuickControl");
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (shows && item->height() > 0 && (area.top() < bounds.top() - 1.0 || area.bottom() > bounds.bottom() + 1.0)) {
            cut << QStringLiteral("%1 \"%2\" %3 spans y %4 to %5, out of %6 to %7")
                       .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(),
                            item->property("text").toString().left(60))
                       .arg(area.top())
                       .arg(area.bottom())
                       .arg(bounds.top())
                       .arg(bounds.bottom());
            return;
        }
        if (item->inherits("QQuickFlickable"))
            if (auto *content = item->property("contentItem").value<QQuickItem *>())
                bounds = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));
        for (QQuickItem *child : item->childItems())
            vertical(child, bounds);
    };
    vertical(root, QRectF(QPointF(0, 0), QSizeF(window)));
    return cut;
}

bool insideTheWindow(const QQuickItem *item, const QWindow &window)
{
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return area.top() >= -0.5 && area.left() >= -0.5 && area.bottom() <= window.height() + 0.5 &&
           area.right() <= window.width() + 0.5;
}

// The scrolled area of the item's screen.
QQuickItem *scrollOf(QQuickItem *item)
{
    for (QQuickItem *each = item->parentItem(); each; each = each->parentItem())
        if (each->objectName() == u"onboardingScroll")
            return each;
    return nullptr;
}

// The time of the last wheel notch sent, in milliseconds.
ulong wheelTime = 1000;

// Turns the mouse wheel, a notch at a time, over the middle of the item's screen until the
// whole item is in the window; false when it does not come into view.
bool wheelTo(QQuickWindow &window, QQuickItem *item)
{
    QQuickItem *scroll = scrollOf(item);
    if (!scroll)
        return insideTheWindow(item, window);
    const QPointF at = scroll->mapToScene(QPointF(scroll->width() / 2, scroll->height() / 2));
    for (int notch = 0; notch < 40 && !insideTheWindow(item, window); ++notch) {
        const bool down = imagecheck::sceneRect(item).bottom() > window.height();
        // A mouse's notch, stamped with its time as the window system stamps it: the scroll
        // takes the notches' pace from their times.
        QWheelEvent wheel(at, window.mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        wheelTime += 150;
        wheel.setTimestamp(wheelTime);
        QGuiApplication::sendEvent(&window, &wheel);
        shelltest::waitFor([&] { return !scroll->property("moving").toBool(); }, 2000);
    }
    return insideTheWindow(item, window);
}

// Where the item and its screen's scroll stand, for a failure's message.
std::string whereItIs(QQuickItem *item)
{
    const QRect area = imagecheck::sceneRect(item);
    QString text = QStringLiteral("at y %1 to %2").arg(area.top()).arg(area.bottom());
    if (QQuickItem *scroll = scrollOf(item))
        text += QStringLiteral(", scrolled to %1 of %2 in %3")
                    .arg(scroll->property("contentY").toDouble())
                    .arg(scroll->property("contentHeight").toDouble())
                    .arg(scroll->height());
    return text.toStdString();
}

// A click of the mouse's left button on the middle of the item.
void clickOn(QQuickWindow &window, QQuickItem *item)
{
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, imagecheck::sceneRect(item).center());
    shelltest::drainEvents();
}

// Lets the window lay out and draw what changed (positioners place their items before a frame
// is drawn).
void settle(QQuickWindow &window)
{
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
    for (int i = 0; i < 2; ++i)
        frames.wait(500);
    shelltest::drainEvents();
}

// Presses Tab (Shift+Tab backwards) until the item has the keyboard's focus; false when it does
// not come to it.
bool tabTo(QQuickWindow &window, QQuickItem *item, bool backwards = false)
{
    for (int press = 0; press < 12 && !item->hasActiveFocus(); ++press) {
        if (backwards)
            QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(&window, Qt::Key_Tab);
        shelltest::drainEvents();
    }
    return item->hasActiveFocus();
}

// The first-run flow in a window of one size that nothing resizes, over doubles: the microphone
// is allowed and has a name wider than a tiling desktop's column; the session is sway's (whose
// configuration binds no key to Talvoro yet) or an X11 one with the default hotkey.
struct TiledOnboarding {
    enum class Session { sway, x11 };

    TiledOnboarding(QSize windowSize, Session kind)
        : size(windowSize)
    {
        permissions.microphone = platform::MicrophoneAuthorization::authorized;
        audio.addDevice({1, QStringLiteral("builtin"),
                         QStringLiteral("Built-in Audio Analog Stereo of the Thunderbolt Dock Headset")},
                        false);
        devices = std::make_unique<AudioDeviceManager>(audio, *settings, center);
        shortcuts = std::make_unique<platform::GlobalShortcuts>(*settings, input);
        SessionSources session;
        if (kind == Session::sway) {
            hotkeys.binding = platform::HotkeyCommands::forDesktop(QStringLiteral("sway"), QStringLiteral("talvoro"));
            // The longer instructions, shown while sway keeps its own command on the key.
            hotkeys.binding->instructions = hotkeys.binding->keyTakenInstructions;
            session.session.type = platform::DesktopSession::Type::wayland;
            session.session.desktop = QStringLiteral("sway");
            platform::WaylandOffers sway; // what sway offers
            sway.virtualKeyboard = sway.dataControl = sway.foreignToplevel = sway.dataControlPrimary =
                sway.screencopy = true;
            session.backends = platform::SessionBackends::choose(session.session, sway);
            session.keys = &keys;
        }
        completed = std::make_unique<BoolSetting>(*settings, QStringLiteral("hasCompletedOnboarding"), false);
        window = std::make_unique<MainWindowModel>(*completed);
        onboarding = std::make_unique<OnboardingViewModel>(OnboardingViewModel::Sources{
            *window, *clock, permissions, *devices, hotkeys, *shortcuts, models, session});

        view.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(onboarding.get())}});
        view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Onboarding/OnboardingView.qml")));
        view.resize(size);
    }
    const QSize size;

    // Shows the window with the keyboard's focus; false when it does not come.
    bool show()
    {
        view.show();
        view.requestActivate();
        return shelltest::waitFor([&] { return view.isExposed() && view.size() == size && view.isActive(); });
    }
    QQuickItem *root() { return view.rootObject(); }
    QQuickItem *named(const char *name) { return imagecheck::findNamed(root(), QString::fromLatin1(name)); }
    template<typename T>
    T *screenModel(const char *screen, const char *property)
    {
        if (!shelltest::waitFor([&] { return named(screen) != nullptr; }))
            return nullptr;
        return modelOf<T>(root(), screen, property);
    }

    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    std::shared_ptr<platform::Clock> clock = platform::makeSystemClock();
    platform::FakeSystemPermissions permissions;
    platform::FakeAudioSystem audio;
    std::unique_ptr<AudioDeviceManager> devices;
    platform::FakeGlobalInput input;
    std::unique_ptr<platform::GlobalShortcuts> shortcuts;
    StoredHotkeys hotkeys;
    platform::FakeKeyInjector keys;
    ScriptedModels models;
    std::unique_ptr<BoolSetting> completed;
    std::unique_ptr<MainWindowModel> window;
    std::unique_ptr<OnboardingViewModel> onboarding;
    QQuickView view;
};

struct TileSize {
    QSize size;
    const char *prefix; // of the screenshots' names
};
// A third of a 1280-pixel screen (sway's column), and sway's tile of half a 1280 × 720 screen.
const TileSize tileSizes[] = {{{423, 600}, "narrow-"}, {{1276, 637}, "tile-"}};

} // namespace

// In a tiling desktop's column (423 × 600) and tile (1276 × 637) every onboarding screen fits
// or scrolls: welcome, each permission step (the Wayland session's list and the lines to bind
// a key included), the model step with its failed download and the tutorial. On each screen
// the wheel brings the last button into the window, and a click on the button it needs goes
// on to the next screen. Pictures, scrolled to the last button:
// build/screenshots/narrow-onboarding-*.png and tile-onboarding-*.png.
TEST(OnboardingScreens, EveryScreenFitsOrScrollsInATile)
{
    for (const TileSize &tile : tileSizes) {
        SCOPED_TRACE(tile.prefix);
        TiledOnboarding onboarding(tile.size, TiledOnboarding::Session::sway);
        QQuickView &view = onboarding.view;
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        ASSERT_TRUE(onboarding.show()) << view.width() << "x" << view.height();
        ASSERT_EQ(view.size(), tile.size);
        QQuickItem *root = onboarding.root();

        // Nothing is cut; the last of the buttons comes into view with the wheel and every one
        // of them is then in the window and drawn.
        const auto check = [&](const QString &name, std::initializer_list<const char *> buttons) {
            shelltest::waitFor([] { return false; }, 900); // the entrance animations
            const QStringList cut = outOfTheWindow(root, view.size());
            EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ":\n" << cut.join(QLatin1Char('\n')).toStdString();
            QQuickItem *last = onboarding.named(std::data(buttons)[buttons.size() - 1]);
            ASSERT_TRUE(last && last->isVisible()) << name.toStdString();
            EXPECT_TRUE(wheelTo(view, last)) << name.toStdString() << ": " << whereItIs(last);
            const QImage image = view.grabWindow();
            ASSERT_FALSE(image.isNull());
            for (const char *button : buttons) {
                QQuickItem *item = onboarding.named(button);
                ASSERT_TRUE(item && item->isVisible()) << name.toStdString() << ": " << button;
                EXPECT_TRUE(insideTheWindow(item, view)) << name.toStdString() << ": " << button;
                EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(item), 10)) << name.toStdString() << ": " << button;
            }
            EXPECT_TRUE(image.save(imagecheck::screenshotFolder() + QStringLiteral("/") +
                                   QString::fromLatin1(tile.prefix) + name + QStringLiteral(".png")));
        };
        // The wheel brings the button into view, and a click of the mouse on it is taken.
        const auto press = [&](const char *name) {
            QQuickItem *button = onboarding.named(name);
            ASSERT_NE(button, nullptr) << name;
            ASSERT_TRUE(wheelTo(view, button)) << name << " " << whereItIs(button);
            ASSERT_TRUE(button->isEnabled()) << name;
            clickOn(view, button);
        };

        QQuickItem *getStarted = onboarding.named("getStartedButton");
        ASSERT_NE(getStarted, nullptr);
        ASSERT_TRUE(shelltest::waitFor([&] { return getStarted->isVisible(); }));
        check(QStringLiteral("onboarding-welcome"), {"getStartedButton", "skipTourButton"});
        press("getStartedButton");

        auto *steps = onboarding.screenModel<OnboardingPermissionsModel>("onboardingPermissionsView", "steps");
        ASSERT_NE(steps, nullptr);
        const char *names[] = {"onboarding-permission-microphone", "onboarding-permission-input-device",
                               "onboarding-permission-accessibility", "onboarding-permission-screen-recording",
                               "onboarding-permission-shortcut"};
        for (int i = 0; i < OnboardingPermissionsModel::stepTotal; ++i) {
            SCOPED_TRACE(names[i]);
            ASSERT_EQ(steps->currentIndex(), i);
            shelltest::drainEvents();
            if (steps->showsSkip()) {
                check(QString::fromLatin1(names[i]), {"permissionActionButton", "permissionSkipButton"});
            } else {
                check(QString::fromLatin1(names[i]), {"permissionActionButton"});
            }
            // The shortcut step once sway's configuration binds the key, too.
            if (i == OnboardingPermissionsModel::shortcutStepIndex) {
                onboarding.hotkeys.bindingKey = QStringLiteral("Super+Space");
                emit onboarding.hotkeys.desktopBindingKeyChanged();
                ASSERT_TRUE(steps->currentDone());
                check(QStringLiteral("onboarding-permission-shortcut-bound"), {"permissionActionButton"});
            }
            // Skipped where the session has not given the permission, "Continue" where it has.
            press(steps->showsSkip() ? "permissionSkipButton" : "permissionActionButton");
            if (i + 1 < OnboardingPermissionsModel::stepTotal)
                ASSERT_TRUE(shelltest::waitFor([&] { return steps->currentIndex() == i + 1; }));
        }

        auto *download = onboarding.screenModel<OnboardingModelDownloadModel>("onboardingModelDownloadView", "step");
        ASSERT_NE(download, nullptr);
        shelltest::waitFor([] { return false; }, 600); // the slide
        check(QStringLiteral("onboarding-model-download"), {"modelActionButton", "modelSkipButton"});
        press("modelActionButton");
        EXPECT_TRUE(download->isDownloading());
        check(QStringLiteral("onboarding-model-downloading"), {"modelActionButton", "modelSkipButton"});
        // A download that ends without the file: the error wraps within the column, its lines
        // centred under the card, and the button is there for another try.
        onboarding.models.fails = true;
        ASSERT_TRUE(onboarding.models.pending);
        onboarding.models.pending();
        onboarding.models.pending = {};
        QQuickItem *error = onboarding.named("downloadError");
        ASSERT_TRUE(error && shelltest::waitFor([&] { return error->isVisible(); }));
        EXPECT_LE(error->property("contentWidth").toReal(), error->width() + 0.5);
        if (tile.size.width() < 500)
            EXPECT_GE(error->property("lineCount").toInt(), 2);
        check(QStringLiteral("onboarding-model-download-failed"), {"downloadError", "modelActionButton", "modelSkipButton"});
        onboarding.models.fails = false;
        press("modelActionButton");
        ASSERT_TRUE(onboarding.models.pending);
        onboarding.models.pending();
        onboarding.models.pending = {};
        ASSERT_TRUE(download->isModelSet());
        check(QStringLiteral("onboarding-model-set"), {"modelActionButton"});
        press("modelActionButton"); // "Continue"

        auto *tutorial = onboarding.screenModel<OnboardingTutorialModel>("onboardingTutorialView", "tutorial");
        ASSERT_NE(tutorial, nullptr);
        shelltest::waitFor([] { return false; }, 600); // the slide
        check(QStringLiteral("onboarding-tutorial"), {"completeSetupButton", "tutorialSkipButton"});
        const bool stacked = tile.size.width() < 700;
        // The first instruction says where the text area is.
        EXPECT_EQ(imagecheck::findText(root, QStringLiteral("Click the text area below")) != nullptr, stacked);
        EXPECT_EQ(imagecheck::findText(root, QStringLiteral("Click the text area on the right")) != nullptr, !stacked);
        // The text area lies apart from the instructions and the buttons, not over them.
        QQuickItem *panel = onboarding.named("tutorialPanel");
        ASSERT_NE(panel, nullptr);
        const QRectF area = imagecheck::sceneRect(panel);
        for (const QString &text : {QStringLiteral("Your Shortcut"), QStringLiteral("Press your shortcut key again")}) {
            QQuickItem *item = imagecheck::findText(root, text);
            ASSERT_NE(item, nullptr) << text.toStdString();
            EXPECT_FALSE(area.intersects(imagecheck::sceneRect(item))) << text.toStdString();
        }
        for (const char *name : {"completeSetupButton", "tutorialSkipButton"})
            EXPECT_FALSE(area.intersects(imagecheck::sceneRect(onboarding.named(name)))) << name;
        onboarding.named("tutorialTextArea")->setProperty("text", QStringLiteral("Testing one two three."));
        ASSERT_TRUE(tutorial->canComplete());
        press("completeSetupButton");
        EXPECT_TRUE(onboarding.window->hasCompletedOnboarding());
    }
}

// With the keyboard alone every button of every screen is reached in the column and in the
// tile: Tab moves the screen's scroll to the control it reaches (the button then lies in the
// window; "Skip Tour" and the keyboard step's "Skip for now" start below it) and Space presses
// it. The tutorial's field gives Tab on to the buttons.
TEST(OnboardingScreens, TabReachesEveryButton)
{
    for (const TileSize &tile : tileSizes) {
        SCOPED_TRACE(tile.prefix);
        {
            // "Skip Tour", the welcome's last control.
            TiledOnboarding onboarding(tile.size, TiledOnboarding::Session::sway);
            ASSERT_TRUE(onboarding.show());
            QQuickItem *skip = onboarding.named("skipTourButton");
            ASSERT_TRUE(skip && shelltest::waitFor([&] { return skip->isVisible(); }));
            settle(onboarding.view);
            EXPECT_FALSE(insideTheWindow(skip, onboarding.view)) << whereItIs(skip);
            ASSERT_TRUE(tabTo(onboarding.view, skip));
            EXPECT_TRUE(insideTheWindow(skip, onboarding.view));
            QTest::keyClick(&onboarding.view, Qt::Key_Space);
            EXPECT_TRUE(onboarding.window->hasCompletedOnboarding());
        }

        TiledOnboarding onboarding(tile.size, TiledOnboarding::Session::sway);
        onboarding.permissions.microphone = platform::MicrophoneAuthorization::notDetermined;
        QQuickView &view = onboarding.view;
        ASSERT_TRUE(onboarding.show());
        // Tab to the button: it is in the window and enabled; Space presses it. A picture, when
        // named, shows the button with the keyboard's focus.
        const auto press = [&](const char *name, bool backwards = false, const char *picture = nullptr) {
            QQuickItem *button = onboarding.named(name);
            ASSERT_TRUE(button && button->isVisible()) << name;
            settle(view);
            ASSERT_TRUE(tabTo(view, button, backwards)) << name;
            EXPECT_TRUE(insideTheWindow(button, view)) << name << " " << whereItIs(button);
            ASSERT_TRUE(button->isEnabled()) << name;
            if (picture) {
                settle(view);
                EXPECT_TRUE(view.grabWindow().save(imagecheck::screenshotFolder() + QStringLiteral("/") +
                                                   QString::fromLatin1(tile.prefix) + QString::fromLatin1(picture)));
            }
            QTest::keyClick(&view, Qt::Key_Space);
            shelltest::drainEvents();
        };

        QQuickItem *getStarted = onboarding.named("getStartedButton");
        ASSERT_TRUE(getStarted && shelltest::waitFor([&] { return getStarted->isVisible(); }));
        press("getStartedButton");
        auto *steps = onboarding.screenModel<OnboardingPermissionsModel>("onboardingPermissionsView", "steps");
        ASSERT_NE(steps, nullptr);
        shelltest::waitFor([] { return false; }, 600); // the slide
        // Every step but the input device's is skipped; that one goes on with "Continue".
        for (int i = 0; i < OnboardingPermissionsModel::stepTotal; ++i) {
            SCOPED_TRACE(steps->title().toStdString());
            ASSERT_EQ(steps->currentIndex(), i);
            settle(view);
            if (steps->stepTypeName() == u"accessibility") {
                // Under the Wayland session's list, out of the window until Tab scrolls.
                QQuickItem *skip = onboarding.named("permissionSkipButton");
                ASSERT_TRUE(skip && skip->isVisible());
                EXPECT_FALSE(insideTheWindow(skip, view)) << whereItIs(skip);
            }
            const bool keyboardStep = steps->stepTypeName() == u"accessibility";
            press(steps->showsSkip() ? "permissionSkipButton" : "permissionActionButton", false,
                  keyboardStep ? "onboarding-keyboard-focus-on-skip.png" : nullptr);
            if (i + 1 < OnboardingPermissionsModel::stepTotal)
                ASSERT_TRUE(shelltest::waitFor([&] { return steps->currentIndex() == i + 1; }));
        }

        auto *download = onboarding.screenModel<OnboardingModelDownloadModel>("onboardingModelDownloadView", "step");
        ASSERT_NE(download, nullptr);
        shelltest::waitFor([] { return false; }, 600);
        press("modelActionButton");
        ASSERT_TRUE(download->isDownloading());
        press("modelSkipButton");

        auto *tutorial = onboarding.screenModel<OnboardingTutorialModel>("onboardingTutorialView", "tutorial");
        ASSERT_NE(tutorial, nullptr);
        QQuickItem *field = onboarding.named("tutorialTextArea");
        ASSERT_TRUE(field && shelltest::waitFor([&] { return field->hasActiveFocus(); }));
        shelltest::waitFor([] { return false; }, 600);
        for (char key : {'H', 'e', 'l', 'l', 'o'})
            QTest::keyClick(&view, key);
        ASSERT_TRUE(tutorial->canComplete());
        QQuickItem *skip = onboarding.named("tutorialSkipButton");
        ASSERT_TRUE(tabTo(view, skip));
        EXPECT_TRUE(insideTheWindow(skip, view));
        EXPECT_EQ(tutorial->text(), QStringLiteral("Hello")) << "Tab typed into the field";
        press("completeSetupButton", true, "onboarding-keyboard-focus-on-button.png");
        EXPECT_TRUE(onboarding.window->hasCompletedOnboarding());
    }
}

// The onboarding fills the screen with "Skip for now" at its bottom centre, where toasts go:
// while it shows, the toast of a failed download comes on at the top centre and leaves the
// button clear. Picture: build/screenshots/onboarding-download-error-toast.png.
TEST(OnboardingScreens, ADownloadErrorsToastLeavesSkipForNowClear)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server ($DISPLAY)";
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    auto clock = platform::makeSystemClock();
    platform::FakeSystemPermissions permissions;
    permissions.microphone = platform::MicrophoneAuthorization::authorized;
    platform::FakeAudioSystem audio;
    audio.addDevice({1, QStringLiteral("builtin"), QStringLiteral("Built-in Audio Analog Stereo")}, false);
    AudioDeviceManager devices(audio, *settings, center);
    platform::FakeGlobalInput input;
    platform::GlobalShortcuts shortcuts(*settings, input);
    StoredHotkeys hotkeys;
    ScriptedModels models;
    models.fails = true;
    BoolSetting completed(*settings, QStringLiteral("hasCompletedOnboarding"), false);
    MainWindowModel window(completed);
    OnboardingViewModel onboarding({window, *clock, permissions, devices, hotkeys, shortcuts, models, {}});

    auto panels = platform::makeQuickPanelFactory();
    const std::optional<QRect> screen = panels->noticeScreenArea();
    ASSERT_TRUE(screen.has_value());
    QQuickView view;
    view.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&onboarding)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Onboarding/OnboardingView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.setGeometry(*screen);
    view.show();
    ASSERT_TRUE(shelltest::waitFor([&] { return view.isExposed() && view.geometry() == *screen; })) << view.width();
    auto *root = view.rootObject();
    auto *getStarted = imagecheck::findNamed(root, QStringLiteral("getStartedButton"));
    ASSERT_TRUE(getStarted && shelltest::waitFor([&] { return getStarted->isVisible(); }));
    QMetaObject::invokeMethod(getStarted, "clicked");
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingPermissionsView")) != nullptr; }));
    auto *steps = modelOf<OnboardingPermissionsModel>(root, "onboardingPermissionsView", "steps");
    ASSERT_NE(steps, nullptr);
    for (int i = 0; i < OnboardingPermissionsModel::stepTotal; ++i)
        steps->moveToNext();
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingModelDownloadView")) != nullptr; }));
    shelltest::waitFor([] { return false; }, 900); // the slide and the entrance
    QMetaObject::invokeMethod(imagecheck::findNamed(root, QStringLiteral("modelActionButton")), "clicked");
    ASSERT_TRUE(models.pending);
    models.pending();
    QQuickItem *error = imagecheck::findNamed(root, QStringLiteral("downloadError"));
    ASSERT_TRUE(error && shelltest::waitFor([&] { return error->isVisible(); }));

    NotificationManager toasts(*panels, *clock);
    toasts.setPlacedAtTop(!window.hasCompletedOnboarding()); // as the application places them
    toasts.showNotification(QStringLiteral("Failed to download Large v3 Turbo: the server did not answer"),
                            NotificationManager::NotificationType::error, 5.0);
    ASSERT_NE(toasts.currentPanel(), nullptr);
    QQuickWindow *toast = nullptr;
    ASSERT_TRUE(shelltest::waitFor([&] {
        for (QWindow *each : QGuiApplication::topLevelWindows())
            if (auto *quick = qobject_cast<QQuickWindow *>(each); quick && quick != &view && quick->isExposed() &&
                                                                   imagecheck::findNamed(quick->contentItem(), QStringLiteral("toastMessage")))
                toast = quick;
        return toast && toast->opacity() == 1.0;
    }));
    shelltest::drainEvents();
    QQuickItem *skip = imagecheck::findNamed(root, QStringLiteral("modelSkipButton"));
    ASSERT_TRUE(skip && skip->isVisible());
    const QRect skipOnScreen(skip->mapToGlobal(QPointF(0, 0)).toPoint(), skip->size().toSize());
    const QRect toastOnScreen = toast->geometry();
    EXPECT_FALSE(toastOnScreen.intersects(skipOnScreen))
        << "toast at " << toastOnScreen.x() << "," << toastOnScreen.y() << " " << toastOnScreen.width() << "x"
        << toastOnScreen.height() << "; Skip for now at " << skipOnScreen.y();
    EXPECT_TRUE(screen->contains(toastOnScreen));
    // The screen as the user sees it: the onboarding with the toast over it.
    QImage picture = view.grabWindow();
    ASSERT_FALSE(picture.isNull());
    QPainter(&picture).drawImage(toastOnScreen.topLeft() - view.position(), toast->grabWindow());
    EXPECT_TRUE(imagecheck::hasInk(picture, QRect(skipOnScreen.topLeft() - view.position(), skipOnScreen.size()), 10));
    EXPECT_TRUE(picture.save(imagecheck::screenshotFolder() + QStringLiteral("/onboarding-download-error-toast.png")));
}
