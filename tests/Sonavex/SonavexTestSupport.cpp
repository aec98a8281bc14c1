#include "SonavexTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include "Sonavex/Runtime/MLModel.h"
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace sonavex::test {

LogCapture::LogCapture()
{
    AppLogger::setObserver([this](const AppLogger::Record &record) {
        QMutexLocker lock(&m_mutex);
        m_records.append(record);
    });
}

LogCapture::~LogCapture()
{
    AppLogger::setObserver({});
}

QList<AppLogger::Record> LogCapture::records() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

QStringList LogCapture::messages(const QString &category) const
{
    QStringList out;
    for (const auto &r : records()) {
        if (category.isEmpty() || r.category == category)
            out << r.message;
    }
    return out;
}

QStringList LogCapture::messagesStartingWith(const QString &prefix) const
{
    QStringList out;
    for (const auto &r : records()) {
        if (r.message.startsWith(prefix))
            out << r.message;
    }
    return out;
}

std::optional<AppLogger::Record> LogCapture::first(const QString &prefix) const
{
    for (const auto &r : records()) {
        if (r.message.startsWith(prefix))
            return r;
    }
    return std::nullopt;
}

FakeHub::FakeHub()
    : m_server([this](const HubRequest &r) { return answer(r); })
{}

void FakeHub::addFile(const QString &repo, const QString &path, const QByteArray &content)
{
    addFile(repo, path, File{content, std::nullopt, false});
}

void FakeHub::addFile(const QString &repo, const QString &path, const File &file)
{
    QMutexLocker lock(&m_mutex);
    m_repos[repo][path] = file;
}

void FakeHub::overridePath(const QByteArray &requestPath, const HubResponse &response)
{
    QMutexLocker lock(&m_mutex);
    m_overrides[requestPath] = response;
}

void FakeHub::overrideListing(const QString &repo, const QString &folder, const QByteArray &json)
{
    HubResponse r;
    r.body = json;
    overridePath(listingPath(repo, folder), r);
}

QByteArray FakeHub::listingPath(const QString &repo, const QString &folder)
{
    QByteArray p = "/api/models/" + repo.toUtf8() + "/tree/main";
    if (!folder.isEmpty())
        p += "/" + QUrl::toPercentEncoding(folder, "/");
    return p;
}

QByteArray FakeHub::filePath(const QString &repo, const QString &path)
{
    return "/" + repo.toUtf8() + "/resolve/main/" + QUrl::toPercentEncoding(path, "/");
}

int FakeHub::fileRequestCount() const
{
    int n = 0;
    for (const QByteArray &p : requestedPaths())
        n += p.contains("/resolve/main/") ? 1 : 0;
    return n;
}

QByteArray FakeHub::listing(const QString &repo, const QString &folder) const
{
    nlohmann::json array = nlohmann::json::array();
    QSet<QString> folders;
    const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
    const auto files = m_repos.value(repo);
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString rest = it.key().mid(prefix.size());
        const int slash = rest.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            const QString sub = prefix + rest.left(slash);
            if (!folders.contains(sub)) {
                folders.insert(sub);
                array.push_back({{"type", "directory"}, {"path", sub.toStdString()}, {"size", 0}});
            }
            continue;
        }
        const qint64 size = it->listedSize.value_or(it->content.size());
        nlohmann::json entry = {{"type", "file"}, {"path", it.key().toStdString()}, {"oid", "abc"}};
        if (it->lfs) {
            entry["size"] = 134; // the pointer file's size
            const QByteArray sha =
                it->listedSha256.value_or(QCryptographicHash::hash(it->content, QCryptographicHash::Sha256).toHex());
            entry["lfs"] = {{"size", size}, {"sha256", sha.toStdString()}, {"pointer_size", 134}};
        } else {
            entry["size"] = size;
        }
        array.push_back(entry);
    }
    return QByteArray::fromStdString(array.dump());
}

