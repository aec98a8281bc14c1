// Time from the stop of a recording to the paste, through the real dictation controller and the
// real cloud client against a loopback server that answers at once. Reports the whole span, the
// time inside the engine (the HTTP round trip), the fixed delay before the paste, and what is
// left: the pipeline's own overhead. Goal: overhead under 30 ms.
//
//   PipelineOverheadBenchmark [dictations]    (default 30)
#include "Models/Transcription.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Services/CloudTranscription/CloudTranscriptionService.h"
#include "Support/LoopbackHttpServer.h"
#include "Whisper/DictationSession.h"
#include "Whisper/WhisperState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace talvoro;
using Steady = std::chrono::steady_clock;

namespace {

double ms(Steady::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One second of 16 kHz mono silence, written when the recording stops.
class FileRecorder final : public DictationRecorder {
public:
    QCoro::Task<std::optional<QString>> startRecording(QString outputFile) override
    {
        m_file = outputFile;
        recording = true;
        co_return std::nullopt;
    }
    void stopRecording() override
    {
        if (!recording)
            return;
        recording = false;
        QByteArray wav("RIFF");
        const quint32 dataBytes = 32000;
        auto put32 = [&](quint32 v) {
            char b[4];
            qToLittleEndian(v, b);
            wav.append(b, 4);
        };
        auto put16 = [&](quint16 v) {
            char b[2];
            qToLittleEndian(v, b);
            wav.append(b, 2);
        };
        put32(36 + dataBytes);
        wav.append("WAVEfmt ");
        put32(16);
        put16(1);
        put16(1);
        put32(16000);
        put32(32000);
        put16(2);
        put16(16);
        wav.append("data");
        put32(dataBytes);
        wav.append(QByteArray(dataBytes, '\0'));
        QFile file(m_file);
        if (file.open(QIODevice::WriteOnly))
            file.write(wav);
    }
    bool recording = false;

private:
    QString m_file;
};

// The real cloud client, timed.
class TimedEngine final : public TranscriptionService {
public:
    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model) override
    {
        const auto start = Steady::now();
        auto result = co_await m_inner.transcribe(std::move(audioURL), std::move(model));
        engineTime += Steady::now() - start;
        co_return result;
    }
    static inline Steady::duration engineTime{};

private:
    CloudTranscriptionService m_inner;
};

// Notes when the paste is asked for.
class TimedPaster final : public DictationPaster {
public:
    QCoro::Task<bool> pasteText(QString) override
    {
        pastedAt = Steady::now();
        ++pastes;
        co_return true;
    }
    void pressEnter() override {}
    Steady::time_point pastedAt;
    int pastes = 0;
};

struct Stats {
    double median, p90, max;
};

Stats summarize(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * values.size()))]; };
    return {at(0.5), at(0.9), values.back()};
}

template<typename F>
bool waitFor(F &&condition, int limitMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    QTemporaryDir dir;
    testing::LoopbackHttpServer server;
    server.on("POST", QStringLiteral("/openai/v1/audio/transcriptions"),
              testing::ScriptedResponse::json(200, QByteArray(R"({"text":" Ask not what your country can do."})")));
    platform::Settings::setShared(platform::Settings::makeInMemory());
    platform::Settings::shared().setString(QStringLiteral("GroqTranscriptionBaseURL"), server.baseUrl().toString());
    auto secrets = platform::makeInMemorySecretStore();
    (void)secrets->writeSync(QStringLiteral("GROQAPIKey"), QStringLiteral("benchmark-key"));
    platform::SecretStore::setShared(secrets);

    auto store = platform::ModelContainer::open({dir.filePath(QStringLiteral("default.store")), {&Transcription::schema()}});
    if (!store) {
        std::fprintf(stderr, "cannot open the store\n");
        return 1;
    }
    auto settings = platform::Settings::makeInMemory();
    settings->setString(WhisperState::currentModelKey, QStringLiteral("whisper-large-v3-turbo"));
    auto clock = platform::makeSystemClock();
    platform::NotificationCenter center;
    TimedPaster paster;
    FileRecorder *recorder = nullptr;

    WhisperStateEnvironment env;
    env.settings = settings.get();
    env.clock = clock.get();
    env.notificationCenter = &center;
    env.secretStore = secrets.get();
    env.paster = &paster;
    env.applicationFolder = dir.filePath(QStringLiteral("app"));
    env.makeRecorder = [&recorder] {
        auto made = std::make_unique<FileRecorder>();
        recorder = made.get();
        return made;
    };
    env.makeCloudService = [] { return std::make_unique<TimedEngine>(); };
    auto state = std::make_unique<WhisperState>(store.value()->mainContext(), nullptr, std::move(env));

    std::vector<double> total, engine, overhead;
    const double fixed = ms(DictationSession::pasteDelay);
    for (int i = 0; i < runs + 1; ++i) {
        state->session().handleToggleMiniRecorder();
        if (!waitFor([&] { return state->recordingState() == RecordingState::recording; })) {
            std::fprintf(stderr, "the recording did not start\n");
            return 1;
        }
        const int pastesBefore = paster.pastes;
        TimedEngine::engineTime = {};
        const auto stop = Steady::now();
        state->session().handleToggleMiniRecorder();
        if (!waitFor([&] { return paster.pastes > pastesBefore; })) {
            std::fprintf(stderr, "no paste after the stop\n");
            return 1;
        }
        const double whole = ms(paster.pastedAt - stop);
        const double inEngine = ms(TimedEngine::engineTime);
        waitFor([&] { return state->recordingState() == RecordingState::idle && state->runningTaskCount() == 0; });
        waitFor([&] { return !state->isMiniRecorderVisible(); }, 2000);
        if (i == 0)
            continue; // the first one warms up the connection and the store
        total.push_back(whole);
        engine.push_back(inEngine);
        overhead.push_back(whole - inEngine - fixed);
    }

    const Stats t = summarize(total), e = summarize(engine), o = summarize(overhead);
    std::printf("stop to paste, %d dictations (cloud engine on a loopback server)\n", runs);
    std::printf("  whole span          median %7.2f ms  p90 %7.2f ms  max %7.2f ms\n", t.median, t.p90, t.max);
    std::printf("  in the engine (HTTP) median %7.2f ms  p90 %7.2f ms  max %7.2f ms\n", e.median, e.p90, e.max);
    std::printf("  fixed delays         %7.2f ms (the wait before the paste)\n", fixed);
    std::printf("  overhead             median %7.2f ms  p90 %7.2f ms  max %7.2f ms  goal < 30 ms: %s\n", o.median,
                o.p90, o.max, o.median < 30.0 ? "met" : "NOT met");
    state.reset();
    platform::SecretStore::setShared(nullptr);
    platform::Settings::setShared(nullptr);
    return 0;
}
