/*
 * Keeps records of declared types as rows of an SQLite file and hands them to the program as Qt
 * objects. A ModelContainer opens the file, brings its tables up to the declared columns and
 * caches prepared statements; a ModelContext on top of it holds one object per row and collects
 * insertions, changes and deletions until save() writes them in one transaction. Fetches, counts
 * and row id lists share one path: a Predicate and an optional cursor become SQL text plus
 * bindings in the same order, which are then bound and stepped. StoreReader computes counts and
 * sums over a read-only connection of its own. After a damaged file is set aside, the contexts
 * refuse reads and writes until finishRecovery() has run.
 */
#include "Platform/PersistentStore.h"

#include "Platform/DataFolder.h"

#include "Platform/Log.h"
#include "Platform/SearchFolding.h"
#include "Platform/StoreSql.h"
#include "Platform/WordCount.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoro::platform {

namespace {

// The key column is not among a schema's columns: indexOf() does not find it, and the SQL built
// here adds it by this name.
constexpr const char *rowIdColumn = "_pk";
constexpr const char *metadataTable = "_metadata";
// When the cache holds this many statements, statement() finalizes them all and starts again. SQL
// text varies with the set of changed columns and the number of excluded rows, so the cache would
// otherwise keep growing.
constexpr int maxCachedStatements = 96;

// The table holding the folded search text of a record type's rows.
QString searchTable(const EntitySchema &schema)
{
    // A type named Note gets the table Note_search. checkTableKinds(), checkSchema(),
    // prepareSchema() and the search predicate all go through this function, so they agree on the
    // name; existing stores hold tables under it.
    return schema.name + QStringLiteral("_search");
}

// Joins the folded pieces of one row; searchFolded() never leaves it in a text or a needle,
// so no match runs across two pieces.
constexpr char16_t searchSeparator = u'\x01';

// Names of tables and columns cannot be bound as parameters, so they enter the SQL text as quoted
// identifiers with inner quotes doubled: a"b becomes "a""b". Values go through bindValue()
// instead.
QString quoted(const QString &identifier)
{
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// An error raised without an SQLite result keeps code 0, so isLocked() and isDiskFull() answer
// false for it.
StoreError makeError(StoreError::Kind kind, const QString &message, int code = 0)
{
    return StoreError{kind, message, code};
}

StoreError databaseError(sqlite3 *db, const QString &what);

// What SQLite's quick check reports; empty when it answers "ok".
StoreResult<QStringList> quickCheck(sqlite3 *db)
{
    // The argument 20 caps the number of problems reported. A caller reads an empty list as
    // "nothing found" and an error as "the check could not be carried out".
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(20)", -1, &stmt, nullptr) != SQLITE_OK) {
        StoreError error = databaseError(db, QStringLiteral("Checking the store failed"));
        sqlite3_finalize(stmt);
        return error;
    }
    QStringList problems;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        if (line != QLatin1String("ok"))
            problems << line;
    }
    if (rc != SQLITE_DONE) {
        // A file too damaged to be walked at all.
        const int code = sqlite3_extended_errcode(db) & 0xff;
        // The low byte is the primary result code: the extended code 267 (SQLITE_CORRUPT_VTAB)
        // gives 267 & 0xff = 11, SQLITE_CORRUPT. Damage that stops the walk is thus a finding of
        // the check, while a lock or a failed read goes out as an error.
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
            problems << QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            StoreError error = databaseError(db, QStringLiteral("Checking the store failed"));
            sqlite3_finalize(stmt);
            return error;
        }
    }
    sqlite3_finalize(stmt);
    return problems;
}

// Takes code and message from the connection's last error, so it must be called before another
// call on that connection, a ROLLBACK for instance, replaces them. The full extended code is kept
// in the error and only its low byte picks the kind: 1544 (SQLITE_READONLY_DIRECTORY) & 0xff = 8,
// SQLITE_READONLY.
StoreError databaseError(sqlite3 *db, const QString &what)
{
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("unknown error");
    auto kind = StoreError::Kind::Database;
    if ((code & 0xff) == SQLITE_NOTADB)
        kind = StoreError::Kind::NotADatabase;
    else if ((code & 0xff) == SQLITE_READONLY)
        kind = StoreError::Kind::ReadOnly;
    return makeError(kind, QStringLiteral("%1: %2").arg(what, detail), code);
}

// Makes the missing folders of a path, each readable by its owner only: the store's folder
// holds every transcript. Folders that exist keep their modes.
void makeOwnerOnlyFolders(const QString &folder)
{
    QStringList missing;
    QString path = QDir(folder).absolutePath();
    // Walks up to the nearest folder that exists. Prepending leaves the list running from the
    // outermost folder inwards, the order mkdir needs: for /a/b/c with only /a present it is /a/b,
    // then /a/b/c. The root is its own parent, which ends the walk in any case.
    while (!QFileInfo::exists(path)) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString &path : std::as_const(missing)) {
        // EEXIST is accepted because another process may have made the folder since it was looked
        // for.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return; // opening the file reports it
    }
}

// The store file and its journal files are the owner's alone. A new file is created 0600 (the
// journal files SQLite makes take the mode of the store); an older store readable by others
// loses those bits.
void makeOwnerOnly(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_EXCL lets the call succeed only when it creates the file, so a new store and an existing
    // one are told apart in one step. SQLite opens the empty file left here as an empty database.
    // Any failure leads on to the loop, which passes over names that do not exist.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QByteArray name = encoded + suffix;
        struct stat info {};
        // lstat looks at a symbolic link itself, so S_ISREG skips links, whose targets chmod would
        // change. Files of other users are left alone too. Example: 0644 & 077 = 044 is not 0, so
        // the mode becomes 0644 & 0700 = 0600.
        if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) != 0)
            ::chmod(name.constData(), info.st_mode & 0700);
    }
}

// The message of every write to a store opened read-only.
StoreError readOnlyError(const QString &path)
{
    return makeError(StoreError::Kind::ReadOnly,
                     QStringLiteral("The store \"%1\" is read-only: changes cannot be saved").arg(path),
                     SQLITE_READONLY);
}

// The message of every read and write while a damaged file's records are copied in.
StoreError recoveringError(const QString &path)
{
    return makeError(StoreError::Kind::Recovering,
                     QStringLiteral("The store \"%1\" is taking the records of a damaged file; try again once that "
                                    "is done")
                         .arg(path));
}

// The empty value of a column type, given for a NULL in a required column.
QVariant emptyValue(ColumnType type)
{
    // readValue() falls back on these values for a NULL in a required column, and prepareSchema()
    // fills added required columns with them when the schema declares no default. The date is 0 ms
    // since the epoch, a valid QDateTime rather than a null one.
    switch (type) {
    case ColumnType::Uuid:
        return QVariant::fromValue(QUuid());
    case ColumnType::Text:
        return QString();
    case ColumnType::Real:
        return 0.0;
    case ColumnType::Integer:
        return qint64(0);
    case ColumnType::Boolean:
        return false;
    case ColumnType::Date:
        return QDateTime::fromMSecsSinceEpoch(0);
    case ColumnType::Blob:
        return QByteArray();
    }
    return {};
}

QString uuidText(const QUuid &uuid)
{
    // SQLite compares text byte by byte by default, so finding a row by its id depends on one
    // spelling: upper case without braces.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// The index counts from 1, as SQLite numbers parameters. The declared column type, not the type
// inside the QVariant, picks the storage class, so a stored value and a value compared with it in
// a predicate have the same form.
int bindValue(sqlite3_stmt *stmt, int index, ColumnType type, const QVariant &value)
{
    // An absent value becomes NULL whatever the column type. readValue() gives it back as absent
    // only for an optional column.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index);
    auto bindText = [&](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes: utf8 is destroyed when this lambda
        // returns, before the statement is stepped.
        return sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    switch (type) {
    case ColumnType::Uuid:
        if (value.metaType() == QMetaType::fromType<QUuid>())
            return bindText(uuidText(value.value<QUuid>()));
        return bindText(value.toString().toUpper());
    case ColumnType::Text:
        return bindText(value.toString());
    case ColumnType::Real:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case ColumnType::Integer:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case ColumnType::Boolean:
        return sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
    case ColumnType::Date:
        // Milliseconds since the epoch do not depend on a time zone, and their integer order is
        // the order in time, which comparisons, sorting and cursors rely on.
        return sqlite3_bind_int64(stmt, index, value.toDateTime().toMSecsSinceEpoch());
    case ColumnType::Blob: {
        // constData() of an empty array is not null, so an empty array is stored as an empty blob.
        // A null pointer would bind NULL and turn "empty" into "absent".
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    }
    return sqlite3_bind_null(stmt, index);
}

// Result columns count from 0, while bindValue()'s parameters count from 1. Callers that select
// the row id first pass i + 1 here to step over it.
QVariant readValue(sqlite3_stmt *stmt, int index, const Column &column)
{
    if (sqlite3_column_type(stmt, index) == SQLITE_NULL)
        return column.optional ? QVariant() : emptyValue(column.type);
    auto text = [&] {
        // The text is fetched before its length: sqlite3_column_text() may convert the value to
        // UTF-8, and the byte count has to be that of the converted text. Passing the length also
        // keeps text that contains zero characters whole.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, index));
        return QString::fromUtf8(data, sqlite3_column_bytes(stmt, index));
    };
    switch (column.type) {
    case ColumnType::Uuid:
        return QVariant::fromValue(QUuid::fromString(text()));
    case ColumnType::Text:
        return text();
    case ColumnType::Real:
        return sqlite3_column_double(stmt, index);
    case ColumnType::Integer:
        return qint64(sqlite3_column_int64(stmt, index));
    case ColumnType::Boolean:
        return sqlite3_column_int64(stmt, index) != 0;
    case ColumnType::Date:
        return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, index));
    case ColumnType::Blob: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, index));
        return QByteArray(data, sqlite3_column_bytes(stmt, index));
    }
    }
    return {};
}

// tv_contains(haystack, needle): Unicode case-insensitive substring test for Predicate::contains.
void containsFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    // A NULL on either side gives 0 and not NULL, so the condition has two outcomes only: an
    // absent text does not contain the needle, and a negated predicate then matches that row. Both
    // texts are decoded again for every row tested, a cost that tv_has() on folded text avoids.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto haystack =
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(args[0])), sqlite3_value_bytes(args[0]));
    const auto needle =
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(args[1])), sqlite3_value_bytes(args[1]));
    sqlite3_result_int(context, haystack.contains(needle, Qt::CaseInsensitive) ? 1 : 0);
}

