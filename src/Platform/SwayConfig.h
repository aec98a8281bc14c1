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

// What reading a sway configuration took: the characters of its lines with their variables put
// in, all lines together, and the most characters its variables' values held at once. Both stay
// within 16 × (the configuration's size + 1024) characters; the reading stops there.
struct SwayReadCost {
    qsizetype expandedCharacters = 0;
    qsizetype mostHeldCharacters = 0;
};

// The key combination of the first key binding in a sway configuration that runs one of the
// commands on its key press ("Mod4+space"), with the file's variables put in; a binding of
// the command under another path of the same program counts too. Nothing when none does, and
// a binding sway would refuse (a key it cannot know, as one in quotes) does not count. The
// work and memory grow with the size of the configuration alone, however many variables it
// sets and copies; past their bound, and past the first 200,000 lines, nothing more is read.
// `cost`, when given, gets what the reading took.
std::optional<QString> swayKeyBoundTo(const QString &config, const QStringList &commands,
                                      SwayReadCost *cost = nullptr);

// The command a sway configuration runs on the key press of the combination ("focus
// mode_toggle" for "Mod4+space"), its last binding of it counting, as in sway; the
// combination's names may be in another order or spelt otherwise ("Super", "$mod"). Nothing
// when no binding has the combination.
std::optional<QString> swayCommandOnKey(const QString &config, const QString &combination);

// A combination as sway writes it, as people name it: "Mod4+space" is "Super+Space".
QString displayNameOfSwayKey(const QString &combination);

// The key (as people name it) that the configuration sway has loaded binds to one of the
// commands; nothing when none does or sway does not answer.
QCoro::Task<std::optional<QString>> readSwayBoundKey(QString socketPath, QStringList commands);

// Whether the configuration sway has loaded runs the command (white space and case aside) on
// the combination's key press; false when sway does not answer.
QCoro::Task<bool> readSwayKeyRuns(QString socketPath, QString combination, QString command);

} // namespace talvoro::platform
