#pragma once

#include "Models/Transcription.h"
#include "Platform/PersistentStore.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace talvoro::testing {

// A history record with the given texts and time.
inline std::shared_ptr<Transcription> historyRecord(const QString &text, const QDateTime &timestamp,
                                                    const std::optional<QString> &enhanced = std::nullopt,
                                                    const std::optional<QString> &audioFileURL = std::nullopt)
{
    return Transcription::make(timestamp, text, 2.0, enhanced, audioFileURL, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               TranscriptionStatus::completed);
}

// A history store in a temporary folder, with a recordings folder beside it.
class HistoryStoreFixture {
public:
    HistoryStoreFixture()
    {
        EXPECT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("Recordings"));
        open();
    }

    void open(int busyTimeoutMs = 5000)
    {
        container.reset();
        auto opened = platform::ModelContainer::open(
            {storePath(), {&Transcription::schema()}, QStringLiteral("1.0.0"), true, busyTimeoutMs});
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message.toStdString());
        container = opened ? std::move(opened).value() : nullptr;
    }

    QString storePath() const { return dir.filePath(QStringLiteral("default.store")); }
    QString recordingsFolder() const { return dir.filePath(QStringLiteral("Recordings")); }
    platform::ModelContext &context() { return container->mainContext(); }

    // Inserts `count` records "Record 0" (oldest) … one second apart, and saves.
    QList<std::shared_ptr<Transcription>> fill(int count, const QDateTime &start = base())
    {
        QList<std::shared_ptr<Transcription>> records;
        for (int i = 0; i < count; ++i) {
            auto record = historyRecord(QStringLiteral("Record %1").arg(i), start.addSecs(i));
            context().insert(record);
            records.append(record);
        }
        EXPECT_TRUE(context().save());
        return records;
    }

    static QDateTime base() { return QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7), Qt::UTC); }

    QTemporaryDir dir;
    std::unique_ptr<platform::ModelContainer> container;
};

} // namespace talvoro::testing