QString argumentText(sqlite3_value *value)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)), sqlite3_value_bytes(value));
}

// tv_fold(text, ...): the folded texts of the arguments that are not NULL, joined by the
// separator.
void foldFunction(sqlite3_context *context, int count, sqlite3_value **args)
{
    // prepareSchema() passes one argument per search column. A NULL leaves no trace: the second of
    // three texts being NULL gives the first, one separator and the third. When all are NULL the
    // result is an empty text, not NULL.
    QString folded;
    for (int i = 0; i < count; ++i) {
        if (sqlite3_value_type(args[i]) == SQLITE_NULL)
            continue;
        if (!folded.isEmpty())
            folded += searchSeparator;
        folded += searchFolded(argumentText(args[i]));
    }
    const QByteArray utf8 = folded.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// tv_words(text): the words of the text, counted as the dashboard counts them (wordCount).
void wordsFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    // For NULL the text pointer is null, and the row counts as 0 words. As in the other functions
    // here, the text is asked for before its size, because the conversion to UTF-8 can change the
    // size.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
    const int size = sqlite3_value_bytes(args[0]);
    sqlite3_result_int64(context, text ? wordCount(QString::fromUtf8(text, size)) : 0);
}

// tv_has(haystack, needle): whether the UTF-8 bytes of the needle occur in the haystack's; a
// byte match of two valid UTF-8 texts is a match of whole characters.
void hasFunction(sqlite3_context *context, int, sqlite3_value **args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const void *haystack = sqlite3_value_text(args[0]);
    const int haystackSize = sqlite3_value_bytes(args[0]);
    const void *needle = sqlite3_value_text(args[1]);
    const int needleSize = sqlite3_value_bytes(args[1]);
    // An empty needle occurs in any text that is not NULL. The test ignores neither case nor
    // accents itself, so both sides must have been folded by the same rules beforehand.
    sqlite3_result_int(context, needleSize == 0 || memmem(haystack, size_t(haystackSize), needle, size_t(needleSize)));
}

// The JSON array text of row ids, bound to "IN (SELECT value FROM json_each(?))": one
// parameter whatever the number of rows.
QString rowIdList(const QList<qint64> &rowIds)
{
    // Ids 4, 7 and 9 give [4,7,9], an empty list gives [] and so selects no row. As the SQL text
    // does not depend on the length of the list, statement() finds the same cached statement for
    // lists of any size.
    QJsonArray array;
    for (qint64 id : rowIds)
        array.append(id);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Runs one statement without results.
StoreResult<void> exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        sqlite3_free(message);
        return databaseError(db, QString::fromUtf8(sql).section(QLatin1Char(' '), 0, 1));
    }
    return {};
}

// Opens a store file that may be damaged so that it is only read: a file with a journal
// beside it is read with its journal, under SQLite's locks (another program may be writing);
// one without is read as it stands, so that not even an empty journal is made beside it.
// Closing never checkpoints.
sqlite3 *openOnlyForReading(const QString &filePath, int busyTimeoutMs, StoreError *error)
{
    const QString absolute = QFileInfo(filePath).absoluteFilePath();
    const bool journal = QFileInfo::exists(absolute + QStringLiteral("-wal")) ||
                         QFileInfo::exists(absolute + QStringLiteral("-journal"));
    QUrl uri = QUrl::fromLocalFile(absolute);
    uri.setScheme(QStringLiteral("file"));
    uri.setQuery(journal ? QStringLiteral("mode=ro") : QStringLiteral("mode=ro&immutable=1"));
    sqlite3 *db = nullptr;
    // toEncoded() percent-encodes characters such as ? and # in the file name, which SQLite would
    // otherwise take for the start of the query or the fragment.
    const int rc = sqlite3_open_v2(uri.toEncoded().constData(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = makeError(StoreError::Kind::CannotOpen,
                           QStringLiteral("The store \"%1\" could not be opened for reading: %2")
                               .arg(absolute, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))),
                           rc);
        // A failed open may still hand out a handle, which has to be closed once its message has
        // been read; closing a null handle does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, std::max(0, busyTimeoutMs));
    return db;
}

// Binds the values collected while building a statement, in order.
struct Binding {
    // The type travels with the value because the QVariant alone does not tell how the column
    // stores it: a date, for example, is compared as an integer.
    ColumnType type;
    QVariant value;
};

// Turns a predicate into SQL over bound parameters. Column names must be declared.
bool compilePredicate(const EntitySchema &schema, const Predicate &predicate, QString &sql, QList<Binding> &bindings,
                      StoreError &error)
{
    using Op = Predicate::Op;
    // Every "?" written to sql is matched by one binding appended in the same order, and a new
    // operator has to keep the two in step. Operands are compiled by recursion into the same text.
    // After a false return sql and bindings are half filled, and the callers abandon the query.
    switch (predicate.op()) {
    case Op::True:
        sql += QStringLiteral("1");
        return true;
    case Op::And:
    case Op::Or: {
        // The parentheses keep the group whole when more is joined to it: without them "a OR b"
        // followed by "AND c" would be read as a OR (b AND c).
        sql += QLatin1Char('(');
        const auto joiner = predicate.op() == Op::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        for (qsizetype i = 0; i < predicate.operands().size(); ++i) {
            if (i > 0)
                sql += joiner;
            if (!compilePredicate(schema, predicate.operands().at(i), sql, bindings, error))
                return false;
        }
        sql += QLatin1Char(')');
        return true;
    }
    case Op::SearchMatches:
        if (schema.searchColumns.isEmpty()) {
            error = makeError(StoreError::Kind::InvalidQuery,
                              QStringLiteral("%1 has no columns to search").arg(schema.name));
            return false;
        }
        // Row by row in the order of the fetch, so a search stops at its first page.
        sql += QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %1.rowid = %2.%3 AND tv_has(%1.folded, ?))")
                   .arg(quoted(searchTable(schema)), quoted(schema.name), quoted(QLatin1String(rowIdColumn)));
        // The needle gets the folding the stored text got, which lets tv_has() compare bytes. The
        // search table's rowid equals the record's row id, so each row tested costs one lookup by
        // key.
        bindings.append({ColumnType::Text, searchFolded(predicate.value().toString())});
        return true;
    case Op::RowIdIn:
        // The value is already the JSON text made by rowIdIn(), so it is bound as plain text.
        sql += quoted(QLatin1String(rowIdColumn)) + QStringLiteral(" IN (SELECT value FROM json_each(?))");
        bindings.append({ColumnType::Text, predicate.value()});
        return true;
    case Op::Not:
        sql += QStringLiteral("(NOT ");
        if (!compilePredicate(schema, predicate.operands().constFirst(), sql, bindings, error))
            return false;
        sql += QLatin1Char(')');
        return true;
    default:
        break;
    }
    // Operators that name a column arrive here. Looking the name up in the schema first turns an
    // unknown field into InvalidQuery before any SQL reaches SQLite.
    const int index = schema.indexOf(predicate.column());
    if (index < 0) {
        error = makeError(StoreError::Kind::InvalidQuery,
                          QStringLiteral("%1 has no field named \"%2\"").arg(schema.name, predicate.column()));
        return false;
    }
    const Column &column = schema.columns.at(index);
    const QString name = quoted(column.name);
    auto comparison = [&](const char *op) {
        // For the ordering operators an absent value falls through and is bound as NULL, so such a
        // comparison is true for no row.
        if (predicate.value().isNull()) {
            // Comparing with an absent value: equal means "is absent", not SQL's never-true NULL.
            if (predicate.op() == Op::Equal) {
                sql += name + QStringLiteral(" IS NULL");
                return;
            }
            if (predicate.op() == Op::NotEqual) {
                sql += name + QStringLiteral(" IS NOT NULL");
                return;
            }
        }
        if (predicate.op() == Op::NotEqual) {
            // A record whose field is absent differs from every value.
            sql += QStringLiteral("(%1 IS NULL OR %1 <> ?)").arg(name);
        } else {
            sql += name + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" ?");
        }
        bindings.append({column.type, predicate.value()});
    };
    switch (predicate.op()) {
    case Op::Equal:
        comparison("=");
        break;
    case Op::NotEqual:
        comparison("<>");
        break;
    case Op::Less:
        comparison("<");
        break;
    case Op::LessOrEqual:
        comparison("<=");
        break;
    case Op::Greater:
        comparison(">");
        break;
    case Op::GreaterOrEqual:
        comparison(">=");
        break;
    case Op::IsNull:
        sql += name + QStringLiteral(" IS NULL");
        break;
    case Op::IsNotNull:
        sql += name + QStringLiteral(" IS NOT NULL");
        break;
    case Op::Contains:
        // The function has to be registered on the connection that prepares this SQL;
        // addStoreFunctions() and StoreReader::open() do that. It runs for each row the rest of
        // the condition leaves, as no index can answer it.
        sql += QStringLiteral("tv_contains(%1, ?)").arg(name);
        bindings.append({ColumnType::Text, predicate.value()});
        break;

    default:
        break;
    }
    return true;
}

