#pragma once

#include "Platform/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace talvoro::platform {

// The persistent object store: record types declare their columns, records are QObjects
// whose fields are kept as column values, and a ModelContext hands out one object per
// stored row (so two handles on one row are the same object and compare equal).
// Everything lives in one SQLite file; every value reaches SQL as a bound parameter.
// Use it on the main thread only.

// ---- errors -------------------------------------------------------------------------

struct StoreError {
    enum class Kind {
        None,
        NotADatabase,   // the file exists but is not an SQLite database (or is encrypted)
        CannotOpen,     // the file or its folder cannot be opened or created
        SchemaMismatch, // the stored tables cannot be brought to the declared columns
        ReadOnly,       // the store was opened without saving
        InvalidQuery,   // a sort or filter names a column the record type does not have
        Database,       // any other SQLite failure (disk full, I/O error, locked, ...)
        Recovering,     // the records of a damaged file are being copied into the store
    };
    Kind kind = Kind::None;
    QString message; // English, complete: shown after "Failed to create ModelContainer ..."
    int sqliteCode = 0;

    QString description() const { return message; }
    // Another connection (another program) holds the file's lock.
    bool isLocked() const;
    // The file's pages are damaged (or no longer a database): writing to it cannot succeed.
    bool isDamaged() const;
    // The disk or the user's quota is full, or the file may not grow.
    bool isDiskFull() const;
    // The store is taking the records of a damaged file (ModelContainer::setAsideDamagedFile()):
    // try again once it is done.
    bool isRecovering() const { return kind == Kind::Recovering; }
};

template<typename T>
using StoreResult = Expected<T, StoreError>;

// ---- schema -------------------------------------------------------------------------

enum class ColumnType {
    Uuid,    // QUuid, stored as the upper-case 36-character text
    Text,    // QString
    Real,    // double
    Integer, // qint64
    Boolean, // bool, stored as 0 or 1
    Date,    // QDateTime, stored as milliseconds since 1970-01-01 UTC (exact round trip)
    Blob,    // QByteArray
};

struct Column {
    QString name; // also the record's property name, which carries the change signal
    ColumnType type = ColumnType::Text;
    bool optional = false; // absent values are stored as NULL
    // Value given to existing rows when a later version adds a required column.
    QVariant defaultForExistingRows = {};
};

// A record type: its table name and its columns, in field order.
struct EntitySchema {
    QString name;
    QList<Column> columns;
    // Indexes the store keeps, each over the named columns in order (the row id is part of
    // every index, after them).
    QList<QStringList> indexes = {};
    // Text columns searched together by Predicate::searchMatches. The store keeps their
    // folded form (searchFolded()) in a narrow table of its own beside the records, written
    // by triggers on every insert, change and deletion whoever writes, so a search reads only
    // folded text and never folds a row again.
    QStringList searchColumns = {};

    int indexOf(const QString &column) const;
};

// ---- records ------------------------------------------------------------------------

class ModelContext;

// Base of every stored record type. A subclass declares `static const EntitySchema &schema()`,
// a constructor `(PersistentModel::RestoreTag, QVariantList values)` that the store uses to
// build fetched records without running the normal initialiser, and one Q_PROPERTY with a
// NOTIFY signal per column (same name as the column). Writes go through setStoredValue(),
// which marks the record changed and emits that column's signal on every write.
//
//   class VocabularyWord : public PersistentModel {
//       Q_OBJECT
//       Q_PROPERTY(QString word READ word NOTIFY wordChanged)
//   public:
//       static const EntitySchema &schema() {
//           static const EntitySchema s{"VocabularyWord", {{"word", ColumnType::Text}}};
//           return s;
//       }
//       explicit VocabularyWord(const QString &w) : PersistentModel(schema(), {w}) {}
//       VocabularyWord(RestoreTag, QVariantList v) : PersistentModel(schema(), std::move(v)) {}
//       QString word() const { return storedValue(0).toString(); }
//       void setWord(const QString &w) { setStoredValue(0, w); }
//   signals:
//       void wordChanged();
//   };
//
// and list VocabularyWord::schema() in the ModelConfiguration that opens the container. A
// column added in a later version is added to existing tables when the store opens.
class PersistentModel : public QObject, public std::enable_shared_from_this<PersistentModel> {
    Q_OBJECT
public:
    struct RestoreTag {};

