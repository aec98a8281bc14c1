// The model store's download path against a hostile hub: the input scripts the hub's two
// answers (the file listing, then the file), which reach the store through its transport as
// the network would hand them over: head first, then the body in pieces. A file reaches its
// name only with the listed size and checksum; a refused one leaves nothing larger than
// listed behind.
#include "QuietSonavex.h"

#include "Sonavex/DownloadUtils.h"
#include "Sonavex/Shared/SonavexErrors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

using namespace sonavex;

int byteAt(const QByteArray &bytes, qsizetype at)
{
    return at < bytes.size() ? quint8(bytes.at(at)) : 0;
}

// One scripted answer: a status, a length header that may lie, the body in pieces of a size.
struct Answer {
    int status = 200;
    int lengthMode = 0;
    int pieceSize = 1;
    QByteArray body;

    static Answer from(const QByteArray &script)
    {
        static const int statuses[] = {200, 200, 206, 404, 500, 204, 416, 200};
        Answer a;
        a.status = statuses[byteAt(script, 0) % 8];
        a.lengthMode = byteAt(script, 1) % 6;
        a.pieceSize = 1 + byteAt(script, 2) * 97;
        a.body = script.mid(3);
        return a;
    }
};

class ScriptedHub final : public HttpTransport {
public:
    Answer listing;
    Answer file;

    TransportOutcome get(const TransportRequest &request, TransportReceiver &receiver) override
    {
        const Answer &answer = request.url.path().contains(QLatin1String("/api/models/")) ? listing : file;
        HttpHeaders headers;
        const qint64 size = answer.body.size();
        auto add = [&headers](const char *name, const QByteArray &value) { headers.append(qMakePair(QByteArray(name), value)); };
        switch (answer.lengthMode) {
        case 1:
            add("Content-Length", QByteArray::number(size));
            break;
        case 2:
            add("Content-Length", QByteArray::number(std::max<qint64>(0, size - 1)));
            break;
        case 3:
            add("Content-Length", QByteArray::number(size + 1));
            break;
        case 4:
            add("Content-Length", "100000000000000");
            break;
        case 5:
            add("Content-Encoding", "gzip");
            break;
        default:
            break;
        }
        if (answer.status == 206) {
            QByteArray start = "0";
            for (const auto &[name, value] : request.headers)
                if (name == "Range")
                    start = value.mid(6, value.indexOf('-') - 6);
            add("Content-Range", "bytes " + start + "-" + QByteArray::number(size) + "/*");
        }
        TransportOutcome outcome;
        outcome.status = answer.status;
        if (!receiver.begin(answer.status, headers))
            return outcome;
        for (qsizetype at = 0; at < answer.body.size(); at += answer.pieceSize) {
            if (!receiver.write(answer.body.mid(at, answer.pieceSize))) {
                outcome.stoppedByReceiver = true;
                outcome.failure = URLError::Code::cancelled;
                return outcome;
            }
        }
        return outcome;
    }
    void close() override {}
};

QString sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The model folder of this process, removed with the process's scratch folder at exit.
    static const fuzz::ScratchFolder scratch;
    static const QString root = QString::fromStdString(scratch.path()) + QStringLiteral("/hub");
    static const auto hub = std::make_shared<ScriptedHub>();
    static const DownloadUtils::TransportInstallation installation(hub);
    static const bool configured = [] {
        DownloadUtils::setSharedSessionOverride(std::make_shared<DownloadSession>());
        DownloadUtils::setHubBaseUrl(QStringLiteral("http://hub.invalid"));
        return true;
    }();
    (void)configured;

    // The first two bytes: the length of the listing's script; the rest scripts the file, its
    // fourth byte how much of it an earlier attempt left.
    const QByteArray input = fuzz::bytes(data, size);
    const int split = std::min<int>(int(input.size()), 2 + ((byteAt(input, 0) << 8) | byteAt(input, 1)));
    hub->listing = Answer::from(input.mid(2, split - 2));
    const QByteArray fileScript = input.mid(split);
    hub->file = Answer::from(fileScript.left(3) + fileScript.mid(4));
    const int leftOver = byteAt(fileScript, 3);

    QDir(root).removeRecursively();
    QDir().mkpath(root);
    QList<DownloadUtils::RepoFile> files;
    try {
        files = DownloadUtils::listRepoFiles(Repo::vad);
    } catch (const SonavexError &) {
        return 0;
    }
    for (const auto &entry : files) {
        if (entry.type != QLatin1String("file") || !DownloadUtils::isSafeRepoPath(entry.path))
            continue;
        const qint64 expected = entry.lfs ? entry.lfs->size : entry.size;
        if (expected > (qint64(1) << 20))
            continue;
        const QString destination = root + QStringLiteral("/model/") + entry.path;
        if (leftOver > 0 && QDir().mkpath(QFileInfo(destination).absolutePath())) {
            QFile partial(destination + QStringLiteral(".download"));
            if (partial.open(QIODevice::WriteOnly))
                partial.write(hub->file.body.left(leftOver));
        }
        const auto sha = DownloadUtils::listedSha256(entry);
        bool done = false;
        try {
            DownloadUtils::downloadFile(Repo::vad, entry.path, destination, expected, DownloadUtils::DownloadConfig{1},
                                        {}, sha);
            done = true;
        } catch (const SonavexError &) {
        }
        const QFileInfo placed(destination);
        if (done && (!placed.isFile() || placed.size() != expected || (sha && sha256Of(destination) != *sha)))
            std::abort();
        if (!done && placed.exists())
            std::abort();
        if (QFileInfo(destination + QStringLiteral(".download")).size() > expected)
            std::abort();
        break;
    }
    return 0;
}
