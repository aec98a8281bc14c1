#pragma once

#include <QByteArray>
#include <QVariantMap>

namespace talvoro::platform {

// The entries of a settings file that no longer parses as JSON as a whole (cut off, or with
// bytes overwritten), read by the file's structure whatever its layout (the program's own
// indentation, another one, tabs, one line): the members of its "values" object are read one
// after another, and each "key": value member that is whole and reads (SettingsValue::fromJson)
// is kept, whatever follows it (the rest of a cut-off file, the start of a member cut in its
// name, damaged bytes). After a member whose end cannot be found, reading goes on at the next
// member shaped like an entry ("key": {"type" ...) that lies after it; a member's value nested
// more than a few brackets deep is no entry of ours and is not read to its end.
//
// The work is bounded by the text's size, whatever the damage: no byte is looked at more than a
// constant number of times. `work`, when given, is set to the number of byte looks it took.
QVariantMap salvageSettingsEntries(const QByteArray &text, qint64 *work = nullptr);

} // namespace talvoro::platform
