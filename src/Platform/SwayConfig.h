#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoro::platform {

// One request on sway's control socket (i3's protocol) without a payload: the answer's payload
// (JSON), or nothing when sway does not answer in kind within the timeout.
QCoro::Task<std::optional<QByteArray>> swayIpcRequest(QString socketPath, quint32 type, int timeoutMs = 2000);

// The configuration sway has loaded, through its control socket ($SWAYSOCK): the text of its
// main file (GET_CONFIG). Nothing when sway does not answer within the timeout.
QCoro::Task<std::optional<QString>> readSwayConfig(QString socketPath, int timeoutMs = 2000);

// The key combination of the first key binding in a sway configuration that runs one of the
// commands on its key press ("Mod4+space"), with the file's variables put in; a binding of
// the command under another path of the same program counts too. Nothing when none does.
std::optional<QString> swayKeyBoundTo(const QString &config, const QStringList &commands);

// A combination as sway writes it, as people name it: "Mod4+space" is "Super+Space".
QString displayNameOfSwayKey(const QString &combination);

// The key (as people name it) that the configuration sway has loaded binds to one of the
// commands; nothing when none does or sway does not answer.
QCoro::Task<std::optional<QString>> readSwayBoundKey(QString socketPath, QStringList commands);

} // namespace talvoro::platform
