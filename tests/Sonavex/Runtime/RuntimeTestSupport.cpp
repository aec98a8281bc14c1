#include "RuntimeTestSupport.h"

#include "Sonavex/Runtime/Float16.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

namespace sonavex::runtimetest {

std::optional<QString> pythonWithOnnx()
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString &python : candidates) {
        if (!QFileInfo(python).isExecutable())
            continue;
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import onnx, numpy")});
        if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return std::nullopt;
}

QString generateModels(const QString &folder, bool &skipped)
{
    skipped = false;
    const auto python = pythonWithOnnx();
    if (!python) {
        skipped = true;
        return QStringLiteral("python3 with onnx and numpy is not installed");
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(*python, {QStringLiteral(TALVORO_SOURCE_DIR "/tests/Sonavex/Runtime/make_models.py"), folder});
    if (!p.waitForFinished(240000))
        return QStringLiteral("the model generator did not finish");
    if (p.exitCode() == 77) {
        skipped = true;
        return QStringLiteral("onnx or numpy is missing");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("the model generator failed: ") + QString::fromLocal8Bit(p.readAll());
    return {};
}

std::vector<float> readWavMono(const QString &path, int *sampleRate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    if (b.size() < 12 || std::memcmp(b.constData(), "RIFF", 4) || std::memcmp(b.constData() + 8, "WAVE", 4))
        return {};
    int format = 0, channels = 0, bits = 0, rate = 0;
    qsizetype pos = 12;
    while (pos + 8 <= b.size()) {
        uint32_t size;
        std::memcpy(&size, b.constData() + pos + 4, 4);
        const char *body = b.constData() + pos + 8;
        if (qsizetype(size) > b.size() - pos - 8)
            size = uint32_t(b.size() - pos - 8);
        if (!std::memcmp(b.constData() + pos, "fmt ", 4) && size >= 16) {
            uint16_t v16;
            std::memcpy(&v16, body, 2);
            format = v16;
            std::memcpy(&v16, body + 2, 2);
            channels = v16;
            std::memcpy(&rate, body + 4, 4);
            std::memcpy(&v16, body + 14, 2);
            bits = v16;
        } else if (!std::memcmp(b.constData() + pos, "data", 4) && channels > 0) {
            std::vector<float> out;
            const int frameBytes = channels * bits / 8;
            if (frameBytes == 0)
                return {};
            for (uint32_t i = 0; i + uint32_t(frameBytes) <= size; i += uint32_t(frameBytes)) {
                if (format == 1 && bits == 16) {
                    int16_t s;
                    std::memcpy(&s, body + i, 2);
                    out.push_back(float(s) / 32768.0f);
                } else if (format == 3 && bits == 32) {
                    float s;
                    std::memcpy(&s, body + i, 4);
                    out.push_back(s);
                } else {
                    return {};
                }
            }
            if (sampleRate)
                *sampleRate = rate;
            return out;
        }
        pos += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

} // namespace sonavex::runtimetest
