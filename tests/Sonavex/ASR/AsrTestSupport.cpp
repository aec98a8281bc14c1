/*
 * Supplies the tests with generated models and with inputs that dictate what those models will
 * output. A Python script writes the models once per process into a temporary folder, and the path
 * helpers build on that folder. The two input builders place a frame's six script values either
 * into audio samples for the full pipeline or straight into an encoder output array for the
 * decoder alone.
 */
#include "AsrTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mutex>

namespace sonavex::asrtest {

// The first call does the work and later calls return its stored outcome, failures included. `why`
// can keep the message of an interpreter that failed before another succeeded, so callers must
// judge success by the returned folder.
QString scriptedModelsFolder(QString &why, bool &skipped)
{
    static std::once_flag once;
    static QString folder, reason;
    static bool skip = false;
    // Static, so the generated files stay on disk until the process ends.
    static QTemporaryDir dir;
    std::call_once(once, [] {
        QStringList candidates{QStringLiteral("/usr/bin/python3")};
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (!onPath.isEmpty())
            candidates << onPath;
        for (const QString &python : candidates) {
            if (!QFileInfo(python).isExecutable())
                continue;
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(python, {QStringLiteral(TALVORO_SOURCE_DIR "/tests/Sonavex/ASR/make_asr_models.py"), dir.path()});
            if (!p.waitForFinished(120000)) {
                reason = QStringLiteral("model generator did not finish");
                continue;
            }
            // The generator's exit code for missing packages. The next interpreter is still tried,
            // as it may have them.
            if (p.exitCode() == 77) {
                skip = true;
                reason = QStringLiteral("python3 with onnx and numpy is not installed");
                continue;
            }
            if (p.exitCode() != 0) {
                reason = QStringLiteral("model generator failed: ") + QString::fromLocal8Bit(p.readAll());
                continue;
            }
            folder = dir.path();
            // Clears a skip noted for an earlier interpreter.
            skip = false;
            return;
        }
    });
    why = reason;
    skipped = skip;
    return folder;
}

std::shared_ptr<MLModel> loadScripted(const QString &name)
{
    QString why;
    bool skipped;
    const QString folder = scriptedModelsFolder(why, skipped);
    return MLModel::load(folder + QLatin1Char('/') + name + QStringLiteral(".mlmodelc"));
}

QString modelSetFolder(const QString &repositoryFolder)
{
    QString why;
    bool skipped;
    const QString folder = scriptedModelsFolder(why, skipped);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/set/") + repositoryFolder;
}

std::vector<float> scriptedAudio(int64_t sampleCount, const std::vector<std::pair<int64_t, Frame>> &frames, float blank)
{
    std::vector<float> audio(size_t(sampleCount), 0.0f);
    for (const auto &[index, f] : frames) {
        // Tokens are stored relative to the blank, so untouched zero samples read as blank. With
        // blank 8192, token 5 becomes -8187 and probability 0.9 becomes 9000, both then divided by
        // 32767.
        const float values[6] = {f.token - blank,    f.prob * 10000.0f,    f.dur,
                                 f.altToken - blank, f.altProb * 10000.0f, f.altDur};
        for (int k = 0; k < 6; ++k)
            for (int64_t half : {0, 640})
                for (int j = 0; j < 10; ++j) {
                    // Each value fills ten samples and is written twice, 640 samples apart. For
                    // frame 2 the probability (k = 1) lands on 2570-2579 and 3210-3219. A window
                    // that starts half a frame off the grid therefore still meets a whole copy at
                    // a frame start.
                    const int64_t at = index * 1280 + half + 10 * k + j;
                    if (at < sampleCount)
                        audio[size_t(at)] = values[k] / 32767.0f;
                }
    }
    return audio;
}

// Fills just the first six of the 1024 hidden values in each frame. Tokens are stored as they are
// here, not relative to the blank as in scriptedAudio.
MLMultiArray encoderOutput(const std::vector<Frame> &frames, bool timeMajor)
{
    const int64_t T = static_cast<int64_t>(frames.size());
    MLMultiArray a(timeMajor ? std::vector<int64_t>{1, T, 1024} : std::vector<int64_t>{1, 1024, T},
                   MLMultiArrayDataType::float32);
    for (int64_t t = 0; t < T; ++t) {
        const Frame &f = frames[size_t(t)];
        const float values[6] = {f.token, f.prob, f.dur, f.altToken, f.altProb, f.altDur};
        for (int64_t k = 0; k < 6; ++k)
            a.setValue(timeMajor ? std::vector<int64_t>{0, t, k} : std::vector<int64_t>{0, k, t}, values[k]);
    }
    return a;
}

} // namespace sonavex::asrtest
