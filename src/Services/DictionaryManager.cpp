#include "Services/DictionaryManager.h"
#include "Models/SettingsSchema.h"

#include "Platform/Clock.h"
#include "Platform/Settings.h"
#include "Services/TextUnits.h"


#include <algorithm>

namespace talvoro {

DictionaryManager::DictionaryManager(platform::Settings &settings, platform::Clock &clock, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_clock(clock),
      m_unreadable(settings, settings::customDictionaryItems, QStringLiteral("DictionaryManager"))
{
    loadItems();
}

void DictionaryManager::loadItems()
{
    const auto stored = m_settings.value(settings::customDictionaryItems);
    if (!stored)
        return;
    if (stored->typeId() != QMetaType::QByteArray) {
        m_unreadable.remember(*stored);
        return;
    }
    auto decoded = DictionaryItem::decodeList(stored->toByteArray());
    if (!decoded) {
        m_unreadable.remember(*stored);
        return;
    }
    m_items = newestFirst(std::move(decoded).value());
    emit itemsChanged();
}

QList<DictionaryItem> DictionaryManager::newestFirst(QList<DictionaryItem> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const DictionaryItem &a, const DictionaryItem &b) { return a.dateAdded > b.dateAdded; });
    return items;
}

void DictionaryManager::replaceItems(const QList<DictionaryItem> &items)
{
    m_items = newestFirst(items);
    emit itemsChanged();
    saveItems();
}

void DictionaryManager::saveItems()
{
    m_unreadable.setAsideBeforeOverwrite();
    settings::customDictionaryItems.set(m_settings, DictionaryItem::encodeList(m_items));
}

QString DictionaryManager::comparisonForm(const QString &word)
{
    return TextUnits::lowercased(word).normalized(QString::NormalizationForm_C);
}

bool DictionaryManager::containsIgnoringCase(const QString &word) const
{
    const QString wanted = comparisonForm(word);
    return std::any_of(m_items.cbegin(), m_items.cend(),
                       [&](const DictionaryItem &item) { return comparisonForm(item.word) == wanted; });
}

void DictionaryManager::addWord(const QString &word)
{
    const QString trimmed = TextUnits::trimmed(word);
    if (containsIgnoringCase(trimmed))
        return;
    m_items.prepend(DictionaryItem::make(trimmed, m_clock.now()));
    emit itemsChanged();
    saveItems();
}

void DictionaryManager::removeWord(const QString &word)
{
    const QString wanted = word.normalized(QString::NormalizationForm_C);
    m_items.removeIf(
        [&](const DictionaryItem &item) { return item.word.normalized(QString::NormalizationForm_C) == wanted; });
    emit itemsChanged();
    saveItems();
}

QStringList DictionaryManager::allWords() const
{
    QStringList words;
    words.reserve(m_items.size());
    for (const DictionaryItem &item : m_items)
        words.append(item.word);
    return words;
}

} // namespace talvoro
