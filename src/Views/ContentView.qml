import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The main content: the sidebar of pages and the page chosen there. A new main content starts
// on the Dashboard; "navigateToDestination" turns it to a named page.
Item {
    id: root
    objectName: "contentView"
    implicitWidth: 940
    implicitHeight: 780

    // The page list and selection, built by the application (or the test) for this content.
    required property ContentViewModel viewModel
    // The Settings page's model; without one the page shows a placeholder.
    property SettingsPageModel settingsPageModel: null
    readonly property string selectedView: viewModel.currentPage
    readonly property Item detailItem: detail.item as Item

    // The model is active while this item is on screen in a shown window.
    Component.onCompleted: viewModel.host = root

    // The window is not made smaller than the content needs.
    readonly property var hostWindow: Window.window
    onHostWindowChanged: {
        if (hostWindow) {
            hostWindow.minimumWidth = 940
            hostWindow.minimumHeight = 730
        }
    }

    // The page view for each title; pages not built yet show a placeholder.
    function pageSource(page, setupComplete) {
        switch (page) {
        case "Dashboard":
            if (!setupComplete)
                return "Metrics/MetricsSetupView.qml"
            return root.viewModel.offersMetrics ? "Metrics/MetricsView.qml" : "PagePlaceholder.qml"
        case "Permissions":
            return "PermissionsView.qml"
        case "Settings":
            return root.settingsPageModel ? "Settings/SettingsView.qml" : "SettingsPagePlaceholder.qml"
        case "Power Mode":
            return root.viewModel.offersPowerMode ? "PowerMode/PowerModeView.qml" : "PagePlaceholder.qml"
        case "History":
            return root.viewModel.offersHistory ? "TranscriptionHistoryView.qml" : "PagePlaceholder.qml"
        case "Dictionary":
            return root.viewModel.offersDictionary ? "Dictionary/DictionarySettingsView.qml" : "PagePlaceholder.qml"
        case "Transcribe Audio":
            return root.viewModel.offersTranscribeAudio ? "Transcribe/AudioTranscribeView.qml" : "PagePlaceholder.qml"
        case "AI Models":
            return root.viewModel.offersModelLibrary ? "AIModels/ModelLibraryPage.qml" : "PagePlaceholder.qml"
        case "Audio Input":
            return root.viewModel.offersAudioInput ? "AudioInput/AudioInputSettingsView.qml" : "PagePlaceholder.qml"
        case "Enhancement":
            return root.viewModel.offersEnhancementPage ? "Enhancement/EnhancementPage.qml" : "PagePlaceholder.qml"
        default:
            return "PagePlaceholder.qml"
        }
    }

    function pageProperties(page, setupComplete) {
        if (page === "Dashboard")
            return setupComplete && !root.viewModel.offersMetrics
                ? {title: "Dashboard", message: "Your dictation metrics appear here."}
                : {contentModel: root.viewModel}
        if (page === "Permissions")
            return {contentModel: root.viewModel}
        if (page === "Settings") {
            if (!root.settingsPageModel)
                return {}
            return root.viewModel.offersDataPrivacy
                ? {model: root.settingsPageModel, dataAndPrivacyContent: dataPrivacySection}
                : {model: root.settingsPageModel}
        }
        if (page === "History" && root.viewModel.offersHistory) {
            const history = {contentModel: root.viewModel}
            if (root.viewModel.offersMetrics)
                history.analysisSheet = analysisSheet
            if (root.viewModel.offersPlayback)
                history.audioPlayer = audioPlayer
            return history
        }
        if ((page === "Dictionary" && root.viewModel.offersDictionary)
                || (page === "AI Models" && root.viewModel.offersModelLibrary)
                || (page === "Power Mode" && root.viewModel.offersPowerMode)
                || (page === "Enhancement" && root.viewModel.offersEnhancementPage)
                || (page === "Transcribe Audio" && root.viewModel.offersTranscribeAudio)
                || (page === "Audio Input" && root.viewModel.offersAudioInput))
            return {contentModel: root.viewModel}
        return {title: page, message: "This page is being built."}
    }

    // The History page's Analyze: the analysis of the records it handed over.
    // The history page's Loader builds it; Qt 6.4 refuses that for bound components.
    // qmllint disable unqualified
    Component {
        id: analysisSheet
        PerformanceAnalysisView {
            id: sheet
            model: root.viewModel.makeSelectionAnalysis(sheet)
        }
    }
    // A history card's player of its recording.
    Component {
        id: audioPlayer
        RecordingPlayer {
            contentModel: root.viewModel
        }
    }
    // The Settings page's Data & Privacy section.
    Component {
        id: dataPrivacySection
        DataPrivacySection {
            id: privacy
            model: root.viewModel.makeDataPrivacySettings(privacy)
        }
    }
    // qmllint enable unqualified

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: sidebarColumn
            objectName: "sidebarColumn"
            Layout.fillHeight: true
            Layout.preferredWidth: 200
            Layout.minimumWidth: 200
            Layout.maximumWidth: 200
            color: Qt.darker(palette.window, 1.04)

            DynamicSidebar {
                id: sidebar
                objectName: "sidebar"
                anchors.fill: parent
                pages: root.viewModel.visiblePages
                selectedView: root.viewModel.currentPage
                hoveredView: root.viewModel.hoveredPage
                windowMenu: root.viewModel.windowMenu
                onSelect: (page) => root.viewModel.currentPage = page
                onHover: (page) => root.viewModel.hoveredPage = page
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: palette.window

            Loader {
                id: detail
                objectName: "detailView"
                anchors.fill: parent
                // A new page view for every change of page (and of the Dashboard's variant).
                readonly property string key: root.viewModel.currentPage
                    + (root.viewModel.currentPage === "Dashboard" ? (root.viewModel.isSetupComplete ? ":metrics" : ":setup") : "")
                onKeyChanged: reload()
                Component.onCompleted: reload()
                function reload() {
                    const complete = root.viewModel.currentPage === "Dashboard" && root.viewModel.isSetupComplete
                    setSource(root.pageSource(root.viewModel.currentPage, complete),
                              root.pageProperties(root.viewModel.currentPage, complete))
                }
            }
        }
    }
}
