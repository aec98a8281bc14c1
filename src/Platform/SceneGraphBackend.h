#pragma once

#include <QByteArray>
#include <QString>

namespace talvoro::platform {

// Which renderer draws the windows. Qt Quick draws through OpenGL by default; where OpenGL
// would itself be drawn by the processor (Mesa's software rasterizer, which alone maps about
// 60 MB of code), Qt Quick's own software renderer draws the same windows for far less.
enum class SceneGraphBackend {
    // Qt's own choice: OpenGL, or whatever the user set in the environment.
    Default,
    // Qt Quick's software renderer.
    Software,
};

// What the choice looks at: the environment and the display, asked without creating an
// OpenGL context (making one is what loads the software rasterizer).
class GraphicsEnvironment {
public:
    virtual ~GraphicsEnvironment() = default;
    // The variable's value; empty when it is unset or empty.
    virtual QByteArray variable(const char *name) const = 0;
    // The windowing system Qt runs on: "xcb", "wayland", "offscreen", …
    virtual QString platformName() const = 0;
    // Whether the X server offers direct rendering (the DRI3 or DRI2 extension, or NVIDIA's
    // NV-GLX), without which OpenGL is drawn in software. Asked on "xcb" only.
    virtual bool xServerOffersDirectRendering() const = 0;
};

// The choice, and why (for the log).
struct SceneGraphChoice {
    SceneGraphBackend backend = SceneGraphBackend::Default;
    QString reason;
};

// Keeps what the user chose (QT_QUICK_BACKEND, QMLSCENE_DEVICE, QSG_RHI_BACKEND); else the
// software renderer when OpenGL would be software (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER
// naming a software driver, no OpenGL integration on X, an X server without direct rendering);
// else Qt's default.
SceneGraphChoice chooseSceneGraphBackend(const GraphicsEnvironment &environment);

// The process's environment and the application's display. Needs the QGuiApplication.
class SystemGraphicsEnvironment final : public GraphicsEnvironment {
public:
    QByteArray variable(const char *name) const override;
    QString platformName() const override;
    bool xServerOffersDirectRendering() const override;
};

// Makes the choice and sets it for every window to come: call it after the application
// object exists and before the first window.
SceneGraphChoice applySceneGraphBackend(const GraphicsEnvironment &environment);

} // namespace talvoro::platform
