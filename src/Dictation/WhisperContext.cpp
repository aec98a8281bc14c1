#include "Dictation/WhisperContext.h"
#include "Models/SettingsSchema.h"

#include "Platform/Log.h"
#include "Platform/TaskScope.h"
#include "Services/VADModelManager.h"
#include "Dictation/SerialExecutor.h"
#include "Dictation/WhisperContextParams.h"

#include <QCoroFuture>
#include <QThread>

#include <cfloat>
#include <climits>

namespace talvoro {

int cpuCount()
{
    return std::max(1, QThread::idealThreadCount());
}

int whisperThreadCount(int processors)
{
    return std::max(1, std::min(8, processors - 2));
}

WhisperRunSettings whisperRunSettings(const platform::Settings &settings)
{
    WhisperRunSettings run;
    run.language = settings::selectedLanguage.get(settings).toStdString();
    run.vadEnabled = settings::isVADEnabled.get(settings);
    return run;
}

whisperengine::FullParams whisperFullParams(const WhisperRunSettings &run)
{
    whisperengine::FullParams params = whisperengine::defaultFullParams(whisperengine::SamplingStrategy::Greedy);
    const std::string language = run.language.value_or("auto");
    if (language == "auto")
        params.language.reset();
    else
        params.language = language;
    params.initialPrompt = run.prompt;
    params.printRealtime = true;
    params.printProgress = false;
    params.printTimestamps = true;
    params.printSpecial = false;
    params.translate = false;
    params.nThreads = whisperThreadCount(run.processors);
    params.offsetMs = 0;
    params.noContext = true;
    params.singleSegment = false;
    params.temperature = 0.2f;
    if (run.vadEnabled && run.vadModelPath) {
        params.vad = true;
        params.vadModelPath = *run.vadModelPath;
        params.vadParams = whisperengine::defaultVadParams();
        params.vadParams.threshold = 0.5f;
        params.vadParams.minSpeechDurationMs = 250;
        params.vadParams.minSilenceDurationMs = 100;
        params.vadParams.maxSpeechDurationS = FLT_MAX;
        params.vadParams.speechPadMs = 30;
        params.vadParams.samplesOverlap = 0.1f;
    } else {
        params.vad = false;
    }
    return params;
}

QCoro::Task<> WhisperContext::setLanguage(std::optional<QString>)
{
    co_return;
}

QCoro::Task<bool> WhisperContext::fullTranscribe(std::vector<float>, platform::CancellationToken)
{
    co_return false;
}

QCoro::Task<QString> WhisperContext::getTranscription()
{
    co_return QString();
}

namespace {

// The engine's side of one context: touched only by the jobs of its executor.
struct EngineState {
    std::unique_ptr<whisperengine::Context> context;
    std::optional<std::string> prompt;
    std::optional<std::string> language; // absent: the stored one
    std::optional<std::string> vadModelPath;
};

class EngineWhisperContext final : public WhisperContext {
public:
    explicit EngineWhisperContext(platform::Settings &settings)
        : m_settings(settings)
    {}

    // Runs on the executor.
    static bool initializeModel(EngineState &state, const std::string &path, const platform::Logger &logger)
    {
        whisperengine::ContextParams params = whisperengine::defaultContextParams();
        params.flashAttention = true;
        try {
            state.context = whisperengine::Context::fromFile(path, params);
        } catch (const std::exception &error) {
            logger.error(QStringLiteral("Couldn't load model at %1 (%2)") .arg(QString::fromStdString(path),
                                                                               QString::fromUtf8(error.what())));
            return false;
        }
        return state.context != nullptr;
    }

    QCoro::Task<> setPrompt(std::optional<QString> prompt) override
    {
        std::optional<std::string> text;
        if (prompt)
            text = prompt->toStdString();
        auto state = m_state;
        // (Futures are made outside co_await: the compiler mishandles lambdas inside it.)
        auto done = m_executor.run([state, text] { state->prompt = text; });
        co_await m_tasks.guard(done);
    }

