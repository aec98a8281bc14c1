// The dictation controller's local model management: unloading, importing, deleting and
// downloading whisper model files, and the list of the models that can run now.

#include "Whisper/WhisperState.h"

#include "Notifications/NotificationManager.h"
#include "Platform/HttpClient.h"
#include "Platform/NotificationNames.h"
#include "Platform/SecretStore.h"
#include "Whisper/DownloadProgressThrottle.h"
#include "Whisper/SerialExecutor.h"
#include "Whisper/WhisperModelWarmupCoordinator.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

#include <filesystem>

using namespace std::chrono_literals;

namespace talvoro {

namespace {

using NotificationType = AppNotificationView::NotificationType;

// Copies source to destination through a temporary file beside it, so that a copy cut short
// never looks like a model. Never replaces an existing destination. Empty on success.
QString copyIntoPlace(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("The file \"%1\" couldn't be opened: %2").arg(QFileInfo(source).fileName(),
                                                                            in.errorString());
    const QString temporary =
        destination + QStringLiteral(".import-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("Couldn't write \"%1\": %2").arg(QFileInfo(temporary).fileName(), out.errorString());
    QByteArray buffer;
    for (;;) {
        buffer = in.read(4 * 1024 * 1024);
        if (buffer.isEmpty())
            break;
        if (out.write(buffer) != buffer.size()) {
            const QString error = out.errorString();
            out.close();
            QFile::remove(temporary);
            return QStringLiteral("Couldn't write \"%1\": %2").arg(QFileInfo(destination).fileName(), error);
        }
    }
    if (in.error() != QFileDevice::NoError) {
        const QString error = in.errorString();
        out.close();
        QFile::remove(temporary);
        return QStringLiteral("The file \"%1\" couldn't be read: %2").arg(QFileInfo(source).fileName(), error);
    }
    if (!out.flush()) {
        QFile::remove(temporary);
        return out.errorString();
    }
    out.close();
    // link() refuses an existing name, so a file that appeared meanwhile is never replaced.
    std::error_code ec;
    std::filesystem::create_hard_link(temporary.toStdString(), destination.toStdString(), ec);
    if (ec) {
        // File systems without hard links: a rename after a last check.
        if (QFileInfo::exists(destination)) {
            QFile::remove(temporary);
            return QStringLiteral("A file named \"%1\" already exists.").arg(QFileInfo(destination).fileName());
        }
        std::filesystem::rename(temporary.toStdString(), destination.toStdString(), ec);
        if (ec) {
            QFile::remove(temporary);
            return QString::fromStdString(ec.message());
        }
        return {};
    }
    QFile::remove(temporary);
    return {};
}

} // namespace

QString WhisperState::whisperRepositoryAddress() const
{
    QString address = m_settings.optionalString(repositoryAddressKey).value_or(LocalModel::repositoryAddress());
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

void WhisperState::showNotice(const QString &title, AppNotificationView::NotificationType type, double seconds)
{
    if (m_env.showToast)
        m_env.showToast(title, type);
    else
        NotificationManager::shared().showNotification(title, type, seconds);
}

void WhisperState::unloadModel()
{
    launch([](QPointer<WhisperState> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        if (auto context = self->m_whisperContext) {
            co_await context->releaseResources();
            if (!self)
                co_return;
        }
        self->m_whisperContext.reset();
        self->setModelLoaded(false);
        // The recording itself stays: it is the audio of the last dictation's record.
        self->m_recordedFile.reset();
    }(QPointer<WhisperState>(this)));
}

QCoro::Task<> WhisperState::importLocalModel(QUrl sourceURL)
{
    const QFileInfo source(sourceURL.toLocalFile());
    if (source.suffix().toLower() != QLatin1String("bin"))
        co_return;
    const QString baseName = source.completeBaseName();
    const QString destination = QDir(m_modelsDirectory).filePath(baseName + QStringLiteral(".bin"));
    if (QFileInfo::exists(destination)) {
        showNotice(QStringLiteral("A model named ") + baseName +
                                  QStringLiteral(".bin already exists"), NotificationType::warning, 4.0);
        co_return;
    }

    QPointer<WhisperState> self(this);
    QString error;
    if (!QDir().mkpath(m_modelsDirectory)) {
        error = QStringLiteral("Couldn't create the folder \"%1\".").arg(m_modelsDirectory);
    } else {
        // Model files run to gigabytes: the copy runs on a worker thread.
        const QString from = source.absoluteFilePath();
        auto copying = QtConcurrent::run(&SerialExecutor::enginePool(),
                                         [from, destination] { return copyIntoPlace(from, destination); });
        error = co_await copying;
        if (!self)
            co_return;
    }
    if (!error.isEmpty()) {
        logError(QStringLiteral("Failed to import local model"), error);
        showNotice(QStringLiteral("Failed to import model: ") + error, NotificationType::error, 5.0);
        co_return;
    }

    WhisperModel imported;
    imported.name = baseName;
    imported.url = QUrl::fromLocalFile(destination);
    m_availableModels.append(imported);
    emit availableModelsChanged();
    const bool known = std::any_of(m_allAvailableModels.cbegin(), m_allAvailableModels.cend(),
                                   [&](const TranscriptionModel &m) { return m.name() == baseName; });
    if (!known) {
        m_allAvailableModels.append(ImportedLocalModel(baseName));
        emit allAvailableModelsChanged();
    }
    showNotice(QStringLiteral("Imported ") + QFileInfo(destination).fileName(), NotificationType::success, 3.0);
}

QCoro::Task<> WhisperState::deleteModel(WhisperModel model)
{
    QFile file(model.url.toLocalFile());
    if (!file.exists() || !file.remove()) {
        logError(QStringLiteral("Error deleting model: ") + model.name,
                                file.exists() ? file.errorString() : QStringLiteral("The file doesn't exist."));
    } else {
        const QString encoder =
            model.coreMLEncoderURL ? model.coreMLEncoderURL->toLocalFile()
                                   : QDir(m_modelsDirectory).filePath(model.name + QStringLiteral("-encoder.mlmodelc"));
        if (QFileInfo(encoder).isDir())
            QDir(encoder).removeRecursively();
        else if (QFileInfo::exists(encoder))
            QFile::remove(encoder);

        const auto before = m_availableModels.size();
        m_availableModels.removeIf([&](const WhisperModel &m) { return m.id == model.id; });
        if (m_availableModels.size() != before)
            emit availableModelsChanged();

        if (m_currentTranscriptionModel && m_currentTranscriptionModel->name() == model.name) {
            m_currentTranscriptionModel.reset();
            emit currentTranscriptionModelChanged();
            m_settings.remove(currentModelKey);
            setLoadedLocalModel(std::nullopt);
            setRecordingState(RecordingState::idle);
            m_settings.remove(legacyCurrentModelKey);
        }
    }
    refreshAllAvailableModels();
    co_return;
}

void WhisperState::handleModelDownloadError(const LocalModel &model, const QString &reason)
{
    QVariantMap progress = m_downloadProgress;
    progress.remove(model.name() + QStringLiteral("_main"));
    progress.remove(model.name() + QStringLiteral("_coreml"));
    setDownloadProgress(progress);
    logError(QStringLiteral("Failed to download model ") + model.name(), reason);
    showNotice(QStringLiteral("Failed to download ") + model.displayName() +
                              QStringLiteral(": ") + reason, NotificationType::error, 5.0);
}

QCoro::Task<> WhisperState::downloadModel(LocalModel model)
{
    const QUrl url(whisperRepositoryAddress() + QStringLiteral("/resolve/main/") + model.filename(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        co_return;
    QPointer<WhisperState> self(this);
    createModelsDirectoryIfNeeded();

    // The transfer goes to a file of its own (a UUID, never listed) and replaces the model
    // file only once it has arrived whole.
    const QString key = model.name() + QStringLiteral("_main");
    const QString transfer = QDir(m_modelsDirectory).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    auto throttle = std::make_shared<DownloadProgressThrottle>(m_clock.monotonicNow());
    platform::HttpRequest request = platform::HttpRequest::get(url);
    request.setStallTimeout(60s);
    const auto progress = [self, key, throttle](qint64 received, qint64 total) {
        if (!self || total <= 0)
            return;
        if (const auto value = throttle->update(double(received) / double(total), self->m_clock.monotonicNow())) {
            QVariantMap map = self->m_downloadProgress;
            map.insert(key, *value);
            self->setDownloadProgress(map);
        }
    };
    const platform::HttpResponse response =
        co_await platform::HttpClient::shared().download(request, transfer, progress);
    if (!self) {
        QFile::remove(transfer);
        co_return;
    }
    if (!response.isSuccess()) {
        QFile::remove(transfer);
        handleModelDownloadError(model, response.errorDescription());
        co_return;
    }
    const QString target = QDir(m_modelsDirectory).filePath(model.filename());
    std::error_code ec;
    std::filesystem::rename(transfer.toStdString(), target.toStdString(), ec);
    if (ec) {
        QFile::remove(transfer);
        handleModelDownloadError(model, QString::fromStdString(ec.message()));
        co_return;
    }

    // No Core ML encoder on this platform: the model file is the whole download.
    WhisperModel downloaded;
    downloaded.name = model.name();
    downloaded.url = QUrl::fromLocalFile(target);
    m_availableModels.append(downloaded);
    emit availableModelsChanged();
    QVariantMap map = m_downloadProgress;
    map.remove(key);
    setDownloadProgress(map);
    if (WhisperModelWarmupCoordinator::shouldWarmup(model.name()))
        WhisperModelWarmupCoordinator::shared().scheduleWarmup(model, *this);
}

namespace {
const QStringList &speechServiceKeyEntries()
{
    static const QStringList entries = {QStringLiteral("GROQAPIKey"), QStringLiteral("ElevenLabsAPIKey"),
                                      QStringLiteral("DeepgramAPIKey"), QStringLiteral("MistralAPIKey"),
                                                                                       QStringLiteral("GeminiAPIKey")};
    return entries;
}
} // namespace

void WhisperState::setupModelManagement()
{
    m_center.addObserver(platform::NotificationName::aiProviderKeyChanged, this,
                         [this](const platform::Notification &) { refreshApiKeyPresence(); });
    // Not counted among the dictation's tasks: it only reads which keys are stored.
    refreshApiKeyPresence();
}

QCoro::Task<> WhisperState::refreshApiKeyPresence()
{
    QPointer<WhisperState> self(this);
    QHash<QString, bool> presence;
    for (const QString &entry : speechServiceKeyEntries()) {
        const auto read = co_await platform::SecretStore::shared().read(entry);
        if (!self)
            co_return;
        presence.insert(entry, read.ok() && read.value && !read.value->isEmpty());
    }
    if (presence != m_apiKeyPresence) {
        m_apiKeyPresence = presence;
        emit usableModelsChanged();
    }
}

QList<TranscriptionModel> WhisperState::usableModels() const
{
    const auto hasKey = [this](const QString &entry) { return m_apiKeyPresence.value(entry, false); };
    QList<TranscriptionModel> usable;
    for (const TranscriptionModel &model : m_allAvailableModels) {
        bool ok = false;
        switch (model.provider()) {
        case ModelProvider::local:
            ok = std::any_of(m_availableModels.cbegin(), m_availableModels.cend(),
                             [&](const WhisperModel &m) { return m.name == model.name(); });
            break;
        case ModelProvider::parakeet:
            ok = isParakeetModelDownloaded(model.name());
            break;
        case ModelProvider::groq:
            ok = hasKey(QStringLiteral("GROQAPIKey"));
            break;
        case ModelProvider::elevenLabs:
            ok = hasKey(QStringLiteral("ElevenLabsAPIKey"));
            break;
        case ModelProvider::deepgram:
            ok = hasKey(QStringLiteral("DeepgramAPIKey"));
            break;
        case ModelProvider::mistral:
            ok = hasKey(QStringLiteral("MistralAPIKey"));
            break;
        case ModelProvider::gemini:
            ok = hasKey(QStringLiteral("GeminiAPIKey"));
            break;
        case ModelProvider::custom:
            ok = true;
            break;
        case ModelProvider::nativeApple:
            ok = false;
            break; // no system recogniser here
        }
        if (ok)
            usable.append(model);
    }
    return usable;
}

} // namespace talvoro
