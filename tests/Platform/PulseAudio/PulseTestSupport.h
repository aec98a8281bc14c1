#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

// Helpers for tests against the test sound server (started by scripts/run-tests).
namespace talvoro::audiotest {

#define SKIP_WITHOUT_PULSE()                                                                                           \
    do {                                                                                                               \
        if (qEnvironmentVariableIsEmpty("TALVORO_TEST_PULSE"))                                                         \
            GTEST_SKIP() << "TALVORO_TEST_PULSE is not set: no test sound server is running";                          \
    } while (0)

inline QString run(const QString &program, const QStringList &arguments, int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString pactl(const QStringList &arguments)
{
    return run(QStringLiteral("pactl"), arguments);
}

// What the sound server lists of a kind ("clients", "sink-inputs", "sinks"), as JSON objects.
inline QList<QJsonObject> pactlList(const QString &kind)
{
    QList<QJsonObject> objects;
    const QJsonArray list = QJsonDocument::fromJson(
                                run(QStringLiteral("pactl"), {QStringLiteral("-f"), QStringLiteral("json"),
                                                              QStringLiteral("list"), kind})
                                    .toUtf8())
                                .array();
    for (const QJsonValue &value : list)
        objects.append(value.toObject());
    return objects;
}

inline QString processOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("properties")).toObject().value(QStringLiteral("application.process.id")).toString();
}

// The connections of one process to the sound server.
inline QList<QJsonObject> clientsOfProcess(qint64 pid)
{
    QList<QJsonObject> clients;
    for (const QJsonObject &client : pactlList(QStringLiteral("clients")))
        if (processOf(client) == QString::number(pid))
            clients.append(client);
    return clients;
}

// The streams of one process playing to the named sink (paused ones too).
inline QList<QJsonObject> sinkInputsOfProcess(qint64 pid, const QString &sink = QStringLiteral("speakers"))
{
    int sinkIndex = -1;
    for (const QJsonObject &object : pactlList(QStringLiteral("sinks")))
        if (object.value(QStringLiteral("name")).toString() == sink)
            sinkIndex = object.value(QStringLiteral("index")).toInt();
    QList<QJsonObject> inputs;
    for (const QJsonObject &input : pactlList(QStringLiteral("sink-inputs")))
        if (processOf(input) == QString::number(pid) && input.value(QStringLiteral("sink")).toInt(-2) == sinkIndex)
            inputs.append(input);
    return inputs;
}

// A module loaded for one test and unloaded at its end (unless unloaded before).
class PulseModule {
public:
    PulseModule(const QString &name, const QString &arguments)
    {
        index = pactl({QStringLiteral("load-module"), name, arguments});
    }
    ~PulseModule() { unload(); }
    void unload()
    {
        if (!index.isEmpty())
            pactl({QStringLiteral("unload-module"), index});
        index.clear();
    }
    bool ok() const { return !index.isEmpty(); }
    QString index;
};

// Puts the default source back to the test microphone when the test ends.
struct DefaultSourceRestorer {
    ~DefaultSourceRestorer() { pactl({QStringLiteral("set-default-source"), QStringLiteral("testmic")}); }
};

