#include "Dictation/LocalTranscriptionService.h"
#include "Models/SettingsSchema.h"

#include "Platform/AudioFileInfo.h"
#include "Dictation/SerialExecutor.h"
#include "Dictation/WhisperStateError.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent>

#include <algorithm>

namespace talvoro {

LocalTranscriptionService::LocalTranscriptionService(QString modelsDirectory, const WhisperContextProvider *contexts,
                                                     platform::Settings &settings, const VADModelManager &vadModels,
                                                     platform::CancellationToken owner)
    : m_modelsDirectory(std::move(modelsDirectory)),
      m_contexts(contexts),
      m_settings(settings),
      m_vadModels(vadModels),
      m_tasks(std::move(owner))
{}

Expected<std::vector<float>, QString> LocalTranscriptionService::readAudioSamples(const QUrl &url)
{
    if (url.scheme() != QLatin1String("qrc"))
        return platform::readWavSamples(url.toLocalFile());
    QFile file(QLatin1Char(':') + url.path());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The file \"%1\" couldn't be opened: %2").arg(url.fileName(), file.errorString());
    return platform::decodeWavSamples(file.readAll(), url.fileName());
}

QCoro::Task<TranscriptionResult> LocalTranscriptionService::transcribe(QUrl audioURL, TranscriptionModel model)
{
    co_return co_await m_tasks.guard(transcribeCancellable(std::move(audioURL), std::move(model), {}));
}

QCoro::Task<TranscriptionResult> LocalTranscriptionService::transcribeCancellable(QUrl audioURL,
                                                                                  TranscriptionModel model,
                                                                                  platform::CancellationToken cancellation)
{
    co_return co_await m_tasks.guard(run(std::move(audioURL), std::move(model), std::nullopt, std::move(cancellation)));
}

QCoro::Task<TranscriptionResult> LocalTranscriptionService::transcribeWithOptions(QUrl audioURL,
                                                                                  TranscriptionModel model,
                                                                                  TranscriptionOptions options,
                                                                                  platform::CancellationToken cancellation)
{
    co_return co_await m_tasks.guard(run(std::move(audioURL), std::move(model), std::move(options),
                                         std::move(cancellation)));
}

QCoro::Task<TranscriptionResult> LocalTranscriptionService::run(QUrl audioURL, TranscriptionModel model,
                                                                std::optional<TranscriptionOptions> options,
                                                                platform::CancellationToken cancellation)
{
    const auto loadFailed = [] {
        return WhisperStateError(WhisperStateError::Case::modelLoadFailed).asTranscriptionError();
    };
    if (model.provider() != ModelProvider::local)
        co_return loadFailed();
    m_logger.notice(QStringLiteral("Initiating local transcription for model: %1").arg(model.displayName()));

    // Borrow the dictation's context when it holds this model.
    bool reused = false;
    if (auto loaded = m_contexts ? m_contexts->loadedContext(model.name()) : nullptr) {
        m_logger.notice(QStringLiteral("✅ Using already loaded model: %1").arg(model.name()));
        m_whisperContext = std::move(loaded);
        reused = true;
    }

    if (!reused) {
        const std::optional<QUrl> url = m_contexts ? m_contexts->modelFile(model.name()) : std::nullopt;
        if (!url || !QFileInfo::exists(url->toLocalFile())) {
            m_logger.error(QStringLiteral("Model file not found for: %1").arg(model.name()));
            co_return loadFailed();
        }
        m_logger.notice(QStringLiteral("Loading model: %1").arg(model.name()));
        Expected<std::shared_ptr<WhisperContext>, WhisperStateError> created =
            WhisperStateError(WhisperStateError::Case::modelLoadFailed);
        if (m_loader)
            created = co_await m_tasks.guard(m_loader(url->toLocalFile()));
        else
            created = co_await m_tasks.guard(WhisperContext::createContext(url->toLocalFile(), m_settings, m_vadModels));
        if (!created) {
            m_logger.error(QStringLiteral("Failed to load model: %1 - %2") .arg(
                model.name(), created.error().localizedDescription()));
            co_return loadFailed();
        }
        m_whisperContext = created.value();
    }

    std::shared_ptr<WhisperContext> context = m_whisperContext;
    if (!context) {
        m_logger.error(QStringLiteral("Cannot transcribe: Model could not be loaded"));
        co_return loadFailed();
    }

    // The samples are read on a worker thread: a file transcription can be long.
    struct Read {
        std::vector<float> samples;
        std::optional<QString> error;
    };
    // (The future is made outside co_await: the compiler mishandles lambdas inside it.)
    const QUrl source = audioURL;
    auto reading = QtConcurrent::run(&SerialExecutor::enginePool(), [source] {
        auto samples = readAudioSamples(source);
        return samples ? Read{std::move(samples).value(), std::nullopt} : Read{{}, samples.error()};
    });
    Read read = co_await m_tasks.guard(reading);
    if (read.error)
        co_return TranscriptionError{*read.error, {}};

    // The dictation's own language and prompt; without them (a file, a retry) the stored ones.
    const QString prompt = options ? options->prompt : settings::transcriptionPrompt.get(m_settings);
    co_await m_tasks.guard(context->setPrompt(prompt));
    std::optional<QString> language;
    if (options)
        language = options->language;
    co_await m_tasks.guard(context->setLanguage(language));
    const bool ran = co_await m_tasks.guard(context->fullTranscribe(std::move(read.samples), cancellation));
    if (!ran && cancellation.isCancelled()) {
        m_logger.notice(QStringLiteral("The local transcription was cancelled"));
        co_return TranscriptionError{QStringLiteral("The transcription was cancelled."), {}};
    }
    if (!ran) {
        m_logger.error(QStringLiteral("Core transcription engine failed (whisper_full)."));
        co_return WhisperStateError(WhisperStateError::Case::whisperCoreFailed).asTranscriptionError();
    }
    QString text = co_await m_tasks.guard(context->getTranscription());
    m_logger.notice(QStringLiteral("✅ Local transcription completed successfully."));

    // A context that is not the dictation's (any more) is released here.
    if (!m_contexts || !m_contexts->isLoadedContext(context)) {
        co_await m_tasks.guard(context->releaseResources());
        if (m_whisperContext == context)
            m_whisperContext.reset();
    }
    co_return text;
}

