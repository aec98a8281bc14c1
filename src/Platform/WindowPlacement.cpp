#include "Platform/WindowPlacement.h"

#include "Platform/DesktopSession.h"
#include "Platform/SwayConfig.h"
#include "Platform/TaskScope.h"

#include <QCoroLocalSocket>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>

#include <cmath>

namespace talvoro::platform {

namespace {

constexpr quint32 swayGetTree = 4;
// Sides beyond this are no screen's (a broken answer).
constexpr int maximumSide = 1 << 20;
// Deeper trees than this are not walked (sway's are a handful of levels).
constexpr int maximumDepth = 64;
constexpr qsizetype maximumHyprlandAnswer = 16 * 1024 * 1024;

bool sensible(const QRect &rect)
{
    return rect.width() > 0 && rect.height() > 0 && rect.width() <= maximumSide && rect.height() <= maximumSide &&
           std::abs(rect.x()) <= maximumSide && std::abs(rect.y()) <= maximumSide;
}

// A JSON number as a whole number, within the bounds of a screen's coordinates.
std::optional<int> coordinate(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::abs(number) > double(maximumSide) * 4)
        return std::nullopt;
    return int(std::lround(number));
}

std::optional<QRect> swayRect(const QJsonValue &value)
{
    const QJsonObject rect = value.toObject();
    const auto x = coordinate(rect.value(u"x")), y = coordinate(rect.value(u"y"));
    const auto width = coordinate(rect.value(u"width")), height = coordinate(rect.value(u"height"));
    if (!x || !y || !width || !height)
        return std::nullopt;
    const QRect result(*x, *y, *width, *height);
    return sensible(result) ? std::optional(result) : std::nullopt;
}

// A window of its own: a leaf that a client draws (an application id, an X11 window or a
// process), not a split container.
bool isView(const QJsonObject &node)
{
    const QString type = node.value(u"type").toString();
    if (type != u"con" && type != u"floating_con")
        return false;
    if (!node.value(u"nodes").toArray().isEmpty() || !node.value(u"floating_nodes").toArray().isEmpty())
        return false;
    return node.value(u"app_id").isString() || node.value(u"window").isDouble() || node.value(u"pid").toInt() > 0;
}

struct SwayWalk {
    QRect desktop;
    std::optional<WindowPlacement> found;

    void visit(const QJsonObject &node, const std::optional<QRect> &output, int depth)
    {
        if (found || depth > maximumDepth)
            return;
        std::optional<QRect> shownOn = output;
        if (node.value(u"type").toString() == u"output") {
            // The scratchpad's windows are on no screen.
            if (node.value(u"name").toString() == u"__i3")
                return;
            shownOn = swayRect(node.value(u"rect"));
        }
        if (node.value(u"focused").toBool()) {
            const auto rect = swayRect(node.value(u"rect"));
            if (shownOn && rect && isView(node))
                found = WindowPlacement{*rect, *shownOn, desktop, node.value(u"name").toString()};
            // Whatever has the focus, nothing below it has it too.
            return;
        }
        for (const char16_t *children : {u"nodes", u"floating_nodes"}) {
            for (const QJsonValue &child : node.value(QStringView(children)).toArray())
                visit(child.toObject(), shownOn, depth + 1);
        }
    }
};

class SwayWindowPlacement final : public WindowPlacementSource {
public:
    SwayWindowPlacement(QString socketPath, int timeoutMs)
        : m_socket(std::move(socketPath)),
          m_timeoutMs(timeoutMs)
    {}

    QCoro::Task<std::optional<WindowPlacement>> frontWindowPlacement() override
    {
        const auto answer = co_await m_tasks.guard(swayIpcRequest(m_socket, swayGetTree, m_timeoutMs));
        if (!answer)
            co_return std::nullopt;
        co_return swayFocusedPlacement(QJsonDocument::fromJson(*answer).object());
    }

private:
    QString m_socket;
    int m_timeoutMs;
    TaskScope m_tasks; // last: its coroutines end before the members they use go
};

// One request on Hyprland's socket: it answers and closes the connection.
QCoro::Task<std::optional<QByteArray>> hyprlandRequest(QString socketPath, QByteArray request, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    const auto left = [&] { return std::chrono::milliseconds(qMax<qint64>(1, timeoutMs - waited.elapsed())); };
    QLocalSocket socket;
    socket.setServerName(socketPath);
    // unguarded: uses its own locals only
    if (!co_await qCoro(socket).connectToServer(QIODevice::ReadWrite, left()))
        co_return std::nullopt;
    socket.write(request);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState || socket.bytesAvailable() > 0) {
        if (waited.elapsed() >= timeoutMs)
            co_return std::nullopt;
        // unguarded: uses its own locals only
        const QByteArray piece = co_await qCoro(socket).read(maximumHyprlandAnswer + 1 - answer.size(), left());
        answer += piece;
        if (answer.size() > maximumHyprlandAnswer)
            co_return std::nullopt;
        if (piece.isEmpty() && socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    co_return answer;
}

class HyprlandWindowPlacement final : public WindowPlacementSource {
public:
    HyprlandWindowPlacement(QString socketPath, int timeoutMs)
        : m_socket(std::move(socketPath)),
          m_timeoutMs(timeoutMs)
    {}

    QCoro::Task<std::optional<WindowPlacement>> frontWindowPlacement() override
    {
        const auto window =
            co_await m_tasks.guard(hyprlandRequest(m_socket, QByteArrayLiteral("j/activewindow"), m_timeoutMs));
        if (!window)
            co_return std::nullopt;
        const auto monitors =
            co_await m_tasks.guard(hyprlandRequest(m_socket, QByteArrayLiteral("j/monitors"), m_timeoutMs));
        if (!monitors)
            co_return std::nullopt;
        co_return hyprlandPlacement(QJsonDocument::fromJson(*window).object(),
                                    QJsonDocument::fromJson(*monitors).array());
    }

private:
    QString m_socket;
    int m_timeoutMs;
    TaskScope m_tasks; // last: its coroutines end before the members they use go
};

std::optional<QPoint> pairOf(const QJsonValue &value)
{
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2)
        return std::nullopt;
    const auto a = coordinate(pair[0]), b = coordinate(pair[1]);
    if (!a || !b)
        return std::nullopt;
    return QPoint(*a, *b);
}

} // namespace

