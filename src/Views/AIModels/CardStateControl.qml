import QtQuick
import QtQuick.Controls
import Talvoro

// The control at a card's trailing end, as the card's model decides: the text "Default Model",
// the warm-up indicator, "Set as Default", the download capsule (disabled while downloading)
// or "Configure" (cloud cards; it opens the key panel).
Item {
    id: control
    required property ModelCardModel card

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    component Capsule: AbstractButton {
        id: capsule
        property string symbol
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        opacity: enabled ? 1 : 0.6
        background: Rectangle {
            radius: height / 2
            color: StyleConstants.accentColor
        }
        contentItem: Row {
            spacing: 4
            Label {
                textFormat: Text.PlainText
                text: capsule.text
                color: "white"
                font.pixelSize: 12
                font.weight: Font.Medium
            }
            SystemImage {
                anchors.verticalCenter: parent.verticalCenter
                name: capsule.symbol
                color: "white"
                size: 12
            }
        }
    }

    Row {
        id: content
        readonly property int shown: control.card.control

        Label {
            textFormat: Text.PlainText
            objectName: "defaultModelText"
            visible: content.shown === ModelCardModel.Control.defaultModel
            text: qsTr("Default Model")
            font.pixelSize: 12
            color: StyleConstants.secondaryLabelColor
        }
        Row {
            objectName: "warmingIndicator"
            visible: content.shown === ModelCardModel.Control.warming
            spacing: 6
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                running: visible
                implicitWidth: 16
                implicitHeight: 16
            }
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Optimizing model for your device...")
                font.pixelSize: 12
                color: StyleConstants.secondaryLabelColor
            }
        }
        Button {
            objectName: "setDefaultButton"
            visible: content.shown === ModelCardModel.Control.setAsDefault
            text: qsTr("Set as Default")
            font.pixelSize: 12
            padding: 4
            leftPadding: 10
            rightPadding: 10
            onClicked: control.card.setAsDefault()
        }
        Capsule {
            objectName: "downloadButton"
            visible: content.shown === ModelCardModel.Control.download
            text: control.card.isDownloading ? qsTr("Downloading...") : qsTr("Download")
            symbol: "arrow.down.circle"
            enabled: !control.card.isDownloading
            onClicked: control.card.download()
        }
        Capsule {
            objectName: "configureButton"
            visible: content.shown === ModelCardModel.Control.configure
            text: qsTr("Configure")
            symbol: "gear"
            onClicked: control.card.keySetup.toggleConfigure()
        }
    }
}
