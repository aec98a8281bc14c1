#pragma once

#include "Views/Notifications/AppNotificationView.h"
#include "Platform/Clock.h"
#include "Platform/FloatingPanel.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

// Shows short messages ("toasts") in a floating card at the bottom centre of the screen,
// above other applications and without taking the focus. One toast at a time, and none is
// lost: a toast asked for while another shows waits for its turn and then gets its own full
// time; the same message (title and type) on screen or waiting is not repeated. A hint that is
// only true at once (Order::atOnce) goes before the others: the toast it interrupts is shown
// again after it, for its full time. An error toast plays the Escape sound as it comes on
// screen. Main thread only.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    using NotificationType = AppNotificationView::NotificationType;
    // inTurn: after the toasts before it; atOnce: now, ahead of them (a hint about the moment).
    enum class Order { inTurn, atOnce };

    // For tests and for the object graph: the panels, the clock and the error sound.
    NotificationManager(platform::FloatingPanelFactory &panels, platform::Clock &clock, QObject *parent = nullptr);
    ~NotificationManager() override;

    void setErrorSoundPlayer(std::function<void()> play) { m_playErrorSound = std::move(play); }

    void showNotification(const QString &title, NotificationType type, double duration = 5.0,
                          std::function<void()> onTap = {}, Order order = Order::inTurn);
    Q_INVOKABLE void showNotification(const QString &title, int type, double duration = 5.0)
    {
        showNotification(title, static_cast<NotificationType>(type), duration, {});
    }
    // Fades out the toast on screen; the next one waiting comes on.
    void dismissNotification();

    // State, for the owner and for tests.
    bool isShowing() const { return m_window != nullptr; }
    // The toasts waiting for their turn.
    int waitingCount() const { return int(m_waiting.size()); }
    platform::FloatingPanel *currentPanel() const { return m_window.get(); }
    AppNotificationView *currentView() const { return m_view.data(); }

    // Where a panel of this size goes in the given screen area: centred, bottom edge 74 px
    // above the area's bottom; atTop: top edge 24 px below the area's top.
    static QPoint toastTopLeft(const QRect &area, const QSize &panelSize, bool atTop = false);
    // Toasts at the top centre instead, while a window that fills the screen keeps its own
    // buttons at the bottom centre (the onboarding's "Skip for now"); the toast on screen moves.
    void setPlacedAtTop(bool atTop);
    bool isPlacedAtTop() const { return m_atTop; }

    static inline const QUrl viewUrl = QUrl(QStringLiteral("qrc:/Talvoro/Views/Notifications/AppNotificationView.qml"));

private:
    struct Toast {
        QString title;
        NotificationType type;
        double duration;
        std::function<void()> onTap;
        Order order;
        bool sounded = false; // its error sound played when it first came on screen
    };
    bool isShownOrWaiting(const QString &title, NotificationType type) const;
    void present(Toast toast);
    void closeAtOnce();
    void positionWindow(platform::FloatingPanel &panel);

    platform::FloatingPanelFactory &m_panels;
    platform::Clock &m_clock;
    std::function<void()> m_playErrorSound;
    std::unique_ptr<platform::FloatingPanel> m_window;
    QPointer<AppNotificationView> m_view;
    std::optional<Toast> m_shown;
    bool m_atTop = false;
    std::deque<Toast> m_waiting;
    platform::Clock::TimerHandle m_dismissTimer;
};

} // namespace talvoro
