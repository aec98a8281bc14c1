// A history store file as a damaged disk or another program may leave it: what still reads of
// it is copied into a fresh store. The file is only read, the fresh store holds exactly what
// was copied, and the work stays within its bound of steps.
#include "QuietPlatform.h"

#include "Models/Transcription.h"
#include "Platform/PersistentStore.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace {

using talvoro::Transcription;
using talvoro::platform::ModelContainer;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString damaged = QString::fromStdString(fuzz::inputFile(data, size, ".store"));
    const QString folder = QFileInfo(damaged).absolutePath();
    // An empty store of the history's type, made once by the program's own code.
    static const QByteArray empty = [&folder] {
        const QString path = folder + QStringLiteral("/empty.store");
        if (!ModelContainer::open({path, {&Transcription::schema()}}))
            std::abort();
        const QByteArray bytes = readAll(path);
        QFile::remove(path);
        return bytes;
    }();
    const QString fresh = folder + QStringLiteral("/fresh.store");
    {
        QFile file(fresh);
        if (!file.open(QIODevice::WriteOnly) || file.write(empty) != empty.size())
            std::abort();
    }
    talvoro::platform::RecoveryLimits limits;
    limits.steps = 100'000;
    limits.deadline = std::chrono::seconds(10);
    const auto copied = ModelContainer::copyReadableRecords(damaged, fresh, {&Transcription::schema()}, {}, limits);
    if (copied.cancelled || copied.copied < 0 || (copied.unread && *copied.unread < 0))
        std::abort();
    if (readAll(damaged) != fuzz::bytes(data, size))
        std::abort(); // the damaged file was written to
    auto reader = talvoro::platform::StoreReader::open(fresh);
    if (!reader)
        std::abort();
    const auto rows = (*reader)->count(Transcription::schema());
    if (!rows || *rows != copied.copied)
        std::abort();
    return 0;
}
