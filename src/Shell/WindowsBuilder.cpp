// The composition root's tray and windows: the application delegate, the software update, the
// menu-bar manager, the scene of the main window and its engine, the first-run flow, the
// window's menu, the tray item and the quit shortcut, and the main windows themselves.
#include "Shell/Application.h"

#include "Audio/AudioDeviceManager.h"
#include "Dictation/DictationParts.h"
#include "Dictation/WhisperState.h"
#include "Hotkeys/HotkeyManager.h"
#include "Models/SettingsSchema.h"
#include "Platform/PersistentStore.h"
#include "Platform/Settings.h"
#include "Platform/SoftwareUpdater.h"
#include "Services/AIEnhancementService.h"
#include "Services/AIService.h"
#include "Services/AnnouncementsService.h"
#include "Services/AudioCleanupManager.h"
#include "Services/SystemInfoService.h"
#include "Services/TranscriptionAutoCleanupService.h"
#include "Dictation/LastTranscriptionService.h"
#include "Shell/AppDelegate.h"
#include "Shell/EmailSupport.h"
#include "Shell/MainContentSources.h"
#include "Shell/MainWindowScene.h"
#include "Shell/MenuBarExtra.h"
#include "Shell/MenuBarManager.h"
#include "Shell/QuitShortcut.h"
#include "Shell/ShellLog.h"
#include "Shell/UpdaterViewModel.h"
#include "Shell/WindowManager.h"
#include "Views/AppMenuBarSources.h"
#include "Views/ContentViewModel.h"
#include "Views/MainWindowModel.h"
#include "Views/Onboarding/LocalModelSource.h"
#include "Views/Onboarding/OnboardingViewModel.h"
#include "Views/PageRegistry.h"
#include "Views/PageTable.h"
#include "Views/PowerMode/AppIconProvider.h"
#include "Views/Notifications/NotificationManager.h"
#include "Views/WindowMenuModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

