#include "Services/TextUnits.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

namespace talvoro::TextUnits {

namespace {

const UChar *u(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

char32_t codePointAt(const QString &text, qsizetype offset)
{
    UChar32 c;
    int32_t i = int32_t(offset);
    U16_NEXT(u(text), i, int32_t(text.size()), c);
    return char32_t(c);
}

bool isLetterOrNumber(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC) || u_getNumericValue(UChar32(c)) != U_NO_NUMERIC_VALUE;
}

bool isWhite(char32_t c)
{
    return u_isUWhiteSpace(UChar32(c));
}

// Offsets of every grapheme boundary, 0 and size included.
std::vector<qsizetype> boundaries(const QString &text)
{
    std::vector<qsizetype> result{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1 && finder.position() > 0)
        result.push_back(finder.position());
    if (result.back() != text.size())
        result.push_back(text.size());
    return result;
}

QString mapCase(const QString &text, bool upper)
{
    if (text.isEmpty())
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t srcLength = int32_t(text.size());
    std::vector<UChar> buffer(size_t(srcLength) * 3 + 4);
    auto run = [&](std::vector<UChar> &out) {
        status = U_ZERO_ERROR;
        return upper ? u_strToUpper(out.data(), int32_t(out.size()), u(text), srcLength, "", &status)
                     : u_strToLower(out.data(), int32_t(out.size()), u(text), srcLength, "", &status);
    };
    int32_t length = run(buffer);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(size_t(length) + 1);
        length = run(buffer);
    }
    if (U_FAILURE(status))
        return upper ? text.toUpper() : text.toLower();
    return QString(reinterpret_cast<const QChar *>(buffer.data()), length);
}

} // namespace

QString trimmed(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end) {
        const char32_t c = codePointAt(text, begin);
        if (!isWhite(c))
            break;
        begin += c > 0xFFFF ? 2 : 1;
    }
    while (end > begin) {
        qsizetype start = end - 1;
        if (start > begin && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
            --start;
        if (!isWhite(codePointAt(text, start)))
            break;
        end = start;
    }
    return text.mid(begin, end - begin);
}

QString lowercased(const QString &text)
{
    return mapCase(text, false);
}

qsizetype characterCount(const QString &text)
{
    return qsizetype(boundaries(text).size()) - 1;
}

qsizetype offsetAfterCharacters(const QString &text, qsizetype count)
{
    const auto b = boundaries(text);
    return count < qsizetype(b.size()) ? b[size_t(count)] : text.size();
}

qsizetype offsetOfLastCharacters(const QString &text, qsizetype count)
{
    const auto b = boundaries(text);
    const qsizetype n = qsizetype(b.size()) - 1;
    return count <= n ? b[size_t(n - count)] : 0;
}

bool isLetterOrNumberAt(const QString &text, qsizetype offset)
{
    return offset >= 0 && offset < text.size() && isLetterOrNumber(codePointAt(text, offset));
}

bool isLetterOrNumberBefore(const QString &text, qsizetype offset)
{
    if (offset <= 0 || offset > text.size())
        return false;
    const QString before = text.left(offset);
    return isLetterOrNumber(codePointAt(before, offsetOfLastCharacters(before, 1)));
}

QString capitalizedFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    const qsizetype first = offsetAfterCharacters(text, 1);
    return mapCase(text.left(first), true) + text.mid(first);
}

} // namespace talvoro::TextUnits