// "Comes after the cursor" in the fetch's order: (k1, ..., kn, row id) compared as a row
// value when every key runs the same way (an index range), else the expanded form.
bool compileKeyset(const EntitySchema &schema, const FetchDescriptor &descriptor, QString &sql,
                   QList<Binding> &bindings, StoreError &error)
{
    // startAfter must be set. Its values pair with the sort keys by position, and the row id joins
    // them as the last key, which makes the position unique even where many rows share the same
    // sort values.
    const KeysetCursor &cursor = *descriptor.startAfter;
    if (cursor.values.size() != descriptor.sortBy.size()) {
        error = makeError(StoreError::Kind::InvalidQuery,
                          QStringLiteral("A cursor into %1 needs one value per sort key").arg(schema.name));
        return false;
    }
    struct Key {
        QString name;
        ColumnType type;
        QVariant value;
        bool reverse;
    };
    QList<Key> keys;
    for (qsizetype i = 0; i < descriptor.sortBy.size(); ++i) {
        const SortDescriptor &sort = descriptor.sortBy.at(i);
        const int index = schema.indexOf(sort.column);
        // Optional columns are refused: comparing NULL with a cursor value is never true, so rows
        // without a value would drop out of the following pages.
        if (index < 0 || schema.columns.at(index).optional) {
            error = makeError(StoreError::Kind::InvalidQuery,
                              QStringLiteral("%1 has no required field \"%2\" to page by").arg(schema.name, sort.column));
            return false;
        }
        keys.append({quoted(sort.column), schema.columns.at(index).type, cursor.values.at(i),
                     sort.order == SortDescriptor::Order::Reverse});
    }
    keys.append({quoted(QLatin1String(rowIdColumn)), ColumnType::Integer, cursor.rowId,
                 descriptor.rowOrder == SortDescriptor::Order::Reverse});

    const bool uniform =
        std::all_of(keys.cbegin(), keys.cend(), [&](const Key &key) { return key.reverse == keys.first().reverse; });
    // Sorting by date with everything reversed gives ("date", "_pk") < (?, ?): an earlier date, or
    // the same date and a smaller row id. The row id is always among the keys, so the list is not
    // empty, and without sort keys the test is on the row id alone.
    if (uniform) {
        QStringList names, marks;
        for (const Key &key : keys) {
            names << key.name;
            marks << QStringLiteral("?");
            bindings.append({key.type, key.value});
        }
        sql += QStringLiteral("(%1) %2 (%3)")
                   .arg(names.join(QStringLiteral(", ")), keys.first().reverse ? QStringLiteral("<") : QStringLiteral(">"),
                        marks.join(QStringLiteral(", ")));
        return true;
    }
    // Keys a ascending and _pk descending with the cursor (5, 40) give (a > 5) OR (a = 5 AND _pk <
    // 40). Each alternative repeats the keys before it, so n keys take n(n + 1) / 2 bindings, here
    // 3, appended in the order of their marks.
    QStringList alternatives;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QStringList terms;
        for (qsizetype j = 0; j < i; ++j) {
            terms << keys.at(j).name + QStringLiteral(" = ?");
            bindings.append({keys.at(j).type, keys.at(j).value});
        }
        terms << keys.at(i).name + (keys.at(i).reverse ? QStringLiteral(" < ?") : QStringLiteral(" > ?"));
        bindings.append({keys.at(i).type, keys.at(i).value});
        alternatives << QLatin1Char('(') + terms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    sql += QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    return true;
}

// The ORDER BY clause of a fetch: its sort keys, then the row id.
bool buildOrder(const EntitySchema &schema, const FetchDescriptor &descriptor, QString &sql, StoreError &error)
{
    // Ending on the row id gives rows with equal sort values one fixed sequence. compileKeyset()
    // compares the same keys in the same directions; changing one without the other would make
    // pages skip or repeat rows.
    sql += QStringLiteral(" ORDER BY ");
    for (const SortDescriptor &sort : descriptor.sortBy) {
        if (schema.indexOf(sort.column) < 0) {
            error = makeError(StoreError::Kind::InvalidQuery,
                              QStringLiteral("%1 has no field named \"%2\"").arg(schema.name, sort.column));
            return false;
        }
        sql += quoted(sort.column) +
               (sort.order == SortDescriptor::Order::Reverse ? QStringLiteral(" DESC, ") : QStringLiteral(" ASC, "));
    }
    sql += quoted(QLatin1String(rowIdColumn)) +
           (descriptor.rowOrder == SortDescriptor::Order::Reverse ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    return true;
}

// The WHERE clause of a fetch: the predicate and the cursor, minus the rows this context is
// about to delete.
bool buildWhere(const EntitySchema &schema, const FetchDescriptor &descriptor, const QList<qint64> &excluded,
                QString &sql, QList<Binding> &bindings, StoreError &error)
{
    // The parts are written in the order predicate, cursor, excluded rows, and their bindings
    // follow that order. Callers append the LIMIT and OFFSET values afterwards, as those marks
    // come last in the SQL. With no part at all, no WHERE is added.
    QString where;
    if (descriptor.predicate && !compilePredicate(schema, *descriptor.predicate, where, bindings, error))
        return false;
    if (descriptor.startAfter) {
        if (!where.isEmpty())
            where += QStringLiteral(" AND ");
        if (!compileKeyset(schema, descriptor, where, bindings, error))
            return false;
    }
    // Rows of removed records stay in the table until the save, so the query has to leave them out
    // for the context to treat them as gone already.
    if (!excluded.isEmpty()) {
        if (!where.isEmpty())
            where += QStringLiteral(" AND ");
        where += quoted(QLatin1String(rowIdColumn)) + QStringLiteral(" NOT IN (");
        for (qsizetype i = 0; i < excluded.size(); ++i) {
            where += i ? QStringLiteral(", ?") : QStringLiteral("?");
            bindings.append({ColumnType::Integer, excluded.at(i)});
        }
        where += QLatin1Char(')');
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return true;
}

} // namespace

namespace storesql {

// The members of this namespace forward to helpers in the unnamed namespace above, which other
// source files cannot link to. Behaviour is changed there, not here.
const char *const rowIdColumn = platform::rowIdColumn;

QString quoted(const QString &identifier)
{
    return platform::quoted(identifier);
}

StoreResult<void> exec(sqlite3 *db, const char *sql)
{
    return platform::exec(db, sql);
}

sqlite3 *openOnlyForReading(const QString &filePath, int busyTimeoutMs, StoreError *error)
{
    return platform::openOnlyForReading(filePath, busyTimeoutMs, error);
}

int bindValue(sqlite3_stmt *stmt, int index, ColumnType type, const QVariant &value)
{
    return platform::bindValue(stmt, index, type, value);
}

QVariant emptyValue(ColumnType type)
{
    return platform::emptyValue(type);
}

// SQL functions belong to one connection, so each connection has to register them before it
// prepares SQL that names them. SQLITE_INNOCUOUS permits a function in triggers even when SQLite
// is set to distrust the schema; tv_contains goes without it and appears in query text only.
void addStoreFunctions(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "tv_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, containsFunction,
                               nullptr, nullptr, nullptr);
    // tv_fold is also run by the triggers that keep the folded search text in step.
    sqlite3_create_function_v2(db, "tv_fold", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tv_has", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               hasFunction, nullptr, nullptr, nullptr);
}

} // namespace storesql

// ---- EntitySchema ----------------------------------------------------------------------

int EntitySchema::indexOf(const QString &column) const
{
    // The match is exact, case included. The index found is valid both in columns and in a
    // record's m_values, and -1 serves callers as the check that a name may go into SQL.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).name == column)
            return int(i);
    }
    return -1;
}

// ---- PersistentModel -------------------------------------------------------------------

PersistentModel::PersistentModel(const EntitySchema &schema, QVariantList values)
    : m_schema(&schema),
      m_values(std::move(values))
{
    // Missing values are filled up as absent ones, so every column index is also valid in
    // m_values. The schema is kept by pointer and must outlive the record.
    while (m_values.size() < m_schema->columns.size())
        m_values.append(QVariant());
}

PersistentModel::~PersistentModel() = default;

// The value is set, the column marked and the context told before the signal goes out, so an
// observer that reads the record or asks for unsaved changes sees the new state. There is no
// comparison with the old value: setting an equal one also marks the column and notifies.
void PersistentModel::setStoredValue(int column, const QVariant &value)
{
    m_values[column] = value;
    m_changedColumns.insert(column);
    if (auto *context = m_context.data())
        context->recordChanged(this);
    notifyColumn(column);
}

void PersistentModel::notifyColumn(int column)
{
    // The change signal of the property named like the column; looked up once per type.
    static QHash<const QMetaObject *, QList<QMetaMethod>> signalCache;
    const QMetaObject *meta = metaObject();
    auto it = signalCache.find(meta);
    if (it == signalCache.end()) {
        QList<QMetaMethod> signalsByColumn;
        // A column without a property of its name gets an invalid method, which keeps list
        // positions equal to column indices. The cache is keyed by class, so all records of one
        // class must use the same column order.
        for (const Column &c : m_schema->columns) {
            const int propertyIndex = meta->indexOfProperty(c.name.toLatin1().constData());
            signalsByColumn.append(propertyIndex >= 0 ? meta->property(propertyIndex).notifySignal() : QMetaMethod());
        }
        it = signalCache.insert(meta, signalsByColumn);
    }
    const QMetaMethod &signal = it->at(column);
    if (signal.isValid())
        signal.invoke(this, Qt::DirectConnection);
}

// No column is marked as changed, because the values come from the table itself. Unsaved changes
// would be overwritten, so the caller first makes sure there are none. Only columns whose value
// differs are notified.
void PersistentModel::replaceFromStore(const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size() && i < m_values.size(); ++i) {
        if (m_values.at(i) != values.at(i)) {
            m_values[i] = values.at(i);
            notifyColumn(int(i));
        }
    }
}

// ---- Predicate -------------------------------------------------------------------------

Predicate::Predicate(Op op, QString column, QVariant value, QList<Predicate> operands)
    : m_op(op),
      m_column(std::move(column)),
      m_value(std::move(value)),
      m_operands(std::move(operands))
{}

Predicate Predicate::equal(const QString &c, const QVariant &v)
{
    return {Op::Equal, c, v};
}
Predicate Predicate::notEqual(const QString &c, const QVariant &v)
{
    return {Op::NotEqual, c, v};
}
Predicate Predicate::less(const QString &c, const QVariant &v)
{
    return {Op::Less, c, v};
}
Predicate Predicate::lessOrEqual(const QString &c, const QVariant &v)
{
    return {Op::LessOrEqual, c, v};
}
Predicate Predicate::greater(const QString &c, const QVariant &v)
{
    return {Op::Greater, c, v};
}
Predicate Predicate::greaterOrEqual(const QString &c, const QVariant &v)
{
    return {Op::GreaterOrEqual, c, v};
}
Predicate Predicate::isNull(const QString &c)
{
    return {Op::IsNull, c};
}
Predicate Predicate::isNotNull(const QString &c)
{
    return {Op::IsNotNull, c};
}
Predicate Predicate::contains(const QString &c, const QString &needle)
{
    return {Op::Contains, c, needle};
}
// No column is named: the schema's search columns decide what is searched. For a type that
// declares none, compiling the predicate fails with InvalidQuery.
Predicate Predicate::searchMatches(const QString &needle)
{
    return {Op::SearchMatches, {}, needle};
}
// The ids are turned into their JSON text at this point, so later changes to the caller's list
// have no effect on the predicate.
Predicate Predicate::rowIdIn(const QList<qint64> &rowIds)
{
    return {Op::RowIdIn, {}, rowIdList(rowIds)};
}
// Compiles to the constant 1, so it can stand alone as "every row" or as the neutral side of an
// And.
Predicate Predicate::all()
{
    return {Op::True};
}

