#pragma once

#include "Platform/Clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

// Which recorder popover is open; at most one at a time.
namespace ActivePopoverStateNS {
Q_NAMESPACE
QML_NAMED_ELEMENT(ActivePopoverState)
enum class ActivePopoverState { none, enhancement, power };
Q_ENUM_NS(ActivePopoverState)
} // namespace ActivePopoverStateNS
using ActivePopoverStateNS::ActivePopoverState;

// The shared popover state of one recorder view and the hover and click rules of its two
// buttons: a popover opens as soon as the pointer enters its button (or the popover itself)
// and closes 0.25 s after the pointer has left both; a click toggles it. The pending close of
// each button runs on the clock and is cancelled by every new entry.
class RecorderPopoverController : public QObject {
    Q_OBJECT
    Q_PROPERTY(talvoro::ActivePopoverState activePopover READ activePopover NOTIFY activePopoverChanged)
    Q_PROPERTY(bool isEnhancementPopoverShown READ isEnhancementPopoverShown NOTIFY activePopoverChanged)
    Q_PROPERTY(bool isPowerPopoverShown READ isPowerPopoverShown NOTIFY activePopoverChanged)
public:
    static constexpr std::chrono::milliseconds dismissDelay{250};

    explicit RecorderPopoverController(platform::Clock &clock, QObject *parent = nullptr);
    ~RecorderPopoverController() override;

    ActivePopoverState activePopover() const { return m_active; }
    bool isEnhancementPopoverShown() const { return m_active == ActivePopoverState::enhancement; }
    bool isPowerPopoverShown() const { return m_active == ActivePopoverState::power; }

    // Hover reports of the prompt button / its popover, and of the Power Mode button / its popover.
    Q_INVOKABLE void setHoveringEnhancement(bool hovering);
    Q_INVOKABLE void setHoveringEnhancementPopover(bool hovering);
    Q_INVOKABLE void setHoveringPower(bool hovering);
    Q_INVOKABLE void setHoveringPowerPopover(bool hovering);

    // Click of the prompt button with enhancement on: toggles its popover (the caller switches
    // enhancement on instead while it is off).
    void togglePromptPopover();
    // Click of the Power Mode button: toggles its popover.
    void togglePowerPopover();

    bool hasPendingEnhancementClose() const { return m_enhancementDismiss && m_enhancementDismiss->isActive(); }
    bool hasPendingPowerClose() const { return m_powerDismiss && m_powerDismiss->isActive(); }

signals:
    void activePopoverChanged();

private:
    struct Hover {
        bool button = false;
        bool popover = false;
    };
    void sync(Hover &hover, platform::Clock::TimerHandle &pending, ActivePopoverState state);
    void setActive(ActivePopoverState state);

    platform::Clock &m_clock;
    ActivePopoverState m_active = ActivePopoverState::none;
    Hover m_enhancementHover, m_powerHover;
    platform::Clock::TimerHandle m_enhancementDismiss, m_powerDismiss;
};

// A small observable hover holder: setHover(true) turns isHovered on once (no notice when it
// is on already); setHover(false) turns it off with a notice every time.
class HoverInteraction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY isHoveredChanged)
public:
    using QObject::QObject;
    bool isHovered() const { return m_isHovered; }
    Q_INVOKABLE void setHover(bool on)
    {
        if (on && m_isHovered)
            return;
        m_isHovered = on;
        emit isHoveredChanged();
    }

signals:
    void isHoveredChanged();

private:
    bool m_isHovered = false;
};

} // namespace talvoro
