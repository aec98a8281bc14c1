#include "Platform/SearchFolding.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

namespace talvoro::platform {

namespace {

// Combining marks that a primary-strength comparison ignores.
bool isIgnorableMark(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F)     // combining diacritical marks
           || (c >= 0x0483 && c <= 0x0489)  // Cyrillic combining marks
           || (c >= 0x0591 && c <= 0x05BD)  // Hebrew accents and points
           || c == 0x05BF || c == 0x05C1 || c == 0x05C2 || c == 0x05C4 || c == 0x05C5 || c == 0x05C7 ||
           (c >= 0x064B && c <= 0x065F)     // Arabic harakat
           || c == 0x0670                   // Arabic superscript alef
           || (c >= 0x1AB0 && c <= 0x1AFF)  // combining diacritical marks extended
           || (c >= 0x1DC0 && c <= 0x1DFF)  // combining diacritical marks supplement
           || (c >= 0x20D0 && c <= 0x20FF)  // combining marks for symbols
           || (c >= 0xFE20 && c <= 0xFE2F)  // combining half marks
           || c == 0x3099 || c == 0x309A;   // kana voicing marks
}

// Letters whose accent is part of the letter (no decomposition), after case folding.
const char16_t *baseLetters(char32_t c)
{
    switch (c) {
    case 0x00F8: return u"o";  // ø
    case 0x0111: return u"d";  // đ
    case 0x0127: return u"h";  // ħ
    case 0x0131: return u"i";  // dotless ı
    case 0x0142: return u"l";  // ł
    case 0x0167: return u"t";  // ŧ
    case 0x0180: return u"b";  // ƀ
    case 0x01B6: return u"z";  // ƶ
    case 0x00E6: return u"ae"; // æ
    case 0x0153: return u"oe"; // œ
    default: return nullptr;
    }
}

// Runs one ICU string transformation into a growing buffer.
template<typename Transform>
std::vector<UChar> transformed(const std::vector<UChar> &input, Transform transform)
{
    std::vector<UChar> output(input.size() + input.size() / 2 + 8);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = transform(input.data(), int32_t(input.size()), output.data(), int32_t(output.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        output.resize(size_t(length));
        status = U_ZERO_ERROR;
        length = transform(input.data(), int32_t(input.size()), output.data(), int32_t(output.size()), &status);
    }
    if (U_FAILURE(status))
        return input;
    output.resize(size_t(length));
    return output;
}

} // namespace

QString searchFolded(const QString &text)
{
    if (text.isEmpty())
        return text;
    std::vector<UChar> units(text.utf16(), text.utf16() + text.size());

    units = transformed(units, [](const UChar *src, int32_t srcLength, UChar *dest, int32_t capacity,
                                  UErrorCode *status) {
        return u_strFoldCase(dest, capacity, src, srcLength, U_FOLD_CASE_DEFAULT, status);
    });
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfkd = unorm2_getNFKDInstance(&status);
    if (U_SUCCESS(status)) {
        units = transformed(units, [nfkd](const UChar *src, int32_t srcLength, UChar *dest, int32_t capacity,
                                          UErrorCode *status) {
            return unorm2_normalize(nfkd, src, srcLength, dest, capacity, status);
        });
    }

    QString result;
    result.reserve(qsizetype(units.size()));
    for (size_t i = 0; i < units.size();) {
        char32_t c = units[i];
        size_t width = 1;
        if (QChar::isHighSurrogate(char16_t(c)) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(units[i], units[i + 1]);
            width = 2;
        }
        // U+0001 joins folded pieces in the store; it never stands in a folded text.
        if (!isIgnorableMark(c) && c != 0x0001) {
            if (const char16_t *base = baseLetters(c))
                result.append(QString::fromUtf16(base));
            else
                result.append(QStringView(reinterpret_cast<const char16_t *>(units.data() + i), qsizetype(width)));
        }
        i += width;
    }
    return result;
}

} // namespace talvoro::platform
