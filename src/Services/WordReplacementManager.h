#pragma once

#include "Platform/UnreadableSetting.h"

#include <QMap>
#include <QObject>
#include <QString>

namespace talvoro {

namespace platform {
class Settings;
}

// The user's word-replacement rules and their switch, in the settings that the dictation's
// replacement step reads: "wordReplacements" (text dictionary: original, or several originals
// separated by commas, to its replacement) and "IsWordReplacementEnabled" (Boolean, absent:
// off), and the rules table's order ("wordReplacementSortMode", its raw text). The application
// makes one, the only writer of the three keys, and hands it to the Dictionary page and the
// settings backup. The rules and the switch are read once, when the store is made; every
// change writes the whole dictionary (or the switch) at once. Originals are trimmed of white space and line breaks at both ends
// and otherwise kept as typed (case and inner commas included); replacements are kept exactly.
// A stored rules value that cannot be read gives no rules and is set aside under a side key
// before the first change replaces it.
class WordReplacementManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QMap<QString, QString> replacements READ replacements NOTIFY replacementsChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString sortMode READ sortMode WRITE setSortMode NOTIFY sortModeChanged)
public:

    explicit WordReplacementManager(platform::Settings &settings, QObject *parent = nullptr);

    const QMap<QString, QString> &replacements() const { return m_replacements; }
    // The replacement stored under exactly this key, if any.
    std::optional<QString> replacement(const QString &original) const;

    bool isEnabled() const { return m_isEnabled; }
    // Writes the switch at every call, also with an unchanged value.
    void setIsEnabled(bool enabled);

    // Stores the rule under the trimmed original (replacing a rule with that key); an original
    // that trims to nothing changes nothing.
    Q_INVOKABLE void addReplacement(const QString &original, const QString &replacement);
    // Removes the rule whose key equals `original` exactly, and writes the rules also when
    // none matched.
    Q_INVOKABLE void removeReplacement(const QString &original);
    // Moves the rule under `oldOriginal` to the trimmed new original with the new replacement
    // (replacing a rule already under that key), in one write. A new original that trims to
    // nothing changes nothing: the old rule stays.
    Q_INVOKABLE void updateReplacement(const QString &oldOriginal, const QString &newOriginal,
                                       const QString &newReplacement);

    // Puts these rules in place of all rules (a restored backup's), as they are, in one write.
    void replaceAll(const QMap<QString, QString> &rules);

    // The stored order of the rules table (empty: none stored); the table reads the text.
    QString sortMode() const;
    // Writes the order; tells a change of it.
    void setSortMode(const QString &mode);

    // The trimming of originals: white space and line breaks at both ends.
    static QString trimmedOriginal(const QString &original);

signals:
    void replacementsChanged();
    void isEnabledChanged();
    void sortModeChanged(const QString &mode);

private:
    void saveReplacements();

    platform::Settings &m_settings;
    QMap<QString, QString> m_replacements;
    bool m_isEnabled = false;
    platform::UnreadableSetting m_unreadable;
};

} // namespace talvoro
