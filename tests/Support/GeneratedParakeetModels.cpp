#include "GeneratedParakeetModels.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace talvoro::testing {

namespace {

const QString kGenerator = QStringLiteral(TALVORO_SOURCE_DIR "/tests/Sonavex/ASR/make_parakeet_onnx.py");

std::optional<QString> pythonWithTorch(QString &why)
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString &python : candidates) {
        if (!QFileInfo(python).isExecutable())
            continue;
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import torch, onnx, numpy")});
        if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    why = QStringLiteral("python3 with torch, onnx and numpy is not installed");
    return std::nullopt;
}

// Runs the generator into a fresh folder and renames it into place, so a half-written set is
// never seen; returns what failed.
QString generate(const QString &target, const QStringList &arguments, int timeoutMs, bool &skipped)
{
    QString why;
    const auto python = pythonWithTorch(why);
    if (!python) {
        skipped = true;
        return why;
    }
    const QString staging = target + QStringLiteral(".partial");
    QDir(staging).removeRecursively();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(*python, QStringList{kGenerator, staging} + arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("the Parakeet model generator did not finish");
    }
    const QString log = QString::fromLocal8Bit(p.readAll());
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 77) {
        skipped = true;
        return QStringLiteral("python3 with torch, onnx and numpy is not installed");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("the Parakeet model generator failed: ") + log.right(4000);
    QDir(target).removeRecursively();
    if (!QDir().rename(staging, target))
        return QStringLiteral("could not move the generated models to ") + target;
    return {};
}

// An exclusive lock on a file beside the cache entry, for the lifetime of the object.
class CacheLock {
public:
    explicit CacheLock(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CacheLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

QString generatorVersion()
{
    QFile f(kGenerator);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex().left(12));
}

} // namespace

std::vector<float> GeneratedParakeetModels::dictationSamples(const QString &generation) const
{
    QFile f(dictationWav(generation));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll().mid(44);
    std::vector<float> samples(size_t(bytes.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bytes.constData() + 2 * i, 2);
        samples[i] = float(v) / 32767.0f;
    }
    return samples;
}

QString GeneratedParakeetModels::dictationText(const QString &generation) const
{
    QFile f(reference(QStringLiteral("dictation-") + generation + QStringLiteral(".txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const GeneratedParakeetModels &generatedParakeetModels()
{
    static std::once_flag once;
    static GeneratedParakeetModels models;
    std::call_once(once, [] {
        const QString cache = QStringLiteral(TALVORO_BINARY_DIR "/test-cache/parakeet-onnx");
        const QString target = cache + QLatin1Char('/') + generatorVersion();
        const CacheLock lock(cache + QStringLiteral("/.lock"));
        if (!QFileInfo::exists(target + QStringLiteral("/reference/operator_cases.txt"))) {
            // Older versions of the sets are not needed any more.
            for (const QString &old : QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                QDir(cache + QLatin1Char('/') + old).removeRecursively();
            models.problem = generate(target, {}, 600000, models.skipped);
            if (!models.problem.isEmpty())
                return;
        }
        models.folder = target;
    });
    return models;
}

QString generateRealSizeEncoder(const QString &folder, int layers, int dModel, int heads)
{
    if (QFileInfo::exists(folder + QStringLiteral("/reference/features-60s.length.bin")))
        return {};
    bool skipped = false;
    return generate(folder,
                    {QStringLiteral("--preset"), QStringLiteral("real"), QStringLiteral("--layers"),
                     QString::number(layers), QStringLiteral("--d-model"), QString::number(dModel),
                     QStringLiteral("--heads"), QString::number(heads)},
                    3600000, skipped);
}

QString runOnnxRuntime(const QString &model, const QStringList &namedInputs, const QString &outputFolder,
                       bool &unavailable, int threads, int repeat, QString *timings)
{
    unavailable = false;
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString packageDir = qEnvironmentVariable("TALVORO_ONNXRUNTIME_NODE_DIR");
    if (node.isEmpty() || packageDir.isEmpty() ||
        !QFileInfo::exists(packageDir + QStringLiteral("/node_modules/onnxruntime-node/package.json"))) {
        unavailable = true;
        return QStringLiteral("node or the onnxruntime-node package is not installed");
    }
    QStringList arguments{QStringLiteral(TALVORO_SOURCE_DIR "/tests/Support/run_onnxruntime.js"), model,
                          outputFolder};
    if (threads > 0)
        arguments << QStringLiteral("--threads") << QString::number(threads);
    if (repeat > 0)
        arguments << QStringLiteral("--repeat") << QString::number(repeat);
    arguments << namedInputs;
    QProcess p;
    p.start(node, arguments);
    if (!p.waitForFinished(1800000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("ONNX Runtime did not finish");
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("ONNX Runtime failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    if (timings)
        *timings = out.trimmed();
    return {};
}

} // namespace talvoro::testing