// Nothing is evaluated here: both sides are copied into a tree that compilePredicate() walks
// later. Being overloaded, && and || have no short cut, so both operand expressions are always
// built.
Predicate Predicate::operator&&(const Predicate &other) const
{
    return {Op::And, {}, {}, {*this, other}};
}
Predicate Predicate::operator||(const Predicate &other) const
{
    return {Op::Or, {}, {}, {*this, other}};
}
Predicate Predicate::operator!() const
{
    return {Op::Not, {}, {}, {*this}};
}

// ---- KeysetCursor ----------------------------------------------------------------------

KeysetCursor KeysetCursor::of(const PersistentModel &record, const QList<SortDescriptor> &sortBy)
{
    // sortBy must be the list the next fetch sorts by, since compileKeyset() pairs values and keys
    // by position. A column the schema lacks still gets an absent value, which keeps the positions
    // aligned. The row id completes the position, so the record has to be a stored one.
    KeysetCursor cursor;
    for (const SortDescriptor &sort : sortBy) {
        const int index = record.entitySchema().indexOf(sort.column);
        cursor.values.append(index >= 0 ? record.storedValue(index) : QVariant());
    }
    cursor.rowId = record.persistentRowId();
    return cursor;
}

// ---- errors ----------------------------------------------------------------------------

bool StoreError::isLocked() const
{
    // Comparing the low byte covers the extended codes as well: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff
    // = 5, SQLITE_BUSY.
    const int code = sqliteCode & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool StoreError::isDamaged() const
{
    const int code = sqliteCode & 0xff;
    return kind == Kind::NotADatabase || code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool StoreError::isDiskFull() const
{
    // Failures to write, flush or truncate are matched by their full extended codes, because the
    // low byte is the general SQLITE_IOERR that failed reads share: SQLITE_IOERR_WRITE is 778, and
    // 778 & 0xff = 10.
    const int code = sqliteCode & 0xff;
    return code == SQLITE_FULL || sqliteCode == SQLITE_IOERR_WRITE || sqliteCode == SQLITE_IOERR_FSYNC ||
           sqliteCode == SQLITE_IOERR_TRUNCATE;
}

// ---- ModelContainer --------------------------------------------------------------------

QString ModelContainer::defaultStorePath()
{
    return QDir(applicationDataFolder()).filePath(QStringLiteral("default.store"));
}

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::open(const ModelConfiguration &configuration)
{
    const QFileInfo file(configuration.filePath);
    // A folder that cannot be made is not reported here: opening the file decides.
    makeOwnerOnlyFolders(file.absolutePath());
    // Only a folder the configuration declares to be the store's own loses the bits of group and
    // others, 0755 becoming 0700. A folder shared with other files keeps its mode.
    if (configuration.ownsFolder) {
        const QByteArray folder = QFile::encodeName(file.absolutePath());
        struct stat info {};
        if (::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) != 0)
            ::chmod(folder.constData(), info.st_mode & 0700);
    }
    if (file.isDir()) {
        return makeError(StoreError::Kind::CannotOpen,
                         QStringLiteral("The store \"%1\" is a folder, not a file").arg(file.absoluteFilePath()));
    }
    const QString absolute = file.absoluteFilePath();
    const QByteArray path = QFile::encodeName(absolute);
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    // A store that exists but cannot be written (its file or its folder, where the journal
    // files go) is opened for reading only.
    const bool exists = QFileInfo::exists(absolute);
    bool readOnly = exists && (::access(path.constData(), W_OK) != 0 || ::access(folder.constData(), W_OK) != 0);
    if (!readOnly)
        makeOwnerOnly(absolute);

    sqlite3 *db = nullptr;
    auto openWith = [&](const QByteArray &name, int flags) {
        // The handle of an earlier attempt is closed first, so the lambda can be run again for a
        // second way of opening; sqlite3_close() accepts null on the first run.
        sqlite3_close(db);
        db = nullptr;
        return sqlite3_open_v2(name.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    };
    int rc = readOnly ? openWith(path, SQLITE_OPEN_READONLY)
                      : openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (rc != SQLITE_OK) {
        StoreError error =
            makeError(StoreError::Kind::CannotOpen,
                      QStringLiteral("The store \"%1\" could not be opened: %2") .arg(
                                         absolute,
                                         QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))),
                                     rc);
        sqlite3_close(db);
        return error;
    }
    sqlite3_extended_result_codes(db, 1);
    // Until the store is open, closing the connection (on a failure) leaves the file and its
    // journal as they are: no checkpoint copies the journal into a file that may be damaged.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Opening may wait longer for a lock than a save: the program cannot go on without its store.
    sqlite3_busy_timeout(db, std::max(configuration.openingBusyTimeoutMs, configuration.busyTimeoutMs));

    // The first read of the file tells whether it is a database at all. A read-only store in
    // a folder where the journal's shared-memory file cannot be made is read as it stands,
    // without the journal's locks.
    auto firstRead = [&] { return exec(db, "SELECT count(*) FROM sqlite_master"); };
    auto ok = firstRead();
    const int firstCode = ok ? SQLITE_OK : ok.error().sqliteCode & 0xff;
    if (readOnly && (firstCode == SQLITE_CANTOPEN || firstCode == SQLITE_READONLY)) {
        QUrl uri = QUrl::fromLocalFile(absolute);
        uri.setScheme(QStringLiteral("file"));
        uri.setQuery(QStringLiteral("mode=ro&immutable=1"));
        // This is a new connection, so the extended codes and the checkpoint setting have to be
        // set once more. If it cannot be opened, ok still holds the failure of the first read,
        // which is then reported.
        rc = openWith(uri.toEncoded(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            ok = firstRead();
        }
    }
    std::unique_ptr<ModelContainer> container(new ModelContainer(configuration, db));
    if (!ok) {
        StoreError error = ok.error();
        if (error.kind == StoreError::Kind::NotADatabase) {
            error.message = QStringLiteral("The store \"%1\" is not an SQLite database (%2)") .arg(
                absolute, QString::fromUtf8(sqlite3_errmsg(db)));
        } else {
            error.message = QStringLiteral("The store \"%1\" could not be read: %2") .arg(
                absolute, QString::fromUtf8(sqlite3_errmsg(db)));
        }
        return error;
    }
    // A file system mounted read-only shows only here.
    readOnly = readOnly || sqlite3_db_readonly(db, "main") == 1;
    container->m_readOnly = readOnly;
    // With a write-ahead log, readers go on while one connection writes; synchronous=FULL has each
    // commit flushed to disk before it counts as done. The journal mode is remembered in the file,
    // while the other two hold for this connection only and are needed at each opening.
    const std::initializer_list<const char *> pragmas = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                                                         "PRAGMA foreign_keys=ON"};
    for (const char *pragma : pragmas) {
        if (readOnly && std::strstr(pragma, "journal_mode"))
            continue; // changing the journal writes the file
        if (auto done = exec(db, pragma); !done) {
            StoreError error = done.error();
            error.message =
                QStringLiteral("The store \"%1\" could not be set up: %2") .arg(absolute, error.message);
            return error;
        }
    }
    // Has to come before prepareSchema(), which calls tv_fold when it fills the search tables.
    storesql::addStoreFunctions(db);

    // A read-only store cannot be migrated, so its tables are only compared with the schemas.
    // Opening fails if a declared column is missing, since each fetch names every column and would
    // fail later.
    if (auto done = readOnly ? container->checkSchema() : container->prepareSchema(); !done) {
        StoreError error = done.error();
        error.message =
            QStringLiteral("The store \"%1\" could not be prepared: %2") .arg(absolute, error.message);
        return error;
    }
    if (readOnly) {
        Logger(QStringLiteral("PersistentStore"))
            .warning(QStringLiteral("The store \"%1\" is read-only: it is opened for reading").arg(absolute));
    }
    // The longer wait granted for opening ends here. Checkpointing on close is switched on again,
    // so the last connection to close may copy the journal into the file.
    sqlite3_busy_timeout(db, std::max(0, configuration.busyTimeoutMs));
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return container;
}

// A name that sqlite_master does not know is accepted, as prepareSchema() creates the table. The
// lookup ignores case because SQLite does so for table names. One statement serves all names, so
// it is reset before each new binding.
StoreResult<void> ModelContainer::checkTableKinds()
{
    QStringList names{QLatin1String(metadataTable)};
    for (const EntitySchema *schema : std::as_const(m_configuration.schemas)) {
        names << schema->name;
        if (!schema->searchColumns.isEmpty())
            names << searchTable(*schema);
    }
    StoreError error;
    sqlite3_stmt *stmt =
        statement(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name = ? COLLATE NOCASE"), &error);
    if (!stmt)
        return error;
    for (const QString &name : std::as_const(names)) {
        sqlite3_reset(stmt);
        bindValue(stmt, 1, ColumnType::Text, name);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const QString type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            const QString sql = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
            // SQLite lists a virtual table with the type "table" too; only its SQL, which begins
            // CREATE VIRTUAL TABLE, tells it apart from an ordinary one.
            if (type != QLatin1String("table") ||
                !sql.trimmed().startsWith(QLatin1String("CREATE TABLE"), Qt::CaseInsensitive)) {
                sqlite3_reset(stmt);
                return makeError(StoreError::Kind::SchemaMismatch,
                                 QStringLiteral("\"%1\" is a %2 here, not a table of this application")
                                     .arg(name, type == QLatin1String("table") ? QStringLiteral("virtual table") : type));
            }
        }
        if (rc != SQLITE_DONE) {
            StoreError failure = databaseError(m_db, QStringLiteral("Reading the store's tables failed"));
            sqlite3_reset(stmt);
            return failure;
        }
    }
    sqlite3_reset(stmt);
    return {};
}

StoreResult<void> ModelContainer::checkSchema()
{
    if (auto kinds = checkTableKinds(); !kinds)
        return kinds.error();
    StoreError error;
    for (const EntitySchema *schema : std::as_const(m_configuration.schemas)) {
        QStringList tables{schema->name};
        if (!schema->searchColumns.isEmpty())
            tables << searchTable(*schema);
        for (const QString &table : std::as_const(tables)) {
            QSet<QString> existing;
            sqlite3_stmt *info = statement(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)), &error);
            if (!info)
                return error;
            while (sqlite3_step(info) == SQLITE_ROW)
                existing.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1))));
            sqlite3_reset(info);
            // For a search table it is enough that it exists; only a record table is compared
            // column by column.
            bool complete = !existing.isEmpty();
            if (table == schema->name) {
                for (const Column &column : schema->columns)
                    complete = complete && existing.contains(column.name);
            }
            if (!complete) {
                return makeError(StoreError::Kind::ReadOnly,
                                 QStringLiteral("the store is read-only and its table \"%1\" is not up to date")
                                     .arg(table),
                                 SQLITE_READONLY);
            }
        }
    }
    return {};
}

