pragma ComponentBehavior: Bound
import QtQuick
import Talvoro

// The history card's player slot: given the recording's `url`, a player card whose model
// the main content makes (and this item owns).
Item {
    id: holder
    objectName: "recordingPlayer"
    required property ContentViewModel contentModel
    property url url
    implicitHeight: player.item ? (player.item as Item).implicitHeight : 0

    Loader {
        id: player
        width: holder.width
        active: String(holder.url) !== ""
        sourceComponent: playerCard
    }
    Component {
        id: playerCard
        AudioPlayerView {
            viewModel: holder.contentModel.makeAudioPlayer(holder.url, holder)
        }
    }
}
