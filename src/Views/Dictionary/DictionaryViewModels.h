#pragma once

#include "Services/DictionaryManager.h"
#include "Services/WordReplacementManager.h"

#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace talvoro::views {

// The two sections of the Dictionary page, in their order. A section's raw value is its
// card's title; fromRawValue() takes exactly those texts.
enum class DictionarySection { replacements, spellings };
QString rawValue(DictionarySection section);
std::optional<DictionarySection> dictionarySectionFromRawValue(const QString &text);

// One section card of the Dictionary page; rawValue is its title.
struct DictionarySectionEntry {
    Q_GADGET
    QML_VALUE_TYPE(dictionarySectionEntry)
    Q_PROPERTY(QString rawValue MEMBER rawValue)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString icon MEMBER icon)
public:
    QString rawValue;
    QString description;
    QString icon;
    bool operator==(const DictionarySectionEntry &) const = default;
};

// One stored vocabulary word; id is the item's UUID without braces.
struct DictionaryWordEntry {
    Q_GADGET
    QML_VALUE_TYPE(dictionaryWordEntry)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString word MEMBER word)
public:
    QString id;
    QString word;
    bool operator==(const DictionaryWordEntry &) const = default;
};

// One row of the rules table.
struct ReplacementRuleEntry {
    Q_GADGET
    QML_VALUE_TYPE(replacementRuleEntry)
    Q_PROPERTY(QString original MEMBER original)
    Q_PROPERTY(QString replacement MEMBER replacement)
public:
    QString original;
    QString replacement;
    bool operator==(const ReplacementRuleEntry &) const = default;
};

// The Dictionary page: which section is shown (the replacement rules when the page is new).
class DictionarySettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Each section, in order.
    Q_PROPERTY(QList<talvoro::views::DictionarySectionEntry> sections READ sections CONSTANT)
    Q_PROPERTY(QString selectedSection READ selectedSection WRITE setSelectedSection NOTIFY selectedSectionChanged)
public:
    explicit DictionarySettingsViewModel(QObject *parent = nullptr);

    static QList<DictionarySectionEntry> sections();
    QString selectedSection() const { return rawValue(m_selected); }
    DictionarySection section() const { return m_selected; }
    // A text that names no section changes nothing.
    void setSelectedSection(const QString &rawValue);

signals:
    void selectedSectionChanged();

private:
    DictionarySection m_selected = DictionarySection::replacements;
};

// The vocabulary editor over the application's vocabulary store: the input field and the
// duplicate alert.
// The input takes one word or several separated by commas (each trimmed, empty pieces left
// out). A single word already stored (ignoring case) is refused with the alert and stays in
// the field; of several words, those already stored are skipped silently and the field is
// cleared.
class DictionaryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the vocabulary editor's model")
    // The stored words, newest first.
    Q_PROPERTY(QList<talvoro::views::DictionaryWordEntry> items READ items NOTIFY headingChanged)
    Q_PROPERTY(int count READ count NOTIFY headingChanged)
    Q_PROPERTY(QString newWord READ newWord WRITE setNewWord NOTIFY newWordChanged)
    // The add button works while the field holds anything at all (blanks too).
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newWordChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY headingChanged)
    Q_PROPERTY(bool showAlert READ showAlert WRITE setShowAlert NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
public:
    explicit DictionaryViewModel(DictionaryManager &manager, QObject *parent = nullptr);

    DictionaryManager *manager() { return &m_manager; }
    QList<DictionaryWordEntry> items() const;
    int count() const { return m_manager.count(); }
    QString newWord() const { return m_newWord; }
    void setNewWord(const QString &word);
    bool canAdd() const { return !m_newWord.isEmpty(); }
    QString heading() const;
    bool showAlert() const { return m_showAlert; }
    void setShowAlert(bool shown);
    QString alertMessage() const { return m_alertMessage; }

    Q_INVOKABLE void addWords();
    Q_INVOKABLE void removeWord(const QString &word) { m_manager.removeWord(word); }

    // The pieces of a comma-separated input: trimmed, empty ones left out, in order.
    static QStringList splitEntries(const QString &text);

signals:
    void newWordChanged();
    void headingChanged();
    void alertChanged();

private:
    DictionaryManager &m_manager;
    QString m_newWord;
    bool m_showAlert = false;
    QString m_alertMessage;
};

class ReplacementSheetModel;

// The rules table over the application's rule store: the order of its rows (by either column,
// either way, remembered by the store; by original ascending when nothing readable is stored;
// a choice made in another table shows here too) and which sheet is open.
class WordReplacementViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the rules table's model")
    // The switch that puts the rules in force.
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString sortMode READ sortModeRawValue NOTIFY sortModeChanged)
    // "chevron.up" or "chevron.down" on the sorted column, "" on the other.
    Q_PROPERTY(QString originalSortIndicator READ originalSortIndicator NOTIFY sortModeChanged)
    Q_PROPERTY(QString replacementSortIndicator READ replacementSortIndicator NOTIFY sortModeChanged)
    // The rules in the current order.
    Q_PROPERTY(QList<talvoro::views::ReplacementRuleEntry> sortedReplacements READ sortedReplacements NOTIFY rowsChanged)
    Q_PROPERTY(bool showAddReplacementModal READ showAddReplacementModal WRITE setShowAddReplacementModal NOTIFY
                   sheetsChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY sheetsChanged)
    Q_PROPERTY(QString editingOriginal READ editingOriginal NOTIFY sheetsChanged)
