#pragma once

#include <QString>

namespace talvoro {

// Removes the reasoning blocks that language models put in front of their answer
// ("<thinking>…</thinking>", "<think>…</think>", "<reasoning>…</reasoning>", exact lower-case
// tags, each block up to the nearest closing tag) and trims the rest.
struct AIEnhancementOutputFilter {
    static QString filter(const QString &text);
};

} // namespace talvoro
