/*
 * Builds a tray menu from current values and hands each choice to the object that owns it.
 * rebuild() discards the old entries and makes the whole menu again. The changed() signals of the
 * sources and the shell reach it through scheduleRebuild(), which queues the work and merges
 * bursts; aboutToShow reaches it directly, so an opening menu is up to date. Handlers do not edit
 * titles or rows themselves: these follow with the next rebuild. The sources, the shell and the
 * login item are held by reference and must outlive the view.
 */
#include "Views/MenuBarView.h"

#include "Platform/LoginItem.h"
#include "Views/Common/SystemImageTable.h"

#include <QAction>
#include <QGuiApplication>
#include <QPalette>
#include <QKeySequence>
#include <QMenu>

namespace talvoro {

namespace {
const QString chevron = QStringLiteral("chevron.up.chevron.down");
const QString checkmark = QStringLiteral("checkmark");

// A row of a picker: the chosen one carries the checkmark.
QAction *addRow(QMenu &menu, const QString &title, bool chosen, const QString &icon = {})
{
    QAction *action = menu.addAction(title);
    // A row that is not chosen is not checkable either, so clicking it does not tick it; the tick
    // moves when the menu is rebuilt from the stored value. It also means that triggered() reports
    // false for such a row, whatever the click is meant to do.
    action->setCheckable(chosen);
    action->setChecked(chosen);
    action->setProperty("checkmark", chosen);
    if (!icon.isEmpty()) {
        action->setProperty("systemImage", icon);
        // Prompt icons in the accent colour.
        action->setIcon(
            views::SystemImageTable::shared().icon(icon, QGuiApplication::palette().color(QPalette::Highlight)));
    }
    return action;
}

QAction *addDisabledLine(QMenu &menu, const QString &text)
{
    QAction *line = menu.addAction(text);
    line->setEnabled(false);
    return line;
}

bool isSpeechService(const QString &provider)
{
    // The match is exact and case-sensitive, on the provider's raw value. buildProviderMenu()
    // leaves these two out of its list.
    return provider == QLatin1String("ElevenLabs") || provider == QLatin1String("Deepgram");
}
} // namespace

MenuBarView::MenuBarView(MenuBarSources &sources, MenuBarShell &shell, platform::LoginItem &loginItem, Actions actions,
                         QObject *parent)
    : QObject(parent),
      m_sources(sources),
      m_shell(shell),
      m_loginItem(loginItem),
      m_actions(std::move(actions)),
      m_menu(std::make_unique<QMenu>()),
      m_loginItemEnabled(loginItem.isRegistered())
{
    // Changes go through the queue, but opening rebuilds at once, because the entries must be
    // right before the menu is drawn. The direct call at the end fills the menu for findAction()
    // and for users of menu() before it first opens.
    connect(&m_sources, &MenuBarSources::changed, this, &MenuBarView::scheduleRebuild);
    connect(&m_shell, &MenuBarShell::changed, this, &MenuBarView::scheduleRebuild);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &MenuBarView::rebuild);
    rebuild();
}

// Defined here because the header only forward-declares QMenu, and the unique_ptr needs the
// complete type to delete it.
MenuBarView::~MenuBarView() = default;

QString MenuBarView::additionalMenuIdentity() const
{
    // Flips between "additional-menu-false" and "additional-menu-true" with each choice in that
    // submenu.
    return QStringLiteral("additional-menu-") +
                          (m_menuRefreshTrigger ? QStringLiteral("true") : QStringLiteral("false"));
}

void MenuBarView::scheduleRebuild()
{
    // Actions may be running right now (a choice changes the value it shows): the menu is
    // built again once they have returned.
    if (m_rebuildPending)
        return;
    // Three changes in a row queue one rebuild. The flag is cleared in rebuild(), not in the
    // queued call: if the menu is showing, that call does nothing, the flag stays set and later
    // changes queue nothing more, until aboutToShow rebuilds with all of them.
    m_rebuildPending = true;
    // With this as the context object, Qt drops the queued call if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A menu open on screen is not torn down under the pointer: it is built again the
            // next time it opens.
            if (!isShowing())
                rebuild();
        },
        Qt::QueuedConnection);
}

