/*
 * Decides whether Qt Quick draws with its default renderer or its software one, and applies that.
 * The choice is a chain of tests on a GraphicsEnvironment in which the first match wins, and each
 * result carries its reason for the log. The system's implementation reads the process environment
 * and the X display, while the chain itself touches neither directly.
 */
#include "Platform/SceneGraphBackend.h"

#include "Platform/Log.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <X11/Xlib.h>

namespace talvoro::platform {

namespace {

// Mesa reads its switches this way: set and not one of the words for "off".
bool mesaSwitchIsOn(const QByteArray &value)
{
    if (value.isEmpty())
        return false;
    // " No " becomes "no" and counts as off, while "1" or "yes" counts as on.
    const QByteArray word = value.trimmed().toLower();
    return word != "0" && word != "n" && word != "no" && word != "f" && word != "false";
}

SceneGraphChoice keep(QString reason)
{
    return {SceneGraphBackend::Default, std::move(reason)};
}

SceneGraphChoice software(QString reason)
{
    return {SceneGraphBackend::Software, std::move(reason)};
}

} // namespace

// The order matters: a renderer the user named beats every sign of software OpenGL, so
// QSG_RHI_BACKEND together with LIBGL_ALWAYS_SOFTWARE=1 keeps Qt's choice. The Mesa variables come
// before the platform test and so count on Wayland too.
SceneGraphChoice chooseSceneGraphBackend(const GraphicsEnvironment &environment)
{
    for (const char *name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (!environment.variable(name).isEmpty())
            return keep(QStringLiteral("%1 is set").arg(QLatin1String(name)));

    if (mesaSwitchIsOn(environment.variable("LIBGL_ALWAYS_SOFTWARE")))
        return software(QStringLiteral("LIBGL_ALWAYS_SOFTWARE is set"));
    const QByteArray driver = environment.variable("GALLIUM_DRIVER").trimmed().toLower();
    if (driver == "llvmpipe" || driver == "softpipe" || driver == "swr")
        return software(QStringLiteral("GALLIUM_DRIVER is a software driver"));

    // The tests below concern X11 only, and the X server must not be asked on another platform.
    if (environment.platformName() != u"xcb")
        return keep(QStringLiteral("not on X11"));
    if (environment.variable("QT_XCB_GL_INTEGRATION").trimmed().toLower() == "none")
        return software(QStringLiteral("no OpenGL integration"));
    if (!environment.xServerOffersDirectRendering())
        return software(QStringLiteral("the X server offers no direct rendering"));
    return keep(QStringLiteral("the X server offers direct rendering"));
}

QByteArray SystemGraphicsEnvironment::variable(const char *name) const
{
    return qgetenv(name);
}

QString SystemGraphicsEnvironment::platformName() const
{
    return QGuiApplication::platformName();
}

bool SystemGraphicsEnvironment::xServerOffersDirectRendering() const
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return true; // Unknown: leave the choice to Qt.
    // XQueryExtension requires places for these numbers; only its yes or no is used.
    int opcode = 0;
    int event = 0;
    int error = 0;
    // Mesa's drivers render directly through DRI3 or DRI2; NVIDIA's own driver offers neither
    // and renders through its NV-GLX extension instead.
    for (const char *extension : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(display, extension, &opcode, &event, &error))
            return true;
    return false;
}

SceneGraphChoice applySceneGraphBackend(const GraphicsEnvironment &environment)
{
    const SceneGraphChoice choice = chooseSceneGraphBackend(environment);
    // Only the software choice is set; for Default nothing is called, which leaves Qt's own
    // selection and the user's variables in force.
    if (choice.backend == SceneGraphBackend::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    Logger(QStringLiteral("Graphics")).info(QStringLiteral("Windows are drawn by %1 (%2)")
                  .arg(choice.backend == SceneGraphBackend::Software ? QStringLiteral("the software renderer")
                                                                     : QStringLiteral("OpenGL"),
                       choice.reason));
    return choice;
}

} // namespace talvoro::platform