    ~PersistentModel() override;

    const EntitySchema &entitySchema() const { return *m_schema; }
    // The context that holds this record, or null before insertion and after deletion.
    ModelContext *modelContext() const { return m_context.data(); }
    // The row of this record in the store; 0 while it has not been saved.
    qint64 persistentRowId() const { return m_rowId; }
    bool isDeleted() const { return m_deleted; }
    bool hasChanges() const { return !m_changedColumns.isEmpty(); }

    const QVariant &storedValue(int column) const { return m_values.at(column); }
    const QVariantList &storedValues() const { return m_values; }

protected:
    PersistentModel(const EntitySchema &schema, QVariantList values);
    void setStoredValue(int column, const QVariant &value);

private:
    friend class ModelContext;
    void notifyColumn(int column);
    void replaceFromStore(const QVariantList &values);

    const EntitySchema *m_schema;
    QVariantList m_values;
    QSet<int> m_changedColumns;
    QPointer<ModelContext> m_context;
    qint64 m_rowId = 0;
    bool m_deleted = false;
};

// ---- queries ------------------------------------------------------------------------

// A filter on the columns of one record type. Column names are checked against the schema
// when the query runs; values always travel as bound parameters.
class Predicate {
public:
    enum class Op {
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        IsNull,
        IsNotNull,
        Contains,
        SearchMatches,
        RowIdIn,
        And,
        Or,
        Not,
        True
    };

    static Predicate equal(const QString &column, const QVariant &value);
    static Predicate notEqual(const QString &column, const QVariant &value);
    static Predicate less(const QString &column, const QVariant &value);
    static Predicate lessOrEqual(const QString &column, const QVariant &value);
    static Predicate greater(const QString &column, const QVariant &value);
    static Predicate greaterOrEqual(const QString &column, const QVariant &value);
    static Predicate isNull(const QString &column);
    static Predicate isNotNull(const QString &column);
    // Case-insensitive (Unicode) substring test on a text column; an empty needle matches
    // every non-null value.
    static Predicate contains(const QString &column, const QString &needle);
    // Whether any of the schema's search columns contains the needle, ignoring case, accents
    // and width (searchFolded() of both sides). An empty needle matches every record.
    static Predicate searchMatches(const QString &needle);
    // The records stored in the given rows (PersistentModel::persistentRowId()).
    static Predicate rowIdIn(const QList<qint64> &rowIds);
    static Predicate all(); // matches every record

    Predicate operator&&(const Predicate &other) const;
    Predicate operator||(const Predicate &other) const;
    Predicate operator!() const;

    Op op() const { return m_op; }
    const QString &column() const { return m_column; }
    const QVariant &value() const { return m_value; }
    const QList<Predicate> &operands() const { return m_operands; }

private:
    Predicate(Op op, QString column = {}, QVariant value = {}, QList<Predicate> operands = {});
    Op m_op;
    QString m_column;
    QVariant m_value;
    QList<Predicate> m_operands;
};

struct SortDescriptor {
    enum class Order { Forward, Reverse };
    QString column;
    Order order = Order::Forward;

    static SortDescriptor forward(const QString &column) { return {column, Order::Forward}; }
    static SortDescriptor reverse(const QString &column) { return {column, Order::Reverse}; }
};

// A position in a sorted fetch: the sort columns' values and the row id of one record (the
// last one of a page). A fetch that starts after it returns the records that follow that
// record in the fetch's order, whatever was inserted or deleted meanwhile (keyset paging).
// The sort columns must be required columns.
struct KeysetCursor {
    QVariantList values; // one per sort descriptor, in order
    qint64 rowId = 0;

    static KeysetCursor of(const PersistentModel &record, const QList<SortDescriptor> &sortBy);
};

struct FetchDescriptor {
    std::optional<Predicate> predicate;
    QList<SortDescriptor> sortBy; // ties keep insertion order (rowOrder Forward) or its reverse
    std::optional<int> fetchLimit;
    int fetchOffset = 0;
    SortDescriptor::Order rowOrder = SortDescriptor::Order::Forward;
    std::optional<KeysetCursor> startAfter;
};