ModelContainer::ModelContainer(ModelConfiguration configuration, sqlite3 *db)
    : m_configuration(std::move(configuration)),
      m_db(db)
{}

ModelContainer::~ModelContainer()
{
    // The context goes first, while the container it refers to is still whole, and the statements
    // go before their connection. m_db is null in a container whose handle setAsideDamagedFile()
    // has taken over.
    m_mainContext.reset();
    if (!m_db)
        return;
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    sqlite3_close_v2(m_db);
}

ModelContext &ModelContainer::mainContext()
{
    // Made on first use and owned by the container, so the reference holds until the container is
    // destroyed.
    if (!m_mainContext)
        m_mainContext = std::make_unique<ModelContext>(*this);
    return *m_mainContext;
}

StoreResult<QStringList> ModelContainer::checkIntegrity()
{
    return quickCheck(m_db);
}

// Moves the store and its journal files under one new stem and returns the new path of the main
// file. Connections to the file should be closed by then, since SQLite finds the journals by the
// name the file was opened under.
StoreResult<QString> ModelContainer::setAsideFile(const QString &filePath)
{
    constexpr std::array<const char *, 4> suffixes{"", "-wal", "-shm", "-journal"};
    const QString stem = filePath + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A name none of whose files exists yet: nothing already set aside is replaced.
    QString aside = stem;
    // exists() follows a link and is false when its target is gone, so links are asked for
    // separately; a rename would replace such a link. One existing file of the four is enough for
    // a name to count as taken.
    auto taken = [&aside, &suffixes] {
        return std::any_of(suffixes.begin(), suffixes.end(), [&aside](const char *suffix) {
            return QFileInfo::exists(aside + QLatin1String(suffix)) ||
                   QFileInfo(aside + QLatin1String(suffix)).isSymLink();
        });
    };
    // A second file set aside within the same second gets the stem with -2, a third one -3.
    for (int n = 2; taken(); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);

    QStringList moved;
    for (const char *suffix : suffixes) {
        const QString name = filePath + QLatin1String(suffix);
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            continue;
        // rename(2) keeps the file as it is; it never replaces an existing name here, as
        // none of the new names exists.
        const QByteArray from = QFile::encodeName(name);
        const QByteArray to = QFile::encodeName(aside + QLatin1String(suffix));
        if (::rename(from.constData(), to.constData()) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            // A journal left behind would be replayed into the fresh file: all move or none.
            for (const QString &done : std::as_const(moved))
                ::rename(QFile::encodeName(aside + done).constData(), QFile::encodeName(filePath + done).constData());
            return makeError(StoreError::Kind::CannotOpen,
                             QStringLiteral("\"%1\" could not be moved aside: %2").arg(name, reason));
        }
        moved << QLatin1String(suffix);
    }
    if (moved.isEmpty())
        return makeError(StoreError::Kind::CannotOpen, QStringLiteral("There is no store \"%1\"").arg(filePath));
    return aside;
}

// Exchanges the connection inside this container, so contexts and records that refer to it remain
// usable. On success it leaves the recovering state on, in which contexts answer reads and writes
// with an error until finishRecovery() is called.
StoreResult<QString> ModelContainer::setAsideDamagedFile()
{
    const QString path = filePath();
    // A connection closed with sqlite3_close_v2() lives on until its last statement is finalized,
    // so the cached ones go first; they could not be used with the new connection anyway.
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    // The damaged file and its journal go aside as they are: no checkpoint on closing.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    const auto setAside = setAsideFile(path);
    const QString aside = setAside ? *setAside : QString();
    auto fresh = setAside ? open(m_configuration)
                          : StoreResult<std::unique_ptr<ModelContainer>>(makeError(
                                StoreError::Kind::CannotOpen,
                                QStringLiteral("The damaged store %1").arg(setAside.error().message)));
    if (!fresh) {
        // Nothing to write into: reopen what is there, so that reads still answer.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        return fresh.error();
    }
    // Statements are tied to their connection, so both move over together. The temporary container
    // must give up its handle, or its destructor would close the connection now in use here.
    m_db = (*fresh)->m_db;
    (*fresh)->m_db = nullptr;
    m_statements = std::move((*fresh)->m_statements);
    (*fresh)->m_statements.clear();
    m_readOnly = (*fresh)->m_readOnly;
    // The contexts keep what they hold until the copy of what still reads is done.
    m_recovering = true;
    Logger(QStringLiteral("PersistentStore"))
        .error(QStringLiteral("The damaged store was moved to \"%1\"; a fresh store is used").arg(aside));
    return aside;
}

// Does nothing unless a recovery is under way. The flag is cleared first because observers of
// didSave query again, and those reads would be refused while it is set. Each context matches its
// records with the new file before any signal goes out.
void ModelContainer::finishRecovery()
{
    if (!m_recovering)
        return;
    m_recovering = false;
    m_contexts.removeAll(nullptr);
    for (const auto &context : std::as_const(m_contexts))
        context->forgetRowsNotStored();
    // What the screens show of the old file may be gone: they read again.
    const QList<QPointer<ModelContext>> contexts = m_contexts;
    // The loop runs over a copy and checks each pointer, because a slot of didSave may create or
    // destroy contexts.
    for (const auto &context : contexts)
        if (context)
            emit context->didSave();
}

