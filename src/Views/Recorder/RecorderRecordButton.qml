import QtQuick

// A round record / stop button: a 25-point disc with a white dot (record), a red disc with a
// white rounded square (stop), or a grey-blue disc with a spinner that takes no clicks
// (processing, which wins over recording).
Item {
    id: button
    property bool isRecording: false
    property bool isProcessing: false
    signal clicked()

    readonly property color buttonColor: isProcessing ? Qt.rgba(0.4, 0.4, 0.45, 1)
                                       : isRecording ? "#ff453a" : Qt.rgba(0.3, 0.3, 0.35, 1)
    implicitWidth: 25
    implicitHeight: 25

    Rectangle {
        anchors.centerIn: parent
        width: 25
        height: 25
        radius: 12.5
        color: button.buttonColor
    }
    Item {
        anchors.centerIn: parent
        width: 16
        height: 16
        visible: button.isProcessing
        ProcessingIndicator { anchors.centerIn: parent; color: "white"; visible: button.isProcessing }
    }
    Rectangle {
        visible: !button.isProcessing && button.isRecording
        anchors.centerIn: parent
        width: 9
        height: 9
        radius: 3
        color: "white"
    }
    Rectangle {
        visible: !button.isProcessing && !button.isRecording
        anchors.centerIn: parent
        width: 9
        height: 9
        radius: 4.5
        color: "white"
    }
    MouseArea {
        anchors.fill: parent
        enabled: !button.isProcessing
        onClicked: button.clicked()
    }
}
