#pragma once

#include <QString>

namespace talvoro::TextUnits {

// Unicode-aware helpers of the enhancement's text rules: white space is the Unicode
// White_Space property, characters are user-perceived characters (grapheme clusters),
// case mapping is ICU's full default mapping.

// Without Unicode white space (blanks, tabs, line breaks, no-break spaces …) at both ends.
QString trimmed(const QString &text);
// Lower case by the Unicode default (full) case mapping.
QString lowercased(const QString &text);
// The number of user-perceived characters.
qsizetype characterCount(const QString &text);
// The offset in UTF-16 units after the first `count` characters (the text's size when it
// has fewer).
qsizetype offsetAfterCharacters(const QString &text, qsizetype count);
// The offset in UTF-16 units where the last `count` characters begin (0 when it has fewer).
qsizetype offsetOfLastCharacters(const QString &text, qsizetype count);
// Whether the character (grapheme) starting at / ending before the offset is a letter or a
// number: its first code point is alphabetic or has a numeric value.
bool isLetterOrNumberAt(const QString &text, qsizetype offset);
bool isLetterOrNumberBefore(const QString &text, qsizetype offset);
// The first character in upper case (full mapping; may grow), the rest unchanged.
QString capitalizedFirst(const QString &text);

} // namespace talvoro::TextUnits
