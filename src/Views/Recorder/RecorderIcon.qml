import QtQuick
import Talvoro

// A symbol by name in one colour, at a point size, from the shared symbol table; a name the
// table cannot draw (unknown, or its icon theme file missing) stands as a font glyph.
Item {
    id: icon
    property string name
    property color color: "white"
    property real pointSize: 13

    readonly property var glyphs: ({
        "checkmark": "\u2713",
        "checkmark.seal.fill": "\u2714",
        "sparkles": "\u2726",
        "doc.text.fill": "\u2630",
        "textbox": "\u25ad",
        "curlybraces": "{}",
        "bubble.left.fill": "\u25d6",
        "message.fill": "\u25d7",
        "envelope.fill": "\u2709",
        "person.2.fill": "\u263a",
        "chart.bar.fill": "\u2261",
        "briefcase.fill": "\u25a3",
        "chevron.left.forwardslash.chevron.right": "</>",
        "terminal.fill": ">_",
        "gearshape.fill": "\u2699",
        "doc.richtext.fill": "\u00b6",
        "note.text": "\u270e",
        "book.fill": "\u25a4",
        "bookmark.fill": "\u2691",
        "pencil.circle.fill": "\u270e",
        "video.fill": "\u25b6",
        "mic.fill": "\u25cf",
        "music.note": "\u266b",
        "photo.fill": "\u25a7",
        "paintbrush.fill": "\u2712"
    })

    implicitWidth: symbol.valid ? symbol.implicitWidth : label.implicitWidth
    implicitHeight: symbol.valid ? symbol.implicitHeight : label.implicitHeight

    SystemImage {
        id: symbol
        anchors.centerIn: parent
        name: icon.name
        color: icon.color
        size: icon.pointSize
        visible: valid
    }
    Text {
        textFormat: Text.PlainText
        id: label
        visible: !symbol.valid
        anchors.centerIn: parent
        text: icon.glyphs[icon.name] !== undefined ? icon.glyphs[icon.name] : "\u25cf"
        color: icon.color
        font.pixelSize: icon.pointSize
    }
}
