#pragma once

#include "Views/MenuBarView.h"

#include <QIcon>
#include <QObject>
#include <QSizeF>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace talvoro {

namespace platform {
class LoginItem;
}
class MenuBarManager;
class UpdaterViewModel;

// The tray menu's view of the shell, over the menu-bar manager and the update view model.
class MenuBarShellAdapter final : public MenuBarShell {
    Q_OBJECT
public:
    MenuBarShellAdapter(MenuBarManager &menuBarManager, UpdaterViewModel &updater, QObject *parent = nullptr);

    bool isMenuBarOnly() const override;
    void toggleMenuBarOnly() override;
    void openMainWindowAndNavigate(const QString &page) override;
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

private:
    MenuBarManager &m_menuBarManager;
    UpdaterViewModel &m_updater;
};

// The application's tray item (StatusNotifierItem or XEmbed, whichever the desktop offers,
// through Qt) with its menu. It is always present; without a tray host it waits for one and
// the application runs on.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openMainWindow; // reopen: brings the main window back
        std::function<void()> quit;
        std::function<void()> sendSupportEmail;
    };

    // sources: what the menu shows of the services; loginItem: the start-at-login entry.
    MenuBarExtra(MenuBarManager &menuBarManager, UpdaterViewModel &updaterViewModel, MenuBarSources &sources,
                 platform::LoginItem &loginItem, Actions actions, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    // Whether a tray host is there to show the item.
    static bool isAvailable();
    // Calls `changed` whenever a tray host may have started or ended: the StatusNotifier
    // watcher's name or its hosts changed on the session bus, and on X11 (whose XEmbed trays
    // announce themselves only to the X server) every few seconds too. Lasts as long as `context`.
    static void watchAvailability(QObject *context, std::function<void()> changed);
    bool isVisible() const;
    QMenu *menu() const;
    MenuBarView *view() const { return m_view.get(); }

    // The label's size: 37 high, the width keeping the image's aspect ratio.
    static QSizeF labelSize(QSizeF imageSize);
    // The "menuBarIcon" image of the application's resources, rendered for the tray.
    static QIcon menuBarIcon();
    // The application icon ("AppIcon").
    static QIcon appIcon();

private:
    MenuBarManager &m_menuBarManager;
    UpdaterViewModel &m_updaterViewModel;
    Actions m_actions;
    MenuBarShellAdapter m_shell;
    std::unique_ptr<MenuBarView> m_view;
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

} // namespace talvoro
