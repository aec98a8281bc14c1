#include "Views/Enhancement/TriggerWordRules.h"

#include "Services/TextUnits.h"

namespace talvoro::views::TriggerWordRules {

namespace {

QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString folded(const QString &text)
{
    return canonical(TextUnits::lowercased(canonical(text)));
}

} // namespace

QString candidate(const QString &typed)
{
    return TextUnits::trimmed(typed);
}

bool canAdd(const QString &typed)
{
    return !candidate(typed).isEmpty();
}

std::optional<QStringList> adding(const QStringList &words, const QString &typed)
{
    const QString word = candidate(typed);
    if (word.isEmpty())
        return std::nullopt;
    const QString key = folded(word);
    for (const QString &listed : words) {
        if (folded(listed) == key)
            return std::nullopt;
    }
    QStringList added = words;
    added.append(word);
    return added;
}

QStringList removing(const QStringList &words, const QString &word)
{
    const QString key = canonical(word);
    QStringList kept;
    for (const QString &listed : words) {
        if (canonical(listed) != key)
            kept.append(listed);
    }
    return kept;
}

} // namespace talvoro::views::TriggerWordRules
