#pragma once

#include "Platform/TaskScope.h"
#include "Platform/Log.h"
#include "Platform/Settings.h"
#include "Services/ParakeetTranscriptionService.h"
#include "Services/TranscriptionService.h"
#include "Dictation/WhisperContext.h"
#include "Dictation/WhisperStateError.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace talvoro {

// What the on-device engine borrows from the dictation: the whisper context loaded for it and
// the model files it lists. Main thread only.
class WhisperContextProvider {
public:
    virtual ~WhisperContextProvider() = default;
    // The context loaded for dictation when its model is the one by this name, else null.
    virtual std::shared_ptr<WhisperContext> loadedContext(const QString &modelName) const = 0;
    // Whether this context is the one loaded for dictation (it is then not released here).
    virtual bool isLoadedContext(const std::shared_ptr<WhisperContext> &context) const = 0;
    // The file of the listed local model by this name.
    virtual std::optional<QUrl> modelFile(const QString &modelName) const = 0;
};

// The on-device whisper engine for models of the provider "local". It borrows the context the
// provider holds for the model asked for; otherwise it loads the file the provider lists under
// the model's name into a context of its own for this one call and releases it after a
// successful transcription. Owners call it on the main thread; loading and transcription run on
// the context's worker thread. A cancelled call stops the engine between two tokens.
class LocalTranscriptionService : public TranscriptionService {
public:
    using ContextLoader =
        std::function<QCoro::Task<Expected<std::shared_ptr<WhisperContext>, WhisperStateError>>(QString path)>;

    // settings: where "TranscriptionPrompt" (and, for contexts loaded here, the language and
    // the voice-activity switch) are read; vadModels finds the voice-activity model of contexts
    // loaded here. The provider and the finder must outlive the service, or its owner: when
    // owner is cancelled, its calls end as when the service goes.
    LocalTranscriptionService(QString modelsDirectory, const WhisperContextProvider *contexts,
                              platform::Settings &settings, const VADModelManager &vadModels,
                              platform::CancellationToken owner = {});

    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model) override;
    QCoro::Task<TranscriptionResult> transcribeCancellable(QUrl audioURL, TranscriptionModel model,
                                                           platform::CancellationToken cancellation) override;
    // With the dictation's language and prompt instead of the stored ones.
    QCoro::Task<TranscriptionResult> transcribeWithOptions(QUrl audioURL, TranscriptionModel model,
                                                           TranscriptionOptions options,
                                                           platform::CancellationToken cancellation) override;

    const QString &modelsDirectory() const { return m_modelsDirectory; }
    // The context of the current or the latest call (borrowed or loaded here).
    std::shared_ptr<WhisperContext> whisperContext() const { return m_whisperContext; }
    // How contexts are loaded (WhisperContext::createContext unless replaced).
    void setContextLoader(ContextLoader loader) { m_loader = std::move(loader); }

    // The samples of a recording (platform::readWavSamples); "qrc:" addresses read the
    // program's resources. Fails with the file's error text.
    static Expected<std::vector<float>, QString> readAudioSamples(const QUrl &url);

private:
    QCoro::Task<TranscriptionResult> run(QUrl audioURL, TranscriptionModel model,
                                         std::optional<TranscriptionOptions> options,
                                         platform::CancellationToken cancellation);

    std::shared_ptr<WhisperContext> m_whisperContext;
    platform::Logger m_logger{QStringLiteral("LocalTranscriptionService")};
    QString m_modelsDirectory;
    const WhisperContextProvider *m_contexts;
    platform::Settings &m_settings;
    const VADModelManager &m_vadModels;
    ContextLoader m_loader;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

// The system speech recogniser path. The Linux desktop has no system speech recogniser, so a
// call for the system model reports that the recogniser is unavailable (unsupportedOS), and
// any other model is refused (invalidModel).
class NativeAppleTranscriptionService : public TranscriptionService {
public:
    class ServiceError {
    public:
        enum class Case { unsupportedOS, transcriptionFailed, localeNotSupported, invalidModel, assetAllocationFailed };
        constexpr ServiceError(Case c)
            : m_case(c)
        {}
        Case errorCase() const { return m_case; }
        QString errorDescription() const;
        TranscriptionError asTranscriptionError() const { return TranscriptionError{errorDescription(), *this}; }
        bool operator==(const ServiceError &) const = default;

    private:
        Case m_case;
    };

    NativeAppleTranscriptionService() = default;
    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model) override;

    // The recogniser locale of a language code ("en" gives "en-US"; unknown codes "en-US").
    static QString mapToAppleLocale(const QString &language);

private:
    platform::Logger m_logger{QStringLiteral("NativeAppleTranscriptionService")};
};

} // namespace talvoro
