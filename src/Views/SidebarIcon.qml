import QtQuick

// The icon of a sidebar entry, drawn from its system image name.
Item {
    id: icon
    property string name
    property color color

    Text {
        anchors.centerIn: parent
        text: {
            const glyphs = {
                "gauge.medium": "\u25D4", "waveform.circle.fill": "\u223F", "doc.text.fill": "\u2630",
                "brain.head.profile": "\u2742", "wand.and.stars": "\u2726",
                "sparkles.square.fill.on.square": "\u2728", "shield.fill": "\u26E8",
                "mic.fill": "\u25CF", "character.book.closed.fill": "\u2637", "gearshape.fill": "\u2699"
            }
            return glyphs[icon.name] ?? "\u25A0"
        }
        font.pixelSize: 18
        font.weight: Font.Medium
        color: icon.color
    }
}