HubResponse FakeHub::answer(const HubRequest &request)
{
    QMutexLocker lock(&m_mutex);
    const QByteArray path = request.path();
    if (m_overrides.contains(path))
        return m_overrides.value(path);
    const QString decoded = QUrl::fromPercentEncoding(path);
    if (decoded.startsWith(QLatin1String("/api/models/"))) {
        const QString rest = decoded.mid(int(qstrlen("/api/models/")));
        const int tree = rest.indexOf(QLatin1String("/tree/main"));
        if (tree < 0)
            return HubResponse::text(404);
        const QString repo = rest.left(tree);
        QString folder = rest.mid(tree + int(qstrlen("/tree/main")));
        if (folder.startsWith(QLatin1Char('/')))
            folder = folder.mid(1);
        if (!m_repos.contains(repo))
            return HubResponse::text(404);
        return HubResponse::text(200, listing(repo, folder));
    }
    const int resolve = decoded.indexOf(QLatin1String("/resolve/main/"));
    if (resolve > 0) {
        const QString repo = decoded.mid(1, resolve - 1);
        const QString file = decoded.mid(resolve + int(qstrlen("/resolve/main/")));
        const auto files = m_repos.value(repo);
        if (!files.contains(file))
            return HubResponse::text(404);
        const QByteArray content = files.value(file).content;
        const QByteArray range = request.header("Range");
        if (range.startsWith("bytes=") && range.endsWith('-')) {
            const qint64 start = range.mid(6, range.size() - 7).toLongLong();
            if (start > 0 && start < content.size()) {
                HubResponse r = HubResponse::text(206, content.mid(start));
                r.headers.append({"Content-Range", "bytes " + QByteArray::number(start) + "-" +
                                                       QByteArray::number(content.size() - 1) + "/" +
                                                       QByteArray::number(content.size())});
                return r;
            }
        }
        return HubResponse::text(200, content);
    }
    return HubResponse::text(404);
}

namespace {

QByteArray varint(uint64_t v)
{
    QByteArray out;
    do {
        uint8_t byte = v & 0x7f;
        v >>= 7;
        if (v)
            byte |= 0x80;
        out.append(char(byte));
    } while (v);
    return out;
}

QByteArray fieldVarint(int number, uint64_t value)
{
    return varint(uint64_t(number) << 3) + varint(value);
}

QByteArray fieldBytes(int number, const QByteArray &payload)
{
    return varint((uint64_t(number) << 3) | 2) + varint(uint64_t(payload.size())) + payload;
}

QByteArray valueInfo(const QString &name, const std::vector<int64_t> &shape)
{
    QByteArray dims;
    for (int64_t d : shape)
        dims += fieldBytes(1, fieldVarint(1, uint64_t(d)));                // Dimension.dim_value
    const QByteArray tensorType = fieldVarint(1, 1) + fieldBytes(2, dims); // FLOAT, shape
    return fieldBytes(1, name.toUtf8()) + fieldBytes(2, fieldBytes(1, tensorType));
}

} // namespace

QByteArray identityOnnxModel(const QString &input, const QString &output, const std::vector<int64_t> &shape)
{
    const QByteArray node = fieldBytes(1, input.toUtf8()) + fieldBytes(2, output.toUtf8()) + fieldBytes(3, "identity") +
                            fieldBytes(4, "Identity");
    const QByteArray graph = fieldBytes(1, node) + fieldBytes(2, "g") + fieldBytes(11, valueInfo(input, shape)) +
                             fieldBytes(12, valueInfo(output, shape));
    const QByteArray opset = fieldBytes(1, QByteArray()) + fieldVarint(2, 13);
    return fieldVarint(1, 8) + fieldBytes(8, opset) + fieldBytes(7, graph);
}

bool writeModelFolder(const QString &folder, const QByteArray &onnx, bool withMarker)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile model(folder + QStringLiteral("/model.onnx"));
    if (!model.open(QIODevice::WriteOnly) || model.write(onnx) != onnx.size())
        return false;
    if (withMarker) {
        QFile marker(folder + QStringLiteral("/coremldata.bin"));
        if (!marker.open(QIODevice::WriteOnly) || marker.write("marker") != 6)
            return false;
    }
    return true;
}

bool runFfmpeg(const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        return false;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
                           QStringList{QStringLiteral("-hide_banner"),
                               QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    if (!p.waitForFinished(60000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace sonavex::test