// Returns those of the given ids that have a row: ids 3, 5 and 8 with rows 3 and 8 present give 3
// and 8. One query answers for the whole list.
QSet<qint64> ModelContainer::storedRowIds(const QString &table, const QList<qint64> &rowIds)
{
    QSet<qint64> stored;
    if (rowIds.isEmpty())
        return stored;
    StoreError error;
    sqlite3_stmt *stmt = statement(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (SELECT value FROM json_each(?))")
                                       .arg(quoted(QLatin1String(rowIdColumn)), quoted(table)),
                                   &error);
    if (!stmt)
        return stored;
    bindValue(stmt, 1, ColumnType::Text, rowIdList(rowIds));
    while (sqlite3_step(stmt) == SQLITE_ROW)
        stored.insert(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
    return stored;
}

// Works on a path through a connection of its own, without a container. Problems the check lists
// come back as an error with SQLITE_CORRUPT, so isDamaged() is true for it; a file that is merely
// locked gives the error of that read instead.
StoreResult<void> ModelContainer::checkFile(const QString &filePath, int busyTimeoutMs)
{
    StoreError error;
    sqlite3 *db = openOnlyForReading(filePath, busyTimeoutMs, &error);
    if (!db)
        return error;
    auto problems = quickCheck(db);
    sqlite3_close_v2(db);
    if (!problems)
        return problems.error();
    if (!problems->isEmpty()) {
        return makeError(StoreError::Kind::Database,
                         QStringLiteral("The store \"%1\" is damaged: %2")
                             .arg(QFileInfo(filePath).absoluteFilePath(), problems->join(QStringLiteral("; "))),
                         SQLITE_CORRUPT);
    }
    return {};
}

// The container owns the statement, keyed by its exact SQL text; callers reset it but must not
// finalize it. The pointer is good only until the next call: a full cache is finalized as a whole,
// and asking for the same text resets the statement, which would restart a loop still stepping it.
sqlite3_stmt *ModelContainer::statement(const QString &sql, StoreError *error)
{
    if (auto it = m_statements.constFind(sql); it != m_statements.constEnd()) {
        // Bindings outlast a reset. Clearing them means a parameter the caller leaves out is NULL
        // and not the value of the previous query.
        sqlite3_reset(*it);
        sqlite3_clear_bindings(*it);
        return *it;
    }
    if (m_statements.size() >= maxCachedStatements) {
        for (sqlite3_stmt *stmt : std::as_const(m_statements))
            sqlite3_finalize(stmt);
        m_statements.clear();
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
        *error = databaseError(m_db, QStringLiteral("Preparing a query failed"));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    m_statements.insert(sql, stmt);
    return stmt;
}

// SQLite's transactions cover changes to tables as well, so a failure in any step rolls the store
// back to the tables it had. BEGIN IMMEDIATE takes the write lock before the tables are looked at,
// so two programs opening the same store do not both act on the same old state.
StoreResult<void> ModelContainer::prepareSchema()
{
    if (auto ok = exec(m_db, "BEGIN IMMEDIATE"); !ok)
        return ok.error();
    auto fail = [this](StoreError error) {
        exec(m_db, "ROLLBACK");
        return error;
    };
    StoreError error;
    // Runs one statement to its end and drops any rows. On false the reason is in the shared
    // variable error, which the callers pass to fail() for the rollback.
    auto run = [&](const QString &sql, const QList<Binding> &bindings = {}) {
        sqlite3_stmt *stmt = statement(sql, &error);
        if (!stmt)
            return false;
        for (qsizetype i = 0; i < bindings.size(); ++i)
            bindValue(stmt, int(i + 1), bindings.at(i).type, bindings.at(i).value);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
        if (rc != SQLITE_DONE) {
            error = databaseError(m_db, QStringLiteral("Updating the store's tables failed"));
            return false;
        }
        return true;
    };

    // A view or a virtual table under one of the tables' names would run SQL of its own.
    if (auto kinds = checkTableKinds(); !kinds)
        return fail(kinds.error());
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, value TEXT)") .arg(
            quoted(QLatin1String(metadataTable)))))
        return fail(error);

    for (const EntitySchema *schema : std::as_const(m_configuration.schemas)) {
        // The columns the table has now, if it exists.
        QSet<QString> existing;
        sqlite3_stmt *info = statement(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(schema->name)), &error);
        if (!info)
            return fail(error);
        while (sqlite3_step(info) == SQLITE_ROW)
            existing.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info, 1))));
        sqlite3_reset(info);

        const QString table = quoted(schema->name);
        if (existing.isEmpty()) {
            // AUTOINCREMENT keeps SQLite from giving the id of a deleted row to a new one, so an
            // id held by a record or a cursor does not come to mean another row. Ids start at 1,
            // which leaves 0 to mark a record without a row.
            QString sql = QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY AUTOINCREMENT") .arg(
                table, quoted(QLatin1String(rowIdColumn)));
            // Columns are declared by name without a type, so SQLite converts nothing and a value
            // keeps the storage class bindValue() chose.
            for (const Column &column : schema->columns)
                sql += QStringLiteral(", ") + quoted(column.name);
            sql += QLatin1Char(')');
            if (!run(sql))
                return fail(error);
        } else if (!existing.contains(QLatin1String(rowIdColumn))) {
            // A table of this name without the row id column has another layout. It is left as it
            // is and the opening fails.
            return fail(
                makeError(StoreError::Kind::SchemaMismatch,
                          QStringLiteral("the table \"%1\" was not written by this application").arg(schema->name)));
        } else {
            // Lightweight migration: columns a later version declares are added; existing rows
            // get NULL, or the declared value for a required column.
            for (const Column &column : schema->columns) {
                if (existing.contains(column.name))
                    continue;
                if (!run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, quoted(column.name))))
                    return fail(error);
                // ADD COLUMN leaves NULL in the rows already there. In a required column that
                // would break comparisons and cursors, since NULL matches neither = nor <, so the
                // value is written to each row.
                if (!column.optional) {
                    const QVariant fill = column.defaultForExistingRows.isValid() ? column.defaultForExistingRows
                                                                                  : emptyValue(column.type);
                    if (!run(QStringLiteral("UPDATE %1 SET %2 = ?").arg(table, quoted(column.name)),
                             {{column.type, fill}}))
                        return fail(error);
                }
            }
        }

        // The folded search text: a table of its own (narrow, so a search reads only folded
        // text), written by triggers whoever changes the records. Rows stored before it existed,
        // or folded by another version of the folding, are folded here once.
        if (!schema->searchColumns.isEmpty()) {
            const QString search = quoted(searchTable(*schema));
            const QString pk = quoted(QLatin1String(rowIdColumn));
            QStringList sources, fromNew;
            for (const QString &name : schema->searchColumns) {
                if (schema->indexOf(name) < 0) {
                    return fail(makeError(StoreError::Kind::SchemaMismatch,
                                          QStringLiteral("%1 has no field \"%2\" to search").arg(schema->name, name)));
                }
                // sources serves the one-time filling from the table, fromNew the triggers. Both
                // follow the order of searchColumns, so the same record folds to the same text
                // either way.
                sources << quoted(name);
                fromNew << QStringLiteral("NEW.") + quoted(name);
            }
            const QString foldNew = QStringLiteral("tv_fold(%1)").arg(fromNew.join(QStringLiteral(", ")));
            const QString trigger = QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN %4; END");
            // The update trigger fires only for statements that set a search column, so saving
            // other fields costs no folding. INSERT OR REPLACE writes the folded row whether or
            // not one exists for that id. The triggers are stored in the file, so a connection
            // that changes these columns needs tv_fold.
            if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (rowid INTEGER PRIMARY KEY, folded TEXT)").arg(search)) ||
                !run(trigger.arg(quoted(schema->name + QStringLiteral("_search_insert")), QStringLiteral("INSERT"), table,
                                 QStringLiteral("INSERT OR REPLACE INTO %1 (rowid, folded) VALUES (NEW.%2, %3)")
                                     .arg(search, pk, foldNew))) ||
                !run(trigger.arg(quoted(schema->name + QStringLiteral("_search_update")),
                                 QStringLiteral("UPDATE OF ") + sources.join(QStringLiteral(", ")), table,
                                 QStringLiteral("INSERT OR REPLACE INTO %1 (rowid, folded) VALUES (NEW.%2, %3)")
                                     .arg(search, pk, foldNew))) ||
                !run(trigger.arg(quoted(schema->name + QStringLiteral("_search_delete")), QStringLiteral("DELETE"), table,
                                 QStringLiteral("DELETE FROM %1 WHERE rowid = OLD.%2").arg(search, pk))))
                return fail(error);

            // For a type Note that searches title and text, the key is
            // searchFolding:Note:title,text and the value is the folding version as text. Without
            // a matching entry the stored text may not fit a needle folded now, so the search
            // table is emptied, filled again and the version recorded, all in this transaction.
            const QString versionKey = QStringLiteral("searchFolding:") + schema->name + QLatin1Char(':') +
                                       schema->searchColumns.join(QLatin1Char(','));
            const QString version = QString::number(searchFoldingVersion);
            sqlite3_stmt *read = statement(
                QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(quoted(QLatin1String(metadataTable))), &error);
            if (!read)
                return fail(error);
            bindValue(read, 1, ColumnType::Text, versionKey);
            const bool current = sqlite3_step(read) == SQLITE_ROW &&
                                 QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0))) ==
                                     version;
            sqlite3_reset(read);
            if (!current &&
                (!run(QStringLiteral("DELETE FROM %1").arg(search)) ||
                 !run(QStringLiteral("INSERT INTO %1 (rowid, folded) SELECT %2, tv_fold(%3) FROM %4")
                          .arg(search, pk, sources.join(QStringLiteral(", ")), table)) ||
                 !run(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)")
                          .arg(quoted(QLatin1String(metadataTable))),
                      {{ColumnType::Text, versionKey}, {ColumnType::Text, version}})))
                return fail(error);
        }

        for (const QStringList &index : schema->indexes) {
            QStringList names;
            for (const QString &name : index) {
                if (schema->indexOf(name) < 0) {
                    return fail(makeError(StoreError::Kind::SchemaMismatch,
                                          QStringLiteral("an index of %1 names no field \"%2\"").arg(schema->name, name)));
                }
                names << quoted(name);
            }
            // An index of Note over a and b is named Note_a_b. IF NOT EXISTS goes by that name, so
            // a list of columns is indexed once and another list gets an index of its own.
            if (!run(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                         .arg(quoted(schema->name + QLatin1Char('_') + index.join(QLatin1Char('_'))), table,
                              names.join(QStringLiteral(", ")))))
                return fail(error);
        }
    }
    // Written at each opening of a writable store. The migration above goes by the columns it
    // finds and does not consult this value.
    if (!run(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES ('schemaVersion', ?)") .arg(
                                quoted(QLatin1String(metadataTable))),
                            {{ColumnType::Text, m_configuration.schemaVersion}}))
        return fail(error);
    if (auto ok = exec(m_db, "COMMIT"); !ok)
        return fail(ok.error());
    return {};
}

// ---- ModelContext ----------------------------------------------------------------------

ModelContext::ModelContext(ModelContainer &container, QObject *parent)
    : QObject(parent),
      m_container(&container)
{
    // Entries of destroyed contexts are dropped on the way. Being in this list is what lets
    // finishRecovery() reach the context.
    container.m_contexts.removeAll(nullptr);
    container.m_contexts.append(this);
}

ModelContext::~ModelContext() = default;

// Only queues the record: saveChanges() writes the row and assigns the row id, and fetches do not
// return the record before that. Null, deleted and already held records are ignored, so a record
// once deleted cannot be inserted again.
void ModelContext::insert(const std::shared_ptr<PersistentModel> &record)
{
    if (!record || record->m_deleted)
        return;
    if (record->m_context && record->m_context != this) {
        Logger(QStringLiteral("PersistentStore"))
                   .error(QStringLiteral("A %1 that belongs to another context cannot be inserted").arg(
                       record->entitySchema().name));
        return;
    }
    if (record->m_context == this)
        return; // already held
    record->m_context = this;
    m_inserted.push_back(record);
}

void ModelContext::remove(const std::shared_ptr<PersistentModel> &record)
{
    if (!record || record->m_context != this)
        return;
    auto pending = std::find(m_inserted.begin(), m_inserted.end(), record);
    if (pending != m_inserted.end()) {
        // Never saved: it simply leaves the context.
        m_inserted.erase(pending);
        record->m_context = nullptr;
        record->m_deleted = true;
        return;
    }
    // A stored record keeps its context and row id until the save succeeds, because the id is
    // needed for the DELETE and for leaving the row out of fetches. Its unsaved changes are
    // dropped, as the row is about to go.
    m_changed.remove(record.get());
    m_deleted.insert(record.get(), record);
}

bool ModelContext::hasChanges() const
{
    return !m_inserted.empty() || !m_changed.isEmpty() || !m_deleted.isEmpty();
}

// The registry holds weak pointers only. The shared pointer stored here keeps a changed record
// alive until it is saved, even if nobody else holds it any more, so a record must be owned by a
// shared_ptr before it is changed in a context.
void ModelContext::recordChanged(PersistentModel *record)
{
    if (record->m_rowId == 0 || m_deleted.contains(record))
        return; // a pending insertion writes all of its values anyway
    m_changed.insert(record, record->shared_from_this());
}

// A failure is both returned and emitted, so listeners learn of it even when the caller drops the
// result. The signal for success comes from saveChanges().
StoreResult<void> ModelContext::save()
{
    auto saved = saveChanges();
    if (!saved)
        emit saveFailed(saved.error());
    return saved;
}

// Compares the registry with the rows of the current file, one table at a time. A record that is
// still in use but has no row returns to the pending insertions, and the next save writes it whole
// under a new row id. Entries of records nobody holds are erased.
void ModelContext::forgetRowsNotStored()
{
    QSet<PersistentModel *> inserted;
    for (const auto &record : m_inserted)
        inserted.insert(record.get());
    for (auto table = m_registered.begin(); table != m_registered.end(); ++table) {
        QList<qint64> held;
        for (auto entry = table->cbegin(); entry != table->cend(); ++entry)
            if (!entry.value().expired())
                held.append(entry.key());
        const QSet<qint64> stored = m_container->storedRowIds(table.key(), held);
        for (auto entry = table->begin(); entry != table->end();) {
            auto record = entry.value().lock();
            if (record && stored.contains(entry.key())) {
                ++entry;
                continue;
            }
            entry = table->erase(entry);
            if (!record || inserted.contains(record.get()))
                continue;
            if (m_deleted.remove(record.get())) {
                // A deletion of a row that is gone is done.
                record->m_context = nullptr;
                record->m_deleted = true;
                record->m_rowId = 0;
                record->m_changedColumns.clear();
                continue;
            }
            if (record->m_deleted)
                continue;
            // Its row is gone: the record is written again, with its unsaved changes.
            m_changed.remove(record.get());
            record->m_rowId = 0;
            m_inserted.push_back(record);
        }
    }
}

bool ModelContext::runPendingStep()
{
    if (!m_beforeWrite)
        return false;
    // The step is moved out and the member cleared before the call, so a save or a deletion made
    // by the step itself does not start it a second time.
    auto step = std::move(m_beforeWrite);
    m_beforeWrite = nullptr;
    step();
    return true;
}

