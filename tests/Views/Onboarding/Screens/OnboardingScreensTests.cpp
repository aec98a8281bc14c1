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
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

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

// The texts and controls of the screen that reach out of the window, up and down as well as
// to the sides (what a tiling desktop's column would cut).
QStringList outOfTheWindow(QQuickItem *root, const QSize &window)
{
    QStringList cut;
    imagecheck::collectCutOff(root, QRectF(QPointF(0, 0), QSizeF(window)), cut);
    // The backdrop's ring of dots may reach past the edges: it is drawn behind, as a decoration.
    cut.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("QQuickCanvasItem ")); });
    std::function<void(QQuickItem *)> vertical = [&](QQuickItem *item) {
        if (!item->isVisible() || item->opacity() == 0.0)
            return;
        const bool shows = item->inherits("QQuickText") || item->inherits("QQuickControl");
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (shows && item->height() > 0 && (area.top() < -1.0 || area.bottom() > window.height() + 1.0)) {
            cut << QStringLiteral("%1 \"%2\" %3 spans y %4 to %5, out of 0 to %6")
                       .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(),
                            item->property("text").toString().left(60))
                       .arg(area.top())
                       .arg(area.bottom())
                       .arg(window.height());
            return;
        }
        for (QQuickItem *child : item->childItems())
            vertical(child);
    };
    vertical(root);
    return cut;
}

} // namespace

// In a tiling desktop's column (423 pixels wide, as sway gives the window a third of a
// 1280-pixel screen) every onboarding screen fits: welcome, each permission step (the Wayland
// session's list and the lines to bind a key included), the model step and the tutorial.
// Pictures: build/screenshots/narrow-onboarding-*.png.
TEST(OnboardingScreens, EveryScreenFitsATiledColumn)
{
    auto settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    auto clock = platform::makeSystemClock();
    platform::FakeSystemPermissions permissions;
    permissions.microphone = platform::MicrophoneAuthorization::authorized;
    platform::FakeAudioSystem audio;
    // The microphone has a name wider than the column.
    audio.addDevice({1, QStringLiteral("builtin"),
                     QStringLiteral("Built-in Audio Analog Stereo of the Thunderbolt Dock Headset")}, false);
    AudioDeviceManager devices(audio, *settings, center);
    platform::FakeGlobalInput input;
    platform::GlobalShortcuts shortcuts(*settings, input);
    StoredHotkeys hotkeys;
    hotkeys.binding = platform::HotkeyCommands::forDesktop(QStringLiteral("sway"), QStringLiteral("talvoro"));
    // The longer instructions, shown while sway keeps its own command on the key.
    hotkeys.binding->instructions = hotkeys.binding->keyTakenInstructions;
    platform::FakeKeyInjector keys;
    SessionSources session;
    session.session.type = platform::DesktopSession::Type::wayland;
    session.session.desktop = QStringLiteral("sway");
    platform::WaylandOffers sway; // what sway offers
    sway.virtualKeyboard = sway.dataControl = sway.foreignToplevel = sway.dataControlPrimary = sway.screencopy = true;
    session.backends = platform::SessionBackends::choose(session.session, sway);
    session.keys = &keys;
    ScriptedModels models;
    BoolSetting completed(*settings, QStringLiteral("hasCompletedOnboarding"), false);
    MainWindowModel window(completed);
    OnboardingViewModel onboarding({window, *clock, permissions, devices, hotkeys, shortcuts, models, session});

    QQuickView view;
    view.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&onboarding)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/Onboarding/OnboardingView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    const QSize column(423, 780);
    view.resize(column);
    view.show();
    ASSERT_TRUE(shelltest::waitFor([&] { return view.isExposed() && view.size() == column; })) << view.width();
    auto *root = view.rootObject();

    const auto check = [&](const QString &name) {
        shelltest::waitFor([] { return false; }, 900); // the entrance animations
        const QStringList cut = outOfTheWindow(root, view.size());
        EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ":\n" << cut.join(QLatin1Char('\n')).toStdString();
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(imagecheck::screenshotFolder() + QStringLiteral("/narrow-") + name + QStringLiteral(".png")));
    };
    auto *getStarted = imagecheck::findNamed(root, QStringLiteral("getStartedButton"));
    ASSERT_NE(getStarted, nullptr);
    ASSERT_TRUE(shelltest::waitFor([&] { return getStarted->isVisible(); }));
    check(QStringLiteral("onboarding-welcome"));
    QMetaObject::invokeMethod(getStarted, "clicked");
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingPermissionsView")) != nullptr; }));
    auto *steps = modelOf<OnboardingPermissionsModel>(root, "onboardingPermissionsView", "steps");
    ASSERT_NE(steps, nullptr);
    const char *names[] = {"onboarding-permission-microphone", "onboarding-permission-input-device",
                           "onboarding-permission-accessibility", "onboarding-permission-screen-recording",
                           "onboarding-permission-shortcut"};
    for (int i = 0; i < OnboardingPermissionsModel::stepTotal; ++i) {
        ASSERT_EQ(steps->currentIndex(), i);
        shelltest::drainEvents();
        check(QString::fromLatin1(names[i]));
        // The shortcut step once sway's configuration binds the key, too.
        if (i == OnboardingPermissionsModel::shortcutStepIndex) {
            hotkeys.bindingKey = QStringLiteral("Super+Space");
            emit hotkeys.desktopBindingKeyChanged();
            check(QStringLiteral("onboarding-permission-shortcut-bound"));
        }
        steps->moveToNext();
    }
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingModelDownloadView")) != nullptr; }));
    shelltest::waitFor([] { return false; }, 600); // the slide
    check(QStringLiteral("onboarding-model-download"));
    auto *download = modelOf<OnboardingModelDownloadModel>(root, "onboardingModelDownloadView", "step");
    ASSERT_NE(download, nullptr);
    QMetaObject::invokeMethod(imagecheck::findNamed(root, QStringLiteral("modelActionButton")), "clicked");
    check(QStringLiteral("onboarding-model-downloading"));
    ASSERT_TRUE(models.pending);
    models.pending();
    models.pending = {};
    shelltest::drainEvents();
    QMetaObject::invokeMethod(imagecheck::findNamed(root, QStringLiteral("modelActionButton")), "clicked");
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return imagecheck::findNamed(root, QStringLiteral("onboardingTutorialView")) != nullptr; }));
    shelltest::waitFor([] { return false; }, 600);
    check(QStringLiteral("onboarding-tutorial"));
    // The first instruction says where the text area is: under the instructions here.
    EXPECT_NE(imagecheck::findText(root, QStringLiteral("Click the text area below")), nullptr);
    EXPECT_EQ(imagecheck::findText(root, QStringLiteral("Click the text area on the right")), nullptr);
    // The text area lies apart from the instructions and the buttons, not over them.
    QQuickItem *panel = imagecheck::findNamed(root, QStringLiteral("tutorialPanel"));
    ASSERT_NE(panel, nullptr);
    const QRectF area = imagecheck::sceneRect(panel);
    for (const QString &text : {QStringLiteral("Your Shortcut"), QStringLiteral("Press your shortcut key again")}) {
        QQuickItem *item = imagecheck::findText(root, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        EXPECT_FALSE(area.intersects(imagecheck::sceneRect(item))) << text.toStdString();
    }
    for (const char *name : {"completeSetupButton", "tutorialSkipButton"})
        EXPECT_FALSE(area.intersects(imagecheck::sceneRect(imagecheck::findNamed(root, QString::fromLatin1(name))))) << name;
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
