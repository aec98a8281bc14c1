#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvoro::views::TriggerWordRules {

// The typed text as it would be added: without white space and line breaks at either end.
// Inner ones stay ("good morning" is one word; "red, green" too).
QString candidate(const QString &typed);
// Whether the Add button is on: something is left after trimming.
bool canAdd(const QString &typed);
// The list with the typed word appended (trimmed, its letter case as typed), or nothing when
// the trimmed text is empty or a listed entry equals it regardless of letter case. Listed
// entries are compared as they stand, untrimmed; canonically equivalent texts are equal.
std::optional<QStringList> adding(const QStringList &words, const QString &typed);
// The list without every entry equal to the word (letter case counts; canonically
// equivalent texts are equal); the others keep their order.
QStringList removing(const QStringList &words, const QString &word);

} // namespace talvoro::views::TriggerWordRules
