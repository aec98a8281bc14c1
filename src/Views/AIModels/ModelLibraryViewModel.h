#pragma once

#include "Models/TranscriptionModel.h"
#include "Models/SettingsSchema.h"
#include "Platform/TaskScope.h"
#include "Views/AIModels/ModelCards.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace talvoro {
class AIService;
class CustomModelManager;
class LocalModelStore;
class ParakeetModelStore;
class TranscriptionModelCatalogue;
class VoiceActivityModelStore;
class WhisperModelWarmupCoordinator;
class WhisperPrompt;
class TranscriptionLanguage;
class DictationSwitches;
namespace platform {
class Clock;
class NotificationCenter;
class OpenPanel;
class SecretStore;
class Settings;
} // namespace platform
} // namespace talvoro

namespace talvoro::views {

class CustomModelForm;
class LanguageSelection;
class ModelCardModel;
class OutputFormatSettings;

// The services behind the model library page; the application fills it once.
struct ModelLibrarySources {
    platform::Settings &settings;
    platform::NotificationCenter &center;
    platform::Clock &clock;
    platform::SecretStore &secrets;
    // The dialog that picks a whisper model file to import.
    platform::OpenPanel &openPanel;
    TranscriptionModelCatalogue &catalogue;
    // The dictation's whisper prompt, the prompt's one owner.
    WhisperPrompt &prompt;
    LocalModelStore &localModels;
    ParakeetModelStore &parakeetModels;
    VoiceActivityModelStore &voiceActivityModel;
    WhisperModelWarmupCoordinator &warmup;
    CustomModelManager &customModels;
    // Checks, stores and removes the speech services' keys.
    AIService &aiService;
    // The dictation's owners of the transcription language and of the output switches.
    TranscriptionLanguage &language;
    DictationSwitches &switches;
};

// The AI Models page for as long as it is shown: the default model, the language section, the
// filter tabs with their cards, the import of whisper files, the custom model form, the
// output-format settings behind the gear, and the deletion alert. Every action goes to the
// model catalogue and the stores; the page keeps only what one display of it needs (the tab,
// the settings shown, the custom model in edit, the pending deletion). Main thread only.
class ModelLibraryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main content makes one for each showing of the page")
    Q_MOC_INCLUDE("Views/AIModels/CustomModelForm.h")
    Q_MOC_INCLUDE("Views/AIModels/LanguageSelection.h")
    Q_MOC_INCLUDE("Views/AIModels/ModelCardModel.h")
    Q_MOC_INCLUDE("Views/AIModels/OutputFormatSettings.h")
    Q_PROPERTY(QString currentModelDisplayName READ currentModelDisplayName NOTIFY currentModelChanged)
    Q_PROPERTY(QStringList filters READ filters CONSTANT)
    Q_PROPERTY(QString selectedFilter READ selectedFilter NOTIFY selectedFilterChanged)
    Q_PROPERTY(bool isShowingSettings READ isShowingSettings NOTIFY isShowingSettingsChanged)
    // The cards of the selected tab, in display order.
    Q_PROPERTY(QQmlListProperty<talvoro::views::ModelCardModel> cards READ cardList NOTIFY cardsChanged)
    Q_PROPERTY(bool showsImportRow READ showsImportRow NOTIFY selectedFilterChanged)
    Q_PROPERTY(bool showsCustomForm READ showsCustomForm NOTIFY selectedFilterChanged)
    Q_PROPERTY(bool isShowingDeleteAlert READ isShowingDeleteAlert NOTIFY deleteAlertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY deleteAlertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY deleteAlertChanged)
    Q_PROPERTY(talvoro::views::LanguageSelection *language READ language CONSTANT)
    Q_PROPERTY(talvoro::views::OutputFormatSettings *outputFormat READ outputFormat CONSTANT)
    Q_PROPERTY(talvoro::views::CustomModelForm *customForm READ customForm CONSTANT)
    // The voice-activity model's download, shown while it runs.
    Q_PROPERTY(bool isDownloadingVoiceActivityModel READ isDownloadingVoiceActivityModel NOTIFY
                   voiceActivityModelChanged)
    Q_PROPERTY(double voiceActivityModelProgress READ voiceActivityModelProgress NOTIFY voiceActivityModelChanged)
    Q_PROPERTY(QString importTipURL READ importTipURL CONSTANT)
    Q_PROPERTY(QString outputFormatGuideURL READ outputFormatGuideURL CONSTANT)
public:
    // The host of the product documentation behind the info tips (a setting; the paths are fixed).
    static inline const QString &defaultDocumentationAddress = settings::documentationBaseURL.defaultValue;
    static inline const QString importDialogTitle = QStringLiteral("Select a Whisper ggml .bin model");

