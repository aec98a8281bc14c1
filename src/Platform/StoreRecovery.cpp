// What still reads of a damaged store file, copied into a fresh store: the damaged file is
// only read, and nothing of its own SQL ever runs (see ModelContainer::copyReadableRecords()).
#include "Platform/PersistentStore.h"

#include "Platform/StoreSql.h"

#include <QByteArray>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <limits>

#include <sqlite3.h>

namespace talvoro::platform {

namespace {

using storesql::quoted;

// The work a copy may still do, and why it ended early. Used on the copying thread only; the
// stop request is polled there.
class Budget {
public:
    Budget(const RecoveryLimits &limits, const std::function<bool()> &stopRequested)
        : m_limits(limits),
          m_stop(stopRequested),
          m_deadline(std::chrono::steady_clock::now() + limits.deadline)
    {}

    // Whether the owner asked to stop; once true, it stays.
    bool stopRequested()
    {
        if (!m_cancelled && m_stop && m_stop())
            m_cancelled = true;
        return m_cancelled;
    }
    // Takes one step of work; false once the copy must end.
    bool spend()
    {
        if (stopRequested() || m_exhausted)
            return false;
        if (++m_steps > m_limits.steps || std::chrono::steady_clock::now() >= m_deadline)
            m_exhausted = true;
        return !m_exhausted;
    }
    bool ended() { return stopRequested() || m_exhausted; }
    bool exhausted() const { return m_exhausted; }

private:
    const RecoveryLimits &m_limits;
    const std::function<bool()> &m_stop;
    const std::chrono::steady_clock::time_point m_deadline;
    qint64 m_steps = 0;
    bool m_cancelled = false;
    bool m_exhausted = false;
};

constexpr int instructionsPerStep = 1000;

// SQLite's progress handlers: a non-zero answer interrupts the statement that runs.
int readingProgress(void *budget)
{
    return static_cast<Budget *>(budget)->spend() ? 0 : 1;
}
int writingProgress(void *budget)
{
    return static_cast<Budget *>(budget)->stopRequested() ? 1 : 0;
}

bool sameName(const char *a, const char *b)
{
    return a && b && sqlite3_stricmp(a, b) == 0;
}

// What a statement on the damaged file may touch: the file's list of tables, the row-id
// sequence and the one table being read, and the column list of that table. Nothing inside a
// view or trigger, no function, no other table, pragma or statement.
struct ReadScope {
    QByteArray table;
};

int authorizeRead(void *data, int action, const char *first, const char *, const char *database, const char *inner)
{
    const auto *scope = static_cast<const ReadScope *>(data);
    if (inner)
        return SQLITE_DENY; // a view's or trigger's own SQL
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_READ:
        if (!sameName(database, "main"))
            return SQLITE_DENY;
        if (sameName(first, "sqlite_master") || sameName(first, "sqlite_sequence") ||
            (!scope->table.isEmpty() && sameName(first, scope->table.constData())))
            return SQLITE_OK;
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        return sameName(first, "table_xinfo") ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

// The damaged file, opened only to read it, with everything that could run its own SQL off:
// views and triggers disabled, functions and virtual tables of its schema untrusted, the
// authorizer above, temporary data kept in memory, every value bounded and every statement
// counted against the budget.
sqlite3 *openDamaged(const QString &path, const RecoveryLimits &limits, Budget &budget, ReadScope &scope)
{
    StoreError error;
    sqlite3 *db = storesql::openOnlyForReading(path, 0, &error);
    if (!db)
        return nullptr;
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, std::max(1, limits.valueBytes));
    sqlite3_progress_handler(db, instructionsPerStep, readingProgress, &budget);
    for (const char *pragma : {"PRAGMA temp_store=MEMORY", "PRAGMA query_only=1"}) {
        if (!storesql::exec(db, pragma)) {
            sqlite3_close_v2(db);
            return nullptr;
        }
    }
    sqlite3_set_authorizer(db, authorizeRead, &scope);
    return db;
}

// The fresh store the records go into: a store file made by ModelContainer::open().
sqlite3 *openTarget(const QString &path, Budget &budget)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    storesql::addStoreFunctions(db);
    sqlite3_progress_handler(db, instructionsPerStep, writingProgress, &budget);
    if (!storesql::exec(db, "PRAGMA synchronous=FULL")) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

struct SchemaEntry {
    QByteArray type;
    QByteArray name;
    qint64 rootPage = 0;
    QByteArray sql;
};

// The damaged file's list of tables, as stored; none when it does not read.
std::optional<QList<SchemaEntry>> readSchema(sqlite3 *db, Budget &budget)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, rootpage, sql FROM main.sqlite_master", -1, &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    const auto bytes = [stmt](int column) {
        return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    };
    QList<SchemaEntry> entries;
    int rc = SQLITE_OK;
    while (budget.spend() && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        entries.append({bytes(0), bytes(1), sqlite3_column_int64(stmt, 2), bytes(3)});
    const bool complete = !budget.ended() && rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    if (!complete)
        return std::nullopt;
    return entries;
}

// Whether the file's schema lists the table as an ordinary table of its own root page: one
// entry of that name (SQLite's names ignore case), of type "table" and made by CREATE TABLE
// (not a virtual table), whose root page no other entry names.
bool isOwnTable(const QList<SchemaEntry> &schema, const QByteArray &table)
{
    const SchemaEntry *found = nullptr;
    for (const SchemaEntry &entry : schema) {
        if (!sameName(entry.name.constData(), table.constData()))
            continue;
        if (found)
            return false;
        found = &entry;
    }
    if (!found || found->type != "table" || found->rootPage < 2 ||
        !found->sql.trimmed().left(12).toUpper().startsWith("CREATE TABLE"))
        return false;
    return std::none_of(schema.cbegin(), schema.cend(), [found](const SchemaEntry &entry) {
        return &entry != found && entry.rootPage == found->rootPage;
    });
}

// The stored columns of the table (generated ones are left out: they would be computed), or
// none when its row-id column is not its integer key or a column takes the row id's names.
std::optional<QSet<QString>> storedColumns(sqlite3 *db, const QByteArray &table, Budget &budget)
{
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = QStringLiteral("PRAGMA main.table_xinfo(%1)").arg(quoted(QString::fromUtf8(table))).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    QSet<QString> columns;
    bool keyIsRowId = false;
    bool otherKey = false;
    bool takesRowIdName = false;
    int rc = SQLITE_OK;
    while (budget.spend() && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
        const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2));
        const bool key = sqlite3_column_int(stmt, 5) > 0;
        const int hidden = sqlite3_column_int(stmt, 6);
        if (!name)
            continue;
        takesRowIdName = takesRowIdName || sameName(name, "rowid") || sameName(name, "oid") || sameName(name, "_rowid_");
        if (sameName(name, storesql::rowIdColumn))
            keyIsRowId = key && sameName(type, "INTEGER");
        else
            otherKey = otherKey || key;
        if (hidden == 0)
            columns.insert(QString::fromUtf8(name));
    }
    const bool complete = !budget.ended() && rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    if (!complete || !keyIsRowId || otherKey || takesRowIdName)
        return std::nullopt;
    return columns;
}