namespace talvoro {

namespace {

// The two builders below depend on the root types of these files: MainWindow.qml has to yield a
// QQuickWindow and ContentView.qml a QQuickItem, or the cast fails and no window comes out.
const QUrl mainWindowUrl(QStringLiteral("qrc:/Talvoro/Views/MainWindow.qml"));
const QUrl contentViewUrl(QStringLiteral("qrc:/Talvoro/Views/ContentView.qml"));

} // namespace

// Comes before ensureEngine and showScenes: both dereference the onboarding setting made here, and
// showScenes also the delegate.
void TalvoroApp::buildDelegate()
{
    auto &platform = m_env.platform;
    m_appDelegate = std::make_unique<AppDelegate>(platform.settings, platform.activation, platform.notificationCenter);
    m_hasCompletedOnboarding = std::make_unique<BoolSetting>(platform.settings, settings::hasCompletedOnboarding);
    trace(QStringLiteral("delegate"));
}

void TalvoroApp::buildUpdater()
{
    auto &platform = m_env.platform;
    // A factory supplied by the environment wins over the feed updater. The application version is
    // read at this moment, so it has to be set on QCoreApplication beforehand.
    m_updaterViewModel = std::make_unique<UpdaterViewModel>(
        platform.settings, m_env.makeUpdater ? m_env.makeUpdater()
                                             : platform::makeFeedUpdater(platform.settings, platform.http, platform.clock,
                                                                         QCoreApplication::applicationVersion()));
    trace(QStringLiteral("updaterViewModel"));
}

// Runs after buildUpdater, whose view model is passed on as a plain pointer and would otherwise be
// null.
void TalvoroApp::buildMenuBarManager()
{
    // The services before join its window factory as they come.
    auto &platform = m_env.platform;
    // Turns null once the application object is destroyed, so a late call of the factory yields no
    // window instead of reaching a dead object.
    QPointer<TalvoroApp> self(this);
    m_menuBarManager = std::make_unique<MenuBarManager>(
        platform.settings, platform.activation, platform.notificationCenter, platform.clock, m_updaterViewModel.get(),
        [self]() -> std::unique_ptr<QQuickWindow> { return self ? self->buildMainContentWindow() : nullptr; });
    trace(QStringLiteral("menuBarManager"));
}

// Builds everything the main windows share, once, for whichever caller comes first. The engine
// doubles as the "done" mark and is set near the end, so a call back into this method from an
// earlier step would build it all again. The window manager, onboarding setting, dictation parts,
// audio devices and hotkey manager are dereferenced here and must exist.
void TalvoroApp::ensureEngine()
{
    if (m_engine)
        return;
    // Each step wired here holds its service through a QPointer, so it does nothing when that
    // service was never made or is already gone.
    MainContentSteps steps;
    QPointer<UpdaterViewModel> updater(m_updaterViewModel.get());
    steps.silentlyCheckForUpdates = [updater] {
        if (updater)
            updater->silentlyCheckForUpdates();
    };
    // An environment hook replaces the whole default wiring: it receives the steps with just the
    // update check filled in, and none of the defaults below are added afterwards.
    if (m_env.wireMainContentSteps) {
        m_env.wireMainContentSteps(steps);
    } else {
        QPointer<AnnouncementsService> announcements(m_announcements.get());
        steps.startAnnouncements = [announcements] {
            if (announcements)
                announcements->start();
        };
        steps.stopAnnouncements = [announcements] {
            if (announcements)
                announcements->stop();
        };
        // The two retention services work on the store's main context.
        QPointer<TranscriptionAutoCleanupService> transcripts(m_transcriptCleanup.get());
        QPointer<AudioCleanupManager> recordings(m_audioCleanup.get());
        QPointer<platform::ModelContainer> store(m_container.get());
        // The store is checked at call time because its main context is fetched only then. The
        // matching stop step needs the service alone.
        steps.startTranscriptMonitor = [transcripts, store] {
            if (transcripts && store)
                transcripts->startMonitoring(store->mainContext());
        };
        steps.stopTranscriptMonitor = [transcripts] {
            if (transcripts)
                transcripts->stopMonitoring();
        };
        steps.startAudioCleanup = [recordings, store] {
            if (recordings && store)
                recordings->startAutomaticCleanup(store->mainContext());
        };
        steps.stopAudioCleanup = [recordings] {
            if (recordings)
                recordings->stopAutomaticCleanup();
        };
        QPointer<WhisperState> whisper(m_whisperState.get());
        DictationParts *dictation = m_dictation; // lives as long as the WhisperState it was handed to
        // The check on whisper also covers dictation, which is a plain pointer and cannot tell by
        // itself that its object is gone. The release is launched on the session.
        steps.unloadModel = [whisper, dictation] {
            if (whisper)
                dictation->session().launch(dictation->session().releaseModels());
        };
    }
    // The steps are moved into the scene, so they have to be complete by now and are not to be
    // used afterwards.
    m_scene = std::make_unique<MainWindowScene>(m_env.platform.settings, m_env.platform.notificationCenter,
                                                m_env.platform.clock, *m_windows,
                                                *m_hasCompletedOnboarding, m_appDelegate.get(),
                                                std::move(steps));
    m_windowModel = std::make_unique<MainWindowModel>(*m_hasCompletedOnboarding);
    // The onboarding fills the screen with its buttons at the bottom centre, where toasts go:
    // until it is completed they go to the top centre.
    if (m_notifications) {
        QPointer<NotificationManager> toasts(m_notifications.get());
        MainWindowModel *windowModel = m_windowModel.get();
        // The window model can be captured as a plain pointer because it is itself the sender of
        // the signal that runs this later.
        const auto place = [toasts, windowModel] {
            if (toasts)
                toasts->setPlacedAtTop(!windowModel->hasCompletedOnboarding());
        };
        // The signal reports changes only, so the starting position is set by hand. On a first run
        // this gives setPlacedAtTop(true), and completing the onboarding later runs it again with
        // false.
        place();
        connect(windowModel, &MainWindowModel::hasCompletedOnboardingChanged, this, place);
    }
    // The first-run flow over the desktop's permissions, the input devices, the hotkeys and the
    // whisper model store.
    m_onboardingModels =
        std::make_unique<views::LocalModelSource>(m_dictation->localModels(), m_dictation->catalogue());
    // Dereferences the window model and the model source, so both have to be built before this
    // statement.
    m_onboarding = std::make_unique<views::OnboardingViewModel>(views::OnboardingViewModel::Sources{
        *m_windowModel, m_env.platform.clock, m_env.platform.permissions, *m_audioDevices, *m_hotkeyManager,
        m_env.platform.globalShortcuts, *m_onboardingModels, sessionSources()});
    // What every main content's pages read.
    buildPageSources();
    // Without a tray the window shows the tray's Settings, Help and Support and Quit itself.
    QPointer<TalvoroApp> self(this);
    // The callbacks are told apart by position: is there a tray, quit, write to support, and watch
    // for the tray coming or going.
    m_windowMenu = std::make_unique<WindowMenuModel>(WindowMenuModel::Actions{
        [] { return MenuBarExtra::isAvailable(); },
        [] { QCoreApplication::quit(); },
        [self] {
            if (self)
                EmailSupport::openSupportEmail(*self->m_systemInfo, self->m_env.platform.urlOpener);
        },
        [](QObject *context, std::function<void()> changed) {
            MenuBarExtra::watchAvailability(context, std::move(changed));
        }});
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // The module's qmldir sits at qrc:/Talvoro/, so `import Talvoro` finds its QML types.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // The engine takes ownership of an image provider, hence the bare new without a matching
    // delete.
    m_engine->addImageProvider(views::AppIconProvider::providerId,
                               new views::AppIconProvider(m_env.platform.installedApplications));
}


// Returns the one scene window, building it on first use. On failure it logs, returns null and
// leaves m_sceneWindow unset, so the next call tries again.
QQuickWindow *TalvoroApp::ensureSceneWindow()
{
    ensureEngine();
    if (m_sceneWindow)
        return m_sceneWindow;
    QQmlComponent component(m_engine.get(), mainWindowUrl);
    const PageSources sources = pageSources();
    // Has no parent until the window exists, so until then this method has to delete it on
    // failure.
    auto *contentModel = new ContentViewModel(sources.content());
    PageRegistry *pages = makePageRegistry(*contentModel, sources);
    // Initial properties are set before the object's creation completes, so the QML bindings find
    // the models from the start instead of null.
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("windowModel"), QVariant::fromValue(m_windowModel.get())},
          {QStringLiteral("onboardingModel"), QVariant::fromValue(m_onboarding.get())},
          {QStringLiteral("contentViewModel"), QVariant::fromValue(contentModel)},
           {QStringLiteral("pageRegistry"), QVariant::fromValue(pages)}});
    auto *window = qobject_cast<QQuickWindow *>(object);
    // Covers both a component that failed to load, where object is null and deleting it is
    // harmless, and a root that is no window. The QML object goes before the content model its
    // property points to.
    if (!window) {
        appLog().error(QStringLiteral("The main window could not be built: ") + component.errorString());
        delete object;
        delete contentModel;
        return nullptr;
    }
    // From here on the content model is deleted together with the window.
    contentModel->setParent(window);
    m_sceneWindow = window;
    // The scene has to know the window before a caller asks it to present.
    m_scene->attachWindow(window);
    return window;
}

