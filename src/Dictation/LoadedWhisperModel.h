#pragma once

#include "Models/WhisperModel.h"
#include "Platform/TaskScope.h"
#include "Services/TranscriptionService.h"
#include "Dictation/WhisperContext.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {

// The whisper model loaded for dictation: at most one context, loaded when a recording
// starts and released when the dictation ends (and loaded once when a local model is chosen,
// so that a file that cannot load is told then; let go again at once). Loads that overlap share one load and give one
// context. Main thread only; the context does its work on its own worker thread.
class LoadedWhisperModel : public QObject {
    Q_OBJECT
public:
    using Loader =
        std::function<QCoro::Task<Expected<std::shared_ptr<WhisperContext>, TranscriptionError>>(WhisperModel)>;

    // loader: makes a context from a model file; prompt: the initial prompt a new context gets.
    LoadedWhisperModel(Loader loader, std::function<QString()> prompt, QObject *parent = nullptr);

    std::shared_ptr<WhisperContext> context() const { return m_context; }
    bool isModelLoaded() const { return m_isModelLoaded; }
    bool isModelLoading() const { return m_isModelLoading; }
    const std::optional<WhisperModel> &loadedLocalModel() const { return m_loadedModel; }

    // Nothing when a context is loaded already; a load under way is joined.
    QCoro::Task<std::optional<TranscriptionError>> loadModel(WhisperModel model);
    // Frees the context; isModelLoaded() is false afterwards.
    QCoro::Task<> release();
    QCoro::Task<> setPrompt(QString prompt);

    void setModelLoaded(bool loaded);
    void setLoadedLocalModel(std::optional<WhisperModel> model);

signals:
    void isModelLoadedChanged();
    void isModelLoadingChanged();
    void loadedLocalModelChanged();
    void loadFinished();

private:
    void setModelLoading(bool loading);

    Loader m_loader;
    std::function<QString()> m_prompt;
    std::shared_ptr<WhisperContext> m_context;
    bool m_isModelLoaded = false;
    bool m_isModelLoading = false;
    std::optional<WhisperModel> m_loadedModel;
    // The outcome of the load under way, shared with the calls that joined it.
    struct PendingLoad {
        bool done = false;
        std::optional<TranscriptionError> failure;
    };
    std::shared_ptr<PendingLoad> m_pending;
    platform::TaskScope m_tasks;
};

} // namespace talvoro