std::optional<WindowPlacement> swayFocusedPlacement(const QJsonObject &tree)
{
    SwayWalk walk;
    walk.desktop = swayRect(tree.value(u"rect")).value_or(QRect());
    walk.visit(tree, std::nullopt, 0);
    if (walk.found && walk.found->desktop.isEmpty())
        walk.found->desktop = walk.found->output;
    return walk.found;
}

std::optional<WindowPlacement> hyprlandPlacement(const QJsonObject &window, const QJsonArray &monitors)
{
    const auto at = pairOf(window.value(u"at"));
    const auto size = pairOf(window.value(u"size"));
    if (!at || !size || window.value(u"hidden").toBool() || !window.value(u"mapped").toBool(true))
        return std::nullopt;
    const QRect rect(*at, QSize(size->x(), size->y()));
    if (!sensible(rect))
        return std::nullopt;
    const QJsonValue monitorId = window.value(u"monitor");
    std::optional<QRect> output;
    QRect desktop;
    for (const QJsonValue &value : monitors) {
        const QJsonObject monitor = value.toObject();
        const auto x = coordinate(monitor.value(u"x")), y = coordinate(monitor.value(u"y"));
        const auto width = coordinate(monitor.value(u"width")), height = coordinate(monitor.value(u"height"));
        const QJsonValue scaleValue = monitor.value(u"scale");
        const double scale = scaleValue.isUndefined() ? 1.0 : scaleValue.isDouble() ? scaleValue.toDouble() : 0.0;
        if (!x || !y || !width || !height || !std::isfinite(scale) || scale < 0.1 || scale > 16)
            continue;
        // The monitor's size is in its pixels; the layout in logical ones, turned with it.
        QSize logical(int(std::lround(*width / scale)), int(std::lround(*height / scale)));
        if (monitor.value(u"transform").toInt() % 2 == 1)
            logical.transpose();
        const QRect area(*x, *y, logical.width(), logical.height());
        if (!sensible(area))
            continue;
        desktop = desktop.united(area);
        if (monitorId.isDouble() && monitor.value(u"id").isDouble() &&
            monitor.value(u"id").toInt() == monitorId.toInt())
            output = area;
    }
    if (!output)
        return std::nullopt;
    return WindowPlacement{rect, *output, desktop, window.value(u"title").toString()};
}

std::optional<QRect> outputRegionOf(const WindowPlacement &placement)
{
    const QRect shown = placement.window.intersected(placement.output);
    if (shown.isEmpty())
        return std::nullopt;
    return shown.translated(-placement.output.topLeft());
}

std::optional<QRect> imageAreaOf(const QRect &window, const QRect &shown, const QSize &imageSize)
{
    if (shown.isEmpty() || imageSize.isEmpty())
        return std::nullopt;
    const double sx = double(imageSize.width()) / shown.width();
    const double sy = double(imageSize.height()) / shown.height();
    // A picture of something else (one output of several, a cut screen) is not evenly scaled.
    if (std::abs(sx - sy) > 0.02 * std::max(sx, sy))
        return std::nullopt;
    const QRect part = window.intersected(shown);
    if (part.isEmpty())
        return std::nullopt;
    const QRectF scaled((part.x() - shown.x()) * sx, (part.y() - shown.y()) * sy, part.width() * sx,
                        part.height() * sy);
    const QRect area = scaled.toAlignedRect().intersected(QRect(QPoint(0, 0), imageSize));
    if (area.isEmpty())
        return std::nullopt;
    return area;
}

std::shared_ptr<WindowPlacementSource> makeSwayWindowPlacement(QString socketPath, int timeoutMs)
{
    return std::make_shared<SwayWindowPlacement>(std::move(socketPath), timeoutMs);
}

std::shared_ptr<WindowPlacementSource> makeHyprlandWindowPlacement(QString socketPath, int timeoutMs)
{
    return std::make_shared<HyprlandWindowPlacement>(std::move(socketPath), timeoutMs);
}

std::shared_ptr<WindowPlacementSource> windowPlacementForSession(const DesktopSession &session,
                                                                 const QProcessEnvironment &environment)
{
    if (session.type != DesktopSession::Type::wayland)
        return nullptr;
    const QString sway = environment.value(u"SWAYSOCK"_qs);
    if (!sway.isEmpty())
        return makeSwayWindowPlacement(sway);
    const QString instance = environment.value(u"HYPRLAND_INSTANCE_SIGNATURE"_qs);
    // The name is one folder's: no way out of the folders below.
    if (!instance.isEmpty() && !instance.contains(u'/') && instance != u".." && instance != u".") {
        const QString runtime = environment.value(u"XDG_RUNTIME_DIR"_qs);
        // Since Hyprland 0.40 its sockets are under the runtime folder, before under /tmp.
        const QString current = runtime + u"/hypr/"_qs + instance + u"/.socket.sock"_qs;
        const QString earlier = u"/tmp/hypr/"_qs + instance + u"/.socket.sock"_qs;
        return makeHyprlandWindowPlacement(!runtime.isEmpty() && QFileInfo::exists(current) ? current : earlier);
    }
    return nullptr;
}

} // namespace talvoro::platform