    QCoro::Task<> setLanguage(std::optional<QString> language) override
    {
        std::optional<std::string> code;
        if (language)
            code = language->toStdString();
        auto state = m_state;
        auto done = m_executor.run([state, code] { state->language = code; });
        co_await m_tasks.guard(done);
    }

    QCoro::Task<bool> fullTranscribe(std::vector<float> samples, platform::CancellationToken cancellation) override
    {
        WhisperRunSettings run = whisperRunSettings(m_settings);
        run.processors = cpuCount();
        auto state = m_state;
        const platform::Logger logger = m_logger;
        auto future = m_executor.run([state, run, logger, cancellation, samples = std::move(samples)]() mutable {
            if (cancellation.isCancelled())
                return false;
            if (!state->context)
                return false;
            if (samples.size() > size_t(INT_MAX)) {
                logger.error(QStringLiteral("The recording is too long for one transcription (%1 samples)") .arg(
                    qulonglong(samples.size())));
                return false;
            }
            logger.info(QStringLiteral("Transcribing %1 s of audio").arg(double(samples.size()) / 16000.0, 0, 'f', 1));
            run.prompt = state->prompt;
            if (state->language)
                run.language = state->language;
            run.vadModelPath = state->vadModelPath;
            whisperengine::FullParams params = whisperFullParams(run);
            params.abortCallback = cancellation.asAbortCallback();
            state->context->resetTimings();
            const int result = state->context->full(params, samples.data(), int64_t(samples.size()));
            if (result == whisperengine::kAborted) {
                logger.notice(QStringLiteral("The transcription was cancelled"));
                return false;
            }
            if (result != whisperengine::kOk) {
                logger.error(QStringLiteral("Failed to run whisper_full. VAD enabled: %1") .arg(params.vad ? 1 : 0));
                return false;
            }
            return true;
        });
        const bool ok = co_await m_tasks.guard(future);
        co_return ok;
    }

    QCoro::Task<QString> getTranscription() override
    {
        auto state = m_state;
        auto future = m_executor.run([state] {
            QString joined;
            if (!state->context)
                return joined;
            for (int i = 0; i < state->context->segmentCount(); ++i)
                joined += QString::fromStdString(state->context->segmentText(i));
            return joined;
        });
        const QString text = co_await m_tasks.guard(future);
        co_return text;
    }

    QCoro::Task<> releaseResources() override
    {
        auto state = m_state;
        auto done = m_executor.run([state] { state->context.reset(); });
        co_await m_tasks.guard(done);
    }

    std::shared_ptr<EngineState> m_state = std::make_shared<EngineState>();
    SerialExecutor m_executor;
    platform::Settings &m_settings;
    platform::Logger m_logger{QStringLiteral("WhisperContext")};
    platform::TaskScope m_tasks; // last: its coroutines end before the executor goes
};

} // namespace

QCoro::Task<Expected<std::shared_ptr<WhisperContext>, WhisperStateError>>
WhisperContext::createContext(QString path, platform::Settings &settings, const VADModelManager &vadModels)
{
    auto context = std::make_shared<EngineWhisperContext>(settings);
    auto state = context->m_state;
    const platform::Logger logger = context->m_logger;
    const std::string file = path.toStdString();
    // The voice-activity model is looked up first: once the model has loaded (on the worker),
    // nothing here touches what the caller lent, which may have gone with its owner meanwhile.
    const std::optional<QString> vadPath = co_await vadModels.getModelPath();
    auto loading = context->m_executor.run(
        [state, file, logger] { return EngineWhisperContext::initializeModel(*state, file, logger); });
    const bool loaded = co_await loading;
    if (!loaded)
        co_return WhisperStateError(WhisperStateError::Case::modelLoadFailed);

    std::optional<std::string> vad;
    if (vadPath)
        vad = vadPath->toStdString();
    auto stored = context->m_executor.run([state, vad, logger] {
        state->vadModelPath = vad;
        if (vad)
            logger.info(QStringLiteral("VAD model loaded from bundle resources"));
    });
    co_await stored;
    co_return std::shared_ptr<WhisperContext>(context);
}

} // namespace talvoro