// Serves the menu-bar manager's window factory. Unlike ensureSceneWindow it keeps nothing: each
// call makes a new content model, page registry and item, and the caller owns the resulting
// window.
std::unique_ptr<QQuickWindow> TalvoroApp::buildMainContentWindow()
{
    ensureEngine();
    QQmlComponent component(m_engine.get(), contentViewUrl);
    const PageSources sources = pageSources();
    auto *contentModel = new ContentViewModel(sources.content());
    PageRegistry *pages = makePageRegistry(*contentModel, sources);
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(contentModel)},
          {QStringLiteral("pages"), QVariant::fromValue(pages)}});
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        appLog().error(QStringLiteral("The main content could not be built: ") + component.errorString());
        delete object;
        delete contentModel;
        return nullptr;
    }
    // Ties the model to the item rather than to a window, since the window is created around the
    // item only in the next statement.
    contentModel->setParent(item);
    return m_windows->createMainWindow(item);
}

// Holds none, one or two windows. The scene window comes first when it exists, and handleReopen
// relies on that order when it picks a window to bring forward.
QList<QWindow *> TalvoroApp::mainWindows() const
{
    QList<QWindow *> windows;
    if (m_sceneWindow)
        windows.append(m_sceneWindow);
    if (m_menuBarManager && m_menuBarManager->mainWindow())
        windows.append(m_menuBarManager->mainWindow());
    return windows;
}

