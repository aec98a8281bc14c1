#include "Platform/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace talvoro::platform {

namespace {
icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}
} // namespace

std::optional<QString> IcuRegex::replaceAll(const QString &text, const QString &pattern,
                                            const QString &replacementTemplate, int flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const uint32_t icuFlags = (flags & CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toIcu(pattern), icuFlags, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return std::nullopt;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher)
        return std::nullopt;
    const icu::UnicodeString result = matcher->replaceAll(toIcu(replacementTemplate), status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromIcu(result);
}

QString IcuRegex::escape(const QString &text)
{
    static const QString meta = QStringLiteral("\\^$.|?*+()[]{}");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (meta.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace talvoro::platform