    explicit ModelLibraryViewModel(const ModelLibrarySources &sources, QObject *parent = nullptr);
    ~ModelLibraryViewModel() override;

    QString currentModelDisplayName() const;
    QStringList filters() const;
    QString selectedFilter() const { return rawValue(m_filter); }
    ModelFilter filter() const { return m_filter; }
    bool isShowingSettings() const { return m_isShowingSettings; }
    QList<ModelCardModel *> cards() const { return m_shownCards; }
    QQmlListProperty<ModelCardModel> cardList();
    // The card of the first listed model of that name (in any tab), or null.
    ModelCardModel *card(const QString &modelName) const;
    bool showsImportRow() const { return m_filter == ModelFilter::local; }
    bool showsCustomForm() const { return m_filter == ModelFilter::custom; }
    bool isShowingDeleteAlert() const { return m_isShowingDeleteAlert; }
    QString alertTitle() const { return m_alertTitle; }
    QString alertMessage() const { return m_alertMessage; }
    LanguageSelection *language() const { return m_language; }
    OutputFormatSettings *outputFormat() const { return m_outputFormat; }
    CustomModelForm *customForm() const { return m_customForm; }
    const std::optional<CustomCloudModel> &customModelToEdit() const { return m_customModelToEdit; }
    bool isDownloadingVoiceActivityModel() const;
    double voiceActivityModelProgress() const;
    QString importTipURL() const;
    QString outputFormatGuideURL() const;

    // A tab: shows its cards and hides the settings (also the selected tab).
    Q_INVOKABLE void selectFilter(const QString &title);
    // The gear.
    Q_INVOKABLE void toggleSettings();
    // The alert's buttons: "Delete" runs the pending deletion once, Cancel nothing.
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    // "Import Local Model…": one ".bin" file through the dialog, copied into the models folder.
    Q_INVOKABLE void importLocalModel();

    // The card actions, as the cards call them.
    void setDefaultModel(const TranscriptionModel &model);
    void downloadModel(const TranscriptionModel &model);
    void requestDelete(const TranscriptionModel &model);
    void editCustomModel(const CustomCloudModel &model);

signals:
    void currentModelChanged();
    void selectedFilterChanged();
    void isShowingSettingsChanged();
    void cardsChanged();
    void deleteAlertChanged();
    void voiceActivityModelChanged();

private:
    ModelCardModel *makeCard(const TranscriptionModel &model);
    // The cards follow the list of all models; each keeps its state while its model is listed.
    void rebuildCards();
    void showFilteredCards();
    void refreshCardFlags();
    void refreshCardFlags(ModelCardModel &card) const;
    void setShowingSettings(bool showing);
    void showDeleteAlert(QString title, QString message, std::function<void()> action);
    QString documentationAddress() const;

    ModelLibrarySources m_sources;
    LanguageSelection *m_language;
    OutputFormatSettings *m_outputFormat;
    CustomModelForm *m_customForm;
    ModelFilter m_filter = ModelFilter::recommended;
    bool m_isShowingSettings = false;
    std::optional<CustomCloudModel> m_customModelToEdit;
    bool m_isShowingDeleteAlert = false;
    QString m_alertTitle, m_alertMessage;
    std::function<void()> m_deleteAction = [] {};
    QList<ModelCardModel *> m_cards;      // one per listed model, in list order
    QList<ModelCardModel *> m_shownCards; // the selected tab's
    platform::TaskScope m_tasks;
};

} // namespace talvoro::views
