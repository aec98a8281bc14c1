#pragma once

#include <QString>

#include <optional>

namespace talvoro::platform {

// ICU regular expressions over QString (both are UTF-16). The text pipeline's patterns use
// ICU's syntax and semantics (word boundaries, "\s", replacement templates with "$0").
class IcuRegex {
public:
    enum Flag { None = 0, CaseInsensitive = 1 };

    // Replaces every match of pattern in text by the template ("$n" is capture group n, a
    // backslash takes the next character literally). nullopt when the pattern does not compile.
    static std::optional<QString> replaceAll(const QString &text, const QString &pattern,
                                             const QString &replacementTemplate, int flags = None);
    // Escapes every metacharacter so that text matches literally.
    static QString escape(const QString &text);
};

} // namespace talvoro::platform
