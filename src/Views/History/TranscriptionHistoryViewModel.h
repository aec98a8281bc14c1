#pragma once

#include "Platform/ClipboardMessage.h"
#include "Platform/TaskScope.h"
#include "Models/Transcription.h"
#include "Platform/Log.h"
#include "Platform/PersistentStore.h"
#include "Views/History/HistoryRecordList.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {
class TalvoroCSVExportService;
class TranscriptionHistory;
} // namespace talvoro

namespace talvoro::views {

// The History page's state and operations: pages of twenty records newest first, narrowed
// by the search text (every edit starts again from the first page), Load More, the newest
// record watch that starts again from the first page while the page is on screen, one
// expanded card, the selection (select all takes every record the search matches, shown or
// not), deletion of one record or of the selection with their recordings, CSV export and the
// analysis of the selection. Loads run at once on the main thread; a failed load keeps what
// is shown and logs "Error loading transcriptions: " (or "Error loading more
// transcriptions: ", "Error selecting all transcriptions: ") with the error.
class TranscriptionHistoryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the History page's model")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(talvoro::views::HistoryRecordList *records READ records CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasMoreContent READ hasMoreContent NOTIFY loadingChanged)
    // Nothing displayed and no load running.
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY loadingChanged)
    Q_PROPERTY(bool isViewCurrentlyVisible READ isViewCurrentlyVisible NOTIFY visibilityChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionCountText READ selectionCountText NOTIFY selectionChanged)
    // "Select All" while fewer records are selected than are displayed, else "Deselect All".
    Q_PROPERTY(bool offersSelectAll READ offersSelectAll NOTIFY selectionChanged)
    // The position of the expanded card in the list; -1 for none.
    Q_PROPERTY(int expandedIndex READ expandedIndex NOTIFY expandedChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation WRITE setShowDeleteConfirmation NOTIFY
                   showDeleteConfirmationChanged)
    Q_PROPERTY(QString deleteConfirmationMessage READ deleteConfirmationMessage NOTIFY selectionChanged)
    Q_PROPERTY(bool showAnalysisView READ showAnalysisView WRITE setShowAnalysisView NOTIFY showAnalysisViewChanged)
    // The confirmation of a card's Copy Enhanced or Copy Original, shown over the list for 2 s:
    // green, red when the clipboard refused the text; empty for none.
    Q_PROPERTY(QString clipboardMessage READ clipboardMessage NOTIFY clipboardMessageChanged)
    Q_PROPERTY(bool isClipboardMessageFailure READ isClipboardMessageFailure NOTIFY clipboardMessageChanged)
public:
    static constexpr int pageSize = 20;
    using CopyFunction = std::function<bool(const QString &)>;

    // The system clock and clipboard.
    TranscriptionHistoryViewModel(TranscriptionHistory &history, TalvoroCSVExportService &exporter,
                                  QObject *parent = nullptr);
    // Tests: another clock and clipboard.
    TranscriptionHistoryViewModel(TranscriptionHistory &history, TalvoroCSVExportService &exporter,
                                  platform::Clock &clock, CopyFunction copy, QObject *parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    HistoryRecordList *records() { return &m_records; }
    const QList<std::shared_ptr<Transcription>> &displayedTranscriptions() const { return m_records.records(); }
    bool isLoading() const { return m_isLoading; }
    bool hasMoreContent() const { return m_hasMoreContent; }
    bool showsEmptyState() const { return m_records.count() == 0 && !m_isLoading; }
    bool isViewCurrentlyVisible() const { return m_visible; }
    const std::optional<platform::KeysetCursor> &cursor() const { return m_cursor; }

    const QSet<qint64> &selectedRows() const { return m_selected; }
    int selectedCount() const { return int(m_selected.size()); }
    QString selectionCountText() const;
    bool offersSelectAll() const { return m_selected.size() < m_records.count(); }
    qint64 expandedRowId() const { return m_expanded; }
    int expandedIndex() const { return m_expanded ? m_records.indexOfRow(m_expanded) : -1; }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    void setShowDeleteConfirmation(bool shown);
    QString deleteConfirmationMessage() const;
    bool showAnalysisView() const { return m_showAnalysisView; }
    void setShowAnalysisView(bool shown);

    // The page came on screen (loads the first page, keeping the old list until it arrives)
    // or left it.
    Q_INVOKABLE void pageAppeared();
    Q_INVOKABLE void pageDisappeared();

    void loadInitialContent();
    Q_INVOKABLE void loadMoreContent();
    void resetPagination();

    Q_INVOKABLE void toggleExpansion(qint64 rowId);
    Q_INVOKABLE void toggleSelection(qint64 rowId);
    Q_INVOKABLE void selectAllTranscriptions();
    Q_INVOKABLE void deselectAll();

    // A card's Delete: at once, without confirmation.
    Q_INVOKABLE void deleteTranscription(qint64 rowId);
    // The toolbar's Delete asks first; the alert's Delete runs deleteSelectedTranscriptions().
    Q_INVOKABLE void requestDeleteSelection() { setShowDeleteConfirmation(true); }
    Q_INVOKABLE void deleteSelectedTranscriptions();

    // The selected records, newest first.
    QList<std::shared_ptr<Transcription>> selectedTranscriptions() const;
    Q_INVOKABLE void exportSelection();
    // Shows the analysis sheet over the selected records.
    Q_INVOKABLE void analyzeSelection();

    // A card's copy action: the text to the clipboard, and its confirmation shown.
    Q_INVOKABLE void copyText(const QString &text);
    // A copy the card's own Copy button made: its confirmation shown as copyText shows it.
    Q_INVOKABLE void reportCopy(bool copied);
    QString clipboardMessage() const { return m_clipboardMessage.text(); }
    bool isClipboardMessageFailure() const { return m_clipboardMessage.isFailure(); }

signals:
    void searchTextChanged();
    void loadingChanged();
    void visibilityChanged();
    void selectionChanged();
    void expandedChanged();
    void showDeleteConfirmationChanged();
    void showAnalysisViewChanged();
    void clipboardMessageChanged();
    // The Analyze button: the records to analyse (the analysis sheet's owner connects here).
    void analysisRequested(const QList<std::shared_ptr<talvoro::Transcription>> &records);

private:
    void setLoading(bool loading);
    void setSelection(QSet<qint64> selected);
    void setExpanded(qint64 rowId);
    void deleteRows(const QList<qint64> &rows);
    void newestRecordChanged();

    TranscriptionHistory &m_history;
    TalvoroCSVExportService &m_exporter;
    CopyFunction m_copy;
    platform::ClipboardMessage m_clipboardMessage;
    platform::Logger m_log{QStringLiteral("TranscriptionHistory")};

    QString m_searchText;
    qint64 m_expanded = 0;
    QSet<qint64> m_selected;
    bool m_showDeleteConfirmation = false;
    bool m_visible = false;
    bool m_showAnalysisView = false;
    HistoryRecordList m_records;
    bool m_isLoading = false;
    bool m_hasMoreContent = true;
    std::optional<platform::KeysetCursor> m_cursor;
    QUuid m_newestId;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro::views
