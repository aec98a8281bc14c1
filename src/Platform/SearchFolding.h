#pragma once

#include <QString>

namespace talvoro::platform {

// The form in which text is compared by a search that ignores case, accents and width, as a
// collator at primary strength compares letters: the text is case folded (full folding, so
// "ß" is "ss"), decomposed by compatibility (full-width and ligature forms become plain
// letters), stripped of its combining accents (Latin, Greek, Cyrillic, Hebrew and Arabic
// marks, the kana voicing marks), and the letters that carry a stroke instead of a separate
// accent ("ø", "ł", "đ", "æ", …) are written as their base letters. Letters of other scripts
// keep their marks (an Indic vowel sign is a letter of its own, not an accent).
//
// "Café" and "CAFE" both fold to "cafe", so folded(haystack).contains(folded(needle)) is a
// substring test that ignores case and accents.
QString searchFolded(const QString &text);

// The version of the folding above; stored folded text is made anew when it changes.
inline constexpr int searchFoldingVersion = 1;

} // namespace talvoro::platform
