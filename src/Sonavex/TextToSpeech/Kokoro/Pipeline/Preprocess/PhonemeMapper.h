#pragma once
// IPA phonemes to the tokens of the model's phoneme vocabulary: an allowed phoneme stays, a
// pair whose joined text is allowed or has an allowed table value is taken as one, a single
// phoneme with an allowed table value becomes that value, anything else is dropped.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonavex::PhonemeMapper {

// The 32 IPA sequences and the vocabulary tokens that stand for them.
const QHash<QString, QString> &ipaTable();

QStringList mapIPA(const QStringList &phonemes, const QSet<QString> &allowed);
std::optional<QString> mapSingle(const QString &phoneme, const QSet<QString> &allowed);

} // namespace sonavex::PhonemeMapper
