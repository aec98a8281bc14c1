import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Talvoro

// A caption above a one-line field; the secure kind masks what is typed. Every edit goes out
// as edited(text), untouched.
ColumnLayout {
    id: field
    required property string title
    required property string text
    property string placeholder
    property bool isSecure: false
    signal edited(string text)

    spacing: 6
    Layout.fillWidth: true

    Label {
        textFormat: Text.PlainText
        text: field.title
        font.pixelSize: 12
        font.weight: Font.Medium
        color: StyleConstants.primaryLabelColor
    }
    TextField {
        objectName: "formFieldInput"
        Layout.fillWidth: true
        text: field.text
        placeholderText: field.placeholder
        echoMode: field.isSecure ? TextInput.Password : TextInput.Normal
        onTextEdited: field.edited(text)
    }
}
