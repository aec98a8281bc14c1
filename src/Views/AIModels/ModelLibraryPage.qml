import QtQuick
import Talvoro

// The AI Models page as the main content shows it: the page with a view model of its own,
// made by the content's model for as long as the page is shown.
Item {
    id: host
    objectName: "modelLibraryPage"

    required property ContentViewModel contentModel
    readonly property ModelLibraryViewModel pageModel: contentModel.makeModelLibrary(host)

    ModelManagementView {
        anchors.fill: parent
        viewModel: host.pageModel
    }
}