// Writes deletions, updates and insertions in one transaction. Records and pending lists are not
// touched until COMMIT has succeeded, so after a failure all changes are still pending and a later
// save can try again.
StoreResult<void> ModelContext::saveChanges()
{
    // Nothing to write counts as success, for a read-only store and during a recovery too, and the
    // pending step is not run.
    if (!hasChanges())
        return {};
    // The step may add or withdraw changes, so it runs before the lists are walked, and the
    // question is asked again afterwards.
    if (runPendingStep() && !hasChanges())
        return {};
    if (m_container->m_recovering)
        return recoveringError(m_container->filePath());
    if (!m_container->m_configuration.allowsSave)
        return makeError(StoreError::Kind::ReadOnly, QStringLiteral("The store was opened without saving"));
    if (m_container->m_readOnly)
        return readOnlyError(m_container->filePath());

    sqlite3 *db = m_container->m_db;
    // Taking the write lock at the start, with a wait up to the busy timeout, makes another
    // program's lock show before the first row is written.
    if (auto ok = exec(db, "BEGIN IMMEDIATE"); !ok)
        return ok.error();
    StoreError error;
    // error has to be filled in before this runs, because the ROLLBACK replaces the connection's
    // last error.
    auto fail = [&]() -> StoreResult<void> {
        exec(db, "ROLLBACK");
        return error;
    };
    // Each statement is reset right after its step, on failure too, so that no cached statement is
    // still running when the transaction ends.
    auto step = [&](sqlite3_stmt *stmt, const QString &what) {
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            error = databaseError(db, what);
            sqlite3_reset(stmt);
            return false;
        }
        sqlite3_reset(stmt);
        return true;
    };

    for (const auto &record : std::as_const(m_deleted)) {
        const EntitySchema &schema = record->entitySchema();
        sqlite3_stmt *stmt = m_container->statement(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoted(schema.name), quoted(QLatin1String(rowIdColumn))), &error);
        if (!stmt)
            return fail();
        sqlite3_bind_int64(stmt, 1, record->m_rowId);
        if (!step(stmt, QStringLiteral("Deleting a %1 failed").arg(schema.name)))
            return fail();
    }

    for (const auto &record : std::as_const(m_changed)) {
        const EntitySchema &schema = record->entitySchema();
        // A set has no fixed order. Sorted columns give the same SQL for the same changed fields,
        // so the cached statement is found again. The row id is the last parameter: with two
        // changed columns it is number 3.
        QList<int> columns(record->m_changedColumns.begin(), record->m_changedColumns.end());
        std::sort(columns.begin(), columns.end());
        // An UPDATE with nothing to set would not be valid SQL.
        if (columns.isEmpty())
            continue;
        QString sql = QStringLiteral("UPDATE %1 SET ").arg(quoted(schema.name));
        for (qsizetype i = 0; i < columns.size(); ++i)
            sql += (i ? QStringLiteral(", ") : QString()) + quoted(schema.columns.at(columns.at(i)).name) +
                    QStringLiteral(" = ?");
        sql += QStringLiteral(" WHERE %1 = ?").arg(quoted(QLatin1String(rowIdColumn)));
        sqlite3_stmt *stmt = m_container->statement(sql, &error);
        if (!stmt)
            return fail();
        for (qsizetype i = 0; i < columns.size(); ++i)
            bindValue(stmt, int(i + 1), schema.columns.at(columns.at(i)).type, record->m_values.at(columns.at(i)));
        sqlite3_bind_int64(stmt, int(columns.size() + 1), record->m_rowId);
        if (!step(stmt, QStringLiteral("Updating a %1 failed").arg(schema.name)))
            return fail();
    }

    QList<qint64> newRowIds;
    for (const auto &record : m_inserted) {
        const EntitySchema &schema = record->entitySchema();
        QString names, marks;
        for (qsizetype i = 0; i < schema.columns.size(); ++i) {
            names += (i ? QStringLiteral(", ") : QString()) + quoted(schema.columns.at(i).name);
            marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
        }
        sqlite3_stmt *stmt = m_container->statement(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quoted(schema.name), names, marks), &error);
        if (!stmt)
            return fail();
        for (qsizetype i = 0; i < schema.columns.size(); ++i)
            bindValue(stmt, int(i + 1), schema.columns.at(i).type, record->m_values.at(i));
        if (!step(stmt, QStringLiteral("Inserting a %1 failed").arg(schema.name)))
            return fail();
        // The insert trigger also adds a row to the search table, but SQLite restores the last row
        // id when a trigger ends, so this is the record's own. The ids wait in a list parallel to
        // m_inserted, because a rollback would leave records with ids of rows that do not exist.
        newRowIds.append(sqlite3_last_insert_rowid(db));
    }

    if (auto ok = exec(db, "COMMIT"); !ok) {
        error = ok.error();
        return fail();
    }

    // Written: the held records become ordinary registered (or deleted) records.
    for (const auto &record : std::as_const(m_deleted)) {
        // The row id is the key of the entry, so the entry is removed before the id is set to 0.
        m_registered[record->entitySchema().name].remove(record->m_rowId);
        record->m_context = nullptr;
        record->m_deleted = true;
        record->m_rowId = 0;
        record->m_changedColumns.clear();
    }
    for (const auto &record : std::as_const(m_changed))
        record->m_changedColumns.clear();
    for (size_t i = 0; i < m_inserted.size(); ++i) {
        const auto &record = m_inserted.at(i);
        // With its id and its entry in the registry, the record is the object later fetches return
        // for this row.
        record->m_rowId = newRowIds.at(qsizetype(i));
        record->m_changedColumns.clear();
        m_registered[record->entitySchema().name].insert(record->m_rowId, record);
    }
    // The lists are emptied before the signal, so a slot that asks for changes or saves again
    // finds nothing left over from this save.
    m_deleted.clear();
    m_changed.clear();
    m_inserted.clear();
    emit didSave();
    return {};
}

QList<qint64> ModelContext::pendingDeletions(const EntitySchema &schema) const
{
    QList<qint64> excluded;
    for (const auto &record : std::as_const(m_deleted)) {
        // Row ids are unique within one table only, so deletions of other types must not be mixed
        // in.
        if (record->entitySchema().name == schema.name)
            excluded.append(record->m_rowId);
    }
    return excluded;
}

// The query sees stored rows: records not yet inserted are missing from the result, and unsaved
// changes affect neither which rows match nor their order. Each row becomes the object already
// registered for its id or, through factory, a new one.
StoreResult<QList<std::shared_ptr<PersistentModel>>>
ModelContext::fetchRecords(const EntitySchema &schema, const FetchDescriptor &descriptor, Factory factory)
{
    if (m_container->m_recovering)
        return recoveringError(m_container->filePath());
    const QList<qint64> excluded = pendingDeletions(schema);

    // The row id takes index 0, so schema column i is read at i + 1. Naming the columns makes the
    // result independent of their order in the table, which a migration can make differ from the
    // schema's.
    QString sql = QStringLiteral("SELECT %1").arg(quoted(QLatin1String(rowIdColumn)));
    for (const Column &column : schema.columns)
        sql += QStringLiteral(", ") + quoted(column.name);
    sql += QStringLiteral(" FROM ") + quoted(schema.name);
    QList<Binding> bindings;
    StoreError error;
    if (!buildWhere(schema, descriptor, excluded, sql, bindings, error))
        return error;

    if (!buildOrder(schema, descriptor, sql, error))
        return error;
    // SQLite accepts OFFSET only together with LIMIT, and a negative limit means none: an offset
    // of 40 alone binds -1 and 40. A negative limit from the caller is raised to 0 and gives no
    // rows.
    if (descriptor.fetchLimit || descriptor.fetchOffset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        bindings.append(
            {ColumnType::Integer, qint64(descriptor.fetchLimit ? std::max(0, *descriptor.fetchLimit) : -1)});
        bindings.append({ColumnType::Integer, qint64(std::max(0, descriptor.fetchOffset))});
    }

    sqlite3_stmt *stmt = m_container->statement(sql, &error);
    if (!stmt)
        return error;
    for (qsizetype i = 0; i < bindings.size(); ++i)
        bindValue(stmt, int(i + 1), bindings.at(i).type, bindings.at(i).value);

    // Read every row first: refreshing a held record may run observers, which may query again.
    QList<std::pair<qint64, QVariantList>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVariantList values;
        values.reserve(schema.columns.size());
        for (qsizetype i = 0; i < schema.columns.size(); ++i)
            values.append(readValue(stmt, int(i + 1), schema.columns.at(i)));
        rows.append({sqlite3_column_int64(stmt, 0), std::move(values)});
    }
    if (rc != SQLITE_DONE) {
        StoreError failure =
            databaseError(m_container->m_db, QStringLiteral("Fetching %1 records failed").arg(schema.name));
        sqlite3_reset(stmt);
        return failure;
    }
    sqlite3_reset(stmt);

    auto &registered = m_registered[schema.name];
    // Entries of records nobody holds are swept out only when the registry of this type reaches
    // the threshold. The next one is twice what remains, but at least 512: 400 left gives 800, 100
    // left gives 512. Fetches between sweeps do not pay for a walk over the registry.
    if (registered.size() >= m_sweepAt) {
        registered.removeIf([](const auto &entry) { return entry.value().expired(); });
        m_sweepAt = std::max<qsizetype>(512, registered.size() * 2);
    }
    QList<std::shared_ptr<PersistentModel>> result;
    result.reserve(rows.size());
    for (auto &[rowId, values] : rows) {
        if (auto existing = registered.value(rowId).lock()) {
            // One object per row: a record with unsaved changes keeps them; an unchanged one
            // takes what another context may have saved meanwhile.
            if (!existing->hasChanges())
                existing->replaceFromStore(values);
            result.append(existing);
            continue;
        }
        auto record = factory(std::move(values));
        // The context lets later changes reach recordChanged(), and the entry makes the next fetch
        // of this row return the same object. The entry is weak: the returned list is what keeps
        // the record alive.
        record->m_rowId = rowId;
        record->m_context = this;
        registered.insert(rowId, record);
        result.append(record);
    }
    return result;
}

