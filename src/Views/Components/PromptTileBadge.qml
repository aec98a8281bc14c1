pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import Talvoro

// The 48 × 48 icon badge of a prompt tile and of the add tile: a rounded gradient square with
// a thin border and a shadow, a soft glow spot spilling over its top-left corner, and the
// symbol in a two-colour gradient (with two glows when selected).
Item {
    id: badge

    property string iconName
    property bool isSelected: false
    // The add tile: accent-coloured plus, no glows.
    property bool accentSymbol: false

    readonly property color accent: StyleConstants.accentColor
    readonly property color control: StyleConstants.controlBackgroundColor
    readonly property color primary: StyleConstants.primaryLabelColor

    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, c.a * a) }

    width: 48
    height: 48

    SoftShadow {
        anchors.fill: parent
        cornerRadius: 14
        offsetY: 3
        blurRadius: badge.isSelected ? 10 : 6
        color: badge.isSelected ? badge.tint(badge.accent, 0.4) : Qt.rgba(0, 0, 0, 0.1)
    }
    Shape {
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            strokeWidth: 1
            strokeColor: badge.isSelected ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(1, 1, 1, 0.1)
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: 48; y2: 48
                GradientStop { position: 0; color: badge.isSelected ? badge.tint(badge.accent, 0.9) : badge.tint(badge.control, 0.95) }
                GradientStop { position: 1; color: badge.isSelected ? badge.tint(badge.accent, 0.7) : badge.tint(badge.control, 0.85) }
            }
            PathSvg { path: "M 14 0.5 L 34 0.5 A 13.5 13.5 0 0 1 47.5 14 L 47.5 34 A 13.5 13.5 0 0 1 34 47.5 L 14 47.5 A 13.5 13.5 0 0 1 0.5 34 L 0.5 14 A 13.5 13.5 0 0 1 14 0.5 Z" }
        }
    }

    // The glow spot: centred 9 from the left and top edges, not clipped, fading out by
    // half its radius.
    Shape {
        x: 9 - 25
        y: 9 - 25
        width: 50
        height: 50
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: 25; centerY: 25; centerRadius: 50
                focalX: 25; focalY: 25
                GradientStop { position: 0.02; color: Qt.rgba(1, 1, 1, badge.isSelected ? 0.15 : 0.08) }
                GradientStop { position: 0.5; color: "transparent" }
            }
            PathSvg { path: "M 0 0 L 50 0 L 50 50 L 0 50 Z" }
        }
    }

    // The symbol in its gradient; selected: a white glow of radius 4, then an accent glow of
    // radius 3 over the symbol with its first glow.
    GlowingSymbol {
        anchors.centerIn: parent
        width: 36
        height: 36
        name: badge.iconName
        size: 22
        color: badge.accentSymbol ? badge.tint(badge.accent, 0.9)
                                  : (badge.isSelected ? "white" : badge.tint(badge.primary, 0.9))
        gradientEndColor: badge.accentSymbol ? badge.tint(badge.accent, 0.7)
                                             : (badge.isSelected ? Qt.rgba(1, 1, 1, 0.9) : badge.tint(badge.primary, 0.7))
        readonly property bool glowing: badge.isSelected && !badge.accentSymbol
        glowRadius: glowing ? 4 : 0
        glowColor: Qt.rgba(1, 1, 1, 0.5)
        outerGlowRadius: glowing ? 3 : 0
        outerGlowColor: badge.tint(badge.accent, 0.5)
        glowSpread: 0.15
    }
}
