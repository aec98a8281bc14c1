#include "Shell/MenuBarExtra.h"

#include "Shell/MenuBarManager.h"
#include "Views/MenuBarView.h"
#include "Platform/Log.h"
#include "Shell/UpdaterViewModel.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QTimer>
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
        const QSizeF size =
            natural.height() > 0 ? QSizeF(height * natural.width() / natural.height(), height) : QSizeF(height, height);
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

MenuBarShellAdapter::MenuBarShellAdapter(MenuBarManager &menuBarManager, UpdaterViewModel &updater, QObject *parent)
    : MenuBarShell(parent),
      m_menuBarManager(menuBarManager),
      m_updater(updater)
{
    connect(&m_menuBarManager, &MenuBarManager::isMenuBarOnlyChanged, this, &MenuBarShell::changed);
    connect(&m_updater, &UpdaterViewModel::canCheckForUpdatesChanged, this, &MenuBarShell::changed);
}

bool MenuBarShellAdapter::isMenuBarOnly() const
{
    return m_menuBarManager.isMenuBarOnly();
}

void MenuBarShellAdapter::toggleMenuBarOnly()
{
    m_menuBarManager.toggleMenuBarOnly();
}

void MenuBarShellAdapter::openMainWindowAndNavigate(const QString &page)
{
    m_menuBarManager.openMainWindowAndNavigate(page);
}

bool MenuBarShellAdapter::canCheckForUpdates() const
{
    return m_updater.canCheckForUpdates();
}

void MenuBarShellAdapter::checkForUpdates()
{
    m_updater.checkForUpdates();
}

MenuBarExtra::MenuBarExtra(MenuBarManager &menuBarManager, UpdaterViewModel &updaterViewModel, MenuBarSources &sources,
                           platform::LoginItem &loginItem, Actions actions, QObject *parent)
    : QObject(parent),
      m_menuBarManager(menuBarManager),
      m_updaterViewModel(updaterViewModel),
      m_actions(std::move(actions)),
      m_shell(menuBarManager, updaterViewModel)
{
    m_view = std::make_unique<MenuBarView>(sources, m_shell, loginItem,
                                           MenuBarView::Actions{[this] {
                                                                    if (m_actions.sendSupportEmail)
                                                                        m_actions.sendSupportEmail();
                                                                },
                                                                [this] {
                                                                    if (m_actions.quit)
                                                                        m_actions.quit();
                                                                },
                                                                [this] {
                                                                    if (m_actions.openMainWindow)
                                                                        m_actions.openMainWindow();
                                                                }});
    m_tray = std::make_unique<QSystemTrayIcon>(menuBarIcon());
    m_tray->setToolTip(QStringLiteral("Talvoro"));
    m_tray->setContextMenu(menu());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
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
            const bool outcome = software->userInitiated() && (status == Status::UpToDate || status == Status::Failed ||
                                                               status == Status::Unavailable);
            if ((found || outcome) && m_tray && m_tray->isVisible())
                m_tray->showMessage(found                  ? QStringLiteral("Talvoro update available")
                                                           : UpdaterViewModel::checkForUpdatesTitle().chopped(1),
                                                           software->statusText(),
                                                           found || status == Status::UpToDate
                                                               ? QSystemTrayIcon::Information
                                                               : QSystemTrayIcon::Warning);
        });
        connect(m_tray.get(), &QSystemTrayIcon::messageClicked, software, [software] { software->openDownloadPage(); });
    }
    if (!isAvailable())
        platform::Logger(
            QStringLiteral("MenuBar"))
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

namespace {

// Hands the StatusNotifier watcher's host signals on to a function.
class TrayHostSignals : public QObject {
    Q_OBJECT
public:
    TrayHostSignals(std::function<void()> changed, QObject *parent) : QObject(parent), m_changed(std::move(changed)) {}
public slots:
    void hostChanged() { m_changed(); }

private:
    std::function<void()> m_changed;
};

} // namespace

void MenuBarExtra::watchAvailability(QObject *context, std::function<void()> changed)
{
    static const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    auto *relay = new TrayHostSignals(changed, context);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto *names = new QDBusServiceWatcher(watcher, bus, QDBusServiceWatcher::WatchForOwnerChange, relay);
        QObject::connect(names, &QDBusServiceWatcher::serviceOwnerChanged, relay, &TrayHostSignals::hostChanged);
        for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, QString::fromLatin1(signal), relay,
                        SLOT(hostChanged()));
    }
    if (QGuiApplication::platformName() == u"xcb") {
        auto *poll = new QTimer(relay);
        poll->setInterval(3000);
        QObject::connect(poll, &QTimer::timeout, relay, &TrayHostSignals::hostChanged);
        poll->start();
    }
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

QMenu *MenuBarExtra::menu() const
{
    return m_view ? m_view->menu() : nullptr;
}

} // namespace talvoro

#include "MenuBarExtra.moc"
