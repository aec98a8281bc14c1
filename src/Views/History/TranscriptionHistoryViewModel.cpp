#include "Views/History/TranscriptionHistoryViewModel.h"

#include "Platform/ClipboardManager.h"

#include "Services/TalvoroCSVExportService.h"
#include "Services/TranscriptionHistory.h"

namespace talvoro::views {

TranscriptionHistoryViewModel::TranscriptionHistoryViewModel(TranscriptionHistory &history,
                                                             TalvoroCSVExportService &exporter, QObject *parent)
    : TranscriptionHistoryViewModel(history, exporter, platform::Clock::shared(),
                                    &platform::ClipboardManager::copyToClipboard, parent)
{}

TranscriptionHistoryViewModel::TranscriptionHistoryViewModel(TranscriptionHistory &history,
                                                             TalvoroCSVExportService &exporter,
                                                             platform::Clock &clock, CopyFunction copy,
                                                             QObject *parent)
    : QObject(parent),
      m_history(history),
      m_exporter(exporter),
      m_copy(std::move(copy)),
      m_clipboardMessage(clock),
      m_newestId(history.newestRecordId())
{
    connect(&m_history, &TranscriptionHistory::newestRecordIdChanged, this,
            &TranscriptionHistoryViewModel::newestRecordChanged);
    connect(&m_clipboardMessage, &platform::ClipboardMessage::changed, this,
            &TranscriptionHistoryViewModel::clipboardMessageChanged);
}

void TranscriptionHistoryViewModel::copyText(const QString &text)
{
    m_clipboardMessage.report(m_copy(text));
}

void TranscriptionHistoryViewModel::reportCopy(bool copied)
{
    m_clipboardMessage.report(copied);
}

void TranscriptionHistoryViewModel::setLoading(bool loading)
{
    m_isLoading = loading;
    emit loadingChanged();
}

void TranscriptionHistoryViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    resetPagination();
    loadInitialContent();
}

void TranscriptionHistoryViewModel::pageAppeared()
{
    if (!m_visible) {
        m_visible = true;
        emit visibilityChanged();
    }
    loadInitialContent();
}

void TranscriptionHistoryViewModel::pageDisappeared()
{
    if (!m_visible)
        return;
    m_visible = false;
    emit visibilityChanged();
}

void TranscriptionHistoryViewModel::newestRecordChanged()
{
    const QUuid newest = m_history.newestRecordId();
    if (newest == m_newestId)
        return;
    m_newestId = newest;
    if (!m_visible)
        return; // the page loads anyway when it next comes on screen
    resetPagination();
    loadInitialContent();
}

void TranscriptionHistoryViewModel::loadInitialContent()
{
    setLoading(true);
    m_cursor.reset();
    auto page = m_history.fetchPage(m_searchText, std::nullopt, pageSize);
    if (!page) {
        m_log.error(QStringLiteral("Error loading transcriptions: ") + page.error().description());
    } else {
        m_records.replace(page->records);
        m_cursor = page->next;
        m_hasMoreContent = page->mayHaveMore;
        emit selectionChanged(); // the displayed count moved
    }
    setLoading(false);
}

void TranscriptionHistoryViewModel::loadMoreContent()
{
    if (m_isLoading || !m_hasMoreContent || !m_cursor)
        return;
    const platform::KeysetCursor after = *m_cursor;
    setLoading(true);
    auto page = m_history.fetchPage(m_searchText, after, pageSize);
    if (!page) {
        m_log.error(QStringLiteral("Error loading more transcriptions: ") + page.error().description());
    } else {
        m_records.append(page->records);
        m_cursor = page->next;
        m_hasMoreContent = page->mayHaveMore;
        emit selectionChanged();
    }
    setLoading(false);
}

void TranscriptionHistoryViewModel::resetPagination()
{
    m_records.replace({});
    m_cursor.reset();
    m_hasMoreContent = true;
    setLoading(false);
    emit selectionChanged();
}

void TranscriptionHistoryViewModel::setSelection(QSet<qint64> selected)
{
    m_selected = std::move(selected);
    m_records.setSelection(m_selected);
    emit selectionChanged();
}

void TranscriptionHistoryViewModel::setExpanded(qint64 rowId)
{
    if (rowId == m_expanded)
        return;
    m_expanded = rowId;
    m_records.setExpanded(rowId);
    emit expandedChanged();
}

void TranscriptionHistoryViewModel::toggleExpansion(qint64 rowId)
{
    setExpanded(m_expanded == rowId ? 0 : rowId);
}

