#include "Platform/LoginItem.h"

#include "Platform/AtomicFile.h"
#include "Platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace talvoro::platform {

namespace {

const char *const entryName = "com.tamsek.Talvoro.desktop";

class AutostartLoginItem : public LoginItem {
public:
    AutostartLoginItem(QString folder, QString program)
        : m_folder(std::move(folder)),
          m_program(std::move(program))
    {}

    QString entryPath() const
    {
        const QString folder = m_folder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")
            : m_folder;
        return folder + QLatin1Char('/') + QLatin1String(entryName);
    }

    bool isRegistered() const override
    {
        // An entry is a few lines long; a larger file there is not one. The entry may be the
        // user's link to a file of their own (kept with their other dotfiles).
        const auto entry = readRegularFile(entryPath(), 64 * 1024, LinkPolicy::FollowUserLink);
        if (!entry)
            return false;
        // An entry switched off by the desktop ("Hidden=true") does not start the program.
        for (const QByteArray &raw : entry.value().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
                return false;
        }
        return true;
    }

    bool setRegistered(bool registered) override
    {
        const QString path = entryPath();
        if (!registered)
            return !QFile::exists(path) || QFile::remove(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
        const QString text = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=Talvoro\n"
                                            "Comment=Dictation for the desktop\n"
                                            "Exec=%1\n"
                                            "Icon=com.tamsek.Talvoro\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                                .arg(quotedDesktopExec(program));
        // Through the user's link the file it leads to is replaced and the link stays; a link to
        // anything else is refused.
        if (const auto failure = writeFileAtomically(path, text.toUtf8(), /*ownerOnly=*/false,
                                                     LinkPolicy::FollowUserLink)) {
            Logger(QStringLiteral("LoginItem")).error(QStringLiteral("Could not write %1: %2").arg(path, *failure));
            return false;
        }
        return true;
    }

private:
    QString m_folder;
    QString m_program;
};
} // namespace

QString quotedDesktopExec(const QString &program)
{
    QString quoted;
    quoted.reserve(program.size() + 2);
    quoted.append(QLatin1Char('"'));
    for (QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        if (c == QLatin1Char('%'))
            quoted.append(QLatin1Char('%'));
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    // The entry's own escape layer: a backslash in a string value is written twice.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

std::shared_ptr<LoginItem> makeAutostartLoginItem(QString folder, QString program)
{
    return std::make_shared<AutostartLoginItem>(std::move(folder), std::move(program));
}

} // namespace talvoro::platform
