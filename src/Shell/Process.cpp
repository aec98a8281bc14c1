// The process: the command line, the signals that end it, the single instance and the data
// folder's lock, the platform objects, the start-up with its waiting window and the event loop.
#include "Shell/Application.h"

#include "AppIntents/AppIntents.h"
#include "Platform/BlockingHttpTransport.h"
#include "Platform/Clock.h"
#include "Platform/DataFolder.h"
#include "Platform/GraphicalSession.h"
#include "Platform/InstanceLock.h"
#include "Platform/ProcessSetup.h"
#include "Platform/SceneGraphBackend.h"
#include "Platform/SingleInstance.h"
#include "Platform/StartupFailure.h"
#include "Shell/MenuBarExtra.h"
#include "Shell/ShellLog.h"
#include "Sonavex/DownloadUtils.h"
#include "Views/Common/ControlStyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QSocketNotifier>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace talvoro {

namespace {

// The program's switches: the intents' (which main() hands to the running instance before any
// of this), help and version, and files to transcribe.
void describeCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Talvoro: dictation for the Linux desktop.\n"
                       "Without a switch it starts Talvoro, or brings the running one to the front. Bind "
                       "--toggle-recorder, or --hotkey-press and --hotkey-release, to a key in your desktop's "
                       "settings where Talvoro cannot take a key itself (Wayland)."));
    for (const auto &[name, description] : intentCommandSwitches())
        parser.addOption(QCommandLineOption(name, description));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Audio or video files to transcribe."),
                                 QStringLiteral("[files...]"));
}

int signalPipe[2] = {-1, -1};
bool mainLoopRunning = false;
bool terminationRequested = false;

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop from the main thread, so every owner cleans up.
// quit() ends the main loop only once it runs; before that (the start-up failure dialog, or
// another local loop of the start) every running loop is ended instead, and the main loop is
// not entered.
void installTerminationHandlers(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        terminationRequested = true;
        if (mainLoopRunning)
            QApplication::quit();
        else
            QCoreApplication::exit(EXIT_SUCCESS);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int runCommandLineInformation(int argc, char **argv)
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        asked = asked || argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" ||
                argument == "-v" || argument == "--version";
    }
    if (!asked)
        return -1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Talvoro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVORO_VERSION));
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(app); // prints, and ends the process
    return EXIT_SUCCESS;
}

