#include "Views/PageTable.h"

#include "Views/AIModels/ModelLibraryViewModel.h"
#include "Views/AudioInput/AudioInputViewModel.h"
#include "Views/ContentViewModel.h"
#include "Views/Dictionary/DictionaryPageModel.h"
#include "Views/Enhancement/EnhancementSettingsViewModel.h"
#include "Views/History/HistoryPageModel.h"
#include "Views/Metrics/DashboardPageModel.h"
#include "Views/PageRegistry.h"
#include "Views/Permissions/PermissionsPageModel.h"
#include "Views/PowerMode/PowerModePageModel.h"
#include "Views/Settings/SettingsPageContent.h"
#include "Views/Transcribe/AudioTranscribeViewModel.h"

namespace talvoro {

namespace {

using Sources = const PageSources &;

// One page: which it is, its title and icon, its QML file under Views/, whether the sources
// hold what it needs (none: always), and its model for one showing, owned by `owner`.
struct PageRow {
    ViewType page;
    const char *title;
    const char *icon;
    const char *component;
    bool (*available)(Sources);
    QObject *(*makeModel)(ContentViewModel &content, Sources s, QObject *owner);
};

// The page table, in sidebar order (the order of ViewType; checked below).
constexpr PageRow pageTable[] = {
    {ViewType::Metrics, "Dashboard", "gauge.medium", "Metrics/DashboardPage.qml", nullptr,
     [](ContentViewModel &content, Sources s, QObject *owner) -> QObject * {
         return new DashboardPageModel(content, s.metrics, owner);
     }},
    {ViewType::TranscribeAudio, "Transcribe Audio", "waveform.circle.fill", "Transcribe/AudioTranscribeView.qml",
     [](Sources s) { return s.fileTranscription && s.openPanel; },
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new views::AudioTranscribeViewModel(*s.fileTranscription, s.enhancement, s.center, *s.openPanel, owner);
     }},
    {ViewType::History, "History", "doc.text.fill", "History/HistoryPage.qml",
     [](Sources s) { return s.history && s.csvExport; },
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new HistoryPageModel({*s.history, *s.csvExport, s.metrics, s.playback}, owner);
     }},
    {ViewType::Models, "AI Models", "brain.head.profile", "AIModels/ModelLibraryPage.qml",
     [](Sources s) { return s.modelLibrary != nullptr; },
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new views::ModelLibraryViewModel(*s.modelLibrary, owner);
     }},
    {ViewType::Enhancement, "Enhancement", "wand.and.stars", "Enhancement/EnhancementPage.qml",
     [](Sources s) { return s.enhancement && s.ai && s.clock; },
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new views::EnhancementSettingsViewModel(*s.enhancement, *s.ai, *s.clock, owner);
     }},
    {ViewType::PowerMode, "Power Mode", "sparkles.square.fill.on.square", "PowerMode/PowerModeView.qml",
     [](Sources s) { return s.powerMode != nullptr; },
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new views::PowerModePageModel(*s.powerMode, owner);
     }},
    {ViewType::Permissions, "Permissions", "shield.fill", "Permissions/PermissionsView.qml", nullptr,
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new PermissionsPageModel({s.permissions, s.settings, s.center, s.setup, s.session}, owner);
     }},
    {ViewType::AudioInput, "Audio Input", "mic.fill", "AudioInput/AudioInputSettingsView.qml",
     [](Sources s) { return s.audioDevices != nullptr; },
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new views::AudioInputViewModel(*s.audioDevices, owner);
     }},
    {ViewType::Dictionary, "Dictionary", "character.book.closed.fill", "Dictionary/DictionarySettingsView.qml",
     [](Sources s) { return s.dictionary && s.wordReplacements; },
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new DictionaryPageModel(*s.dictionary, *s.wordReplacements, owner);
     }},
    {ViewType::Settings, "Settings", "gearshape.fill", "Settings/SettingsPage.qml",
     [](Sources s) { return s.settingsPage != nullptr; },
     [](ContentViewModel &, Sources s, QObject *owner) -> QObject * {
         return new SettingsPageContent(*s.settingsPage, s.dataPrivacy, owner);
     }},
};
static_assert(pagetable::followsViewType(pageTable),
              "the page table's rows follow ViewType: row i is the page whose value is i");

const PageRow &row(ViewType page)
{
    return pageTable[static_cast<int>(page)];
}

} // namespace

void addPages(PageRegistry &pages, ContentViewModel &content, const PageSources &sources)
{
    for (const PageRow &entry : pageTable) {
        if (entry.available && !entry.available(sources))
            continue;
        pages.add({entry.page, pageComponent(entry.component),
                   [make = entry.makeModel, &content, sources](QObject *owner) { return make(content, sources, owner); }});
    }
}

namespace ViewTypes {

QString rawValue(ViewType page)
{
    return QString::fromLatin1(row(page).title);
}

QString icon(ViewType page)
{
    return QString::fromLatin1(row(page).icon);
}

const QList<ViewType> &allCases()
{
    static const QList<ViewType> pages = [] {
        QList<ViewType> all;
        for (const PageRow &entry : pageTable)
            all.append(entry.page);
        return all;
    }();
    return pages;
}

std::optional<ViewType> fromRawValue(const QString &title)
{
    for (const PageRow &entry : pageTable) {
        if (title == QLatin1String(entry.title))
            return entry.page;
    }
    return std::nullopt;
}

QList<ViewType> visibleViewTypes(bool powerModeUIFlag)
{
    QList<ViewType> pages;
    for (ViewType page : allCases()) {
        if (page != ViewType::PowerMode || powerModeUIFlag)
            pages.append(page);
    }
    return pages;
}

std::optional<ViewType> navigationTarget(const QString &destination)
{
    static constexpr ViewType accepted[] = {ViewType::Settings,    ViewType::Models,      ViewType::History,
                                            ViewType::Permissions, ViewType::Enhancement, ViewType::TranscribeAudio,
                                            ViewType::PowerMode};
    for (ViewType page : accepted) {
        if (destination == rawValue(page))
            return page;
    }
    return std::nullopt;
}

} // namespace ViewTypes

} // namespace talvoro
