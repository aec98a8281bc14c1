// History queries over a store of 100,000 records of realistic length (dictations of 20 to
// 160 words, four in ten with an enhanced text). Goals: the first page (20 records, newest
// first) under 20 ms without a search and under 150 ms with one. Reports, each as the median
// of repeated runs after one cold run:
//  - the first page without search, and a deep page through the keyset cursor;
//  - the first page of searches that match often, rarely, never (a full scan) and with accents;
//  - the matching rows of a search (select all) and the newest-record read;
//  - the one-time folding of a store written before the folded columns existed.
// Usage: HistoryQueryBenchmark [records [folder]]   (default 100000 records in a temporary
// folder; a folder given keeps the stores)
#include "Models/Transcription.h"
#include "Platform/PersistentStore.h"
#include "Services/TranscriptionHistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace talvoro;

namespace {

const QStringList words{
    "the", "and", "meeting", "project", "tomorrow", "please", "send", "email", "report", "client", "update",
    "review", "draft", "budget", "schedule", "call", "team", "notes", "follow", "up", "about", "with", "for",
    "next", "week", "Monday", "deadline", "design", "code", "release", "bug", "feature", "customer", "order",
    "invoice", "payment", "thanks", "regards", "question", "answer", "idea", "plan", "summary", "today", "office",
    "travel", "flight", "hotel", "dinner", "lunch", "coffee", "café", "résumé", "naïve", "Zürich", "São", "Paulo",
    "München", "Straße", "document", "shared", "folder", "version", "approve", "changes", "comment", "agenda",
    "minutes", "quarter", "revenue", "growth", "market", "launch", "campaign", "product", "service", "support",
    "ticket", "issue", "priority", "status", "progress", "blocked", "waiting", "confirm", "available", "time",
    "slot", "calendar", "invite", "presentation", "slides", "numbers", "chart", "data", "analysis", "results",
};

QString sentence(std::mt19937 &rng, int wordCount)
{
    std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
    QString text;
    for (int i = 0; i < wordCount; ++i) {
        if (i)
            text += (i % 12 == 0) ? QStringLiteral(". ") : QStringLiteral(" ");
        text += words.at(pick(rng));
    }
    return text + QLatin1Char('.');
}

template<typename F>
double medianMs(int runs, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

template<typename F>
double onceMs(F &&f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return double(timer.nsecsElapsed()) / 1e6;
}

std::unique_ptr<platform::ModelContainer> open(const QString &path, const platform::EntitySchema &schema)
{
    auto container = platform::ModelContainer::open({path, {&schema}});
    if (!container) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(container.error().message));
        std::exit(1);
    }
    return std::move(container).value();
}

// Fills the store through the normal insert path, in saves of 1000 records.
double fill(platform::ModelContext &context, int count, qint64 &textBytes)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> length(20, 160);
    std::uniform_int_distribution<int> chance(0, 9);
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC);
    return onceMs([&] {
        for (int i = 0; i < count; ++i) {
            const QString text = sentence(rng, length(rng));
            std::optional<QString> enhanced;
            if (chance(rng) < 4)
                enhanced = sentence(rng, length(rng));
            textBytes += text.toUtf8().size() + (enhanced ? enhanced->toUtf8().size() : 0);
            // Ten minutes apart, with every fiftieth record sharing its neighbour's time.
            const QDateTime when = start.addSecs(qint64(i - (i % 50 == 1 ? 1 : 0)) * 600);
            auto record = Transcription::make(when, text, 12.5, enhanced, std::nullopt, QStringLiteral("ggml-base.en"),
                                              std::nullopt, std::nullopt, 0.8, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, TranscriptionStatus::completed);
            context.insert(record);
            if (i % 1000 == 999 && !context.save()) {
                std::fprintf(stderr, "saving failed\n");
                std::exit(1);
            }
        }
        context.save();
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir temporary;
    const QDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path());
    QFile::remove(dir.filePath(QStringLiteral("default.store")));
    QFile::remove(dir.filePath(QStringLiteral("older.store")));
    const QString path = dir.filePath(QStringLiteral("default.store"));
    constexpr int runs = 15;

    qint64 textBytes = 0;
    double fillMs = 0;
    {
        auto container = open(path, Transcription::schema());
        fillMs = fill(container->mainContext(), count, textBytes);
    }
    std::printf("records: %d, text %.1f MB, store file %.1f MB, filled in %.1f s\n", count, double(textBytes) / 1e6,
                double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size()) / 1e6,
                fillMs / 1000.0);

    auto container = open(path, Transcription::schema());
    TranscriptionHistory history(container->mainContext(), dir.filePath(QStringLiteral("Recordings")));

    struct Query {
        const char *what;
        QString search;
    };
    const QList<Query> searches{
        {"search \"meeting\" (frequent)", QStringLiteral("meeting")},
        {"search \"CAFE\" (accent and case folded)", QStringLiteral("CAFE")},
        {"search \"budget schedule\" (rare phrase)", QStringLiteral("budget schedule")},
        {"search \"xylophone\" (no match: full scan)", QStringLiteral("xylophone")},
    };

    std::printf("%-46s %10s %10s %8s\n", "query", "cold ms", "median ms", "records");
    auto report = [&](const char *what, const QString &search, const std::optional<platform::KeysetCursor> &after) {
        qsizetype found = 0;
        const double cold = onceMs([&] { found = history.fetchPage(search, after)->records.size(); });
        const double median = medianMs(runs, [&] { history.fetchPage(search, after); });
        std::printf("%-46s %10.2f %10.2f %8lld\n", what, cold, median, static_cast<long long>(found));
    };
    report("first page, no search", {}, std::nullopt);
    // A page deep in the history: the cursor of the record 50,000 places down.
    {
        auto deep = container->mainContext().fetch<Transcription>(
            {std::nullopt, {platform::SortDescriptor::reverse(QStringLiteral("timestamp"))}, 1, count / 2,
             platform::SortDescriptor::Order::Reverse});
        if (deep && !deep->isEmpty()) {
            report("page after the middle record (keyset)", {},
                   platform::KeysetCursor::of(*deep->first(),
                                              {platform::SortDescriptor::reverse(QStringLiteral("timestamp"))}));
        }
    }
    for (const Query &query : searches)
        report(query.what, query.search, std::nullopt);

    qsizetype matching = 0;
    const double selectAll =
        medianMs(5, [&] { matching = history.matchingRowIds(QStringLiteral("meeting"))->size(); });
    std::printf("%-46s %10s %10.2f %8lld\n", "select all rows of \"meeting\"", "", selectAll,
                static_cast<long long>(matching));
    const double newest = medianMs(runs, [&] {
        container->mainContext().fetch<Transcription>(
            {std::nullopt, {platform::SortDescriptor::reverse(QStringLiteral("timestamp"))}, 1});
    });
    std::printf("%-46s %10s %10.2f %8d\n", "newest record", "", newest, 1);

    // A store written without the folded columns: the first open folds every row once.
    container.reset();
    {
        platform::EntitySchema older = Transcription::schema();
        older.indexes.clear();
        older.searchColumns.clear();
        const QString olderPath = dir.filePath(QStringLiteral("older.store"));
        qint64 ignored = 0;
        {
            auto store = open(olderPath, older);
            fill(store->mainContext(), count, ignored);
        }
        const double migrate = onceMs([&] { open(olderPath, Transcription::schema()); });
        std::printf("first open of a store without folded columns: %.1f s\n", migrate / 1000.0);
    }
    return 0;
}
