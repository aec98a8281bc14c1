#pragma once

#include "Platform/NotificationCenter.h"
#include "Views/Metrics/SetupCheck.h"
#include "Views/ViewType.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace talvoro {

namespace platform {
class Clock;
class Settings;
class SystemPermissions;
} // namespace platform

class AIEnhancementService;
class AIService;
class AudioDeviceManager;
class AudioTranscriptionManager;
class DataPrivacySettingsModel;
struct DataPrivacySources;
class PermissionManager;
class TalvoroCSVExportService;
class Transcription;
class TranscriptionHistory;
class WindowMenuModel;

namespace platform {
class Clock;
class OpenPanel;
}

namespace views {
class AudioInputViewModel;
class AudioPlayerViewModel;
class AudioTranscribeViewModel;
struct PlaybackSources;
class DictionaryViewModel;
class TranscriptionHistoryViewModel;
class WordReplacementViewModel;
} // namespace views

namespace views {
struct MetricsSources;
struct ModelLibrarySources;
class DashboardViewModel;
class ModelLibraryViewModel;
class PerformanceAnalysisModel;
class SetupChecklistModel;
struct PowerModeServices;
class PowerModePageModel;
class EnhancementSettingsViewModel;
} // namespace views

// The main content's page list and selection. A new main content starts on the Dashboard.
// While active (its content on screen in a shown window) it turns to the page named by
// "navigateToDestination": only "Settings", "AI Models", "History", "Permissions",
// "Enhancement", "Transcribe Audio" and "Power Mode" are taken, any other text changes nothing.
class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application builds one for each main content")
    Q_MOC_INCLUDE("Views/PermissionManager.h")
    Q_MOC_INCLUDE("Views/PowerMode/PowerModePageModel.h")
    Q_MOC_INCLUDE("Views/Enhancement/EnhancementSettingsViewModel.h")
    Q_MOC_INCLUDE("Views/History/TranscriptionHistoryViewModel.h")
    Q_MOC_INCLUDE("Views/Dictionary/DictionaryViewModels.h")
    Q_MOC_INCLUDE("Views/Transcribe/AudioTranscribeViewModel.h")
    Q_MOC_INCLUDE("Views/History/AudioPlayerViewModel.h")
    Q_MOC_INCLUDE("Views/AudioInput/AudioInputViewModel.h")
    Q_MOC_INCLUDE("Views/Settings/DataPrivacySettingsModel.h")
    Q_MOC_INCLUDE("Views/Metrics/DashboardViewModel.h")
    Q_MOC_INCLUDE("Views/Metrics/PerformanceAnalysisModel.h")
    Q_MOC_INCLUDE("Views/Metrics/SetupChecklistModel.h")
    Q_MOC_INCLUDE("Views/AIModels/ModelLibraryViewModel.h")
    Q_MOC_INCLUDE("Views/WindowMenuModel.h")
    // All ten page titles in sidebar order.
    Q_PROPERTY(QStringList pages READ pages CONSTANT)
    // The pages with a sidebar entry: {title, icon} maps; Power Mode only while "powerModeUIFlag" is on.
    Q_PROPERTY(QVariantList visiblePages READ visiblePages NOTIFY visiblePagesChanged)
    Q_PROPERTY(bool powerModeUIFlag READ powerModeUIFlag NOTIFY visiblePagesChanged)
    Q_PROPERTY(QString currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    // The page whose sidebar entry is under the pointer; empty for none.
    Q_PROPERTY(QString hoveredPage READ hoveredPage WRITE setHoveredPage NOTIFY hoveredPageChanged)
    Q_PROPERTY(bool hasLoadedData READ hasLoadedData NOTIFY hasLoadedDataChanged)
    // The Dashboard shows the metrics only while set-up is complete, else the checklist.
    Q_PROPERTY(bool isSetupComplete READ isSetupComplete NOTIFY setupInputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The content item: the model is active while that item is on screen in a shown window.
    Q_PROPERTY(QQuickItem *host READ host WRITE setHost NOTIFY hostChanged)
    // Whether a dictation hotkey is set (the permissions page's shortcut card).
    Q_PROPERTY(bool hasDictationHotkey READ hasHotkey NOTIFY setupInputsChanged)
    // Whether the Dashboard has the history and support services (else it shows a placeholder).
    Q_PROPERTY(bool offersMetrics READ offersMetrics CONSTANT)
    // Whether the Power Mode page has its services (else it shows a placeholder).
    Q_PROPERTY(bool offersPowerMode READ offersPowerMode CONSTANT)
    // The Enhancement page can be shown: its services were given.
    Q_PROPERTY(bool offersEnhancementPage READ offersEnhancementPage CONSTANT)
    // Whether the History and Dictionary pages have their services (else they show placeholders).
    Q_PROPERTY(bool offersHistory READ offersHistory CONSTANT)
    Q_PROPERTY(bool offersDictionary READ offersDictionary CONSTANT)
    Q_PROPERTY(bool offersTranscribeAudio READ offersTranscribeAudio CONSTANT)
    Q_PROPERTY(bool offersPlayback READ offersPlayback CONSTANT)
    Q_PROPERTY(bool offersAudioInput READ offersAudioInput CONSTANT)
    Q_PROPERTY(bool offersDataPrivacy READ offersDataPrivacy CONSTANT)
    // Whether the AI Models page has its services (else it shows a placeholder).
    Q_PROPERTY(bool offersModelLibrary READ offersModelLibrary CONSTANT)
    // The window's own menu of the tray's entries (null: none).
    Q_PROPERTY(talvoro::WindowMenuModel *windowMenu READ windowMenu CONSTANT)
public:
    // The centre whose "navigateToDestination" it follows and where it posts, the settings
    // store of "powerModeUIFlag" and of the dictation shortcut, the desktop's permissions, and
    // the set-up answers (none: the set-up cannot be complete).
    struct Sources {
        platform::NotificationCenter &center;
        platform::Settings &settings;
        platform::SystemPermissions &permissions;
        SetupSource *setup = nullptr;
        // The History page's records and export, and the clock of the vocabulary's dates.
        TranscriptionHistory *history = nullptr;
        TalvoroCSVExportService *csvExport = nullptr;
        platform::Clock *clock = nullptr;
        // The AI Models page's services.
        const views::ModelLibrarySources *modelLibrary = nullptr;
        // The Dashboard's history, clock, machine facts and support actions.
        const views::MetricsSources *metrics = nullptr;
        // The Power Mode page's services.
        const views::PowerModeServices *powerMode = nullptr;
        // The Enhancement page's services (with the clock of its clicks: all three, or no page).
        AIEnhancementService *enhancement = nullptr;
        AIService *ai = nullptr;
        // The Transcribe Audio page's file transcription (with the enhancement above) and open dialog.
        AudioTranscriptionManager *fileTranscription = nullptr;
        platform::OpenPanel *openPanel = nullptr;
        // The history cards' players.
        views::PlaybackSources *playback = nullptr;
        // The Audio Input page's device choice.
        AudioDeviceManager *audioDevices = nullptr;
        // The Settings page's Data & Privacy section: the retention services and the store.
        const DataPrivacySources *dataPrivacy = nullptr;
        // The window's menu of the tray's entries, shown while no tray is there.
        WindowMenuModel *windowMenu = nullptr;
    };

    static constexpr int minimumWidth = 940;
    static constexpr int minimumHeight = 730;
    static constexpr int sidebarWidth = 200;

    explicit ContentViewModel(Sources sources, QObject *parent = nullptr);

    static const QStringList &pageTitles();

    QStringList pages() const { return pageTitles(); }
    QVariantList visiblePages() const;
    bool powerModeUIFlag() const;
    QString currentPage() const { return ViewTypes::rawValue(m_selectedView); }
    ViewType selectedView() const { return m_selectedView; }
    void setSelectedView(ViewType page);
    // Titles that name no page are ignored.
    void setCurrentPage(const QString &page);
    QString hoveredPage() const { return m_hoveredView ? ViewTypes::rawValue(*m_hoveredView) : QString(); }
    void setHoveredPage(const QString &page);
    bool hasLoadedData() const { return m_hasLoadedData; }
    // Called when the content is first shown.
    Q_INVOKABLE void markLoaded();
    bool isSetupComplete() const;
    // Posts "navigateToDestination" with the title (the checklist's buttons).
    Q_INVOKABLE void requestNavigation(const QString &destination);
    bool active() const { return m_active; }
    void setActive(bool active);
    QQuickItem *host() const { return m_host; }
    void setHost(QQuickItem *host);
    void setSetupSource(SetupSource *setup);
    bool hasHotkey() const;

    // A permission manager on this content's permissions, settings and centre, owned by the
    // page that asks for it.
    Q_INVOKABLE talvoro::PermissionManager *makePermissionManager(QObject *owner);
    // The Dashboard's models, each owned by the page that asks for it (null without the
    // Dashboard's services): the metrics page (shown once this content's own set-up check
    // passed, so it skips its own), the set-up checklist, and the analysis sheet over the
    // records of the History page's last Analyze (its close button hides the page's sheet).
    bool offersMetrics() const { return m_metrics != nullptr; }
    Q_INVOKABLE talvoro::views::DashboardViewModel *makeDashboard(QObject *owner);
    Q_INVOKABLE talvoro::views::SetupChecklistModel *makeSetupChecklist(QObject *owner);
    Q_INVOKABLE talvoro::views::PerformanceAnalysisModel *makeSelectionAnalysis(QObject *owner);
    // The Power Mode page's model, owned by the page that asks for it (null without services).
    bool offersPowerMode() const { return m_powerMode != nullptr; }
    Q_INVOKABLE talvoro::views::PowerModePageModel *makePowerModePage(QObject *owner);
    bool offersEnhancementPage() const { return m_enhancement && m_ai && m_clock; }
    // The Enhancement page's view model, owned by the page that asks; null without its services.
    Q_INVOKABLE talvoro::views::EnhancementSettingsViewModel *makeEnhancementSettings(QObject *owner);
    // The models of the History page, the vocabulary editor and the rules table, each owned by
    // the page that asks for it and reading its stores anew (null without their services).
    bool offersHistory() const { return m_history && m_csvExport; }
    bool offersDictionary() const { return m_clock != nullptr; }
    Q_INVOKABLE talvoro::views::TranscriptionHistoryViewModel *makeHistoryViewModel(QObject *owner);
    Q_INVOKABLE talvoro::views::DictionaryViewModel *makeVocabularyEditor(QObject *owner);
    Q_INVOKABLE talvoro::views::WordReplacementViewModel *makeReplacementTable(QObject *owner);
    // The Transcribe Audio page's model, owned by the page (null without the file transcription).
    bool offersTranscribeAudio() const { return m_fileTranscription && m_openPanel; }
    Q_INVOKABLE talvoro::views::AudioTranscribeViewModel *makeTranscribeViewModel(QObject *owner);
    // The player of one recording, owned by its card (null without the playback sources).
    bool offersPlayback() const { return m_playback != nullptr; }
    Q_INVOKABLE talvoro::views::AudioPlayerViewModel *makeAudioPlayer(const QUrl &url, QObject *owner);
    // The Audio Input page's model, owned by the page (null without the device manager).
    bool offersAudioInput() const { return m_audioDevices != nullptr; }
    Q_INVOKABLE talvoro::views::AudioInputViewModel *makeAudioInputViewModel(QObject *owner);
    // The Settings page's Data & Privacy section, owned by the section (null without the
    // retention services).
    bool offersDataPrivacy() const { return m_dataPrivacy != nullptr; }
    Q_INVOKABLE talvoro::DataPrivacySettingsModel *makeDataPrivacySettings(QObject *owner);
    bool offersModelLibrary() const { return m_modelLibrary != nullptr; }
    // The AI Models page's model for one showing of the page, owned by the page that asks
    // (null without its services).
    Q_INVOKABLE talvoro::views::ModelLibraryViewModel *makeModelLibrary(QObject *owner);
    WindowMenuModel *windowMenu() const { return m_windowMenu; }

    // The navigation handler: one delivery of "navigateToDestination".
    void handleNavigation(const QVariantMap &userInfo);

signals:
    void currentPageChanged(const QString &page);
    void hoveredPageChanged();
    void visiblePagesChanged();
    void hasLoadedDataChanged();
    void setupInputsChanged();
    void activeChanged(bool active);
    void hostChanged();

private:
    platform::NotificationCenter &m_center;
    platform::Settings &m_settings;
    platform::SystemPermissions &m_permissions;
    QPointer<SetupSource> m_setup;
    TranscriptionHistory *m_history;
    TalvoroCSVExportService *m_csvExport;
    platform::Clock *m_clock;
    const views::ModelLibrarySources *m_modelLibrary = nullptr;
    const views::MetricsSources *m_metrics = nullptr;
    AudioTranscriptionManager *m_fileTranscription = nullptr;
    platform::OpenPanel *m_openPanel = nullptr;
    views::PlaybackSources *m_playback = nullptr;
    AudioDeviceManager *m_audioDevices = nullptr;
    const DataPrivacySources *m_dataPrivacy = nullptr;
    WindowMenuModel *m_windowMenu = nullptr;
    QList<std::shared_ptr<Transcription>> m_analysisRecords;
    QPointer<views::TranscriptionHistoryViewModel> m_analysisSource;
    const views::PowerModeServices *m_powerMode = nullptr;
    AIEnhancementService *m_enhancement = nullptr;
    AIService *m_ai = nullptr;
    platform::NotificationCenter::Token m_token = 0;
    ViewType m_selectedView = ViewType::metrics;
    std::optional<ViewType> m_hoveredView;
    bool m_hasLoadedData = false;
    bool m_active = false;
    QPointer<QQuickItem> m_host;
    QPointer<QQuickWindow> m_window;
    void followHost();
};

} // namespace talvoro
