// Where the compositor says its front window is (sway's tree, Hyprland's answers), and which
// part of a copied output or a screenshot shows it.
#include "Platform/DesktopSession.h"
#include "Platform/WindowPlacement.h"
#include "Support/TaskWait.h"

#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoro;
using platform::WindowPlacement;

namespace {

QJsonObject objectOf(const char *json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// A sway tree of two outputs side by side, the second of them scaled: `second` is the body of
// its workspace (the nodes beside the focused one), `scratch` the scratchpad's.
QJsonObject swayTree(const QString &second, const QString &scratch = u"[]"_qs)
{
    const QString json = uR"({"type": "root", "rect": {"x": 0, "y": 0, "width": 3200, "height": 1080}, "nodes": [
        {"type": "output", "name": "__i3", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
         "nodes": [{"type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": %2}]},
        {"type": "output", "name": "DP-1", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
         "nodes": [{"type": "workspace", "name": "1", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
                    "nodes": [{"type": "con", "name": "Mail", "app_id": "mail", "pid": 7, "focused": false,
                               "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080}, "nodes": []}]}]},
        {"type": "output", "name": "DP-2", "rect": {"x": 1920, "y": 0, "width": 1280, "height": 800},
         "nodes": [{"type": "workspace", "name": "2", "focused": false,
                    "rect": {"x": 1920, "y": 0, "width": 1280, "height": 800}, "nodes": %1}]}]})"_qs;
    return QJsonDocument::fromJson(json.arg(second, scratch).toUtf8()).object();
}

} // namespace

TEST(WindowPlacement, SwaysFocusedWindowAndItsOutput)
{
    const QRect dp2(1920, 0, 1280, 800), desktop(0, 0, 3200, 1080);
    struct Case {
        const char *name;
        QString second;
        QString scratch;
        std::optional<WindowPlacement> expected;
    };
    const Case cases[] = {
        {"a tiled window",
         uR"([{"type": "con", "name": "Report", "app_id": "editor", "pid": 9, "focused": true,
               "rect": {"x": 2560, "y": 0, "width": 640, "height": 800}, "nodes": []}])"_qs,
         u"[]"_qs, WindowPlacement{QRect(2560, 0, 640, 800), dp2, desktop, u"Report"_qs}},
        // An XWayland window has an X11 window number and no application id.
        {"a floating X11 window in a split",
         uR"([{"type": "con", "layout": "splitv", "focused": false, "rect": {"x": 1920, "y": 0, "width": 640, "height": 800},
               "nodes": [{"type": "con", "name": "Other", "app_id": "x", "pid": 3, "rect": {"x": 1920, "y": 0, "width": 640, "height": 400}, "nodes": []}],
               "floating_nodes": [{"type": "floating_con", "name": "xterm", "window": 4194307, "app_id": null,
                                   "focused": true, "rect": {"x": 2000, "y": 100, "width": 400, "height": 300}, "nodes": []}]}])"_qs,
         u"[]"_qs, WindowPlacement{QRect(2000, 100, 400, 300), dp2, desktop, u"xterm"_qs}},
        // The focus on a container of several windows, or on an empty workspace: no one window.
        {"a split container",
         uR"([{"type": "con", "layout": "splith", "focused": true, "rect": {"x": 1920, "y": 0, "width": 1280, "height": 800},
               "nodes": [{"type": "con", "name": "A", "app_id": "a", "pid": 3, "rect": {"x": 1920, "y": 0, "width": 640, "height": 800}, "nodes": []},
                         {"type": "con", "name": "B", "app_id": "b", "pid": 4, "rect": {"x": 2560, "y": 0, "width": 640, "height": 800}, "nodes": []}]}])"_qs,
         u"[]"_qs, std::nullopt},
        {"an empty workspace", u"[]"_qs, u"[]"_qs, std::nullopt},
        {"a window in the scratchpad", u"[]"_qs,
         uR"([{"type": "floating_con", "name": "Hidden", "app_id": "h", "pid": 5, "focused": true,
               "rect": {"x": 10, "y": 10, "width": 300, "height": 200}, "nodes": []}])"_qs,
         std::nullopt},
        {"a window of no size",
         uR"([{"type": "con", "name": "Report", "app_id": "editor", "pid": 9, "focused": true,
               "rect": {"x": 2560, "y": 0, "width": 0, "height": 800}, "nodes": []}])"_qs,
         u"[]"_qs, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto placed = platform::swayFocusedPlacement(swayTree(c.second, c.scratch));
        EXPECT_EQ(placed, c.expected) << c.name;
    }
    EXPECT_EQ(platform::swayFocusedPlacement(QJsonObject()), std::nullopt);
}

TEST(WindowPlacement, HyprlandsActiveWindowOnItsMonitor)
{
    // The second monitor has 2560 by 1600 pixels at scale 2 and stands right of the first.
    const QJsonArray monitors = QJsonDocument::fromJson(R"([
        {"id": 0, "name": "DP-1", "x": 0, "y": 0, "width": 1920, "height": 1080, "scale": 1.0, "transform": 0},
        {"id": 1, "name": "DP-2", "x": 1920, "y": 0, "width": 2560, "height": 1600, "scale": 2.0, "transform": 0},
        {"id": 2, "name": "DP-3", "x": 0, "y": 1080, "width": 1080, "height": 1920, "scale": "broken"}
    ])").array();
    const QRect dp2(1920, 0, 1280, 800);
    EXPECT_EQ(platform::hyprlandPlacement(
                  objectOf(R"({"at": [2000, 50], "size": [600, 400], "monitor": 1, "title": "Report", "mapped": true})"),
                  monitors),
              (WindowPlacement{QRect(2000, 50, 600, 400), dp2, QRect(0, 0, 3200, 1080), u"Report"_qs}));
    // A turned monitor is as high as it is wide.
    const QJsonArray turned = QJsonDocument::fromJson(
        R"([{"id": 4, "x": 0, "y": 0, "width": 1920, "height": 1080, "scale": 1, "transform": 1}])").array();
    EXPECT_EQ(platform::hyprlandPlacement(objectOf(R"({"at": [0, 0], "size": [500, 900], "monitor": 4})"), turned)
                  ->output,
              QRect(0, 0, 1080, 1920));
    for (const char *window : {"{}", R"({"at": [0, 0], "size": [600, 400], "monitor": 9})",
                               R"({"at": [0, 0], "size": [600, 400], "monitor": 0, "hidden": true})",
                               R"({"at": [0], "size": [600, 400], "monitor": 0})"})
        EXPECT_EQ(platform::hyprlandPlacement(objectOf(window), monitors), std::nullopt) << window;
}

