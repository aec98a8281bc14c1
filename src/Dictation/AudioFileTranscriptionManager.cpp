#include "Dictation/AudioFileTranscriptionManager.h"

#include "Notifications/AppNotifications.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PersistentStore.h"
#include "Services/AIEnhancementService.h"
#include "Dictation/TranscriptTextStages.h"
#include "Dictation/TranscriptionEngines.h"
#include "Dictation/TranscriptionModelCatalogue.h"
#include "Dictation/TranscriptionOutputFilter.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QUuid>

namespace talvoro {

QString AudioTranscriptionManager::message(ProcessingPhase phase)
{
    switch (phase) {
    case ProcessingPhase::idle:
        return {};
    case ProcessingPhase::loading:
        return QStringLiteral("Loading transcription model...");
    case ProcessingPhase::processingAudio:
        return QStringLiteral("Processing audio file for transcription...");
    case ProcessingPhase::transcribing:
        return QStringLiteral("Transcribing audio...");
    case ProcessingPhase::enhancing:
        return QStringLiteral("Enhancing transcription with AI...");
    case ProcessingPhase::completed:
        return QStringLiteral("Transcription completed!");
    }
    return {};
}

QString AudioTranscriptionManager::errorDescription(TranscriptionError error)
{
    switch (error) {
    case TranscriptionError::noModelSelected:
        return QStringLiteral("No transcription model selected");
    case TranscriptionError::transcriptionCancelled:
        return QStringLiteral("Transcription was cancelled");
    }
    return {};
}

AudioTranscriptionManager::AudioTranscriptionManager(FileTranscriptionParts parts, QObject *parent)
    : QObject(parent),
      m_parts(std::move(parts))
{}

AudioTranscriptionManager::~AudioTranscriptionManager()
{
    m_cancellation.cancel();
}

void AudioTranscriptionManager::clearErrorMessage()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    emit errorMessageChanged();
}

void AudioTranscriptionManager::startProcessing(const QUrl &url)
{
    cancelProcessing();
    ++m_generation;
    m_cancellation = platform::CancellationToken();
    setProcessing(true);
    setPhase(ProcessingPhase::loading);
    clearErrorMessage();
    m_tasks.launch(run(m_generation, url, m_cancellation));
}

void AudioTranscriptionManager::cancelProcessing()
{
    m_cancellation.cancel();
}

void AudioTranscriptionManager::setPhase(ProcessingPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit processingPhaseChanged();
}

void AudioTranscriptionManager::setProcessing(bool processing)
{
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    emit isProcessingChanged();
}

void AudioTranscriptionManager::finishProcessing()
{
    setProcessing(false);
    setPhase(ProcessingPhase::idle);
}

void AudioTranscriptionManager::handleError(const QString &description)
{
    m_logger.error(QStringLiteral("Transcription error: ") + description);
    m_errorMessage = description;
    emit errorMessageChanged();
    setProcessing(false);
    setPhase(ProcessingPhase::idle);
}

QCoro::Task<> AudioTranscriptionManager::run(quint64 generation, QUrl url, platform::CancellationToken cancellation)
{

    // The model of the whole run, whatever is chosen meanwhile.
    const std::optional<TranscriptionModel> model = m_parts.catalogue.currentTranscriptionModel();
    if (!model) {
        handleError(errorDescription(TranscriptionError::noModelSelected));
        co_return;
    }

    setPhase(ProcessingPhase::processingAudio);
    // Only a local file is read; the copy is written beside the dictation's recordings.
    const QString source = url.isLocalFile() ? url.toLocalFile() : QString();
    const QString copyPath = QDir(m_parts.recordingsDirectory)
                                 .filePath(copyPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                           QStringLiteral(".wav"));
    // The copy goes on every way out until a stored record holds it, also when the manager
    // goes while the run waits.
    struct Copy {
        QString path;
        bool kept = false;
        ~Copy()
        {
            if (!kept)
                QFile::remove(path);
        }
    } copy{copyPath};
    // After each wait: a run that was replaced stops without a word (the state is the newer
    // run's), a cancelled one reports it.
    const auto ended = [&]() -> bool {
        const bool replaced = !isCurrent(generation);
        if (!replaced && !cancellation.isCancelled())
            return false;
        if (!replaced)
            handleError(errorDescription(TranscriptionError::transcriptionCancelled));
        return true;
    };

    Expected<double, AudioProcessingError> converted = AudioProcessingError{};
    if (!source.isEmpty())
        converted = co_await m_tasks.guard(m_processor.convertToRecording(source, copyPath));
    if (ended())
        co_return;
    if (!converted) {
        handleError(converted.error().errorDescription());
        co_return;
    }
    const double duration = converted.value();

    setPhase(ProcessingPhase::transcribing);
    const auto started = m_parts.clock.monotonicNow();
    TranscriptionService &engine = m_parts.engines.engine(*model);
    const TranscriptionResult transcribed =
        co_await m_tasks.guard(engine.transcribeCancellable(QUrl::fromLocalFile(copyPath), *model, cancellation));
    if (ended())
        co_return;
    if (!transcribed) {
        handleError(transcribed.error().message);
        co_return;
    }
    const double transcriptionDuration =
        std::chrono::duration<double>(m_parts.clock.monotonicNow() - started).count();

    const QString text = TranscriptTextStages::apply(TranscriptionOutputFilter::filter(transcribed.value()),
                                                     m_parts.settings, m_parts.wordReplacements);
    auto record = makeFileTranscriptionRecord(m_parts.clock.now(), text, duration,
                                              QUrl::fromLocalFile(copyPath).toString(QUrl::FullyEncoded),
                                              model->displayName(), transcriptionDuration);

    // The user's settings, without any dictation's captured context.
    QPointer<AIEnhancementService> enhancement(m_parts.enhancement);
    if (enhancement && enhancement->isEnhancementEnabled() && enhancement->isConfigured()) {
        setPhase(ProcessingPhase::enhancing);
        EnhancementChoice choice = enhancement->usersChoice();
        const auto enhanced = co_await m_tasks.guard(enhancement->enhance(text, cancellation, std::move(choice)));
        if (ended())
            co_return;
        if (!enhanced)
            m_logger.error(QStringLiteral("Enhancement failed: ") + enhanced.error().description);
        else if (enhancement)
            recordEnhancement(*record, *enhanced, *enhancement);
    }

    auto &context = m_parts.modelContext;
    context.insert(record);
    if (auto saved = context.save(); !saved) {
        // Nothing half-stored stays behind: the record leaves the context, the copy the disk.
        context.remove(record);
        handleError(saved.error().description());
        co_return;
    }
    copy.kept = true;
    m_currentTranscription = record;
    emit currentTranscriptionChanged();

    setPhase(ProcessingPhase::completed);
    co_await m_tasks.guard(m_parts.clock.sleep(completedDisplay));
    // The record is stored: the pause only ends early, whatever happened meanwhile.
    if (isCurrent(generation))
        finishProcessing();
}

} // namespace talvoro