// ---- container ----------------------------------------------------------------------

struct ModelConfiguration {
    QString filePath;                    // the SQLite file; its folder is created when missing
    QList<const EntitySchema *> schemas; // the record types it stores
    QString schemaVersion = QStringLiteral("1.0.0");
    bool allowsSave = true;
    // How long a write waits for another process that holds the file's write lock (writes run
    // on the main thread: a locked store fails soon and the caller keeps the changes).
    int busyTimeoutMs = 250;
    // The file's folder is the application's own: it is made readable by its owner only even
    // when it exists already (missing folders are always made so).
    bool ownsFolder = false;
    // How long opening waits for another program's lock before it fails with a locked error.
    int openingBusyTimeoutMs = 5000;
};

// How much work reading a damaged store file may take, whatever it holds
// (ModelContainer::copyReadableRecords()).
struct RecoveryLimits {
    // Steps of work: a step is a row read, a probe past a damaged page, or a thousand of
    // SQLite's virtual-machine instructions.
    qint64 steps = 50'000'000;
    std::chrono::milliseconds deadline{60'000};
    // The largest value read (a longer one counts as not read).
    int valueBytes = 64 * 1024 * 1024;
};

// One open store file. Owns the SQLite connection; contexts made on it use that connection.
class ModelContainer : public QObject {
    Q_OBJECT
public:
    // "default.store" in the application's data folder (applicationDataFolder()).
    static QString defaultStorePath();

    // Opens (or creates) the file, checks it is an SQLite database and creates or migrates the
    // tables of the declared record types. Fails with a typed error and leaves the file alone.
    // A new file is created 0600 in folders made 0700. A file that exists but cannot be
    // written (or whose folder cannot be) is opened for reading: fetches work, and every save
    // or deletion fails with a ReadOnly error that names the file; its tables must then be
    // those the record types declare.
    static StoreResult<std::unique_ptr<ModelContainer>> open(const ModelConfiguration &configuration);

    ~ModelContainer() override;

    const ModelConfiguration &configuration() const { return m_configuration; }
    QString filePath() const { return m_configuration.filePath; }
    // Whether the file was opened for reading only (see open()).
    bool isReadOnly() const { return m_readOnly; }
    // The context of the main thread's services and screens.
    ModelContext &mainContext();

    // Checks the file's pages (SQLite's quick check); the problems found, empty when sound.
    StoreResult<QStringList> checkIntegrity();
    // Moves a store file that cannot be used, with its journal files, aside whole: renamed to
    // "<file>.damaged-<time>" (and "-wal", "-shm", "-journal" after that), with "-2", "-3", ...
    // after the time when that name is taken. Nothing is deleted or changed: when one of the
    // files cannot move, those that did move back. Returns the new name of the file.
    static StoreResult<QString> setAsideFile(const QString &filePath);
    // Moves the damaged file (with its journal files) aside, as setAsideFile() does, and
    // goes on in a fresh file at the same place, which then takes what still reads of the
    // damaged one: copy it with copyReadableRecords(<the returned path>, filePath(), ...) on
    // another thread, then call finishRecovery(). Until then every fetch, count, save and
    // deletion of the contexts fails with a Recovering error (changes stay pending), so that
    // nothing reads or writes a half-copied store. Returns where the damaged file went.
    StoreResult<QString> setAsideDamagedFile();
    // After the copy into the fresh file (or when it was given up): the records the contexts
    // hold whose rows were copied are those rows again, with their unsaved changes; the others
    // become unsaved records, so that their next save writes them. The contexts read again
    // (didSave).
    void finishRecovery();
    bool isRecovering() const { return m_recovering; }

    // SQLite's quick check of a store file that is not open yet, on a connection that only
    // reads: nothing is written to the file or its journal, and no journal is replayed into
    // it. Fails with a damaged error (isDamaged()) that lists the problems found, a locked
    // error, or whatever else kept the check from running.
    static StoreResult<void> checkFile(const QString &filePath, int busyTimeoutMs);