// The last row id the table handed out, from the file's row-id sequence; none when it does
// not read or names no such row.
std::optional<qint64> lastHandedOut(sqlite3 *db, const QList<SchemaEntry> &schema, const QByteArray &table,
                                    Budget &budget)
{
    if (!isOwnTable(schema, "sqlite_sequence"))
        return std::nullopt;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, seq FROM main.sqlite_sequence", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    std::optional<qint64> last;
    int rc = SQLITE_OK;
    while (budget.spend() && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (sameName(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), table.constData()) &&
            sqlite3_column_type(stmt, 1) == SQLITE_INTEGER)
            last = std::max(last.value_or(std::numeric_limits<qint64>::min()), qint64(sqlite3_column_int64(stmt, 1)));
    }
    const bool complete = !budget.ended() && rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return complete ? last : std::nullopt;
}

// How one table's copy went.
struct TableCopy {
    qint64 copied = 0;
    std::optional<qint64> unread = 0;
};

TableCopy copyTable(sqlite3 *from, sqlite3 *into, const EntitySchema &schema, const QList<SchemaEntry> &fileSchema,
                    ReadScope &scope, Budget &budget)
{
    TableCopy result;
    scope.table.clear();
    const QByteArray table = schema.name.toUtf8();
    if (!isOwnTable(fileSchema, table))
        return {0, std::nullopt}; // missing, or not a table of ours: nothing to count
    // The sequence is read before the table is let in: the scope names one table at a time.
    const std::optional<qint64> handedOut = lastHandedOut(from, fileSchema, table, budget);
    scope.table = table;
    const auto present = storedColumns(from, table, budget);
    if (!present)
        return {0, std::nullopt};

    const QString pk = quoted(QString::fromLatin1(storesql::rowIdColumn));
    QStringList selected{QStringLiteral("rowid")}, names{pk}, marks{QStringLiteral("?")};
    for (const Column &column : schema.columns) {
        names << quoted(column.name);
        marks << QStringLiteral("?");
        if (present->contains(column.name))
            selected << quoted(column.name);
    }
    // Row by row in row id order, on the table's own pages: no index, no sort.
    const QByteArray readSql =
        QStringLiteral("SELECT %1 FROM main.%2 NOT INDEXED WHERE rowid >= ? ORDER BY rowid")
            .arg(selected.join(QStringLiteral(", ")), quoted(schema.name))
            .toUtf8();
    const QByteArray insertSql = QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                     .arg(quoted(schema.name), names.join(QStringLiteral(", ")),
                                          marks.join(QStringLiteral(", ")))
                                     .toUtf8();
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_prepare_v2(into, insertSql.constData(), -1, &insert, nullptr) != SQLITE_OK) {
        sqlite3_finalize(insert);
        return {0, std::nullopt};
    }
    sqlite3_stmt *read = nullptr;
    const auto startAt = [&](qint64 rowId) {
        sqlite3_finalize(read);
        read = nullptr;
        if (!budget.spend() || sqlite3_prepare_v2(from, readSql.constData(), -1, &read, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_int64(read, 1, rowId);
        return true;
    };
    // Whether reading can start at a row id: the first row from there (or the end) reads.
    const auto readsFrom = [&](qint64 rowId) {
        if (!startAt(rowId))
            return false;
        const int rc = sqlite3_step(read);
        return rc == SQLITE_DONE || (rc == SQLITE_ROW && sqlite3_column_int64(read, 0) >= rowId);
    };

    constexpr qint64 lastRowId = std::numeric_limits<qint64>::max();
    qint64 next = 1;
    qint64 highest = 0; // the highest row id read
    bool reachedEnd = false;
    bool reading = startAt(next);
    while (reading && budget.spend()) {
        const int rc = sqlite3_step(read);
        if (rc == SQLITE_DONE) {
            reachedEnd = true;
            break;
        }
        const qint64 rowId = rc == SQLITE_ROW ? sqlite3_column_int64(read, 0) : 0;
        if (rc == SQLITE_ROW && rowId >= next) {
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
            sqlite3_bind_int64(insert, 1, rowId);
            int source = 1;
            for (qsizetype i = 0; i < schema.columns.size(); ++i) {
                const Column &column = schema.columns.at(i);
                if (present->contains(column.name))
                    sqlite3_bind_value(insert, int(i + 2), sqlite3_column_value(read, source++));
                else if (!column.optional)
                    storesql::bindValue(insert, int(i + 2), column.type,
                                        column.defaultForExistingRows.isValid() ? column.defaultForExistingRows
                                                                                : storesql::emptyValue(column.type));
            }
            if (sqlite3_step(insert) == SQLITE_DONE && sqlite3_changes(into) > 0)
                ++result.copied;
            highest = rowId;
            if (rowId == lastRowId) {
                reachedEnd = true;
                break;
            }
            next = rowId + 1;
            continue;
        }
        if (budget.ended())
            break; // interrupted, not damaged
        // A damaged page (or rows out of order, which only damage gives): the first row id
        // after next from which reading works again, found by doubling and halving the step,
        // so that only the row ids the damage spans are skipped.
        qint64 step = 1;
        while (step < (lastRowId - next) / 2 && !readsFrom(next + step) && !budget.ended())
            step *= 2;
        if (budget.ended())
            break;
        if (step >= (lastRowId - next) / 2)
            break; // nothing after the damage reads
        qint64 failing = next + step / 2, working = next + step;
        if (step == 1)
            failing = next;
        while (working - failing > 1 && !budget.ended()) {
            const qint64 middle = failing + (working - failing) / 2;
            (readsFrom(middle) ? working : failing) = middle;
        }
        if (budget.ended())
            break;
        *result.unread += working - next;
        next = working;
        reading = startAt(next);
    }
    if (!reachedEnd) {
        // The rest of the table did not read: what was handed out from next on is lost, as far
        // as the sequence can be trusted (it must have handed out every row id read).
        if (handedOut && *handedOut >= highest)
            *result.unread += std::max<qint64>(0, *handedOut - next + 1);
        else
            result.unread.reset();
    }
    sqlite3_finalize(read);
    sqlite3_finalize(insert);
    scope.table.clear();
    return result;
}

} // namespace