void TalvoroApp::showScenes()
{
    ensureEngine();
    QPointer<TalvoroApp> self(this);
    // The hooks are positional: list the main windows, build and present the scene window, and say
    // whether main content is on screen. They are set before launching is reported to the delegate
    // below.
    m_appDelegate->setHooks({
        [self] { return self ? self->mainWindows() : QList<QWindow *>{}; },
        [self]() -> QWindow * {
            if (!self)
                return nullptr;
            QQuickWindow *window = self->ensureSceneWindow();
            if (window)
                self->m_scene->present();
            return window;
        },
        [self] {
            if (!self)
                return false;
            if (self->m_scene->mainContentShown())
                return true;
            // The menu-bar manager's own window counts too, but only while visible; the pointer is
            // null as long as it has none.
            auto *own = self->m_menuBarManager->mainWindow();
            return own && own->isVisible();
        },
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
        if (self && state == Qt::ApplicationActive) {
            // A tray host may have started or ended since.
            self->m_windowMenu->refresh();
            self->m_appDelegate->applicationDidBecomeActive();
        }
    });
    m_quitShortcut = std::make_unique<QuitShortcut>([] { QCoreApplication::quit(); });
    // A filter on the application object sees the events of its windows and items, so the shortcut
    // does not depend on which window has the focus.
    qApp->installEventFilter(m_quitShortcut.get());

    // Owned by the application object as a child. Children are deleted after the members, so the
    // tray item that is given these sources goes first.
    auto *menuSources = new AppMenuBarSources(
        {&m_dictation->catalogue(), m_enhancementService.get(), m_aiService.get(), m_lastTranscription.get(),
         &m_dictation->language(), m_dictation->session().runningDictation()},
        this);
    m_menuBarExtra = std::make_unique<MenuBarExtra>(
        *m_menuBarManager, *m_updaterViewModel, *menuSources, m_env.platform.loginItem,
        MenuBarExtra::Actions{[self] {
                                  if (self)
                                      self->handleReopen();
                              },
                              [] { QCoreApplication::quit(); },
                              [self] {
                                  if (self)
                                      EmailSupport::openSupportEmail(*self->m_systemInfo,
                                                                     self->m_env.platform.urlOpener);
                              }});

    const bool menuBarOnly = m_menuBarManager->isMenuBarOnly();
    // All three conditions are needed to start without a window. With menu-bar-only on and a tray
    // present but the onboarding unfinished, this is false and the window opens, as the first-run
    // flow is shown there.
    const bool stayInTray = menuBarOnly && MenuBarExtra::isAvailable() && m_hasCompletedOnboarding->value();
    if (menuBarOnly && !MenuBarExtra::isAvailable())
        appLog().notice(QStringLiteral("Menu-bar-only mode without a system tray: showing the main window"));
    // When the start stays in the tray the window is not even built; the delegate's second hook
    // builds it on demand.
    if (!stayInTray && ensureSceneWindow())
        m_scene->present();
    // Comes last, so the delegate finds its hooks, the tray item and any opening window already in
    // place.
    m_appDelegate->applicationDidFinishLaunching();
}

void TalvoroApp::handleReopen()
{
    bool anyVisible = false;
    // A minimized window does not count as visible: with one window minimized and the other hidden
    // the delegate is told false.
    for (QWindow *window : mainWindows())
        anyVisible = anyVisible || (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized));
    m_appDelegate->applicationShouldHandleReopen(anyVisible);
    // The list is fetched again because the delegate has run in between, and first() must not be
    // called on an empty list.
    if (anyVisible && !mainWindows().isEmpty())
        m_env.platform.activation.makeKeyAndOrderFront(mainWindows().first());
}

void TalvoroApp::handleOpenFiles(const QList<QUrl> &files)
{
    m_appDelegate->openFiles(files);
}

} // namespace talvoro
