#pragma once

#include "Platform/FrontApplication.h"
#include "Platform/TaskScope.h"
#include "Platform/WindowPlacement.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace talvoro::platform {

// The front window on KDE Plasma under Wayland, from KWin itself: a small KWin script, loaded
// through KWin's scripting interface (org.kde.KWin /Scripting), reports every activated window
// (its class, instance, caption, desktop file and process) back to this object on the session
// bus. Native windows are seen as well as XWayland's. The script also reports where the active
// window is each time it is placed (not while it is being dragged or resized), with the whole
// desktop's area. Only KWin itself is heard: a report from any other connection (another
// program of the same user) is ignored.
class KWinFrontApplicationSource final : public QObject,
                                         public FrontApplicationSource,
                                         public WindowPlacementSource,
                                         protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tamsek.Talvoro.KWinWindow")
public:
    static inline const QString objectPath = QStringLiteral("/com/tamsek/Talvoro/KWinWindow");
    static inline const QString defaultService = QStringLiteral("org.kde.KWin");

    explicit KWinFrontApplicationSource(QDBusConnection bus = QDBusConnection::sessionBus(),
                                        QString kwinService = defaultService, QObject *parent = nullptr);
    ~KWinFrontApplicationSource() override;

    // Loads and runs the script; true when KWin took it.
    QCoro::Task<bool> start();
    // The script's text for this process (its bus name is where the reports go).
    QString script() const;

    std::optional<RunningApplication> frontmostApplication() override;
    // The applications that were in front since the script started (the last maxApplications
    // of them to come).
    QList<RunningApplication> runningApplications() override;
    // The active window's place as last reported (the output is the whole desktop: the
    // report names none).
    QCoro::Task<std::optional<WindowPlacement>> frontWindowPlacement() override;

    static constexpr qsizetype maxApplications = 200;
    // Longer names and titles are cut there.
    static constexpr qsizetype maxFieldLength = 1024;

public slots:
    // Called by the script over the session bus; heard only from the connection that loaded
    // the script (the owner of KWin's name).
    Q_SCRIPTABLE void WindowActivated(const QString &resourceClass, const QString &resourceName,
                                      const QString &caption, const QString &desktopFile, int pid);
    // The active window's frame and the desktop's area in KWin's layout: "x,y,width,height,"
    // followed by the desktop's four numbers.
    Q_SCRIPTABLE void WindowPlaced(const QString &caption, const QString &geometry);

private:
    QDBusConnection m_bus;
    QString m_kwin;
    QString m_kwinOwner; // KWin's unique bus name, from its answer to loading the script
    QTemporaryDir m_folder;
    std::optional<RunningApplication> m_front;
    std::optional<WindowPlacement> m_placement;
    QList<RunningApplication> m_seen;
    DesktopEntryIndex m_entries;
    int m_scriptId = -1;
    quint64 m_nextId = 0;
    TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro::platform
