#pragma once

#include "Models/DictionaryItem.h"
#include "Platform/UnreadableSetting.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace talvoro {

namespace platform {
class Clock;
class Settings;
} // namespace platform

// The user's vocabulary ("Correct Spellings"), newest first, kept in the setting
// "CustomDictionaryItems" as bytes of the JSON list of DictionaryItem. The application makes
// one, the key's only writer, and hands it to the Dictionary page and the settings backup. The
// list is read once, when the store is made, and written whole at every change. Words are compared by
// their Unicode default lower case (the same in every locale); canonically equivalent texts
// are equal. A stored value that cannot be read loads as an empty list and is set aside
// under a side key before the first write replaces it.
class DictionaryManager : public QObject {
    Q_OBJECT
    // Newest first.
    Q_PROPERTY(QList<talvoro::DictionaryItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
public:

    DictionaryManager(platform::Settings &settings, platform::Clock &clock, QObject *parent = nullptr);

    const QList<DictionaryItem> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    QStringList allWords() const;

    // Whether a stored word equals `word` ignoring case (the word is compared as given).
    bool containsIgnoringCase(const QString &word) const;
    // Adds the word, trimmed, at the front with the current time, unless a stored word equals
    // it ignoring case; then nothing changes and nothing is written.
    Q_INVOKABLE void addWord(const QString &word);
    // Removes every entry whose word equals `word` exactly (case-sensitive, not trimmed) and
    // writes the list, also when nothing matched.
    Q_INVOKABLE void removeWord(const QString &word);
    // Puts these items in place of the list (a restored backup's), newest first, and writes it.
    void replaceItems(const QList<DictionaryItem> &items);

    // Unicode default lower case (locale-independent), in composed form.
    static QString comparisonForm(const QString &word);

signals:
    void itemsChanged();

private:
    void loadItems();
    void saveItems();
    static QList<DictionaryItem> newestFirst(QList<DictionaryItem> items);

    platform::Settings &m_settings;
    platform::Clock &m_clock;
    QList<DictionaryItem> m_items;
    platform::UnreadableSetting m_unreadable;
};

} // namespace talvoro
