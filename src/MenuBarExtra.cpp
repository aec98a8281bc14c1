#include "MenuBarExtra.h"

#include "MenuBarManager.h"
#include "Platform/Log.h"
#include "UpdaterViewModel.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

namespace talvoro {

namespace {
QIcon iconFromSvg(const QString &path, std::initializer_list<int> sizes)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QIcon icon;
    const QSizeF natural = renderer.defaultSize();
    for (int height : sizes) {
        const QSizeF size = natural.height() > 0
            ? QSizeF(height * natural.width() / natural.height(), height)
            : QSizeF(height, height);
        QPixmap pixmap(size.toSize());
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

MenuBarExtra::MenuBarExtra(MenuBarManager &menuBarManager, UpdaterViewModel &updaterViewModel,
                           Actions actions, QObject *parent)
    : QObject(parent), m_menuBarManager(menuBarManager), m_updaterViewModel(updaterViewModel),
      m_actions(std::move(actions)), m_menu(std::make_unique<QMenu>())
{
    buildMenu();
    m_tray = std::make_unique<QSystemTrayIcon>(menuBarIcon());
    m_tray->setToolTip(QStringLiteral("Talvoro"));
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && m_actions.openMainWindow)
                    m_actions.openMainWindow();
            });
    // The outcome of a check the user asked for, and any update found, show as tray messages;
    // clicking the message of a found update opens its download page.
    if (platform::SoftwareUpdater *software = m_updaterViewModel.updater()) {
        connect(software, &platform::SoftwareUpdater::statusChanged, this, [this, software] {
            using Status = platform::SoftwareUpdater::Status;
            const Status status = software->status();
            const bool found = status == Status::UpdateAvailable;
            const bool outcome = software->userInitiated()
                && (status == Status::UpToDate || status == Status::Failed || status == Status::Unavailable);
            if ((found || outcome) && m_tray && m_tray->isVisible())
                m_tray->showMessage(found ? QStringLiteral("Talvoro update available")
                                          : UpdaterViewModel::checkForUpdatesTitle().chopped(1),
                                    software->statusText(),
                                    found || status == Status::UpToDate ? QSystemTrayIcon::Information
                                                                        : QSystemTrayIcon::Warning);
        });
        connect(m_tray.get(), &QSystemTrayIcon::messageClicked, software, [software] {
            software->openDownloadPage();
        });
    }
    if (!isAvailable())
        platform::Logger(QStringLiteral("MenuBar"))
            .warning(QStringLiteral("No system tray is available; the tray item appears when one starts"));
    m_tray->show();
}

MenuBarExtra::~MenuBarExtra()
{
    if (m_tray)
        m_tray->hide();
}

bool MenuBarExtra::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool MenuBarExtra::isVisible() const
{
    return m_tray && m_tray->isVisible();
}

QSizeF MenuBarExtra::labelSize(QSizeF imageSize)
{
    if (imageSize.height() <= 0)
        return QSizeF(37, 37);
    return QSizeF(37.0 * imageSize.width() / imageSize.height(), 37.0);
}

QIcon MenuBarExtra::menuBarIcon()
{
    QIcon icon = iconFromSvg(QStringLiteral(":/resources/icons/menuBarIcon.svg"), {16, 22, 24, 32, 37, 48, 64});
    return icon.isNull() ? appIcon() : icon;
}

QIcon MenuBarExtra::appIcon()
{
    return iconFromSvg(QStringLiteral(":/resources/icons/AppIcon.svg"), {16, 32, 48, 64, 128, 256});
}

void MenuBarExtra::buildMenu()
{
    QMenu &menu = *m_menu;
    QAction *open = menu.addAction(QStringLiteral("Open Talvoro"));
    connect(open, &QAction::triggered, this, [this] {
        if (m_actions.openMainWindow)
            m_actions.openMainWindow();
    });
    menu.addSeparator();
    for (const char *page : {"History", "AI Models", "Enhancement", "Settings"}) {
        const QString destination = QString::fromLatin1(page);
        QAction *action = menu.addAction(destination);
        connect(action, &QAction::triggered, this,
                [this, destination] { m_menuBarManager.openMainWindowAndNavigate(destination); });
    }
    menu.addSeparator();
    QAction *menuBarOnly = menu.addAction(QStringLiteral("Menu Bar Only"));
    menuBarOnly->setCheckable(true);
    menuBarOnly->setChecked(m_menuBarManager.isMenuBarOnly());
    connect(menuBarOnly, &QAction::triggered, this, [this] { m_menuBarManager.toggleMenuBarOnly(); });
    connect(&m_menuBarManager, &MenuBarManager::isMenuBarOnlyChanged, menuBarOnly, &QAction::setChecked);

    QAction *check = menu.addAction(UpdaterViewModel::checkForUpdatesTitle());
    check->setEnabled(m_updaterViewModel.canCheckForUpdates());
    connect(check, &QAction::triggered, this, [this] { m_updaterViewModel.checkForUpdates(); });
    connect(&m_updaterViewModel, &UpdaterViewModel::canCheckForUpdatesChanged, check, &QAction::setEnabled);

    menu.addSeparator();
    QAction *quit = menu.addAction(QStringLiteral("Quit Talvoro"));
    connect(quit, &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
}

} // namespace talvoro
