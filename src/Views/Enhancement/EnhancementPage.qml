import QtQuick
import Talvoro

// The Enhancement page as the main content shows it: the page with a view model of its own,
// made by the content's model for as long as the page is shown.
Item {
    id: host
    objectName: "enhancementPage"

    required property ContentViewModel contentModel
    readonly property EnhancementSettingsViewModel pageModel: contentModel.makeEnhancementSettings(host)

    EnhancementSettingsView {
        anchors.fill: parent
        viewModel: host.pageModel
    }
}