bool MenuBarView::isShowing() const
{
    if (m_menu->isVisible())
        return true;
    // findChildren() searches recursively, so an open submenu at any depth counts.
    for (const QMenu *submenu : m_menu->findChildren<QMenu *>())
        if (submenu->isVisible())
            return true;
    return false;
}

QMenu *MenuBarView::addPicker(QMenu &parent, const QString &title)
{
    QMenu *submenu = parent.addMenu(title);
    // The property sits on the submenu's own action, since that is the entry seen in the parent
    // menu.
    submenu->menuAction()->setProperty("systemImage", chevron);
    return submenu;
}

void MenuBarView::rebuild()
{
    // Cleared before any value is read, so a change signalled during the build can queue another
    // one.
    m_rebuildPending = false;
    QMenu &menu = *m_menu;
    // Submenus are children of the menu: clear() drops the actions, the submenus go with
    // their parent's children below.
    menu.clear();
    // Direct children are enough, as deeper submenus are deleted with their parents. deleteLater()
    // waits for the event loop, so a submenu that is still delivering a signal is not destroyed
    // under it.
    for (QMenu *old : menu.findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        old->deleteLater();

    // Read once and handed to the builders, so the toggle and the submenus agree within one build.
    const bool enhancement = m_sources.isEnhancementEnabled();

    // The entry exists only when the callback is set, so its handler calls it without a check.
    // Support and quit are always listed and test their callbacks on the click instead.
    if (m_actions.openMainWindow) {
        connect(menu.addAction(QStringLiteral("Open Talvoro")), &QAction::triggered, this,
                               [this] { m_actions.openMainWindow(); });
        menu.addSeparator();
    }
    buildTranscriptionModelMenu(menu);
    menu.addSeparator();

    QAction *toggle = menu.addAction(QStringLiteral("AI Enhancement"));
    toggle->setCheckable(true);
    toggle->setChecked(enhancement);
    // triggered() carries the state after the click: with enhancement on, a click passes false.
    // Unlike toggled(), it is not sent by setChecked(), so building the menu never writes the
    // setting back.
    connect(toggle, &QAction::triggered, this, [this](bool on) { m_sources.setEnhancementEnabled(on); });

    buildPromptMenu(menu, enhancement);
    buildProviderMenu(menu, enhancement);
    buildModelMenu(menu, enhancement);
    buildLanguageItem(menu);
    buildAdditionalMenu(menu, enhancement);
    menu.addSeparator();

    connect(menu.addAction(QStringLiteral("Retry Last Transcription")), &QAction::triggered, this,
                           [this] { m_sources.retryLastTranscription(); });
    connect(menu.addAction(QStringLiteral("Copy Last Transcription")), &QAction::triggered, this,
                           [this] { m_sources.copyLastTranscription(); });

    QAction *history = menu.addAction(QStringLiteral("History"));
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    connect(history, &QAction::triggered, this,
            [this] { m_shell.openMainWindowAndNavigate(QStringLiteral("History")); });
    QAction *settings = menu.addAction(QStringLiteral("Settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this,
            [this] { m_shell.openMainWindowAndNavigate(QStringLiteral("Settings")); });

    QAction *dock =
        menu.addAction(m_shell.isMenuBarOnly() ? QStringLiteral("Show in Taskbar") : QStringLiteral("Hide from Taskbar"));
    connect(dock, &QAction::triggered, this, [this] { m_shell.toggleMenuBarOnly(); });

    QAction *login = menu.addAction(QStringLiteral("Launch at Login"));
    login->setCheckable(true);
    // Shows the cached flag, which is read from the login item in the constructor and afterwards
    // changed by setLoginItemEnabled().
    login->setChecked(m_loginItemEnabled);
    connect(login, &QAction::triggered, this, [this](bool on) { setLoginItemEnabled(on); });
    menu.addSeparator();

    QAction *updates = menu.addAction(QStringLiteral("Check for Updates"));
    updates->setEnabled(m_shell.canCheckForUpdates());
    connect(updates, &QAction::triggered, this, [this] { m_shell.checkForUpdates(); });
    connect(menu.addAction(QStringLiteral("Help and Support")), &QAction::triggered, this, [this] {
        if (m_actions.openSupportEmail)
            m_actions.openSupportEmail();
    });
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Quit Talvoro")), &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
}

void MenuBarView::buildTranscriptionModelMenu(QMenu &menu)
{
    // Title and rows come from separate calls. With no current model the title ends in "None" and
    // no row is ticked; a current model that is not among the usable ones is still named in the
    // title, again without a tick.
    const std::optional<MenuChoice> current = m_sources.currentTranscriptionModel();
    QMenu *models =
        addPicker(menu, QStringLiteral("Transcription Model: ") + (current ? current->title : QStringLiteral("None")));
    for (const MenuChoice &model : m_sources.usableModels()) {
        QAction *row = addRow(*models, model.title, current && current->id == model.id);
        // The handler gets its own copy of the id, as the list from usableModels() is gone by the
        // time a row is clicked.
        const QString id = model.id;
        // The choice runs as its own step on the main thread, after the menu has closed.
        connect(row, &QAction::triggered, this, [this, id] {
            QMetaObject::invokeMethod(
                this, [this, id] { m_sources.setDefaultTranscriptionModel(id); }, Qt::QueuedConnection);
        });
    }
    models->addSeparator();
    connect(models->addAction(QStringLiteral("Manage Models")), &QAction::triggered, this,
                              [this] { m_shell.openMainWindowAndNavigate(QStringLiteral("AI Models")); });
}

void MenuBarView::buildPromptMenu(QMenu &menu, bool enabled)
{
    const QList<MenuChoice> prompts = m_sources.prompts();
    const std::optional<QString> selected = m_sources.selectedPromptId();
    std::optional<MenuChoice> active;
    // A selected id that matches no prompt counts as no selection: with prompts "a" and "b" and
    // the selected id "c", the title reads "Prompt: None" and no row is ticked.
    for (const MenuChoice &prompt : prompts) {
        if (selected && prompt.id == *selected)
            active = prompt;
    }
    QMenu *submenu = addPicker(menu, QStringLiteral("Prompt: ") + (active ? active->title : QStringLiteral("None")));
    for (const MenuChoice &prompt : prompts) {
        QAction *row = addRow(*submenu, prompt.title, selected && prompt.id == *selected, prompt.icon);
        const QString id = prompt.id;
        connect(row, &QAction::triggered, this, [this, id] { m_sources.setActivePrompt(id); });
    }
    // Disabling a QMenu also disables its action in the parent menu, so the entry cannot be opened
    // while enhancement is off, yet its title still tells the active prompt.
    submenu->setEnabled(enabled);
}

void MenuBarView::buildProviderMenu(QMenu &menu, bool enabled)
{
    const QString selected = m_sources.selectedProvider();
    QMenu *submenu = addPicker(menu, QStringLiteral("AI Provider: ") + selected);
    bool any = false;
    for (const QString &provider : m_sources.connectedProviders()) {
        if (isSpeechService(provider))
            continue;
        // Set only for providers that pass the filter: if "Deepgram" is the one connected
        // provider, no row is made and the disabled line appears. The title names the selected
        // provider even when it has no row.
        any = true;
        QAction *row = addRow(*submenu, provider, provider == selected);
        connect(row, &QAction::triggered, this, [this, provider] { m_sources.setSelectedProvider(provider); });
    }
    if (!any)
        addDisabledLine(*submenu, QStringLiteral("No providers connected"));
    submenu->addSeparator();
    connect(submenu->addAction(QStringLiteral("Manage AI Providers")), &QAction::triggered, this,
                               [this] { m_shell.openMainWindowAndNavigate(QStringLiteral("Enhancement")); });
    submenu->setEnabled(enabled);
}

void MenuBarView::buildModelMenu(QMenu &menu, bool enabled)
{
    // The title is the current model as it stands, even if it is missing from the available ones;
    // then no row is ticked.
    const QString current = m_sources.currentModel();
    QMenu *submenu = addPicker(menu, QStringLiteral("AI Model: ") + current);
    const QStringList models = m_sources.availableModels();
    for (const QString &model : models) {
        QAction *row = addRow(*submenu, model, model == current);
        connect(row, &QAction::triggered, this, [this, model] { m_sources.selectModel(model); });
    }
    if (models.isEmpty())
        addDisabledLine(*submenu, QStringLiteral("No models available"));
    submenu->addSeparator();
    connect(submenu->addAction(QStringLiteral("Manage AI Models")), &QAction::triggered, this,
                               [this] { m_shell.openMainWindowAndNavigate(QStringLiteral("Enhancement")); });
    submenu->setEnabled(enabled);
}

void MenuBarView::buildLanguageItem(QMenu &menu)
{
    // One snapshot supplies the kind, the title and the rows, so they belong together. The first
    // two kinds give a single disabled line and no submenu.
    const LanguageMenuItem item = m_sources.languageItem();
    switch (item.kind) {
    case LanguageMenuItem::Kind::autodetected:
        addDisabledLine(menu, QStringLiteral("Language: Autodetected"));
        return;
    case LanguageMenuItem::Kind::englishOnly:
        addDisabledLine(menu, QStringLiteral("Language: English (only)"));
        return;
    case LanguageMenuItem::Kind::choices:
        break;
    }
    // The language does not depend on enhancement, so this submenu is never disabled with the
    // others.
    QMenu *submenu = menu.addMenu(QStringLiteral("Language: ") + item.currentTitle);
    for (const MenuChoice &language : item.languages) {
        QAction *row = addRow(*submenu, language.title, language.id == item.currentCode);
        const QString code = language.id;
        connect(row, &QAction::triggered, this, [this, code] { m_sources.selectLanguage(code); });
    }
}

void MenuBarView::buildAdditionalMenu(QMenu &menu, bool enabled)
{
    QMenu *submenu = menu.addMenu(QStringLiteral("Additional"));
    // The object name carries the identity, so a submenu built after a choice here differs by name
    // from the one before it.
    submenu->setObjectName(additionalMenuIdentity());
    QAction *clipboard = addRow(*submenu, QStringLiteral("Clipboard Context"), m_sources.useClipboardContext());
    clipboard->setEnabled(enabled);
    connect(clipboard, &QAction::triggered, this, [this] {
        // The new value is the opposite of the one stored at the time of the click. The flag from
        // triggered() would not do: a switched-off row is not checkable and reports false, so it
        // could never be switched on.
        m_sources.setUseClipboardContext(!m_sources.useClipboardContext());
        m_menuRefreshTrigger = !m_menuRefreshTrigger;
        scheduleRebuild();
    });
    QAction *screen = addRow(*submenu, QStringLiteral("Context Awareness"), m_sources.useScreenCaptureContext());
    screen->setEnabled(enabled);
    connect(screen, &QAction::triggered, this, [this] {
        m_sources.setUseScreenCaptureContext(!m_sources.useScreenCaptureContext());
        // Flipped before the rebuild is queued, so the next submenu gets the other name. The
        // explicit scheduleRebuild() makes sure of a rebuild even without a changed() from the
        // sources; if both come, they are merged.
        m_menuRefreshTrigger = !m_menuRefreshTrigger;
        scheduleRebuild();
    });
}

void MenuBarView::setLoginItemEnabled(bool enabled)
{
    // A request for the state already shown leaves the login item untouched and queues no rebuild.
    if (enabled == m_loginItemEnabled)
        return;
    m_loginItemEnabled = enabled;
    m_loginItem.setRegistered(enabled);
    scheduleRebuild();
}

QAction *MenuBarView::findAction(const QStringList &path) const
{
    QMenu *level = m_menu.get();
    for (int i = 0; i < path.size() && level; ++i) {
        QAction *found = nullptr;
        for (QAction *action : level->actions()) {
            if (action->isSeparator())
                continue;
            const QString text = action->text();
            // Submenus match by the start of their title because the current value follows it:
            // "Language" finds a submenu titled "Language: French". An entry without a submenu
            // needs its full text, so the disabled line "Language: Autodetected" is not found by
            // "Language". The first match in menu order wins.
            if (text == path[i] || (action->menu() && text.startsWith(path[i]))) {
                found = action;
                break;
            }
        }
        if (!found || i == path.size() - 1)
            return found;
        // An entry without a submenu gives null here, which ends the loop, so a path that goes on
        // below a plain entry finds nothing. An empty path gives null too.
        level = found->menu();
    }
    return nullptr;
}

} // namespace talvoro
