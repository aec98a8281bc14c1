#include "Platform/EditablePanel.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>
#include <QtMath>

namespace talvoro::platform {

namespace {

class QuickEditablePanel final : public EditablePanel {
public:
    QuickEditablePanel(const QUrl &qml, QObject *viewModel)
    {
        m_view = new QQuickView;
        m_view->setColor(Qt::transparent);
        // A tool window above the others, without frame; unlike the notices it takes the focus.
        m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The view declares `required property <its model type> viewModel`.
        m_view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
        m_view->setSource(qml);
        QObject::connect(m_view, &QWindow::activeChanged, this, [this] {
            if (!m_view)
                return;
            if (m_view->isActive())
                m_wasActive = true;
            else if (m_wasActive)
                emit resignedKey();
        });
        QObject::connect(m_view, &QWindow::widthChanged, this, [this] { updateMask(); });
        QObject::connect(m_view, &QWindow::heightChanged, this, [this] { updateMask(); });
    }

    ~QuickEditablePanel() override { close(); }

    QRect frame() const override { return m_view ? m_view->geometry() : QRect(); }
    void setFrame(const QRect &frame) override
    {
        if (m_view)
            m_view->setGeometry(frame);
    }

    void animateFrame(const QRect &to, int milliseconds) override
    {
        if (!m_view)
            return;
        if (m_frameAnimation)
            m_frameAnimation->stop();
        auto *animation = new QPropertyAnimation(m_view, "geometry", m_view);
        animation->setDuration(milliseconds);
        animation->setStartValue(m_view->geometry());
        animation->setEndValue(to);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        m_frameAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    double opacity() const override { return m_view ? m_view->opacity() : 0.0; }
    void setOpacity(double opacity) override
    {
        if (m_view)
            m_view->setOpacity(opacity);
    }

    void animateOpacity(double to, int milliseconds, std::function<void()> done) override
    {
        if (!m_view)
            return;
        if (m_opacityAnimation)
            m_opacityAnimation->stop();
        auto *animation = new QPropertyAnimation(m_view, "opacity", m_view);
        animation->setDuration(milliseconds);
        animation->setStartValue(m_view->opacity());
        animation->setEndValue(to);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        m_opacityAnimation = animation;
        QObject::connect(animation, &QAbstractAnimation::finished, this, [done = std::move(done)] {
            if (done)
                done();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    void showAndActivate() override
    {
        if (!m_view)
            return;
        m_view->show();
        m_view->raise();
        m_view->requestActivate();
    }

    void focusContent() override
    {
        if (!m_view)
            return;
        m_view->requestActivate();
        if (auto *root = m_view->rootObject()) {
            if (root->metaObject()->indexOfMethod("focusContent()") >= 0)
                QMetaObject::invokeMethod(root, "focusContent");
            else
                root->forceActiveFocus();
        }
    }

    void close() override
    {
        if (!m_view)
            return;
        QQuickView *view = m_view;
        m_view.clear();
        view->disconnect(this);
        view->close();
        view->deleteLater();
    }

    bool isClosed() const override { return !m_view; }

private:
    void updateMask()
    {
        if (!m_view)
            return;
        auto *root = m_view->rootObject();
        const double radius = root ? root->property("cornerRadius").toDouble() : 0.0;
        if (radius <= 0)
            return;
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(m_view->size())), radius, radius);
        m_view->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

    QPointer<QQuickView> m_view;
    QPointer<QPropertyAnimation> m_frameAnimation;
    QPointer<QPropertyAnimation> m_opacityAnimation;
    bool m_wasActive = false;
};

class QuickEditablePanelFactory final : public EditablePanelFactory {
public:
    std::unique_ptr<EditablePanel> create(const QUrl &qml, QObject *viewModel) override
    {
        return std::make_unique<QuickEditablePanel>(qml, viewModel);
    }
    std::optional<QRect> mainScreenArea() const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        return screen->availableGeometry();
    }
};
} // namespace

std::shared_ptr<EditablePanelFactory> makeQuickEditablePanelFactory()
{
    return std::make_shared<QuickEditablePanelFactory>();
}

} // namespace talvoro::platform
