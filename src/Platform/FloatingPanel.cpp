#include "Platform/FloatingPanel.h"

#include "Platform/OverlayWindow.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

namespace talvoro::platform {

namespace {

class QuickPanel final : public FloatingPanel {
public:
    QuickPanel(const QUrl &qml, QObject *viewModel, Level level)
    {
        m_view = new QQuickView;
        m_view->setColor(Qt::transparent);
        // Override-redirect, as the recorders: a window manager would give a window it manages
        // the focus when it maps it, whatever the window asks (sway does so with every XWayland
        // window it manages), and the front application would lose its keyboard to a toast.
        m_view->setFlags(overlayWindowFlags());
        m_view->setResizeMode(QQuickView::SizeViewToRootObject);
        // The module's qmldir sits at qrc:/Talvoro/, so `import Talvoro` finds its QML types.
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The view declares `required property <its model type> viewModel`.
        m_view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
        m_view->setSource(qml);
        keepAboveOtherWindows(m_view, level == Level::StatusBar ? PanelRank::statusBar : PanelRank::notice);
        if (auto *root = m_view->rootObject()) {
            const QSize fitting(qCeil(root->implicitWidth()), qCeil(root->implicitHeight()));
            if (!fitting.isEmpty())
                m_view->resize(fitting);
            const double radius = root->property("cornerRadius").toDouble();
            if (radius > 0) {
                QPainterPath path;
                path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(m_view->size())), radius, radius);
                m_view->setMask(QRegion(path.toFillPolygon().toPolygon()));
            }
        }
    }
    ~QuickPanel() override { close(); }

    QSize size() const override { return m_view ? m_view->size() : QSize(); }
    void setPosition(QPoint topLeft) override
    {
        if (m_view)
            m_view->setPosition(topLeft);
    }
    QPoint position() const override { return m_view ? m_view->position() : QPoint(); }
    void setOpacity(double opacity) override
    {
        if (m_view)
            m_view->setOpacity(opacity);
    }
    double opacity() const override { return m_view ? m_view->opacity() : 0.0; }
    void show() override
    {
        if (m_view)
            m_view->show();
    }
    void animateOpacity(double to, int ms, QEasingCurve::Type curve, std::function<void()> done) override
    {
        if (!m_view)
            return;
        auto *animation = new QPropertyAnimation(m_view, "opacity", m_view);
        animation->setDuration(ms);
        animation->setEndValue(to);
        animation->setEasingCurve(curve);
        QObject::connect(animation, &QPropertyAnimation::finished, m_view, [done] {
            if (done)
                done();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    void close() override
    {
        if (m_view) {
            QQuickView *view = m_view;
            m_view = nullptr;
            view->close();
            view->deleteLater();
        }
    }
    bool isClosed() const override { return m_view.isNull(); }

private:
    QPointer<QQuickView> m_view;
};

class QuickPanelFactory final : public FloatingPanelFactory {
public:
    std::unique_ptr<FloatingPanel> create(const QUrl &qml, QObject *viewModel, FloatingPanel::Level level) override
    {
        return std::make_unique<QuickPanel>(qml, viewModel, level);
    }
    std::optional<QRect> noticeScreenArea() const override
    {
        QScreen *screen = nullptr;
        if (auto *window = QGuiApplication::focusWindow())
            screen = window->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen && !QGuiApplication::screens().isEmpty())
            screen = QGuiApplication::screens().first();
        if (!screen)
            return std::nullopt;
        return screen->availableGeometry();
    }
};

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

} // namespace

std::shared_ptr<FloatingPanelFactory> makeQuickPanelFactory()
{
    return std::make_shared<QuickPanelFactory>();
}

std::shared_ptr<UrlOpener> makeDesktopUrlOpener()
{
    return std::make_shared<DesktopUrlOpener>();
}

UrlOpener &UrlOpener::shared()
{
    static const std::shared_ptr<UrlOpener> opener = makeDesktopUrlOpener();
    return *opener;
}

} // namespace talvoro::platform
