#pragma once
// What the benchmarks that measure the model runtime against ONNX Runtime share: ONNX Runtime
// (the onnxruntime-node package, through the tests' node runner) in a process of its own that
// keeps its session open and runs the graph once per request, so that its runs can alternate
// with the model runtime's, the median of a set of times and the load average.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace talvoro::benchmarks {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// The process's resident memory.
inline QString residentMemory()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return QStringLiteral("%1 GB").arg(line.mid(6).trimmed().split(' ').value(0).toDouble() / (1 << 20), 0, 'f', 2);
    return QStringLiteral("?");
}

// ONNX Runtime in a node process of its own that keeps the session open and runs the graph
// once for every request, so that its runs can alternate with the model runtime's.
class OnnxRuntimeSession {
public:
    OnnxRuntimeSession(const QString &model, const QStringList &namedInputs, const QString &outputFolder, int threads)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString packageDir = qEnvironmentVariable("TALVORO_ONNXRUNTIME_NODE_DIR");
        if (node.isEmpty() ||
            !QFileInfo::exists(packageDir + QStringLiteral("/node_modules/onnxruntime-node/package.json"))) {
            m_problem = QStringLiteral("node or the onnxruntime-node package is not installed");
            return;
        }
        m_process.start(node, QStringList{QStringLiteral(TALVORO_SOURCE_DIR "/tests/Support/run_onnxruntime.js"), model,
                                          outputFolder, QStringLiteral("--threads"), QString::number(threads),
                                          QStringLiteral("--serve")}
                                  << namedInputs);
        const QString first = line();
        if (first != QStringLiteral("ready"))
            m_problem = QStringLiteral("ONNX Runtime did not start: ") + first +
                        QString::fromLocal8Bit(m_process.readAllStandardError());
    }
    ~OnnxRuntimeSession()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool ready() const { return m_problem.isEmpty(); }
    // Seconds of one more run, or -1.
    double run()
    {
        m_process.write("run\n");
        bool ok = false;
        const double seconds = line().toDouble(&ok);
        return ok ? seconds : -1;
    }
    // Ends the session (the outputs are written then); what failed, or nothing.
    QString finish()
    {
        if (!m_problem.isEmpty())
            return m_problem;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(600000) || m_process.exitCode() != 0)
            return QStringLiteral("ONNX Runtime failed: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
        return {};
    }

private:
    QString line()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(1800000))
                return {};
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

    QProcess m_process;
    QString m_problem;
};


} // namespace talvoro::benchmarks