QString NativeAppleTranscriptionService::ServiceError::errorDescription() const
{
    switch (m_case) {
    case Case::unsupportedOS:
        return QStringLiteral("SpeechAnalyzer requires macOS 26 or later.");
    case Case::transcriptionFailed:
        return QStringLiteral("Transcription failed using SpeechAnalyzer.");
    case Case::localeNotSupported:
        return QStringLiteral("The selected language is not supported by SpeechAnalyzer.");
    case Case::invalidModel:
        return QStringLiteral("Invalid model type provided for Native Apple transcription.");
    case Case::assetAllocationFailed:
        return QStringLiteral("Failed to allocate assets for the selected locale.");
    }
    return {};
}

QString NativeAppleTranscriptionService::mapToAppleLocale(const QString &language)
{
    static const QHash<QString, QString> locales = {
        {QStringLiteral("en"), QStringLiteral("en-US")}, {QStringLiteral("es"), QStringLiteral("es-ES")},
        {QStringLiteral("fr"), QStringLiteral("fr-FR")}, {QStringLiteral("de"), QStringLiteral("de-DE")},
        {QStringLiteral("ar"), QStringLiteral("ar-SA")}, {QStringLiteral("it"), QStringLiteral("it-IT")},
        {QStringLiteral("ja"), QStringLiteral("ja-JP")}, {QStringLiteral("ko"), QStringLiteral("ko-KR")},
        {QStringLiteral("pt"), QStringLiteral("pt-BR")}, {QStringLiteral("yue"), QStringLiteral("yue-CN")},
        {QStringLiteral("zh"), QStringLiteral("zh-CN")},
    };
    return locales.value(language, QStringLiteral("en-US"));
}

QCoro::Task<TranscriptionResult> NativeAppleTranscriptionService::transcribe(QUrl, TranscriptionModel model)
{
    if (!model.as<NativeAppleModel>())
        co_return ServiceError(ServiceError::Case::invalidModel).asTranscriptionError();
    // No system speech recogniser exists on this platform.
    m_logger.error(QStringLiteral("SpeechAnalyzer is not available on this macOS version"));
    co_return ServiceError(ServiceError::Case::unsupportedOS).asTranscriptionError();
}

} // namespace talvoro
