/*
 * Turns a list of IPA phonemes into vocabulary tokens in one left-to-right pass, with no state
 * besides a constant table. mapIPA keeps what is already allowed and hands other candidates, first
 * a joined pair and then a lone phoneme, to mapSingle, which checks the caller's vocabulary before
 * it consults ipaTable. Every token that comes out is therefore in the allowed set, and the output
 * is never longer than the input.
 */
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/PhonemeMapper.h"

#include <QHash>

namespace sonavex::PhonemeMapper {

const QHash<QString, QString> &ipaTable()
{
    // Built on the first call and only read afterwards. Lookup is by exact text, so the affricates
    // are listed both with and without the tie bar U+0361.
    static const QHash<QString, QString> table{
        {QStringLiteral("t\u0361\u0283"), QStringLiteral("\u02A7")},
        {QStringLiteral("t\u0283"), QStringLiteral("\u02A7")},
        {QStringLiteral("d\u0361\u0292"), QStringLiteral("\u02A4")},
        {QStringLiteral("d\u0292"), QStringLiteral("\u02A4")},
        {QStringLiteral("\u0283"), QStringLiteral("\u0283")},
        {QStringLiteral("\u0292"), QStringLiteral("\u0292")},
        {QStringLiteral("\u03B8"), QStringLiteral("\u03B8")},
        {QStringLiteral("\u00F0"), QStringLiteral("\u00F0")},
        {QStringLiteral("\u0279"), QStringLiteral("r")},
        {QStringLiteral("\u027E"), QStringLiteral("t")},
        {QStringLiteral("\u026B"), QStringLiteral("l")},
        {QStringLiteral("\u014B"), QStringLiteral("\u014B")},
        {QStringLiteral("\u00E6"), QStringLiteral("\u00E6")},
        {QStringLiteral("\u0251"), QStringLiteral("\u0251")},
        {QStringLiteral("\u0252"), QStringLiteral("\u0251")},
        {QStringLiteral("\u028C"), QStringLiteral("\u028C")},
        {QStringLiteral("\u026A"), QStringLiteral("\u026A")},
        {QStringLiteral("i"), QStringLiteral("i")},
        {QStringLiteral("\u028A"), QStringLiteral("\u028A")},
        {QStringLiteral("u"), QStringLiteral("u")},
        {QStringLiteral("\u0259"), QStringLiteral("\u0259")},
        {QStringLiteral("\u025A"), QStringLiteral("\u025A")},
        {QStringLiteral("\u025D"), QStringLiteral("\u025D")},
        {QStringLiteral("\u025B"), QStringLiteral("\u025B")},
        {QStringLiteral("e"), QStringLiteral("e")},
        {QStringLiteral("o"), QStringLiteral("o")},
        {QStringLiteral("\u0254"), QStringLiteral("\u0254")},
        {QStringLiteral("e\u026A"), QStringLiteral("e")},
        {QStringLiteral("o\u028A"), QStringLiteral("o")},
        {QStringLiteral("a\u026A"), QStringLiteral("a")},
        {QStringLiteral("a\u028A"), QStringLiteral("a")},
        {QStringLiteral("\u0254\u026A"), QStringLiteral("\u0254")},
    };
    return table;
}

std::optional<QString> mapSingle(const QString &phoneme, const QSet<QString> &allowed)
{
    if (allowed.contains(phoneme))
        return phoneme;
    // The table value must itself be allowed: U+0279 gives "r" only when "r" is in the vocabulary,
    // otherwise the result is nullopt.
    const auto &table = ipaTable();
    auto it = table.constFind(phoneme);
    if (it != table.constEnd() && allowed.contains(it.value()))
        return it.value();
    return std::nullopt;
}

QStringList mapIPA(const QStringList &phonemes, const QSet<QString> &allowed)
{
    QStringList result;
    result.reserve(phonemes.size());
    const qsizetype n = phonemes.size();
    qsizetype i = 0;
    while (i < n) {
        if (allowed.contains(phonemes[i])) {
            result << phonemes[i];
            i += 1;
            continue;
        }
        // Reached only when the first phoneme is not allowed by itself, so an allowed "t" stays
        // separate even before U+0283. The bound keeps the last phoneme from being paired with
        // nothing.
        if (i + 1 < n) {
            if (const auto joined = mapSingle(phonemes[i] + phonemes[i + 1], allowed)) {
                result << *joined;
                i += 2;
                continue;
            }
        }
        if (const auto single = mapSingle(phonemes[i], allowed))
            result << *single;
        // Advances even when nothing was emitted, which drops an unknown phoneme and guarantees
        // that the loop ends.
        i += 1;
    }
    return result;
}

} // namespace sonavex::PhonemeMapper
