#include "Services/AIEnhancementOutputFilter.h"

#include "Platform/IcuRegex.h"
#include "Services/TextUnits.h"

namespace talvoro {

QString AIEnhancementOutputFilter::filter(const QString &text)
{
    static const QString patterns[] = {
        QStringLiteral("(?s)<thinking>(.*?)</thinking>"),
                       QStringLiteral("(?s)<think>(.*?)</think>"), QStringLiteral("(?s)<reasoning>(.*?)</reasoning>"),
                       };
    QString working = text;
    for (const QString &pattern : patterns) {
        // A pattern that does not compile is skipped; the others still apply.
        if (auto replaced = platform::IcuRegex::replaceAll(working, pattern, QString()))
            working = *replaced;
    }
    return TextUnits::trimmed(working);
}

} // namespace talvoro
