#include "Views/Notifications/NotificationManager.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>

namespace talvoro {

namespace {
constexpr int kFadeInMs = 300;
constexpr int kFadeOutMs = 200;
constexpr int kBottomOffset = 24 + 34 + 16; // 74 px above the bottom of the screen area
constexpr int kTopOffset = 24;

// A panel that is fading out keeps its card alive until it is closed.
struct FadingPanel {
    std::unique_ptr<platform::FloatingPanel> panel;
    QPointer<AppNotificationView> view;
};
} // namespace

NotificationManager::NotificationManager(platform::FloatingPanelFactory &panels, platform::Clock &clock,
                                         QObject *parent)
    : QObject(parent),
      m_panels(panels),
      m_clock(clock)
{}

NotificationManager::~NotificationManager()
{
    if (m_dismissTimer)
        m_dismissTimer->cancel();
    if (m_window)
        m_window->close();
    delete m_view.data();
}

QPoint NotificationManager::toastTopLeft(const QRect &area, const QSize &panelSize, bool atTop)
{
    if (atTop)
        return {area.x() + (area.width() - panelSize.width()) / 2, area.y() + kTopOffset};
    return platform::bottomCentredTopLeft(area, panelSize, kBottomOffset);
}

void NotificationManager::setPlacedAtTop(bool atTop)
{
    if (m_atTop == atTop)
        return;
    m_atTop = atTop;
    if (m_window)
        positionWindow(*m_window);
}

void NotificationManager::showNotification(const QString &title, NotificationType type, double duration,
                                           std::function<void()> onTap, Order order)
{
    // Told already, or about to be: once is enough.
    if (isShownOrWaiting(title, type))
        return;
    Toast toast{title, type, duration, std::move(onTap), order};
    if (m_window && order == Order::inTurn) {
        m_waiting.push_back(std::move(toast));
        return;
    }
    if (m_window) {
        // Interrupted, it comes back after the hint; a hint interrupted is out of date.
        if (m_shown && m_shown->order == Order::inTurn)
            m_waiting.push_front(std::move(*m_shown));
        closeAtOnce();
    }
    present(std::move(toast));
}

bool NotificationManager::isShownOrWaiting(const QString &title, NotificationType type) const
{
    const auto same = [&](const Toast &toast) { return toast.title == title && toast.type == type; };
    return (m_window && m_shown && same(*m_shown)) || std::any_of(m_waiting.cbegin(), m_waiting.cend(), same);
}

void NotificationManager::closeAtOnce()
{
    if (m_dismissTimer) {
        m_dismissTimer->cancel();
        m_dismissTimer.reset();
    }
    if (m_window) {
        m_window->close(); // at once, no fade
        m_window.reset();
        if (m_view)
            m_view->deleteLater();
    }
    m_shown.reset();
}

void NotificationManager::present(Toast toast)
{
    if (toast.type == NotificationType::error && !toast.sounded && m_playErrorSound)
        m_playErrorSound();
    toast.sounded = true;

    QPointer<NotificationManager> self(this);
    auto onClose = [self] {
        // Not inside the click handler: the card may go away with the panel.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->dismissNotification();
        });
    };
    auto *view = new AppNotificationView(toast.title, toast.type, toast.duration, onClose, toast.onTap, m_clock);
    auto panel = m_panels.create(viewUrl, view, platform::FloatingPanel::Level::MainMenu);
    positionWindow(*panel);
    panel->setOpacity(0.0);
    panel->show();
    view->appeared();
    m_window = std::move(panel);
    m_view = view;
    m_window->animateOpacity(1.0, kFadeInMs, QEasingCurve::OutQuad);

    const auto delay = std::chrono::milliseconds(qMax<qint64>(0, qRound64(toast.duration * 1000.0)));
    m_shown = std::move(toast);
    m_dismissTimer = m_clock.schedule(
        delay,
        [self] {
            if (self)
                self->dismissNotification();
        },
        this);
}

void NotificationManager::dismissNotification()
{
    if (!m_window)
        return;
    auto fading = std::make_shared<FadingPanel>(FadingPanel{std::move(m_window), m_view});
    m_window.reset();
    m_view.clear();
    m_shown.reset();
    if (m_dismissTimer) {
        m_dismissTimer->cancel();
        m_dismissTimer.reset();
    }
    fading->panel->animateOpacity(0.0, kFadeOutMs, QEasingCurve::InQuad, [fading] {
        if (fading->view)
            fading->view->disappeared();
        fading->panel->close();
        if (fading->view)
            fading->view->deleteLater();
    });
    // The next one's turn.
    if (!m_waiting.empty()) {
        Toast next = std::move(m_waiting.front());
        m_waiting.pop_front();
        present(std::move(next));
    }
}

void NotificationManager::positionWindow(platform::FloatingPanel &panel)
{
    // With no screen at all the panel stays where it was made; it is still shown and dismissed.
    if (const auto area = m_panels.noticeScreenArea())
        panel.setPosition(toastTopLeft(*area, panel.size(), m_atTop));
}

} // namespace talvoro
