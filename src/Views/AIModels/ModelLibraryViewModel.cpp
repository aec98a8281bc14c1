#include "Views/AIModels/ModelLibraryViewModel.h"
#include "Models/SettingsSchema.h"

#include "Models/WhisperModel.h"
#include "Platform/FileReveal.h"
#include "Platform/OpenPanel.h"
#include "Platform/Settings.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Services/ParakeetTranscriptionService.h"
#include "Views/AIModels/ModelCards.h"
#include "Views/AIModels/CloudKeySetup.h"
#include "Views/AIModels/CustomModelForm.h"
#include "Views/AIModels/LanguageSelection.h"
#include "Views/AIModels/ModelCardModel.h"
#include "Views/AIModels/OutputFormatSettings.h"
#include "Dictation/LocalModelStore.h"
#include "Dictation/ParakeetModelStore.h"
#include "Dictation/TranscriptionModelCatalogue.h"
#include "Dictation/VoiceActivityModelStore.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "Dictation/WhisperPrompt.h"

#include <QPointer>
#include <QUrl>

namespace talvoro::views {

ModelLibraryViewModel::ModelLibraryViewModel(const ModelLibrarySources &sources, QObject *parent)
    : QObject(parent),
      m_sources(sources)
{
    m_language = new LanguageSelection(m_sources.language, m_sources.catalogue, this);
    VoiceActivityModelStore *voiceActivity = &m_sources.voiceActivityModel;
    LocalModelStore *localModels = &m_sources.localModels;
    m_outputFormat = new OutputFormatSettings(
        m_sources.language, m_sources.switches, m_sources.prompt, m_sources.voiceActivityModel,
        [this, voiceActivity, localModels] {
            m_tasks.launch(voiceActivity->fetchIfMissing(localModels->repositoryAddress()));
        },
        this);
    m_customForm = new CustomModelForm(
        m_sources.customModels,
        [this] {
            m_sources.catalogue.refreshAllAvailableModels();
            m_customModelToEdit.reset();
            m_customForm->setEditingModel(std::nullopt);
        },
        this);

    auto &catalogue = m_sources.catalogue;
    connect(&catalogue, &TranscriptionModelCatalogue::allAvailableModelsChanged, this,
            &ModelLibraryViewModel::rebuildCards);
    connect(&catalogue, &TranscriptionModelCatalogue::currentTranscriptionModelChanged, this, [this] {
        emit currentModelChanged();
        refreshCardFlags();
    });
    const auto refresh = [this] { refreshCardFlags(); };
    connect(&m_sources.localModels, &LocalModelStore::availableModelsChanged, this, refresh);
    connect(&m_sources.localModels, &LocalModelStore::downloadProgressChanged, this, refresh);
    connect(&m_sources.parakeetModels, &ParakeetModelStore::downloadStatesChanged, this, refresh);
    connect(&m_sources.parakeetModels, &ParakeetModelStore::downloadProgressChanged, this, refresh);
    connect(&m_sources.parakeetModels, &ParakeetModelStore::modelsChanged, this, refresh);
    connect(&m_sources.warmup, &WhisperModelWarmupCoordinator::warmingModelsChanged, this, refresh);
    connect(&m_sources.customModels, &CustomModelManager::apiKeyChanged, this, refresh);
    connect(voiceActivity, &VoiceActivityModelStore::downloadChanged, this,
            &ModelLibraryViewModel::voiceActivityModelChanged);
    rebuildCards();
}

ModelLibraryViewModel::~ModelLibraryViewModel() = default;

QString ModelLibraryViewModel::currentModelDisplayName() const
{
    const auto &current = m_sources.catalogue.currentTranscriptionModel();
    return current ? current->displayName() : QString();
}

QStringList ModelLibraryViewModel::filters() const
{
    QStringList titles;
    for (ModelFilter filter : allModelFilters())
        titles << rawValue(filter);
    return titles;
}

QQmlListProperty<ModelCardModel> ModelLibraryViewModel::cardList()
{
    return QQmlListProperty<ModelCardModel>(
        this, &m_shownCards, [](QQmlListProperty<ModelCardModel> *list) -> qsizetype {
            return static_cast<QList<ModelCardModel *> *>(list->data)->size();
        },
        [](QQmlListProperty<ModelCardModel> *list, qsizetype index) -> ModelCardModel * {
            return static_cast<QList<ModelCardModel *> *>(list->data)->value(index);
        });
}

ModelCardModel *ModelLibraryViewModel::card(const QString &modelName) const
{
    for (ModelCardModel *card : m_cards)
        if (card->name() == modelName)
            return card;
    return nullptr;
}

bool ModelLibraryViewModel::isDownloadingVoiceActivityModel() const
{
    return m_sources.voiceActivityModel.isDownloading();
}

double ModelLibraryViewModel::voiceActivityModelProgress() const
{
    return m_sources.voiceActivityModel.progress();
}

QString ModelLibraryViewModel::documentationAddress() const
{
    QString address = settings::documentationBaseURL.get(m_sources.settings);
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QString ModelLibraryViewModel::importTipURL() const
{
    return documentationAddress() + QStringLiteral("/docs/custom-local-whisper-models");
}

QString ModelLibraryViewModel::outputFormatGuideURL() const
{
    return QStringLiteral(
        "https://cookbook.openai.com/examples/whisper_prompting_guide#comparison-with-gpt-prompting");
}

// ---- the cards ---------------------------------------------------------------------------

ModelCardModel *ModelLibraryViewModel::makeCard(const TranscriptionModel &model)
{
    const ModelCardKind kind = cardKind(model);
    CloudKeySetup *keySetup = nullptr;
    if (kind == ModelCardKind::cloud) {
        keySetup = new CloudKeySetup(
            model.provider(), m_sources.aiService, m_sources.secrets,
            {[this, name = model.name()] { return m_sources.catalogue.currentTranscriptionModelName() == name; },
             [this] { m_sources.catalogue.clearCurrentModel(); }});
    }
    // The actions read the card's model when they run: the lists hand the card fresh values.
    ModelCardModel::Actions actions;
    actions.setAsDefault = [this](ModelCardModel &card) { setDefaultModel(card.model()); };
    actions.downloadSize = [this](const TranscriptionModel &model) {
        if (!model.as<ParakeetModel>())
            return QString();
        const auto source = ParakeetTranscriptionService::modelSource(m_sources.settings, sonavex::AsrModelVersion::v3);
        return parakeetDownloadSize(model.name(), source.precision == sonavex::ParakeetOnnxPrecision::int8);
    };
    // The form opens on the store's record: the lists carry no keys.
    actions.edit = [this](ModelCardModel &card) {
        if (const auto *custom = card.model().as<CustomCloudModel>())
            editCustomModel(m_sources.customModels.customModel(custom->id()).value_or(*custom));
    };
    ParakeetModelStore *parakeet = &m_sources.parakeetModels;
    if (kind == ModelCardKind::parakeet) {
        actions.download = [this, parakeet](ModelCardModel &card) {
            if (const auto *model = card.model().as<ParakeetModel>())
                m_tasks.launch(parakeet->download(*model));
        };
        // A Parakeet model goes at once, without a confirmation.
        actions.requestDelete = [parakeet](ModelCardModel &card) {
            if (const auto *model = card.model().as<ParakeetModel>())
                parakeet->remove(*model);
        };
        actions.reveal = [parakeet](ModelCardModel &card) {
            if (const auto *model = card.model().as<ParakeetModel>())
                parakeet->reveal(*model);
        };
    } else {
        actions.download = [this](ModelCardModel &card) { downloadModel(card.model()); };
        actions.requestDelete = [this](ModelCardModel &card) { requestDelete(card.model()); };
        actions.reveal = [this](ModelCardModel &card) {
            if (const auto file = m_sources.localModels.modelFile(card.name()))
                platform::revealInFileManager(file->toLocalFile());
        };
    }
    auto *card = new ModelCardModel(model, std::move(actions), keySetup, this);
    if (keySetup)
        connect(keySetup, &CloudKeySetup::configuredChanged, card, [this, card] { refreshCardFlags(*card); });
    return card;
}

void ModelLibraryViewModel::rebuildCards()
{
    // Each listed model keeps the card it had (by kind and name, in list order).
    QList<ModelCardModel *> previous = m_cards;
    QList<ModelCardModel *> cards;
    for (const TranscriptionModel &model : m_sources.catalogue.allAvailableModels()) {
        const ModelCardKind kind = cardKind(model);
        ModelCardModel *reused = nullptr;
        for (qsizetype i = 0; i < previous.size(); ++i) {
            if (previous[i]->cardKind() == kind && previous[i]->name() == model.name()) {
                reused = previous.takeAt(i);
                break;
            }
        }
        if (reused)
            reused->setModel(model);
        else
            reused = makeCard(model);
        cards.append(reused);
    }
    m_cards = cards;
    refreshCardFlags();
    showFilteredCards();
    // Cards of models no longer listed go once QML has let go of them.
    for (ModelCardModel *gone : previous)
        gone->deleteLater();
}

void ModelLibraryViewModel::showFilteredCards()
{
    QList<TranscriptionModel> models;
    for (const ModelCardModel *card : std::as_const(m_cards))
        models.append(card->model());
    const QList<TranscriptionModel> shown = filteredModels(models, m_filter);
    QList<ModelCardModel *> cards;
    QList<ModelCardModel *> pool = m_cards;
    for (const TranscriptionModel &model : shown) {
        for (qsizetype i = 0; i < pool.size(); ++i) {
            if (pool[i]->model() == model) {
                cards.append(pool.takeAt(i));
                break;
            }
        }
    }
    if (cards == m_shownCards)
        return;
    m_shownCards = cards;
    emit cardsChanged();
}

void ModelLibraryViewModel::refreshCardFlags()
{
    for (ModelCardModel *card : std::as_const(m_cards))
        refreshCardFlags(*card);
}

void ModelLibraryViewModel::refreshCardFlags(ModelCardModel &card) const
{
    const QString name = card.name();
    const auto &localModels = m_sources.localModels;
    CardFlags flags;
    flags.isCurrent = m_sources.catalogue.currentTranscriptionModel() &&
                      m_sources.catalogue.currentTranscriptionModelName() == name;
    const auto file = localModels.modelFile(name);
    QVariantMap progress;
    double progressValue = 0;
    switch (card.cardKind()) {
    case ModelCardKind::whisper:
        progress = localModels.downloadProgress();
        flags.isDownloading =
            progress.contains(name + QStringLiteral("_main")) || progress.contains(name + QStringLiteral("_coreml"));
        flags.isWarming = m_sources.warmup.isWarming(name);
        flags.isDownloaded = file.has_value();
        break;
    case ModelCardKind::imported:
        flags.isDownloaded = file.has_value();
        break;
    case ModelCardKind::parakeet:
        flags.isDownloaded = m_sources.parakeetModels.isDownloaded(name);
        flags.isDownloading = m_sources.parakeetModels.isDownloading(name);
        progressValue = m_sources.parakeetModels.downloadProgress().value(name).toDouble();
        break;
    case ModelCardKind::cloud:
        flags.isConfigured = card.keySetup() && card.keySetup()->isConfigured();
        break;
    case ModelCardKind::custom:
        if (const auto *custom = card.model().as<CustomCloudModel>()) {
            flags.needsKey = m_sources.customModels.keyState(custom->id()) == CustomModelManager::KeyState::needed;
            flags.keyNotStoredReason = m_sources.customModels.keyNotStoredReason(custom->id()).value_or(QString());
        }
        break;
    case ModelCardKind::native:
    case ModelCardKind::none:
        break;
    }
    card.setFlags(flags, progress, progressValue, file.has_value());
}

// ---- page state --------------------------------------------------------------------------

void ModelLibraryViewModel::selectFilter(const QString &title)
{
    const auto filter = modelFilterFromRawValue(title);
    if (!filter)
        return;
    if (*filter != m_filter) {
        m_filter = *filter;
        emit selectedFilterChanged();
        showFilteredCards();
    }
    setShowingSettings(false);
}

void ModelLibraryViewModel::toggleSettings()
{
    setShowingSettings(!m_isShowingSettings);
}

void ModelLibraryViewModel::setShowingSettings(bool showing)
{
    if (showing == m_isShowingSettings)
        return;
    m_isShowingSettings = showing;
    if (!showing)
        m_outputFormat->discardEdit();
    emit isShowingSettingsChanged();
}

void ModelLibraryViewModel::showDeleteAlert(QString title, QString message, std::function<void()> action)
{
    m_alertTitle = std::move(title);
    m_alertMessage = std::move(message);
    m_deleteAction = std::move(action);
    m_isShowingDeleteAlert = true;
    emit deleteAlertChanged();
}

void ModelLibraryViewModel::confirmDelete()
{
    if (!m_isShowingDeleteAlert)
        return;
    m_isShowingDeleteAlert = false;
    emit deleteAlertChanged();
    m_deleteAction();
}

void ModelLibraryViewModel::cancelDelete()
{
    if (!m_isShowingDeleteAlert)
        return;
    m_isShowingDeleteAlert = false;
    emit deleteAlertChanged();
}

// ---- actions -----------------------------------------------------------------------------

void ModelLibraryViewModel::setDefaultModel(const TranscriptionModel &model)
{
    m_sources.catalogue.setDefaultTranscriptionModel(model);
}

void ModelLibraryViewModel::downloadModel(const TranscriptionModel &model)
{
    if (const auto *local = model.as<LocalModel>())
        m_tasks.launch(m_sources.localModels.downloadModel(*local));
}

void ModelLibraryViewModel::requestDelete(const TranscriptionModel &model)
{
    if (const auto *custom = model.as<CustomCloudModel>()) {
        const QUuid id = custom->id();
        showDeleteAlert(QStringLiteral("Delete Custom Model"),
                        QStringLiteral("Are you sure you want to delete the custom model '") + custom->displayName() +
                            QStringLiteral("'?"),
                        [this, id] {
                            m_sources.customModels.removeCustomModel(id);
                            m_sources.catalogue.refreshAllAvailableModels();
                        });
        return;
    }
    for (const WhisperModel &file : m_sources.localModels.availableModels()) {
        if (file.name != model.name())
            continue;
        LocalModelStore *store = &m_sources.localModels;
        showDeleteAlert(QStringLiteral("Delete Model"),
                        QStringLiteral("Are you sure you want to delete the model '") + file.name + QStringLiteral("'?"),
                        [this, store, file] { m_tasks.launch(store->deleteModel(file)); });
        return;
    }
}

void ModelLibraryViewModel::editCustomModel(const CustomCloudModel &model)
{
    m_customModelToEdit = model;
    m_customForm->setEditingModel(model);
}

void ModelLibraryViewModel::importLocalModel()
{
    const platform::OpenPanel::Answer answer =
        m_sources.openPanel.run({importDialogTitle, QStringLiteral("Whisper ggml model (*.bin)")});
    if (!answer.confirmed || answer.filePath.isEmpty())
        return;
    m_tasks.launch(m_sources.localModels.importModel(QUrl::fromLocalFile(answer.filePath)));
}

} // namespace talvoro::views
