#pragma once
// Words of a text: the pieces between white space of any kind (spaces, tabs, line and
// paragraph breaks, and the other Unicode space separators), empty pieces dropped.

#include <QStringView>

namespace talvoro::platform {

inline qint64 wordCount(QStringView text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

} // namespace talvoro::platform
