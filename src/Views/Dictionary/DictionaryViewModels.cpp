#include "Views/Dictionary/DictionaryViewModels.h"

#include "Services/TextUnits.h"

#include <QCollator>

#include <algorithm>

namespace talvoro::views {

// ---- the page ----------------------------------------------------------------------------

QString rawValue(DictionarySection section)
{
    return section == DictionarySection::replacements ? QStringLiteral("Word Replacements")
                                                      : QStringLiteral("Correct Spellings");
}

std::optional<DictionarySection> dictionarySectionFromRawValue(const QString &text)
{
    for (auto section : {DictionarySection::replacements, DictionarySection::spellings}) {
        if (rawValue(section) == text)
            return section;
    }
    return std::nullopt;
}

DictionarySettingsViewModel::DictionarySettingsViewModel(QObject *parent)
    : QObject(parent)
{}

QList<DictionarySectionEntry> DictionarySettingsViewModel::sections()
{
    return {
        {rawValue(DictionarySection::replacements),
         QStringLiteral("Automatically replace specific words/phrases with custom formatted text "),
         QStringLiteral("arrow.2.squarepath")},
        {rawValue(DictionarySection::spellings), QStringLiteral("Add words to help Talvoro recognize them properly"),
         QStringLiteral("character.book.closed.fill")},
    };
}

void DictionarySettingsViewModel::setSelectedSection(const QString &text)
{
    const auto section = dictionarySectionFromRawValue(text);
    if (!section || *section == m_selected)
        return;
    m_selected = *section;
    emit selectedSectionChanged();
}

// ---- the vocabulary editor ------------------------------------------------------------------

DictionaryViewModel::DictionaryViewModel(DictionaryManager &manager, QObject *parent)
    : QObject(parent),
      m_manager(manager)
{
    connect(&m_manager, &DictionaryManager::itemsChanged, this, &DictionaryViewModel::headingChanged);
}

void DictionaryViewModel::setNewWord(const QString &word)
{
    if (word == m_newWord)
        return;
    m_newWord = word;
    emit newWordChanged();
}

QList<DictionaryWordEntry> DictionaryViewModel::items() const
{
    QList<DictionaryWordEntry> list;
    list.reserve(m_manager.items().size());
    for (const DictionaryItem &item : m_manager.items())
        list.append({item.id.toString(QUuid::WithoutBraces), item.word});
    return list;
}

QString DictionaryViewModel::heading() const
{
    return QStringLiteral("Dictionary Items (%1)").arg(m_manager.count());
}

void DictionaryViewModel::setShowAlert(bool shown)
{
    if (shown == m_showAlert)
        return;
    m_showAlert = shown;
    emit alertChanged();
}

QStringList DictionaryViewModel::splitEntries(const QString &text)
{
    QStringList entries;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QString entry = TextUnits::trimmed(piece);
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

void DictionaryViewModel::addWords()
{
    const QString input = TextUnits::trimmed(m_newWord);
    if (input.isEmpty())
        return;
    const QStringList entries = splitEntries(input);
    if (entries.isEmpty())
        return;
    if (entries.size() == 1) {
        const QString &word = entries.first();
        if (m_manager.containsIgnoringCase(word)) {
            m_alertMessage = QLatin1Char('\'') + word + QStringLiteral("' is already in the dictionary");
            m_showAlert = true;
            emit alertChanged();
            return;
        }
        m_manager.addWord(word);
        setNewWord(QString());
        return;
    }
    // Each addition counts for the next piece, so a repeat within the list is skipped too.
    for (const QString &word : entries) {
        if (!m_manager.containsIgnoringCase(word))
            m_manager.addWord(word);
    }
    setNewWord(QString());
}

// ---- the rules table --------------------------------------------------------------------------

QString WordReplacementViewModel::rawValue(SortMode mode)
{
    switch (mode) {
    case SortMode::originalAsc:
        return QStringLiteral("originalAsc");
    case SortMode::originalDesc:
        return QStringLiteral("originalDesc");
    case SortMode::replacementAsc:
        return QStringLiteral("replacementAsc");
    case SortMode::replacementDesc:
        return QStringLiteral("replacementDesc");
    }
    return {};
}

std::optional<WordReplacementViewModel::SortMode> WordReplacementViewModel::sortModeFromRawValue(const QString &text)
{
    for (auto mode : {SortMode::originalAsc, SortMode::originalDesc, SortMode::replacementAsc, SortMode::replacementDesc}) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

WordReplacementViewModel::WordReplacementViewModel(WordReplacementManager &manager, QObject *parent)
    : QObject(parent),
      m_manager(manager)
{
    if (const auto mode = sortModeFromRawValue(m_manager.sortMode()))
        m_sortMode = *mode;
    connect(&m_manager, &WordReplacementManager::replacementsChanged, this, &WordReplacementViewModel::rowsChanged);
    connect(&m_manager, &WordReplacementManager::isEnabledChanged, this, &WordReplacementViewModel::isEnabledChanged);
    connect(&m_manager, &WordReplacementManager::sortModeChanged, this, &WordReplacementViewModel::takeSortMode);
}

void WordReplacementViewModel::takeSortMode(const QString &stored)
{
    const auto mode = sortModeFromRawValue(stored);
    if (!mode || *mode == m_sortMode)
        return;
    m_sortMode = *mode;
    emit sortModeChanged();
    emit rowsChanged();
}

QString WordReplacementViewModel::originalSortIndicator() const
{
    switch (m_sortMode) {
    case SortMode::originalAsc:
        return QStringLiteral("chevron.up");
    case SortMode::originalDesc:
        return QStringLiteral("chevron.down");
    default:
        return {};
    }
}

QString WordReplacementViewModel::replacementSortIndicator() const
{
    switch (m_sortMode) {
    case SortMode::replacementAsc:
        return QStringLiteral("chevron.up");
    case SortMode::replacementDesc:
        return QStringLiteral("chevron.down");
    default:
        return {};
    }
}

QList<QPair<QString, QString>> WordReplacementViewModel::sortedRules() const
{
    QList<QPair<QString, QString>> rules;
    const auto &stored = m_manager.replacements();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        rules.append({it.key(), it.value()});
    // The locale's order, ignoring case.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool byOriginal = m_sortMode == SortMode::originalAsc || m_sortMode == SortMode::originalDesc;
    const bool descending = m_sortMode == SortMode::originalDesc || m_sortMode == SortMode::replacementDesc;
    std::stable_sort(rules.begin(), rules.end(), [&](const auto &a, const auto &b) {
        const int order = byOriginal ? collator.compare(a.first, b.first) : collator.compare(a.second, b.second);
        return descending ? order > 0 : order < 0;
    });
    return rules;
}

QList<ReplacementRuleEntry> WordReplacementViewModel::sortedReplacements() const
{
    QList<ReplacementRuleEntry> rows;
    for (const auto &[original, replacement] : sortedRules())
        rows.append({original, replacement});
    return rows;
}

void WordReplacementViewModel::toggleSort(SortColumn column)
{
    SortMode next;
    if (column == SortColumn::original)
        next = m_sortMode == SortMode::originalAsc ? SortMode::originalDesc : SortMode::originalAsc;
    else
        next = m_sortMode == SortMode::replacementAsc ? SortMode::replacementDesc : SortMode::replacementAsc;
    // Written at every click; this table follows the store's signal like any other, and turns
    // itself when the stored text already was this mode (no change to tell).
    m_manager.setSortMode(rawValue(next));
    takeSortMode(rawValue(next));
}

void WordReplacementViewModel::setShowAddReplacementModal(bool shown)
{
    if (shown == m_showAdd)
        return;
    m_showAdd = shown;
    emit sheetsChanged();
}

void WordReplacementViewModel::editReplacement(const QString &original)
{
    m_editing = original;
    emit sheetsChanged();
}

void WordReplacementViewModel::closeEditSheet()
{
    if (!m_editing)
        return;
    m_editing.reset();
    emit sheetsChanged();
}

void WordReplacementViewModel::closeSheets()
{
    setShowAddReplacementModal(false);
    closeEditSheet();
}

ReplacementSheetModel *WordReplacementViewModel::makeAddSheet(QObject *owner)
{
    return new ReplacementSheetModel(m_manager, owner);
}

ReplacementSheetModel *WordReplacementViewModel::makeEditSheet(QObject *owner)
{
    return new ReplacementSheetModel(m_manager, editingOriginal(), owner);
}

// ---- the rule sheets ----------------------------------------------------------------------------

ReplacementSheetModel::ReplacementSheetModel(WordReplacementManager &manager, QObject *parent)
    : QObject(parent),
      m_manager(manager)
{}

ReplacementSheetModel::ReplacementSheetModel(WordReplacementManager &manager, const QString &originalKey,
                                             QObject *parent)
    : QObject(parent),
      m_manager(manager),
      m_originalKey(originalKey),
      m_originalWord(originalKey),
      m_replacementWord(manager.replacement(originalKey).value_or(QString()))
{}

QString ReplacementSheetModel::title() const
{
    return isEditing() ? QStringLiteral("Edit Word Replacement") : QStringLiteral("Add Word Replacement");
}

QString ReplacementSheetModel::confirmTitle() const
{
    return isEditing() ? QStringLiteral("Save") : QStringLiteral("Add");
}

QString ReplacementSheetModel::descriptionText() const
{
    return isEditing() ? QStringLiteral("Update the word or phrase that should be automatically replaced.")
                       : QStringLiteral("Define a word or phrase to be automatically replaced.");
}

void ReplacementSheetModel::setOriginalWord(const QString &text)
{
    if (text == m_originalWord)
        return;
    m_originalWord = text;
    emit fieldsChanged();
}

void ReplacementSheetModel::setReplacementWord(const QString &text)
{
    if (text == m_replacementWord)
        return;
    m_replacementWord = text;
    emit fieldsChanged();
}

bool ReplacementSheetModel::confirm()
{
    if (!canConfirm() || DictionaryViewModel::splitEntries(m_originalWord).isEmpty())
        return false;
    if (m_originalKey)
        m_manager.updateReplacement(*m_originalKey, WordReplacementManager::trimmedOriginal(m_originalWord),
                                    m_replacementWord);
    else
        m_manager.addReplacement(m_originalWord, m_replacementWord);
    return true;
}

} // namespace talvoro::views
