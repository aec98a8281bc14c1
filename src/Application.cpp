#include "Application.h"

#include "Models/Transcription.h"
#include "Platform/PersistentStore.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QSocketNotifier>
#include <QtQml/qqmlextensionplugin.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(TalvoroPlugin)

namespace talvoro {

namespace {
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop from the main thread, so every owner cleans up.
void installTerminationHandlers(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
} // namespace

int runApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tamsek"));
    QApplication::setOrganizationDomain(QStringLiteral("tamsek.com"));
    QApplication::setApplicationName(QStringLiteral("Talvoro"));
    QApplication::setApplicationVersion(QStringLiteral(TALVORO_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    installTerminationHandlers(app);

    // The history store opens first; the application never runs without it.
    auto store = platform::ModelContainer::open(
        {platform::ModelContainer::defaultStorePath(), {&Transcription::schema()}, QStringLiteral("1.0.0")});
    if (!store) {
        std::fprintf(stderr, "Failed to create ModelContainer for Transcription: %s\n",
                     store.error().description().toLocal8Bit().constData());
        return EXIT_FAILURE;
    }
    const std::unique_ptr<platform::ModelContainer> container = std::move(store).value();

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Talvoro/Views/MainWindow.qml")));
    return QApplication::exec();
}

} // namespace talvoro