int runApplication(int argc, char **argv)
{
    // A file size limit (ulimit -f) makes a write fail with EFBIG instead of ending the program:
    // the store reports it as a failed save.
    std::signal(SIGXFSZ, SIG_IGN);
    platform::prepareProcessEnvironment();
    if (const QString problem = platform::graphicalSessionProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    // Before the first window: the software renderer where OpenGL would be software anyway.
    platform::applySceneGraphBackend(platform::SystemGraphicsEnvironment());
    views::applyControlStyle();
    // Idle workers of the shared pool end after 3 s instead of 30 s.
    QThreadPool::globalInstance()->setExpiryTimeout(3000);
    QApplication::setOrganizationName(QStringLiteral("Tamsek"));
    QApplication::setOrganizationDomain(QStringLiteral("tamsek.com"));
    QApplication::setApplicationName(QStringLiteral("Talvoro"));
    QApplication::setApplicationVersion(QStringLiteral(TALVORO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.tamsek.Talvoro"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(MenuBarExtra::appIcon());
    installTerminationHandlers(app);

    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(app);
    QList<QUrl> files;
    for (const QString &argument : parser.positionalArguments())
        files.append(QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile));

    // A second start hands its request to the running instance and ends here.
    platform::SingleInstance instance;
    switch (instance.claim(files)) {
    case platform::SingleInstance::Role::Secondary:
        return EXIT_SUCCESS;
    case platform::SingleInstance::Role::Failed:
        std::fprintf(stderr, "Talvoro is already running but did not take the request: %s\n",
                     instance.errorText().toUtf8().constData());
        return EXIT_FAILURE;
    case platform::SingleInstance::Role::Primary:
    case platform::SingleInstance::Role::Standalone:
        break;
    }

    // One instance per data folder, also where the running one could not be reached above (it
    // runs in another desktop session, on another session bus): a second one would take the
    // first one's running recording for a crash's leftovers.
    platform::InstanceLock dataFolderLock(platform::applicationDataFolder());
    switch (dataFolderLock.acquire()) {
    case platform::InstanceLock::Outcome::HeldElsewhere: {
        const QString holder = dataFolderLock.holderProcessId() > 0
                                   ? QStringLiteral(" (process %1)").arg(dataFolderLock.holderProcessId())
                                   : QString();
        const QString message =
            QStringLiteral("Talvoro is already running with the data folder %1%2, but this start cannot reach it: "
                           "it runs in another desktop session. Quit it there, then start Talvoro again.")
                .arg(QDir::toNativeSeparators(platform::applicationDataFolder()), holder);
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        platform::showStartupFailure(QStringLiteral("Talvoro is already running"), message, QString());
        return EXIT_FAILURE;
    }
    case platform::InstanceLock::Outcome::Refused: {
        const QString message = dataFolderLock.errorText();
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        platform::showStartupFailure(QStringLiteral("Talvoro cannot lock its data folder"), message, QString());
        return EXIT_FAILURE;
    }
    case platform::InstanceLock::Outcome::Unavailable:
        appLog().warning(QStringLiteral("Running without the data folder's lock: ") + dataFolderLock.errorText());
        break;
    case platform::InstanceLock::Outcome::Held:
        break;
    }

    // The audio-model library's downloads: worker threads wait on a network thread of their
    // own; it ends with the program, ending what still runs on it. Installed for the process
    // because the library's model store is a set of static functions that its model loaders
    // (speech recognition, voice activity, synthesis, diarization) call without any context
    // object through which a transport could be handed down.
    const sonavex::DownloadUtils::TransportInstallation modelDownloads(
        std::make_shared<platform::BlockingHttpTransport>());

    // The platform objects, once for the process; they outlive the application object.
    platform::DesktopPlatform desktop;
    // Every other part of the environment empty: the application's own.
    TalvoroApp talvoro({.platform = desktop.services(),
                        .makeUpdater = {},
                        .anyPowerModeEnabled = {},
                        .storePath = {},
                        .wireMainContentSteps = {},
                        .publishIntents = {}});
    const auto tellStoreFailure = [&talvoro](const QString &failure) {
        std::fprintf(stderr, "%s\n", failure.toUtf8().constData());
        platform::showStartupFailure(QStringLiteral("Talvoro cannot start"),
                                     QStringLiteral("Talvoro cannot open its history store:\n%1")
                                         .arg(QDir::toNativeSeparators(talvoro.storePath())),
                                     failure);
    };
    if (const auto failure = talvoro.start()) {
        tellStoreFailure(*failure);
        return EXIT_FAILURE;
    }
    platform::Clock::TimerHandle settled;
    const auto run = [&] {
        QObject::connect(&instance, &platform::SingleInstance::reopenRequested, &talvoro, &TalvoroApp::handleReopen);
        QObject::connect(&instance, &platform::SingleInstance::openRequested, &talvoro, &TalvoroApp::handleOpenFiles);
        talvoro.showScenes();
        if (!files.isEmpty())
            talvoro.handleOpenFiles(files);
        // What start-up allocated only for a while goes back to the system once the first
        // window has settled.
        settled = desktop.services().clock.schedule(std::chrono::seconds(3), [] { platform::releaseFreedMemory(); });
    };

    // Another program holds the store locked, or what still reads of a damaged store is being
    // copied into a fresh one: a window says so until the store opens (or the user quits, or a
    // signal ends the program: a copy then stops at once and changes nothing), and the start
    // goes on from there.
    bool lateFailure = false;
    std::unique_ptr<platform::StartupWaitWindow> waiting;
    platform::Clock::TimerHandle showWaiting;
    if (talvoro.isWaitingForStore() || talvoro.isRecoveringStore()) {
        const QString store = QDir::toNativeSeparators(talvoro.storePath());
        if (talvoro.isWaitingForStore()) {
            std::fprintf(stderr, "Waiting for the history store %s: another program holds it locked.\n",
                         store.toUtf8().constData());
            waiting = std::make_unique<platform::StartupWaitWindow>(
                QStringLiteral("Talvoro: waiting for the history store"),
                QStringLiteral("Waiting for the history store\u2026"),
                QStringLiteral("Another program is using the history store\n%1\n\nTalvoro opens it as soon as it is free.")
                    .arg(store));
        } else {
            std::fprintf(stderr, "Recovering the history store %s: it is damaged.\n", store.toUtf8().constData());
            waiting = std::make_unique<platform::StartupWaitWindow>(
                QStringLiteral("Talvoro: recovering the history store"),
                QStringLiteral("Recovering the history store\u2026"),
                QStringLiteral("The history store\n%1\nis damaged. Talvoro copies the transcriptions that still read "
                               "into a fresh store and starts when that is done; the damaged file is kept.")
                    .arg(store));
        }
        QObject::connect(waiting.get(), &platform::StartupWaitWindow::quitRequested, &app, [] { QApplication::quit(); });
        // A second start meanwhile brings the window forward; its files open once started.
        QObject::connect(&instance, &platform::SingleInstance::reopenRequested, waiting.get(),
                         &platform::StartupWaitWindow::raise);
        QObject::connect(&instance, &platform::SingleInstance::openRequested, waiting.get(),
                         [&files, &waiting](const QList<QUrl> &more) {
                             files += more;
                             waiting->raise();
                         });
        QObject::connect(&talvoro, &TalvoroApp::started, &app, [&] {
            if (showWaiting)
                showWaiting->cancel();
            QObject::disconnect(&instance, nullptr, waiting.get(), nullptr);
            waiting->close();
            run();
        });
        QObject::connect(&talvoro, &TalvoroApp::startFailed, &app, [&](const QString &message) {
            if (showWaiting)
                showWaiting->cancel();
            waiting->close();
            lateFailure = true;
            tellStoreFailure(message);
            QApplication::exit(EXIT_FAILURE);
        });
        // A copy that ends soon needs no window.
        if (talvoro.isWaitingForStore())
            waiting->show();
        else
            showWaiting = desktop.services().clock.schedule(std::chrono::milliseconds(500), [&waiting] {
                waiting->show();
            });
    } else {
        run();
    }
    if (terminationRequested)
        return EXIT_SUCCESS;
    mainLoopRunning = true;
    const int status = QApplication::exec();
    return lateFailure ? EXIT_FAILURE : status;
}

} // namespace talvoro
