#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvoro::platform {

// One application with a window on the desktop, as the front-application look-up sees it.
struct RunningApplication {
    // The application's identifier: its desktop-entry id when one is found, else the window
    // class; empty when the window has neither.
    QString bundleIdentifier;
    QString localizedName;
    qint64 processIdentifier = 0; // 0: unknown
    QString windowClass;          // WM_CLASS class part
    QString windowInstance;       // WM_CLASS instance part
    QString windowTitle;          // _NET_WM_NAME
    quint64 windowId = 0;

    bool operator==(const RunningApplication &) const = default;
};

// The application in front and the applications with windows (X11: the EWMH active window
// and client list). Called on the main thread.
class FrontApplicationSource {
public:
    virtual ~FrontApplicationSource() = default;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual QList<RunningApplication> runningApplications() = 0;
};

// The source over the X server of $DISPLAY (or the named display); without an X server it
// reports no application.
std::unique_ptr<FrontApplicationSource> makeX11FrontApplicationSource(const QByteArray &displayName = {});

// A source whose answers the test sets.
class FakeFrontApplicationSource final : public FrontApplicationSource {
public:
    std::optional<RunningApplication> front;
    QList<RunningApplication> running;
    int lookups = 0;

    std::optional<RunningApplication> frontmostApplication() override
    {
        ++lookups;
        return front;
    }
    QList<RunningApplication> runningApplications() override
    {
        return running.isEmpty() && front ? QList{*front} : running;
    }
};

// Installed desktop entries ("*.desktop" under the applications folders of $XDG_DATA_HOME and
// $XDG_DATA_DIRS) and the identity of a window among them.
class DesktopEntryIndex {
public:
    struct Entry {
        QString id;             // "org.gnome.Calculator", "firefox-esr", "kde-okular"
        QString name;           // Name=
        QString startupWMClass; // StartupWMClass=
    };

    // The applications folders in the order of precedence (the first holding an id wins).
    static QStringList defaultDirectories();
    explicit DesktopEntryIndex(QStringList directories = defaultDirectories());

    // The desktop-entry id for a window: its application id when an entry has it, else the
    // entry whose StartupWMClass is the window class (or instance), else the entry whose id is
    // the class or instance (letter case ignored); nothing when none fits.
    std::optional<Entry> entryFor(const QString &applicationId, const QString &windowClass,
                                  const QString &windowInstance);
    // Reads the folders again (done by itself when a look-up misses and 10 s have passed).
    void rescan();

private:
    std::optional<Entry> find(const QString &applicationId, const QString &windowClass,
                              const QString &windowInstance) const;
    QStringList m_directories;
    QList<Entry> m_entries;
    qint64 m_scannedAtMs = -1;
};

} // namespace talvoro::platform