    // What could be read back of a damaged store file.
    struct CopiedRecords {
        qint64 copied = 0;
        // The records that could not be read, counted by the row ids the damaged pages span
        // (rows deleted before among them count too); unknown when that cannot be told: the
        // file's list of tables does not read, a table is missing or not the program's, or the
        // end of a table does not read and its last row id is not known for sure.
        std::optional<qint64> unread;
        // Stopped on request: nothing was written (copied is 0).
        bool cancelled = false;
        // The reading used up its work or time (RecoveryLimits); what was copied until then is
        // kept, the rest counts as not read.
        bool cutShort = false;
    };
    // Copies every record of the given record types that still reads in the store file at
    // fromPath into the store file at intoPath (a store of those types, made by open()), keeping
    // row ids, in one transaction. It runs on any thread, on connections of its own. The file at
    // fromPath is only read and nothing of its own SQL runs: only the tables named after the
    // record types are read, and only when the file's schema lists each as an ordinary table of
    // its own root page with the row id as its integer key; its views, triggers, virtual tables,
    // indexes, generated columns and functions are never used. Rows are read one by one in
    // row id order, so a damaged page costs only the rows on it. stopRequested (polled all
    // along, from this thread) ends the copy at once with nothing written.
    static CopiedRecords copyReadableRecords(const QString &fromPath, const QString &intoPath,
                                             const QList<const EntitySchema *> &schemas,
                                             const std::function<bool()> &stopRequested = {},
                                             const RecoveryLimits &limits = {});

private:
    friend class ModelContext;
    explicit ModelContainer(ModelConfiguration configuration, sqlite3 *db);
    StoreResult<void> prepareSchema();
    StoreResult<void> checkSchema(); // of a read-only file: the tables are there
    // The tables' names hold ordinary tables, or nothing (no view, no virtual table).
    StoreResult<void> checkTableKinds();
    sqlite3_stmt *statement(const QString &sql, StoreError *error);

    // The row ids among rowIds that the table holds (none when it cannot be read).
    QSet<qint64> storedRowIds(const QString &table, const QList<qint64> &rowIds);

    ModelConfiguration m_configuration;
    sqlite3 *m_db;
    bool m_readOnly = false;
    bool m_recovering = false;
    QHash<QString, sqlite3_stmt *> m_statements;
    std::unique_ptr<ModelContext> m_mainContext;
    QList<QPointer<ModelContext>> m_contexts;
};

// A scratch pad of records on one container (which must outlive it): insert, change, delete, then save() writes all
// changes in one transaction. Fetches read the saved state; a row already held by this context
// comes back as the same object (with its unsaved changes, if any).
class ModelContext : public QObject {
    Q_OBJECT
public:
    explicit ModelContext(ModelContainer &container, QObject *parent = nullptr);
    ~ModelContext() override;

    ModelContainer &container() const { return *m_container; }

    // Takes a new record into this context; it is written at the next save().
    void insert(const std::shared_ptr<PersistentModel> &record);
    // Marks a record for deletion at the next save() (at once when it was never saved).
    void remove(const std::shared_ptr<PersistentModel> &record);

    bool hasChanges() const;
    // Runs once, before the next save() or deleteRows() writes anything (a check of the file
    // that must come first); that write then goes on with whatever is pending after it.
    void runBeforeNextWrite(std::function<void()> step) { m_beforeWrite = std::move(step); }
    // Writes every pending insertion, change and deletion in one transaction. On failure
    // nothing is written and the changes stay pending.
    StoreResult<void> save();

    template<typename T>
    StoreResult<QList<std::shared_ptr<T>>> fetch(const FetchDescriptor &descriptor = {})
    {
        auto rows = fetchRecords(T::schema(), descriptor, [](QVariantList values) {
            return std::shared_ptr<PersistentModel>(new T(PersistentModel::RestoreTag{}, std::move(values)));
        });
        if (!rows)
            return rows.error();
        QList<std::shared_ptr<T>> result;
        result.reserve(rows->size());
        for (auto &record : *rows)
            result.append(std::static_pointer_cast<T>(record));
        return result;
    }

    template<typename T>
    StoreResult<qint64> fetchCount(const FetchDescriptor &descriptor = {})
    {
        return countRecords(T::schema(), descriptor);
    }

