#include "Views/WindowMenuModel.h"

namespace talvoro {

WindowMenuModel::WindowMenuModel(Actions actions, QObject *parent)
    : QObject(parent),
      m_actions(std::move(actions))
{
    m_shown = !(m_actions.trayAvailable && m_actions.trayAvailable());
    if (m_actions.watchTray)
        m_actions.watchTray(this, [this] { refresh(); });
}

QString WindowMenuModel::helpHint() const
{
    return m_shown ? QStringLiteral("Need help? Choose Help and Support in the menu at the top of the sidebar")
                   : QStringLiteral("Need help? Choose Help and Support in the tray menu");
}

void WindowMenuModel::refresh()
{
    const bool shown = !(m_actions.trayAvailable && m_actions.trayAvailable());
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

void WindowMenuModel::quit()
{
    if (m_actions.quit)
        m_actions.quit();
}

void WindowMenuModel::openHelpAndSupport()
{
    if (m_actions.openHelpAndSupport)
        m_actions.openHelpAndSupport();
}

} // namespace talvoro