ModelContainer::CopiedRecords ModelContainer::copyReadableRecords(const QString &fromPath, const QString &intoPath,
                                                                  const QList<const EntitySchema *> &schemas,
                                                                  const std::function<bool()> &stopRequested,
                                                                  const RecoveryLimits &limits)
{
    CopiedRecords result;
    Budget budget(limits, stopRequested);
    ReadScope scope;
    sqlite3 *into = openTarget(intoPath, budget);
    sqlite3 *from = into ? openDamaged(fromPath, limits, budget, scope) : nullptr;
    const auto close = [&] {
        sqlite3_close_v2(from);
        sqlite3_close_v2(into);
    };
    if (!from || !storesql::exec(into, "BEGIN IMMEDIATE")) {
        close();
        result.cancelled = budget.stopRequested();
        return result; // unread stays unknown
    }
    const auto fileSchema = readSchema(from, budget);
    result.unread = 0;
    for (const EntitySchema *schema : schemas) {
        if (!fileSchema || budget.ended()) {
            result.unread.reset();
            continue;
        }
        const TableCopy table = copyTable(from, into, *schema, *fileSchema, scope, budget);
        result.copied += table.copied;
        if (result.unread && table.unread)
            *result.unread += *table.unread;
        else
            result.unread.reset();
    }
    sqlite3_close_v2(from);
    from = nullptr;
    result.cutShort = budget.exhausted();
    if (budget.stopRequested() || !storesql::exec(into, "COMMIT")) {
        storesql::exec(into, "ROLLBACK");
        result.cancelled = budget.stopRequested();
        result.copied = 0;
        result.unread.reset();
    }
    close();
    return result;
}

} // namespace talvoro::platform
