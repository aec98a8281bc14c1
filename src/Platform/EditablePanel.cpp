#include "Platform/EditablePanel.h"

#include "Platform/OverlayWindow.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QtMath>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace talvoro::platform {

namespace {

Display *x11Display()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Sets the X11 window's _NET_WM_WINDOW_TYPE.
void setWindowType(QWindow *window, const char *type)
{
    Display *display = x11Display();
    if (!display || !window->handle())
        return;
    const Atom property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom value = XInternAtom(display, type, False);
    XChangeProperty(display, Window(window->winId()), property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&value), 1);
    XFlush(display);
}

class QuickEditablePanel final : public EditablePanel {
public:
    QuickEditablePanel(const QUrl &qml, QObject *viewModel)
    {
        m_view = new QQuickView;
        m_view->setColor(Qt::transparent);
        // Override-redirect, as the notices: no window manager focuses it when it comes. Not
        // WindowDoesNotAcceptFocus: it takes the keyboard on a click (see the event filter).
        m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint |
                         Qt::X11BypassWindowManagerHint);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The view declares `required property <its model type> viewModel`.
        m_view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
        m_view->setSource(qml);
        keepAboveOtherWindows(m_view, PanelRank::floating);
        m_view->installEventFilter(&m_clicks);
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

    void show() override
    {
        if (!m_view)
            return;
        m_view->show();
        m_view->raise();
    }

    void focusContent() override
    {
        if (!m_view)
            return;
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
        view->removeEventFilter(&m_clicks);
        view->close();
        view->deleteLater();
    }

    bool isClosed() const override { return !m_view; }

private:
    // Qt asks for no focus on a click into an override-redirect window: the panel takes it
    // itself (on X11 the input focus is set on the window). Before that, once the pointer is
    // over the panel, it stops calling itself a utility window: a wlroots compositor hands the
    // keyboard to a click into an unmanaged XWayland window of another type, and only to it
    // (as it would at its map, which is why it comes as a utility window).
    class Clicks final : public QObject {
    public:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *window = static_cast<QWindow *>(watched);
            if (event->type() == QEvent::Enter && !m_typed) {
                m_typed = true;
                setWindowType(window, "_NET_WM_WINDOW_TYPE_NORMAL");
            } else if (event->type() == QEvent::MouseButtonPress && !window->isActive()) {
                window->requestActivate();
            }
            return false;
        }

    private:
        bool m_typed = false;
    };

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

    Clicks m_clicks;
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