    // The row ids of the matching records, without building record objects.
    template<typename T>
    StoreResult<QList<qint64>> fetchRowIds(const FetchDescriptor &descriptor = {})
    {
        return rowIdsOf(T::schema(), descriptor);
    }

    // Deletes the stored records in the given rows at once, in one transaction of its own
    // (other pending changes stay pending), and returns for each deleted row its id and the
    // values the named columns held. Records of these rows held by this context become
    // deleted records; rows that are not stored are skipped. On failure nothing is deleted.
    struct DeletedRow {
        qint64 rowId = 0;
        QVariantList values;
    };
    template<typename T>
    StoreResult<QList<DeletedRow>> deleteRows(const QList<qint64> &rowIds, const QStringList &returning = {})
    {
        return deleteStoredRows(T::schema(), rowIds, returning);
    }

signals:
    // After this context changed the store: every save() that wrote something, every
    // deleteRows() that deleted something.
    void didSave();
    // A save() failed (its changes stay pending); emitted before save() returns.
    void saveFailed(const talvoro::platform::StoreError &error);

private:
    friend class PersistentModel;
    friend class ModelContainer;
    // After a damaged file was replaced: the records held whose rows the store holds again
    // stay; the others become unsaved again (and pending deletions of them are done).
    void forgetRowsNotStored();
    StoreResult<void> saveChanges();
    using Factory = std::shared_ptr<PersistentModel> (*)(QVariantList);
    StoreResult<QList<std::shared_ptr<PersistentModel>>>
    fetchRecords(const EntitySchema &schema, const FetchDescriptor &descriptor, Factory factory);
    StoreResult<qint64> countRecords(const EntitySchema &schema, const FetchDescriptor &descriptor);
    StoreResult<QList<qint64>> rowIdsOf(const EntitySchema &schema, const FetchDescriptor &descriptor);
    StoreResult<QList<DeletedRow>> deleteStoredRows(const EntitySchema &schema, const QList<qint64> &rowIds,
                                                    const QStringList &returning);
    QList<qint64> pendingDeletions(const EntitySchema &schema) const;
    void recordChanged(PersistentModel *record);

    ModelContainer *m_container;
    // The identity map: one live object per row and table.
    QHash<QString, QHash<qint64, std::weak_ptr<PersistentModel>>> m_registered;
    qsizetype m_sweepAt = 512; // size of a table's map at which dropped records are forgotten
    // Records held until the next save.
    std::vector<std::shared_ptr<PersistentModel>> m_inserted;
    QHash<PersistentModel *, std::shared_ptr<PersistentModel>> m_changed;
    QHash<PersistentModel *, std::shared_ptr<PersistentModel>> m_deleted;
    std::function<void()> m_beforeWrite;
    bool runPendingStep();
};

// A read-only connection of its own on a store file, for work off the main thread: made on
// any thread, then used by one thread at a time. It reads what the contexts have saved; the
// figures are computed by SQL in the store, no record object is built.
class StoreReader {
public:
    static StoreResult<std::unique_ptr<StoreReader>> open(const QString &filePath, int busyTimeoutMs = 2000);
    ~StoreReader();

    // The number of records of the type that match.
    StoreResult<qint64> count(const EntitySchema &schema, const std::optional<Predicate> &predicate = std::nullopt);
    // The sum of a numeric column over the matching records (0 without any).
    StoreResult<double> sum(const EntitySchema &schema, const QString &column,
                            const std::optional<Predicate> &predicate = std::nullopt);
    // The words of a text column over the matching records: pieces between spaces (U+0020
    // only), empty pieces dropped.
    StoreResult<qint64> sumOfWordCounts(const EntitySchema &schema, const QString &column,
                                        const std::optional<Predicate> &predicate = std::nullopt);
    // SQLite's quick check of the file; the problems found, empty when sound.
    StoreResult<QStringList> checkIntegrity();

private:
    explicit StoreReader(sqlite3 *db) : m_db(db) {}
    StoreResult<QVariant> single(const EntitySchema &schema, const QString &expression,
                                 const std::optional<Predicate> &predicate);
    sqlite3 *m_db;
};

} // namespace talvoro::platform