// Uses the same WHERE as fetchRecords(), so both agree on the cursor and on records waiting for
// deletion. The order does not affect a count and is left out.
StoreResult<qint64> ModelContext::countRecords(const EntitySchema &schema, const FetchDescriptor &descriptor)
{
    if (m_container->m_recovering)
        return recoveringError(m_container->filePath());
    const QList<qint64> excluded = pendingDeletions(schema);
    QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(quoted(schema.name));
    QList<Binding> bindings;
    StoreError error;
    if (!buildWhere(schema, descriptor, excluded, sql, bindings, error))
        return error;
    sqlite3_stmt *stmt = m_container->statement(sql, &error);
    if (!stmt)
        return error;
    for (qsizetype i = 0; i < bindings.size(); ++i)
        bindValue(stmt, int(i + 1), bindings.at(i).type, bindings.at(i).value);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        StoreError failure =
            databaseError(m_container->m_db, QStringLiteral("Counting %1 records failed").arg(schema.name));
        sqlite3_reset(stmt);
        return failure;
    }
    qint64 count = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    // Offset and limit narrow the count as they would narrow a fetch.
    count = std::max<qint64>(0, count - std::max(0, descriptor.fetchOffset));
    // With 25 matching rows, offset 20 and limit 10, 25 - 20 leaves 5, and min(5, 10) is 5. A
    // LIMIT in the SQL would act on the single row that count(*) returns, so the arithmetic is
    // done here.
    if (descriptor.fetchLimit)
        count = std::min<qint64>(count, std::max(0, *descriptor.fetchLimit));
    return count;
}

// Gives the ids in the order and within the limits of fetchRecords(), but creates no records and
// leaves the registry alone. The result fits rowIdIn() and deleteStoredRows().
StoreResult<QList<qint64>> ModelContext::rowIdsOf(const EntitySchema &schema, const FetchDescriptor &descriptor)
{
    if (m_container->m_recovering)
        return recoveringError(m_container->filePath());
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(quoted(QLatin1String(rowIdColumn)), quoted(schema.name));
    QList<Binding> bindings;
    StoreError error;
    if (!buildWhere(schema, descriptor, pendingDeletions(schema), sql, bindings, error))
        return error;
    if (!buildOrder(schema, descriptor, sql, error))
        return error;
    if (descriptor.fetchLimit || descriptor.fetchOffset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        bindings.append(
            {ColumnType::Integer, qint64(descriptor.fetchLimit ? std::max(0, *descriptor.fetchLimit) : -1)});
        bindings.append({ColumnType::Integer, qint64(std::max(0, descriptor.fetchOffset))});
    }
    sqlite3_stmt *stmt = m_container->statement(sql, &error);
    if (!stmt)
        return error;
    for (qsizetype i = 0; i < bindings.size(); ++i)
        bindValue(stmt, int(i + 1), bindings.at(i).type, bindings.at(i).value);
    QList<qint64> rowIds;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rowIds.append(sqlite3_column_int64(stmt, 0));
    if (rc != SQLITE_DONE) {
        StoreError failure =
            databaseError(m_container->m_db, QStringLiteral("Fetching %1 records failed").arg(schema.name));
        sqlite3_reset(stmt);
        return failure;
    }
    sqlite3_reset(stmt);
    return rowIds;
}

// Deletes at once in a transaction of its own, without waiting for save(); other pending changes
// of the context stay pending. The result lists the rows that were really there with the requested
// columns, so ids without a row are missing from it.
StoreResult<QList<ModelContext::DeletedRow>>
ModelContext::deleteStoredRows(const EntitySchema &schema, const QList<qint64> &rowIds, const QStringList &returning)
{
    runPendingStep();
    if (m_container->m_recovering)
        return recoveringError(m_container->filePath());
    if (!m_container->m_configuration.allowsSave)
        return makeError(StoreError::Kind::ReadOnly, QStringLiteral("The store was opened without saving"));
    if (m_container->m_readOnly)
        return readOnlyError(m_container->filePath());
    // The row id comes first in RETURNING, and the requested columns follow in the order given,
    // hence the i + 1 when they are read. An unknown name fails before anything is deleted, even
    // with an empty id list.
    QList<const Column *> columns;
    QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT value FROM json_each(?)) RETURNING %2")
                      .arg(quoted(schema.name), quoted(QLatin1String(rowIdColumn)));
    for (const QString &name : returning) {
        const int index = schema.indexOf(name);
        if (index < 0) {
            return makeError(StoreError::Kind::InvalidQuery,
                             QStringLiteral("%1 has no field named \"%2\"").arg(schema.name, name));
        }
        columns.append(&schema.columns.at(index));
        sql += QStringLiteral(", ") + quoted(name);
    }
    if (rowIds.isEmpty())
        return QList<DeletedRow>{};

    sqlite3 *db = m_container->m_db;
    if (auto ok = exec(db, "BEGIN IMMEDIATE"); !ok)
        return ok.error();
    StoreError error;
    sqlite3_stmt *stmt = m_container->statement(sql, &error);
    if (!stmt) {
        exec(db, "ROLLBACK");
        return error;
    }
    bindValue(stmt, 1, ColumnType::Text, rowIdList(rowIds));
    QList<DeletedRow> deleted;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        DeletedRow row{sqlite3_column_int64(stmt, 0), {}};
        for (qsizetype i = 0; i < columns.size(); ++i)
            row.values.append(readValue(stmt, int(i + 1), *columns.at(i)));
        deleted.append(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        error = databaseError(db, QStringLiteral("Deleting %1 records failed").arg(schema.name));
        sqlite3_reset(stmt);
        exec(db, "ROLLBACK");
        return error;
    }
    sqlite3_reset(stmt);
    if (auto ok = exec(db, "COMMIT"); !ok) {
        exec(db, "ROLLBACK");
        return ok.error();
    }

    // Gone from the store: the records this context holds for those rows are deleted records,
    // and their pending changes are dropped.
    auto &registered = m_registered[schema.name];
    for (const DeletedRow &row : std::as_const(deleted)) {
        // take() drops the entry whether or not its record still lives, since the row is gone. A
        // living record leaves the context and ends in the same state as after a saved deletion.
        const auto record = registered.take(row.rowId).lock();
        if (!record)
            continue;
        m_changed.remove(record.get());
        m_deleted.remove(record.get());
        record->m_context = nullptr;
        record->m_deleted = true;
        record->m_rowId = 0;
        record->m_changedColumns.clear();
    }
    // If none of the ids had a row, nothing has changed and observers are not made to read again.
    if (!deleted.isEmpty())
        emit didSave();
    return deleted;
}

// ---- StoreReader -----------------------------------------------------------------------

StoreResult<std::unique_ptr<StoreReader>> StoreReader::open(const QString &filePath, int busyTimeoutMs)
{
    // The reader has a connection of its own and shares neither statements nor transactions with a
    // container. Without SQLITE_OPEN_CREATE a missing file is an error and is not made.
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(filePath).constData(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        StoreError error = makeError(StoreError::Kind::CannotOpen,
                                     QStringLiteral("The store \"%1\" could not be opened for reading: %2")
                                         .arg(filePath, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))),
                                     rc);
        sqlite3_close(db);
        return error;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, std::max(0, busyTimeoutMs));
    // These are the functions a predicate or a sum of word counts can name. tv_fold is not needed:
    // the reader writes nothing, and a search folds its needle before binding it.
    sqlite3_create_function_v2(db, "tv_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, containsFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tv_has", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               hasFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tv_words", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               wordsFunction, nullptr, nullptr, nullptr);
    return std::unique_ptr<StoreReader>(new StoreReader(db));
}

StoreReader::~StoreReader()
{
    sqlite3_close_v2(m_db);
}

// Evaluates one aggregate over the matching rows. The expression enters the SQL as it stands, so
// callers must build it from quoted column names they have checked against the schema. The
// statement is not cached; it is prepared and finalized within the call.
StoreResult<QVariant> StoreReader::single(const EntitySchema &schema, const QString &expression,
                                          const std::optional<Predicate> &predicate)
{
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(expression, quoted(schema.name));
    QList<Binding> bindings;
    StoreError error;
    // Only the predicate is set, so there is no cursor, and no rows are excluded: the reader knows
    // nothing of deletions still pending in a context and counts those rows.
    FetchDescriptor descriptor;
    descriptor.predicate = predicate;
    if (!buildWhere(schema, descriptor, {}, sql, bindings, error))
        return error;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK) {
        error = databaseError(m_db, QStringLiteral("Reading the %1 figures failed").arg(schema.name));
        sqlite3_finalize(stmt);
        return error;
    }
    for (qsizetype i = 0; i < bindings.size(); ++i)
        bindValue(stmt, int(i + 1), bindings.at(i).type, bindings.at(i).value);
    // An aggregate without GROUP BY yields one row even when nothing matches, so any other outcome
    // is an error.
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        error = databaseError(m_db, QStringLiteral("Reading the %1 figures failed").arg(schema.name));
        sqlite3_finalize(stmt);
        return error;
    }
    QVariant value;
    // Integer results keep all their 64 bits this way; a real one, as total() gives, is read as a
    // double.
    if (sqlite3_column_type(stmt, 0) == SQLITE_INTEGER)
        value = qint64(sqlite3_column_int64(stmt, 0));
    else
        value = sqlite3_column_double(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

StoreResult<qint64> StoreReader::count(const EntitySchema &schema, const std::optional<Predicate> &predicate)
{
    auto value = single(schema, QStringLiteral("count(*)"), predicate);
    if (!value)
        return value.error();
    return value->toLongLong();
}

StoreResult<double> StoreReader::sum(const EntitySchema &schema, const QString &column,
                                     const std::optional<Predicate> &predicate)
{
    if (schema.indexOf(column) < 0)
        return makeError(StoreError::Kind::InvalidQuery, QStringLiteral("%1 has no field \"%2\"").arg(schema.name, column));
    // total() gives 0.0 when no row matches, where sum() would give NULL, and its result is a real
    // even for integer columns.
    auto value = single(schema, QStringLiteral("total(%1)").arg(quoted(column)), predicate);
    if (!value)
        return value.error();
    return value->toDouble();
}

StoreResult<qint64> StoreReader::sumOfWordCounts(const EntitySchema &schema, const QString &column,
                                                 const std::optional<Predicate> &predicate)
{
    if (schema.indexOf(column) < 0)
        return makeError(StoreError::Kind::InvalidQuery, QStringLiteral("%1 has no field \"%2\"").arg(schema.name, column));
    // sum() over no rows is NULL, which coalesce() turns into 0. Rows with an absent text need no
    // such care, as tv_words() already counts them as 0.
    auto value = single(schema, QStringLiteral("coalesce(sum(tv_words(%1)), 0)").arg(quoted(column)), predicate);
    if (!value)
        return value.error();
    return value->toLongLong();
}

StoreResult<QStringList> StoreReader::checkIntegrity()
{
    return quickCheck(m_db);
}

} // namespace talvoro::platform

#include "moc_PersistentStore.cpp"
