import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// The main content: the sidebar of pages and the page chosen there, loaded from the page
// registry's entry. A new main content starts on the Dashboard; "navigateToDestination" turns
// it to a named page.
Item {
    id: root
    objectName: "contentView"
    implicitWidth: 940
    implicitHeight: 780

    // The page list and selection, built by the application (or the test) for this content.
    required property ContentViewModel viewModel
    // What each page shows: its QML file and its own model.
    required property PageRegistry pages
    readonly property string selectedView: viewModel.currentPage
    readonly property Item detailItem: detail.item as Item

    // The model is active while this item is on screen in a shown window.
    Component.onCompleted: viewModel.host = root

    // The window asks for no more width than a tiling desktop's column gives (a compositor
    // that gives less cuts the window); the pages reflow down to it.
    readonly property var hostWindow: Window.window
    onHostWindowChanged: {
        if (hostWindow) {
            hostWindow.minimumWidth = 420
            hostWindow.minimumHeight = 730
        }
    }
    // A narrow window: the sidebar shows its icons only.
    readonly property bool compact: width < 720

    // The navigation: a new page view for every change of page.
    Connections {
        target: root.viewModel
        function onSelectedViewChanged() { detail.reload() }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: sidebarColumn
            objectName: "sidebarColumn"
            Layout.fillHeight: true
            Layout.preferredWidth: root.compact ? 56 : 200
            Layout.minimumWidth: Layout.preferredWidth
            Layout.maximumWidth: Layout.preferredWidth
            color: Qt.darker(palette.window, 1.04)

            DynamicSidebar {
                id: sidebar
                objectName: "sidebar"
                anchors.fill: parent
                compact: root.compact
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
                // The model of the page shown; made for this Loader, released with its page.
                property QtObject pageModel: null
                Component.onCompleted: reload()
                // The selected page's view, over a new model of its own.
                function reload() {
                    const page = root.viewModel.selectedView
                    const previous = pageModel
                    pageModel = root.pages.makeModel(page, detail)
                    if (pageModel)
                        setSource(root.pages.component(page), {pageModel: pageModel})
                    else if (root.pages.hasEntry(page))
                        setSource(root.pages.component(page), {})
                    else
                        setSource(root.pages.component(page), {title: root.viewModel.currentPage,
                                                               message: "This page is being built."})
                    root.pages.release(previous, detail)
                }
            }
            // The last transcription's copy, confirmed over whichever page is shown.
            ClipboardMessageOverlay {
                objectName: "contentClipboardMessage"
                anchors.fill: parent
                // Below a page's header where the page names a place clear of it (History's
                // search field).
                anchors.topMargin: {
                    const top = root.detailItem ? root.detailItem["clipboardMessageTop"] : undefined
                    return typeof top === "number" ? Math.max(0, top - padding) : 0
                }
                z: 1
                padding: 8
                // Legible over whatever the page shows there.
                backing: StyleConstants.windowBackgroundColor
                message: root.viewModel.clipboardMessage
                isFailure: root.viewModel.isClipboardMessageFailure
            }
        }
    }
}