public:
    enum class SortMode { originalAsc, originalDesc, replacementAsc, replacementDesc };
    enum class SortColumn { original, replacement };

    explicit WordReplacementViewModel(WordReplacementManager &manager, QObject *parent = nullptr);

    WordReplacementManager *manager() { return &m_manager; }
    bool isEnabled() const { return m_manager.isEnabled(); }
    void setIsEnabled(bool enabled) { m_manager.setIsEnabled(enabled); }
    SortMode sortMode() const { return m_sortMode; }
    QString sortModeRawValue() const { return rawValue(m_sortMode); }
    QString originalSortIndicator() const;
    QString replacementSortIndicator() const;
    QList<QPair<QString, QString>> sortedRules() const;
    QList<ReplacementRuleEntry> sortedReplacements() const;

    // A click on a column header: the sorted column turns around, the other one sorts
    // ascending; the choice is written at once.
    void toggleSort(SortColumn column);
    Q_INVOKABLE void toggleSortByOriginal() { toggleSort(SortColumn::original); }
    Q_INVOKABLE void toggleSortByReplacement() { toggleSort(SortColumn::replacement); }

    bool showAddReplacementModal() const { return m_showAdd; }
    void setShowAddReplacementModal(bool shown);
    bool isEditing() const { return m_editing.has_value(); }
    QString editingOriginal() const { return m_editing.value_or(QString()); }
    Q_INVOKABLE void editReplacement(const QString &original);
    Q_INVOKABLE void closeEditSheet();
    // Either sheet closed.
    Q_INVOKABLE void closeSheets();
    Q_INVOKABLE void removeReplacement(const QString &original) { m_manager.removeReplacement(original); }
    // A new add sheet, or an edit sheet of the rule being edited, over this table's store,
    // owned by `owner`.
    Q_INVOKABLE talvoro::views::ReplacementSheetModel *makeAddSheet(QObject *owner);
    Q_INVOKABLE talvoro::views::ReplacementSheetModel *makeEditSheet(QObject *owner);

    static QString rawValue(SortMode mode);
    static std::optional<SortMode> sortModeFromRawValue(const QString &text);

signals:
    void isEnabledChanged();
    void sortModeChanged();
    void rowsChanged();
    void sheetsChanged();

private:
    void takeSortMode(const QString &stored);

    WordReplacementManager &m_manager;
    SortMode m_sortMode = SortMode::originalAsc;
    bool m_showAdd = false;
    std::optional<QString> m_editing;
};

// The add and the edit sheet of one rule over the table's store. Confirming needs both fields
// filled (blanks count); it then stores the rule only when the original holds a piece that is
// not blank between its commas, and reports whether the sheet may close. The add sheet
// stores the original and the replacement as typed (the store trims the original's ends); the
// edit sheet starts from the rule's key and its replacement and moves the rule to the trimmed
// original.
class ReplacementSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The rules table makes its sheets' models")
    Q_PROPERTY(bool isEditing READ isEditing CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString confirmTitle READ confirmTitle CONSTANT)
    Q_PROPERTY(QString descriptionText READ descriptionText CONSTANT)
    Q_PROPERTY(QString originalWord READ originalWord WRITE setOriginalWord NOTIFY fieldsChanged)
    Q_PROPERTY(QString replacementWord READ replacementWord WRITE setReplacementWord NOTIFY fieldsChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY fieldsChanged)
public:
    // The add sheet.
    explicit ReplacementSheetModel(WordReplacementManager &manager, QObject *parent = nullptr);
    // The edit sheet of the rule stored under `originalKey`.
    ReplacementSheetModel(WordReplacementManager &manager, const QString &originalKey, QObject *parent = nullptr);

    bool isEditing() const { return m_originalKey.has_value(); }
    QString title() const;
    QString confirmTitle() const;
    QString descriptionText() const;
    QString originalWord() const { return m_originalWord; }
    void setOriginalWord(const QString &text);
    QString replacementWord() const { return m_replacementWord; }
    void setReplacementWord(const QString &text);
    bool canConfirm() const { return !m_originalWord.isEmpty() && !m_replacementWord.isEmpty(); }

    // True when the rule was stored and the sheet closes.
    Q_INVOKABLE bool confirm();

signals:
    void fieldsChanged();

private:
    WordReplacementManager &m_manager;
    std::optional<QString> m_originalKey;
    QString m_originalWord;
    QString m_replacementWord;
};

} // namespace talvoro::views
