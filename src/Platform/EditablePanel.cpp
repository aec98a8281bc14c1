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

#include <utility>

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
    QuickEditablePanel(const QUrl &qml, QObject *viewModel, bool underXWayland)
        : m_underXWayland(underXWayland)
    {
        m_view = new QQuickView;
        m_view->setColor(Qt::transparent);
        // Override-redirect, as the notices: no window manager focuses it when it comes. Not
        // WindowDoesNotAcceptFocus: it takes the keyboard on a click (see eventFilter()).
        m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint |
                         Qt::X11BypassWindowManagerHint);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // The view declares `required property <its model type> viewModel`.
        m_view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
        m_view->setSource(qml);
        keepAboveOtherWindows(m_view, PanelRank::floating);
        m_view->installEventFilter(this);
        QObject::connect(m_view, &QWindow::activeChanged, this, [this] {
            if (!m_view)
                return;
            if (m_view->isActive()) {
                m_wasActive = true;
            } else if (std::exchange(m_releasedGrab, false)) {
                m_wasActive = false; // the pointer left it: a click into it takes the keyboard again
            } else if (m_wasActive) {
                emit resignedKey();
            }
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
        view->removeEventFilter(this);
        view->close();
        view->deleteLater();
    }

    bool isClosed() const override { return !m_view; }

private:
    // Qt asks for no focus on a click into an override-redirect window: the panel takes the
    // keyboard itself. On X11 it sets the input focus on its window, which the window manager
    // moves away again when the user clicks into another window. Under XWayland a wlroots
    // compositor hands the click's keyboard to an unmanaged window only when it is of a type
    // that takes it (and would at its map, which is why the panel comes as a utility window and
    // calls itself a normal one once the pointer is over it); its window manager puts back an
    // input focus that a client set itself, so there the panel grabs the X keyboard, and lets
    // it go when the pointer leaves it: the compositor tells an X client nothing when a click
    // elsewhere takes the keyboard, and a grab left behind would take the keys of the next X
    // window the user types into.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view)
            return false;
        switch (event->type()) {
        case QEvent::Enter:
            if (!std::exchange(m_typedNormal, true))
                setWindowType(m_view, "_NET_WM_WINDOW_TYPE_NORMAL");
            break;
        case QEvent::MouseButtonPress:
            if (!m_underXWayland) {
                if (!m_view->isActive())
                    m_view->requestActivate();
            } else if (!m_grabbed) {
                m_releasedGrab = false;
                m_grabbed = m_view->setKeyboardGrabEnabled(true);
            }
            break;
        case QEvent::Leave:
            if (std::exchange(m_grabbed, false)) {
                m_releasedGrab = true;
                m_view->setKeyboardGrabEnabled(false);
            }
            break;
        default:
            break;
        }
        return false;
    }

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

    bool m_underXWayland;
    QPointer<QQuickView> m_view;
    QPointer<QPropertyAnimation> m_frameAnimation;
    QPointer<QPropertyAnimation> m_opacityAnimation;
    bool m_wasActive = false;
    bool m_typedNormal = false;  // its window type is "normal" (since the pointer first came over it)
    bool m_grabbed = false;      // it holds the X keyboard (under XWayland)
    bool m_releasedGrab = false; // it let the keyboard go when the pointer left
};

class QuickEditablePanelFactory final : public EditablePanelFactory {
public:
    explicit QuickEditablePanelFactory(bool underXWayland)
        : m_underXWayland(underXWayland)
    {}
    std::unique_ptr<EditablePanel> create(const QUrl &qml, QObject *viewModel) override
    {
        return std::make_unique<QuickEditablePanel>(qml, viewModel, m_underXWayland);
    }
    std::optional<QRect> mainScreenArea() const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        return screen->availableGeometry();
    }

private:
    bool m_underXWayland;
};
} // namespace

std::shared_ptr<EditablePanelFactory> makeQuickEditablePanelFactory(bool underXWayland)
{
    return std::make_shared<QuickEditablePanelFactory>(underXWayland);
}

} // namespace talvoro::platform