inline QString defaultSource()
{
    for (const QString &line : pactl({QStringLiteral("info")}).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Default Source: ")))
            return line.mid(16).trimmed();
    return {};
}

// Speech made with espeak-ng (22.05 kHz) and its 16 kHz mono copy for comparisons.
struct Speech {
    QString original;
    QString reference16k;
};
inline std::optional<Speech> makeSpeech(const QString &folder)
{
    Speech speech{folder + QStringLiteral("/speech.wav"), folder + QStringLiteral("/speech16k.wav")};
    run(QStringLiteral("espeak-ng"),
        {QStringLiteral("-s"), QStringLiteral("150"),
                                   QStringLiteral("-w"), speech.original,
                                       QStringLiteral("This is a dictation test. The level meter follows the voice.")});
    run(QStringLiteral("sox"),
        {speech.original,
         QStringLiteral("-r"), QStringLiteral("16000"),
                                   QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                                                  QStringLiteral("16"),
                                                                                                 speech.reference16k});
    if (!QFile::exists(speech.original) || !QFile::exists(speech.reference16k))
        return std::nullopt;
    return speech;
}

// Feeds the test microphone.
inline QProcess *startFeeding(const QString &wav, const QString &sink = QStringLiteral("vmic"))
{
    auto *process = new QProcess;
    process->start(QStringLiteral("paplay"),
                                  {QStringLiteral("--latency-msec=100"), QStringLiteral("--device=") + sink, wav});
    process->waitForStarted(5000);
    return process;
}

struct Wav {
    bool valid = false;
    QString problem;
    int sampleRate = 0;
    int channels = 0;
    std::vector<qint16> samples;
    double seconds() const { return sampleRate ? double(samples.size()) / sampleRate : 0; }
};

// Reads a WAV file and checks the canonical 44-byte header of 16-bit PCM.
inline Wav readWav(const QString &path)
{
    Wav wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        wav.problem = QStringLiteral("cannot open");
        return wav;
    }
    const QByteArray bytes = file.readAll();
    auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    if (bytes.size() < 44 || bytes.left(4) != "RIFF" || bytes.mid(8, 8) != "WAVEfmt " || bytes.mid(36, 4) != "data") {
        wav.problem = QStringLiteral("not a canonical WAV header");
        return wav;
    }
    if (u16(20) != 1 || u16(34) != 16) {
        wav.problem = QStringLiteral("not 16-bit PCM");
        return wav;
    }
    const quint32 dataBytes = u32(40);
    if (dataBytes != quint32(bytes.size() - 44) || u32(4) != 36 + dataBytes) {
        wav.problem = QStringLiteral("sizes in the header do not match the file");
        return wav;
    }
    wav.sampleRate = int(u32(24));
    wav.channels = u16(22);
    wav.samples.resize(dataBytes / 2);
    if (!wav.samples.empty())
        std::memcpy(wav.samples.data(), bytes.constData() + 44, wav.samples.size() * 2);
    wav.valid = true;
    return wav;
}

// Loudness per 10 ms frame (RMS as a fraction of full scale).
inline std::vector<double> envelope(const std::vector<qint16> &samples, int sampleRate)
{
    const size_t frame = size_t(sampleRate / 100);
    std::vector<double> result;
    for (size_t start = 0; start + frame <= samples.size(); start += frame) {
        double sum = 0;
        for (size_t i = start; i < start + frame; ++i)
            sum += double(samples[i]) * samples[i];
        result.push_back(std::sqrt(sum / double(frame)) / 32768.0);
    }
    return result;
}

inline double nonSilentSeconds(const Wav &wav)
{
    const auto frames = envelope(wav.samples, wav.sampleRate);
    const auto loud = std::count_if(frames.begin(), frames.end(), [](double v) { return v > 0.005; }); // -46 dBFS
    return double(loud) / 100.0;
}

// How well the recording's loudness curve follows the reference's: the reference is cut into
// four pieces, each piece is matched at its best shift (up to 3 s late), and the pieces'
// normalised correlations are averaged. Matching the pieces apart keeps a short gap in the
// test's own playback (a player starved on a loaded machine) from reading as a bad recording.
inline double envelopeCorrelation(const std::vector<double> &recording, const std::vector<double> &reference)
{
    constexpr int pieces = 4;
    const size_t length = reference.size() / pieces;
    if (length == 0)
        return 0;
    double total = 0;
    for (int piece = 0; piece < pieces; ++piece) {
        const size_t from = size_t(piece) * length;
        double meanB = 0;
        for (size_t j = from; j < from + length; ++j)
            meanB += reference[j];
        meanB /= double(length);
        double best = 0;
        for (long shift = -50; shift <= 300; ++shift) {
            const long start = long(from) + shift;
            if (start < 0 || start + long(length) > long(recording.size()))
                continue;
            double meanA = 0;
            for (size_t j = 0; j < length; ++j)
                meanA += recording[size_t(start) + j];
            meanA /= double(length);
            double sumAB = 0, sumAA = 0, sumBB = 0;
            for (size_t j = 0; j < length; ++j) {
                const double a = recording[size_t(start) + j] - meanA, b = reference[from + j] - meanB;
                sumAB += a * b;
                sumAA += a * a;
                sumBB += b * b;
            }
            if (sumAA > 0 && sumBB > 0)
                best = std::max(best, sumAB / std::sqrt(sumAA * sumBB));
        }
        total += best;
    }
    return total / pieces;
}

} // namespace talvoro::audiotest
