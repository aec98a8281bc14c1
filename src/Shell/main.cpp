#include "AppIntents/AppIntents.h"
#include "Shell/Application.h"

#include <QCoreApplication>
#include <QStringList>

// The program entry. The development library (talvoro.debug) builds this same file with
// main exported, so a host can load the library and call it.
#if defined(TALVORO_EXPORT_MAIN)
extern "C" __attribute__((visibility("default"))) int main(int argc, char **argv)
#else
int main(int argc, char **argv)
#endif
{
    // The key's own time for `--hotkey-press` / `--hotkey-release`: when the desktop ran us,
    // before anything else of the start.
    const auto startedAt = talvoro::platform::KeyEventTime::monotonicNow();
    // `talvoro --toggle-recorder` / `--dismiss-recorder` / `--hotkey-press` / `--hotkey-release`
    // run an intent in the running instance (the last two: a desktop key binding's key down
    // and key up).
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == u"--toggle-recorder" || argument == u"--dismiss-recorder" || argument == u"--hotkey-press" ||
            argument == u"--hotkey-release") {
            QCoreApplication client(argc, argv);
            return talvoro::runIntentCommand(QCoreApplication::arguments(), startedAt);
        }
    }
    // Help and version need no graphical session.
    if (const int status = talvoro::runCommandLineInformation(argc, argv); status >= 0)
        return status;
    return talvoro::runApplication(argc, argv);
}