// The window's part of what an image shows: its own output's part in the output's coordinates
// for a screen copy, and the pixels of a screenshot of the desktop, at the screenshot's scale.
TEST(WindowPlacement, TheWindowsPartOfAnOutputOrAScreenshot)
{
    const WindowPlacement half{QRect(2560, 0, 640, 800), QRect(1920, 0, 1280, 800), QRect(0, 0, 3200, 1080), {}};
    EXPECT_EQ(platform::outputRegionOf(half), QRect(640, 0, 640, 800));
    // Partly beyond its output: the part on it.
    WindowPlacement over = half;
    over.window = QRect(3000, 700, 400, 300);
    EXPECT_EQ(platform::outputRegionOf(over), QRect(1080, 700, 200, 100));
    over.window = QRect(0, 0, 100, 100);
    EXPECT_EQ(platform::outputRegionOf(over), std::nullopt);

    struct Case {
        const char *name;
        QRect window, shown;
        QSize image;
        std::optional<QRect> area;
    };
    const Case cases[] = {
        {"same scale", QRect(100, 50, 300, 200), QRect(0, 0, 1920, 1080), QSize(1920, 1080), QRect(100, 50, 300, 200)},
        {"twice the pixels", QRect(100, 50, 300, 200), QRect(0, 0, 1920, 1080), QSize(3840, 2160),
         QRect(200, 100, 600, 400)},
        {"a desktop not starting at 0", QRect(-500, 0, 1000, 100), QRect(-1280, 0, 3200, 1080), QSize(3200, 1080),
         QRect(780, 0, 1000, 100)},
        {"partly off the desktop", QRect(1800, 1000, 400, 400), QRect(0, 0, 1920, 1080), QSize(1920, 1080),
         QRect(1800, 1000, 120, 80)},
        {"off the desktop", QRect(2000, 0, 100, 100), QRect(0, 0, 1920, 1080), QSize(1920, 1080), std::nullopt},
        // A screenshot of one output of two is not the desktop's picture.
        {"another picture", QRect(100, 50, 300, 200), QRect(0, 0, 3200, 1080), QSize(1920, 1080), std::nullopt},
        {"no picture", QRect(100, 50, 300, 200), QRect(0, 0, 1920, 1080), QSize(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::imageAreaOf(c.window, c.shown, c.image), c.area) << c.name;
}

// Hyprland's socket is asked for the active window and the monitors, one request a connection
// (it answers and closes); a socket that never answers gives nothing within the timeout.
TEST(WindowPlacement, HyprlandIsAskedOnItsSocket)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QLocalServer server;
    const QString path = dir.filePath(u".socket.sock"_qs);
    ASSERT_TRUE(server.listen(path));
    QStringList asked;
    bool answer = true;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&] {
        QLocalSocket *client = server.nextPendingConnection();
        QObject::connect(client, &QLocalSocket::readyRead, client, [&, client] {
            const QByteArray request = client->readAll();
            asked << QString::fromUtf8(request);
            if (!answer)
                return;
            if (request == "j/activewindow")
                client->write(R"({"at": [10, 20], "size": [300, 200], "monitor": 0, "title": "Notes"})");
            else
                client->write(R"([{"id": 0, "x": 0, "y": 0, "width": 1280, "height": 800, "scale": 1}])");
            client->disconnectFromServer();
        });
        QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    });
    auto source = platform::makeHyprlandWindowPlacement(path, 2000);
    const auto placed = testsupport::waitForResult(source->frontWindowPlacement());
    EXPECT_EQ(placed, (WindowPlacement{QRect(10, 20, 300, 200), QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800),
                                       u"Notes"_qs}));
    EXPECT_EQ(asked, (QStringList{u"j/activewindow"_qs, u"j/monitors"_qs}));

    answer = false;
    auto silent = platform::makeHyprlandWindowPlacement(path, 300);
    EXPECT_EQ(testsupport::waitForResult(silent->frontWindowPlacement()), std::nullopt);

    // The session's source: sway's socket first, else Hyprland's instance; none in X11.
    platform::DesktopSession wayland;
    wayland.type = platform::DesktopSession::Type::wayland;
    QProcessEnvironment environment;
    EXPECT_FALSE(platform::windowPlacementForSession(wayland, environment));
    environment.insert(u"HYPRLAND_INSTANCE_SIGNATURE"_qs, u"../x"_qs);
    EXPECT_FALSE(platform::windowPlacementForSession(wayland, environment));
    environment.insert(u"HYPRLAND_INSTANCE_SIGNATURE"_qs, u"abc_123"_qs);
    EXPECT_TRUE(platform::windowPlacementForSession(wayland, environment));
    platform::DesktopSession x11;
    x11.type = platform::DesktopSession::Type::x11;
    environment.insert(u"SWAYSOCK"_qs, path);
    EXPECT_FALSE(platform::windowPlacementForSession(x11, environment));
}
