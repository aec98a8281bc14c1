#include "Dictation/AudioFileTranscriptionService.h"

#include "Notifications/AppNotifications.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Services/AIEnhancementService.h"
#include "Dictation/TranscriptTextStages.h"
#include "Dictation/TranscriptionEngines.h"
#include "Dictation/TranscriptionModelCatalogue.h"
#include "Dictation/TranscriptionOutputFilter.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace talvoro {

namespace {

// Copies a file on a worker thread (recordings run long); the file system's reason, or none.
QCoro::Task<std::optional<QString>> copyFile(QString source, QString destination)
{
    const auto work = [source, destination]() -> std::optional<QString> {
        QFile file(source);
        if (QFileInfo::exists(destination))
            return QStringLiteral("The file \"%1\" already exists.").arg(QFileInfo(destination).fileName());
        if (!file.copy(destination)) {
            QFile::remove(destination);
            return QStringLiteral("\"%1\" couldn't be copied: %2").arg(QFileInfo(source).fileName(), file.errorString());
        }
        // The copy takes the recording's mode; it is the owner's alone like every recording.
        if (!QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            QFile::remove(destination);
            return QStringLiteral("\"%1\" couldn't be made private.").arg(QFileInfo(destination).fileName());
        }
        return std::nullopt;
    };
    // (The future is made outside co_await: temporaries there are not safe with every compiler.)
    const QFuture<std::optional<QString>> future = QtConcurrent::run(work);
    QFutureWatcher<std::optional<QString>> watcher;
    watcher.setFuture(future);
    if (!future.isFinished())
        co_await qCoro(&watcher, &QFutureWatcherBase::finished); // unguarded: its own future after it
    co_return future.result();
}

} // namespace

AudioTranscriptionService::AudioTranscriptionService(FileTranscriptionParts parts,
                                                     platform::CancellationToken ownerLifetime, QObject *parent)
    : QObject(parent),
      m_parts(std::move(parts)),
      m_tasks(std::move(ownerLifetime))
{}

void AudioTranscriptionService::setTranscribing(bool transcribing)
{
    if (m_isTranscribing == transcribing)
        return;
    m_isTranscribing = transcribing;
    emit isTranscribingChanged();
}

AudioTranscriptionService::Failure AudioTranscriptionService::fail(Failure failure)
{
    m_logger.error(QStringLiteral("❌ Transcription failed: ") + failure.description);
    m_currentError = failure.kind;
    emit currentErrorChanged();
    setTranscribing(false);
    return failure;
}

QCoro::Task<AudioTranscriptionService::Result> AudioTranscriptionService::retranscribeAudio(QUrl audioURL,
                                                                                           TranscriptionModel model)
{
    using Kind = Failure::Kind;
    const QString path = audioURL.isLocalFile() ? audioURL.toLocalFile() : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        co_return Failure{Kind::noAudioFile, QStringLiteral("The audio file could not be found.")};
    setTranscribing(true);

    const auto started = m_parts.clock.monotonicNow();
    TranscriptionService &engine = m_parts.engines.engine(model);
    const TranscriptionResult transcribed = co_await m_tasks.guard(engine.transcribeCancellable(audioURL, model, m_tasks.token()));
    if (!transcribed)
        co_return fail({Kind::transcriptionFailed, transcribed.error().message});
    const double transcriptionDuration =
        std::chrono::duration<double>(m_parts.clock.monotonicNow() - started).count();

    const QString text = TranscriptTextStages::apply(TranscriptionOutputFilter::filter(transcribed.value()),
                                                     m_parts.settings, m_parts.wordReplacements);
    const std::optional<double> duration = platform::wavDurationSeconds(path);
    if (!duration)
        co_return fail({Kind::invalidAudioFormat,
                        QStringLiteral("The length of \"%1\" couldn't be read.").arg(QFileInfo(path).fileName())});

    const QString copyPath = QDir(m_parts.recordingsDirectory)
                                 .filePath(copyPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                           QStringLiteral(".wav"));
    // No copy that nothing points to: it goes on every way out until its record is stored,
    // also when the service or its runner goes during a wait.
    auto removeCopy = qScopeGuard([copyPath] { QFile::remove(copyPath); });
    const std::optional<QString> copyError = co_await m_tasks.guard(copyFile(path, copyPath));
    if (copyError) {
        m_logger.error(QStringLiteral("❌ Failed to create permanent copy of audio: ") + *copyError);
        co_return fail({Kind::copyFailed, *copyError});
    }

    auto record = makeFileTranscriptionRecord(m_parts.clock.now(), text, *duration,
                                              QUrl::fromLocalFile(copyPath).toString(QUrl::FullyEncoded),
                                              model.displayName(), transcriptionDuration);

    // The user's enhancement settings; a trigger word switches the enhancement on with its
    // prompt for this run alone (nothing is written, nothing put back). No dictation's captured
    // context goes with it.
    QPointer<AIEnhancementService> enhancement(m_parts.enhancement);
    if (enhancement && enhancement->isConfigured()) {
        const auto detection = m_promptDetection.analyzeText(text, *enhancement);
        EnhancementChoice choice = enhancement->usersChoice();
        if (detection.shouldEnableAI)
            choice.promptId = detection.selectedPromptId;
        if (enhancement->isEnhancementEnabled() || detection.shouldEnableAI) {
            const auto enhanced =
                co_await m_tasks.guard(enhancement->enhance(detection.processedText, m_tasks.token(), choice));
            if (enhanced && enhancement)
                recordEnhancement(*record, *enhanced, *enhancement);
        }
    }

    auto &context = m_parts.modelContext;
    context.insert(record);
    if (auto saved = context.save(); !saved) {
        m_logger.error(QStringLiteral("❌ Failed to save transcription: ") + saved.error().description());
        // No record half-stored, no copy that nothing points to.
        context.remove(record);
        co_return fail({Kind::saveFailed, saved.error().description()});
    }
    removeCopy.dismiss();
    setTranscribing(false);
    co_return record;
}

// ---- runner ---------------------------------------------------------------------------

RetranscriptionRunner::RetranscriptionRunner(FileTranscriptionParts parts)
    : m_parts(std::move(parts))
{}

std::optional<TranscriptionModel> RetranscriptionRunner::currentModel() const
{
    return m_parts.catalogue.currentTranscriptionModel();
}

void RetranscriptionRunner::run(QUrl audioURL, TranscriptionModel model, Done done)
{
    m_tasks.launch([](RetranscriptionRunner *self, QUrl url, TranscriptionModel model, Done done) -> QCoro::Task<> {
        // Stops touching the parts once the runner (and so the application) goes.
        AudioTranscriptionService service(self->m_parts, self->m_tasks.token());
        const AudioTranscriptionService::Result result =
            co_await self->m_tasks.guard(service.retranscribeAudio(url, std::move(model)));
        if (done)
            done(result);
    }(this, std::move(audioURL), std::move(model), std::move(done)));
}

} // namespace talvoro
