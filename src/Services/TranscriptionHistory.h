#pragma once

#include "Models/Transcription.h"
#include "Platform/Log.h"
#include "Platform/PersistentStore.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace talvoro {

// One page of the history, newest first.
struct HistoryPage {
    QList<std::shared_ptr<Transcription>> records;
    // Where the following page starts: after the last record of this one; none when this page
    // is empty.
    std::optional<platform::KeysetCursor> next;
    // The page came back full, so a further page may exist.
    bool mayHaveMore = false;
};

// The history records as the History page reads and deletes them, on one store context.
//
// Records are ordered newest first by timestamp, records of the same timestamp newest row
// first; pages continue after a cursor of timestamp and row, so a record never falls between
// two pages, whatever its timestamp. A search keeps the records whose transcript or enhanced
// text contains the search text, ignoring case, accents and width; the text is searched as
// typed (only the empty text is no search) and always reaches the store as a bound value.
//
// It also watches the newest record: after every change that the context writes, it reads
// the newest record's id again and announces a different one.
class TranscriptionHistory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid newestRecordId READ newestRecordId NOTIFY newestRecordIdChanged)
public:
    static constexpr int pageSize = 20;

    // `recordingsFolder` is the folder whose files deletion may remove.
    TranscriptionHistory(platform::ModelContext &context, QString recordingsFolder, QObject *parent = nullptr);

    platform::StoreResult<HistoryPage> fetchPage(const QString &search,
                                                 const std::optional<platform::KeysetCursor> &after = std::nullopt,
                                                 int limit = pageSize);
    // The rows of every record that matches the search (every record for an empty search),
    // without reading the records.
    platform::StoreResult<QList<qint64>> matchingRowIds(const QString &search);
    // The given rows that hold records, in the history's order (newest first).
    platform::StoreResult<QList<qint64>> orderedRowIds(const QList<qint64> &rowIds);
    // The records stored in the given rows, newest first.
    platform::StoreResult<QList<std::shared_ptr<Transcription>>> records(const QList<qint64> &rowIds);

    // Deletes the records of the given rows in one transaction, then (only once that is
    // committed) removes each one's recording when it is a regular file inside the recordings
    // folder. A recording that is missing or cannot be removed is left alone. Returns the
    // number of records deleted; on failure nothing is deleted and no file is touched.
    platform::StoreResult<int> deleteRecords(const QList<qint64> &rowIds);

    // The id of the newest record; null while the store holds none.
    QUuid newestRecordId() const { return m_newestId; }

    platform::ModelContext &context() const { return m_context; }
    const QString &recordingsFolder() const { return m_recordingsFolder; }

signals:
    void newestRecordIdChanged();

private:
    static std::optional<platform::Predicate> searchCondition(const QString &search);
    void refreshNewest();

    platform::ModelContext &m_context;
    QString m_recordingsFolder;
    QUuid m_newestId;
    platform::Logger m_log{QStringLiteral("TranscriptionHistory")};
};

} // namespace talvoro
