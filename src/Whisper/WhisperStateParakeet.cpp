// The application's view of the Parakeet model files: a downloaded flag per model name in the
// settings, the download into the library's model cache with a timed progress estimate,
// deletion and revealing the folder.

#include "Whisper/WhisperState.h"

#include "Services/ParakeetTranscriptionService.h"
#include "Sonavex/ASR/AsrModels.h"
#include "Sonavex/VAD/VadManager.h"

#include <QCoroSignal>
#include <QFutureWatcher>
#include "Platform/FileReveal.h"
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace talvoro {

// The key is the fixed prefix followed by the model name, so a model called "abc" has its flag
// under "ParakeetModelDownloaded_abc". Changing the prefix or a model's name orphans flags already
// saved.
QString WhisperState::parakeetDefaultsKey(const QString &modelName)
{
    return QStringLiteral("ParakeetModelDownloaded_") + modelName;
}

sonavex::AsrModelVersion WhisperState::parakeetVersion(const QString &modelName)
{
    return ParakeetTranscriptionService::version(modelName);
}

QString WhisperState::parakeetCacheDirectory(sonavex::AsrModelVersion version)
{
    return sonavex::AsrModels::defaultCacheDirectory(version);
}

// Answers from the saved flag without looking at the disk; a key that was never written counts as
// not downloaded.
bool WhisperState::isParakeetModelDownloaded(const QString &modelName) const
{
    return m_settings.boolValue(parakeetDefaultsKey(modelName), false);
}

bool WhisperState::isParakeetModelDownloaded(const ParakeetModel &model) const
{
    return isParakeetModelDownloaded(model.name());
}

// A model with no entry in the map counts as idle. The entry is true from the start of
// downloadParakeetModel until its last steps set it to false.
bool WhisperState::isParakeetModelDownloading(const ParakeetModel &model) const
{
    return m_parakeetDownloadStates.value(model.name(), false).toBool();
}

QCoro::Task<> WhisperState::downloadParakeetModel(ParakeetModel model)
{
    const QString name = model.name();
    if (isParakeetModelDownloaded(name))
        co_return;

    QVariantMap states = m_parakeetDownloadStates;
    states.insert(name, true);
    setParakeetDownloadStates(states);
    QVariantMap progress = m_downloadProgress;
    progress.insert(name, 0.0);
    setDownloadProgress(progress);

    // A timed estimate, not the bytes received: +0.005 every 1.2 s up to 0.9.
    QPointer<WhisperState> self(this);
    // Starting from 0.0, the estimate needs about 180 ticks, some 216 seconds, to reach 0.9, and
    // then it waits there for the real result.
    const auto timer = m_clock.scheduleRepeating(
        std::chrono::milliseconds(1200),
        [self, name] {
            if (!self)
                return;
            // A tick that finds no entry for the model does nothing, so it cannot bring back
            // progress that has been removed.
            const auto it = self->m_downloadProgress.constFind(name);
            if (it == self->m_downloadProgress.constEnd() || it->toDouble() >= 0.9)
                return;
            QVariantMap next = self->m_downloadProgress;
            next.insert(name, it->toDouble() + 0.005);
            self->setDownloadProgress(next);
        },
        this);

    ParakeetTranscriptionService::applyHubSetting(m_settings);
    const sonavex::AsrModelVersion version = parakeetVersion(name);
    // The function is copied out of the member so that the worker thread never touches this
    // object, which may be destroyed while the files are still arriving.
    auto fetch = m_env.downloadParakeetModelFiles;
    // Named, not a temporary of the co_await expression below.
    const auto work = [fetch, version]() -> bool {
        // Any exception becomes false here, so the result read after the wait reports failure as a
        // plain value instead of rethrowing.
        try {
            if (fetch)
                return fetch(version);
            sonavex::AsrModels::downloadAndLoad(std::nullopt, std::nullopt, version);
            // The voice-activity model is fetched with it.
            sonavex::VadManager vad(sonavex::VadConfig::defaultConfig());
            return true;
        } catch (...) {
            return false;
        }
    };
    const QFuture<bool> future = QtConcurrent::run(work);
    QFutureWatcher<bool> watcher;
    watcher.setFuture(future);
    // Work that has already finished needs no wait; otherwise the coroutine suspends here and its
    // caller carries on.
    if (!future.isFinished())
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    const bool succeeded = future.result();
    // The object may have gone during the wait, so no member may be used before this check.
    if (!self)
        co_return;

    if (succeeded) {
        m_settings.setBool(parakeetDefaultsKey(name), true);
        QVariantMap done = m_downloadProgress;
        done.insert(name, 1.0);
        setDownloadProgress(done);
    } else {
        m_settings.setBool(parakeetDefaultsKey(name), false);
    }
    timer->cancel();
    // Both maps are read afresh because downloads of other models may have changed them during the
    // wait; writing back the earlier copies would undo those changes.
    states = m_parakeetDownloadStates;
    states.insert(name, false);
    setParakeetDownloadStates(states);
    progress = m_downloadProgress;
    progress.remove(name);
    setDownloadProgress(progress);
    refreshAllAvailableModels();
}

void WhisperState::deleteParakeetModel(const ParakeetModel &model)
{
    const QString name = model.name();
    // The selection is dropped before the files go, so the deleted model does not stay current in
    // memory or in the settings.
    if (m_currentTranscriptionModel && m_currentTranscriptionModel->provider() == ModelProvider::parakeet &&
        m_currentTranscriptionModel->name() == name) {
        m_currentTranscriptionModel.reset();
        m_settings.remove(currentModelKey);
        emit currentTranscriptionModelChanged();
    }
    const QString folder = parakeetCacheDirectory(parakeetVersion(name));
    const QFileInfo info(folder);
    bool removed = true;
    // exists() follows links and is false for a dangling one, hence the second test. A link is
    // removed by itself, leaving its target alone, and only a real directory is emptied
    // recursively. A path that is already absent counts as removed.
    if (info.exists() || info.isSymLink())
        removed = info.isDir() && !info.isSymLink() ? QDir(folder).removeRecursively() : QFile::remove(folder);
    // If the removal fails, the flag keeps its value, so a model marked as downloaded stays marked
    // and its deletion can be tried again.
    if (removed)
        m_settings.setBool(parakeetDefaultsKey(name), false);
    refreshAllAvailableModels();
}

void WhisperState::showParakeetModelInFinder(const ParakeetModel &model)
{
    const QString folder = parakeetCacheDirectory(parakeetVersion(model.name()));
    if (QFileInfo::exists(folder))
        platform::revealInFileManager(folder);
}

} // namespace talvoro