void TranscriptionHistoryViewModel::toggleSelection(qint64 rowId)
{
    QSet<qint64> selected = m_selected;
    if (!selected.remove(rowId))
        selected.insert(rowId);
    setSelection(std::move(selected));
}

void TranscriptionHistoryViewModel::selectAllTranscriptions()
{
    auto rows = m_history.matchingRowIds(m_searchText);
    if (!rows) {
        m_log.error(QStringLiteral("Error selecting all transcriptions: ") + rows.error().description());
        return;
    }
    // The displayed records and every record the search matches; an earlier selection goes.
    QSet<qint64> selected(rows->cbegin(), rows->cend());
    for (const auto &record : m_records.records())
        selected.insert(record->persistentRowId());
    setSelection(std::move(selected));
}

void TranscriptionHistoryViewModel::deselectAll()
{
    setSelection({});
}

void TranscriptionHistoryViewModel::deleteRows(const QList<qint64> &rows)
{
    auto deleted = m_history.deleteRecords(rows);
    if (!deleted) {
        m_log.error(QStringLiteral("Deleting transcriptions failed: ") + deleted.error().description());
    } else {
        if (rows.contains(m_expanded))
            setExpanded(0);
        QSet<qint64> selected = m_selected;
        for (qint64 row : rows)
            selected.remove(row);
        setSelection(std::move(selected));
    }
    // The first page of the current search again, whatever had been loaded.
    loadInitialContent();
}

void TranscriptionHistoryViewModel::deleteTranscription(qint64 rowId)
{
    deleteRows({rowId});
}

void TranscriptionHistoryViewModel::deleteSelectedTranscriptions()
{
    setShowDeleteConfirmation(false);
    deleteRows(QList<qint64>(m_selected.cbegin(), m_selected.cend()));
}

QList<std::shared_ptr<Transcription>> TranscriptionHistoryViewModel::selectedTranscriptions() const
{
    auto records = m_history.records(QList<qint64>(m_selected.cbegin(), m_selected.cend()));
    if (!records) {
        m_log.error(QStringLiteral("Reading the selected transcriptions failed: ") + records.error().description());
        return {};
    }
    return std::move(records).value();
}

void TranscriptionHistoryViewModel::exportSelection()
{
    // The selection's rows in the history's order, then their records a page at a time.
    auto ordered = m_history.orderedRowIds(QList<qint64>(m_selected.cbegin(), m_selected.cend()));
    if (!ordered) {
        m_log.error(QStringLiteral("Reading the selected transcriptions failed: ") + ordered.error().description());
        return;
    }
    m_tasks.launch([](TranscriptionHistoryViewModel *self, QList<qint64> rows) -> QCoro::Task<> {
        const std::optional<QString> path = co_await self->m_tasks.guard(self->m_exporter.askForLocation());
        if (!path)
            co_return;
        constexpr qsizetype exportPageSize = 500;
        qsizetype next = 0;
        self->m_exporter.writePages(*path, [&]() -> TalvoroCSVExportService::RecordPage {
            const QList<qint64> page = rows.mid(next, exportPageSize);
            next += page.size();
            if (page.isEmpty())
                return QList<std::shared_ptr<Transcription>>{};
            auto records = self->m_history.records(page);
            if (!records)
                return records.error().description();
            return std::move(records).value();
        });
    }(this, std::move(ordered).value()));
}

void TranscriptionHistoryViewModel::analyzeSelection()
{
    // The records first: the sheet that showing builds analyses them.
    emit analysisRequested(selectedTranscriptions());
    setShowAnalysisView(true);
}

QString TranscriptionHistoryViewModel::selectionCountText() const
{
    return QString::number(m_selected.size()) + QStringLiteral(" selected");
}

QString TranscriptionHistoryViewModel::deleteConfirmationMessage() const
{
    const qsizetype n = m_selected.size();
    return QStringLiteral("This action cannot be undone. Are you sure you want to delete ") + QString::number(n) +
           QStringLiteral(" item") + (n == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('?');
}

void TranscriptionHistoryViewModel::setShowDeleteConfirmation(bool shown)
{
    if (shown == m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = shown;
    emit showDeleteConfirmationChanged();
}

void TranscriptionHistoryViewModel::setShowAnalysisView(bool shown)
{
    if (shown == m_showAnalysisView)
        return;
    m_showAnalysisView = shown;
    emit showAnalysisViewChanged();
}

} // namespace talvoro::views
