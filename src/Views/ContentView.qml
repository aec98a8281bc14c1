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

    readonly property bool hostedByApp: typeof talvoro !== "undefined" && talvoro !== null
    // The services the pages read; the application's by default.
    property QtObject notificationCenter: hostedByApp ? talvoro.notificationCenter : null
    property QtObject settings: hostedByApp ? (talvoro.settings ?? null) : null
    property QtObject whisperState: hostedByApp ? (talvoro.whisperState ?? null) : null
    property QtObject hotkeyManager: hostedByApp ? (talvoro.hotkeyManager ?? null) : null
    property SettingsPageModel settingsPageModel: hostedByApp ? (talvoro.settingsPageModel ?? null) : null
    property alias viewModel: model
    readonly property alias selectedView: model.currentPage
    readonly property Item detailItem: detail.item

    ContentViewModel {
        id: model
        host: root
        notificationCenter: root.notificationCenter
        settings: root.settings
        whisperState: root.whisperState
        hotkeyManager: root.hotkeyManager
    }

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
            return setupComplete ? "PagePlaceholder.qml" : "SetupChecklistPlaceholder.qml"
        case "Permissions":
            return "PermissionsView.qml"
        case "Settings":
            return root.settingsPageModel ? "Settings/SettingsView.qml" : "SettingsPagePlaceholder.qml"
        default:
            return "PagePlaceholder.qml"
        }
    }

    function pageProperties(page, setupComplete) {
        if (page === "Dashboard")
            return setupComplete ? {title: "Dashboard", message: "Your dictation metrics appear here."}
                                 : {title: "Dashboard", contentModel: model}
        if (page === "Permissions")
            return {hotkeyManager: root.hotkeyManager, notificationCenter: root.notificationCenter}
        if (page === "Settings")
            return root.settingsPageModel ? {model: root.settingsPageModel} : {hotkeyManager: root.hotkeyManager}
        return {title: page, message: "This page is being built."}
    }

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
                pages: model.visiblePages
                selectedView: model.currentPage
                hoveredView: model.hoveredPage
                onSelect: (page) => model.currentPage = page
                onHover: (page) => model.hoveredPage = page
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
                readonly property string key: model.currentPage
                    + (model.currentPage === "Dashboard" ? (model.isSetupComplete ? ":metrics" : ":setup") : "")
                onKeyChanged: reload()
                Component.onCompleted: reload()
                function reload() {
                    const complete = model.currentPage === "Dashboard" && model.isSetupComplete
                    setSource(root.pageSource(model.currentPage, complete),
                              root.pageProperties(model.currentPage, complete))
                }
            }
        }
    }
}
