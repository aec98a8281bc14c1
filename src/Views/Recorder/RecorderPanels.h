#pragma once

#include "Platform/Clock.h"
#include "Platform/OverlayWindow.h"
#include "Views/Recorder/RecorderMetrics.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace talvoro {

// The window of one recorder style over an overlay window: made at its computed frame,
// brought to the front by show() (at its computed frame again), closed with the panel.
class RecorderPanel : public QObject {
    Q_OBJECT
public:
    ~RecorderPanel() override;

    // Frame again from the window metrics, then to the front without activating anything.
    virtual void show();
    // Runs the completion at once: the manager closes the panel in it.
    void hide(const std::function<void()> &completion);
    void close();

    platform::OverlayWindow *window() const { return m_window.get(); }
    QRect frame() const { return m_window ? m_window->frame() : QRect(); }

protected:
    RecorderPanel(platform::OverlayWindowFactory &factory, const platform::OverlayWindowOptions &options);
    platform::OverlayWindowFactory &m_factory;
    std::unique_ptr<platform::OverlayWindow> m_window;

private:
    virtual QRect computedFrame() const = 0;
    virtual QPainterPath outline(const QSize &size) const = 0;
    void reshape();
};

// The mini recorder: a 184 x 40 capsule 24 pixels above the bottom of the screen's free area,
// centred. The user can drag it; it does not follow screen changes.
class MiniRecorderPanel final : public RecorderPanel {
    Q_OBJECT
public:
    MiniRecorderPanel(platform::OverlayWindowFactory &factory, const QUrl &qml, QObject *viewModel);
    static QRect calculateWindowMetrics(const std::optional<RecorderScreen> &screen);

private:
    QRect computedFrame() const override;
    QPainterPath outline(const QSize &size) const override;
};

// The notch recorder: a black bar flush with the top edge of the screen, centred, as tall as
// the top bar and the notch width + 160 wide. It cannot be dragged and moves to the new top
// centre 0.1 s after every change of the screen configuration.
class NotchRecorderPanel final : public RecorderPanel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds repositionDelay{100};

    NotchRecorderPanel(platform::OverlayWindowFactory &factory, platform::Clock &clock, const QUrl &qml,
                       QObject *viewModel);
    static NotchWindowMetrics calculateWindowMetrics(const std::optional<RecorderScreen> &screen);
    // Nothing without a screen.
    void show() override;

private:
    void handleScreenParametersChange();
    QRect computedFrame() const override;
    QPainterPath outline(const QSize &size) const override;

    platform::Clock &m_clock;
};

} // namespace talvoro
