#pragma once
// The persistent store's own SQL helpers, shared by its source files (PersistentStore.cpp and
// StoreRecovery.cpp); nothing else uses them.

#include "Platform/PersistentStore.h"

#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace talvoro::platform::storesql {

// The column of every table that holds the row id (its INTEGER PRIMARY KEY).
extern const char *const rowIdColumn;

// An identifier as SQL text, in double quotes.
QString quoted(const QString &identifier);
// Runs one statement without results.
StoreResult<void> exec(sqlite3 *db, const char *sql);
// A store file that may be damaged, opened so that it is only read (see PersistentStore.cpp).
sqlite3 *openOnlyForReading(const QString &filePath, int busyTimeoutMs, StoreError *error);
// Binds a value as the column type stores it.
int bindValue(sqlite3_stmt *stmt, int index, ColumnType type, const QVariant &value);
// The value a required column gets when it has none.
QVariant emptyValue(ColumnType type);
// The functions the store's own triggers and queries call, on a connection that writes.
void addStoreFunctions(sqlite3 *db);

} // namespace talvoro::platform::storesql
