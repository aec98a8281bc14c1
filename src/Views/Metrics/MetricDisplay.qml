import QtQuick
import QtQuick.Layouts
import Talvoro

// A small labelled figure of the transcription model card.
ColumnLayout {
    id: display
    required property string title
    required property string value
    required property color tint
    spacing: 4
    Text {
        textFormat: Text.PlainText
        text: display.title.toUpperCase()
        font.pixelSize: 10
        font.letterSpacing: 0.5
        color: StyleConstants.secondaryLabelColor
    }
    Text {
        textFormat: Text.PlainText
        text: display.value
        font.pixelSize: 13
        font.family: "monospace"
        font.weight: Font.DemiBold
        color: display.tint
    }
}
