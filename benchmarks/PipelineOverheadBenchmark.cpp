// Time from the stop of a recording to the paste, through the real dictation controller and the
// real cloud client against a loopback server that answers at once. Reports the whole span, the
// time inside the engine (the HTTP round trip), the fixed delay before the paste, and what is
// left: the pipeline's own overhead. Goal: overhead under 30 ms.
//
//   PipelineOverheadBenchmark [dictations]    (default 30)
#include "Services/CloudTranscription/CloudTranscriptionService.h"
#include "Support/LoopbackHttpServer.h"
#include "Whisper/WhisperTestSupport.h"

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

// The real cloud client, timed.
class TimedEngine final : public TranscriptionService {
public:
    explicit TimedEngine(cloud::CloudContext context)
        : m_inner(context)
    {}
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
    talvoro::testing::LoopbackHttpServer server;
    server.on("POST", QStringLiteral("/openai/v1/audio/transcriptions"),
              talvoro::testing::ScriptedResponse::json(200, QByteArray(R"({"text":" Ask not what your country can do."})")));
    auto settings = platform::Settings::makeInMemory();
    settings->setString(QStringLiteral("GroqTranscriptionBaseURL"), server.baseUrl().toString());
    settings->setString(WhisperState::currentModelKey, talvoro::testing::cloudModelName);
    platform::InMemorySecretStore secrets;
    (void)secrets.writeSync(QStringLiteral("GROQAPIKey"), QStringLiteral("benchmark-key"));
    platform::HttpClient http;
    auto clock = platform::makeSystemClock();
    platform::NotificationCenter center;
    WordReplacementService replacements{*settings};
    PowerModeManager powerMode{*settings};
    talvoro::testing::FakeActiveWindow activeWindow;
    PowerModeSessionManager sessions{*settings, center, [](const QString &) {}};
    VADModelManager vadModels;
    WhisperModelWarmupCoordinator warmup{*settings, vadModels};
    auto recorder = std::make_shared<talvoro::testing::RecorderScript>();
    recorder->seconds = 1.0;
    TimedPaster paster;

    auto store = platform::ModelContainer::open({dir.filePath(QStringLiteral("default.store")), {&Transcription::schema()}});
    if (!store) {
        std::fprintf(stderr, "cannot open the store\n");
        return 1;
    }
    WhisperStateEnvironment env;
    env.settings = settings.get();
    env.clock = clock.get();
    env.notificationCenter = &center;
    env.secretStore = &secrets;
    env.http = &http;
    env.paster = &paster;
    env.wordReplacements = &replacements;
    env.powerModeManager = &powerMode;
    env.activeWindowService = &activeWindow;
    env.sessionManager = &sessions;
    env.warmup = &warmup;
    env.vadModels = &vadModels;
    env.applicationFolder = dir.filePath(QStringLiteral("app"));
    env.makeRecorder = [&] { return std::make_unique<talvoro::testing::FakeRecorder>(recorder, *clock); };
    env.makeCloudService = [&] {
        return std::make_unique<TimedEngine>(cloud::CloudContext{*settings, secrets, http});
    };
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
    return 0;
}
