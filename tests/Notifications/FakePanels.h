/*
 * Stands in for real floating panels so that tests can inspect calls and decide when a fade ends.
 * The factory makes one log per panel, keeps it in creation order and shares it with the panel,
 * which writes its state there.
 */
#pragma once

#include "Platform/FloatingPanel.h"

#include <QEasingCurve>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Panels that only record what was done to them; animations finish when the test says so.
struct FakePanelLog {
    // One requested fade, with the callback to run when it ends.
    struct Animation {
        double to;
        int milliseconds;
        QEasingCurve::Type curve;
        std::function<void()> done;
    };
    QUrl qml;
    QObject *viewModel = nullptr;
    talvoro::platform::FloatingPanel::Level level{};
    QPoint position;
    double opacity = 1.0;
    bool shown = false;
    bool closed = false;
    std::vector<Animation> animations;

    // Finishes the newest animation, as the real panel does when its fade has run.
    void finishLastAnimation()
    {
        // Copied out first, because the callback may start another animation and so move the
        // vector's elements. The opacity is set before the callback, which is skipped once the
        // panel is closed. At least one animation must have been recorded.
        auto done = animations.back().done;
        opacity = animations.back().to;
        if (done && !closed)
            done();
    }
};

class FakePanel final : public talvoro::platform::FloatingPanel {
public:
    FakePanel(std::shared_ptr<FakePanelLog> log, QSize size)
        : m_log(std::move(log)),
          m_size(size)
    {}
    QSize size() const override { return m_size; }
    void setPosition(QPoint p) override { m_log->position = p; }
    QPoint position() const override { return m_log->position; }
    void setOpacity(double o) override { m_log->opacity = o; }
    double opacity() const override { return m_log->opacity; }
    void show() override { m_log->shown = true; }
    void animateOpacity(double to, int ms, QEasingCurve::Type curve, std::function<void()> done) override
    {
        // Only records the request: the opacity stays as it was until finishLastAnimation().
        m_log->animations.push_back({to, ms, curve, std::move(done)});
    }
    void close() override { m_log->closed = true; }
    bool isClosed() const override { return m_log->closed; }

private:
    // Shared with the factory, so a test can still read the log after the panel is destroyed.
    std::shared_ptr<FakePanelLog> m_log;
    QSize m_size;
};

class FakePanelFactory final : public talvoro::platform::FloatingPanelFactory {
public:
    // Tests may change this and panelSize before a panel is created; the size is copied into each
    // new panel.
    std::optional<QRect> area = QRect(0, 0, 1280, 800);
    QSize panelSize{300, 44};
    std::vector<std::shared_ptr<FakePanelLog>> panels;

    std::unique_ptr<talvoro::platform::FloatingPanel> create(const QUrl &qml, QObject *viewModel,
                                                             talvoro::platform::FloatingPanel::Level level) override
    {
        auto log = std::make_shared<FakePanelLog>();
        log->qml = qml;
        log->viewModel = viewModel;
        log->level = level;
        panels.push_back(log);
        return std::make_unique<FakePanel>(log, panelSize);
    }
    std::optional<QRect> noticeScreenArea() const override { return area; }
};
