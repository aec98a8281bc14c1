import QtQuick
import Talvoro

// The backdrop of every onboarding screen: black, a breathing accent glow in the upper third,
// and 60 faint white dots drifting on a figure-eight around the centre.
Item {
    id: root
    objectName: "onboardingBackground"
    readonly property color accent: StyleConstants.accentColor
    property bool particlesActive: false

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // The glow: a soft disc of 0.4 × the smaller side at (0.5 w, 0.3 h), swelling and shrinking.
    Item {
        id: glow
        readonly property real diameter: 0.4 * Math.min(root.width, root.height)
        x: root.width * 0.5 - width / 2
        y: root.height * 0.3 - height / 2
        // Room for the blur around the disc.
        width: diameter + 200
        height: diameter + 200
        Canvas {
            id: glowDisc
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = width / 2
                const g = ctx.createRadialGradient(r, r, 0, r, r, r)
                const c = root.accent
                g.addColorStop(0, Qt.rgba(c.r, c.g, c.b, 1))
                g.addColorStop(glow.diameter / 2 / r * 0.6, Qt.rgba(c.r, c.g, c.b, 0.8))
                g.addColorStop(1, Qt.rgba(c.r, c.g, c.b, 0))
                ctx.fillStyle = g
                ctx.fillRect(0, 0, width, height)
            }
            onWidthChanged: requestPaint()
        }
        SequentialAnimation on opacity {
            running: root.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0; to: 0.3; duration: 2000; easing.type: Easing.InOutQuad }
            NumberAnimation { to: 0; duration: 2000; easing.type: Easing.InOutQuad }
        }
        SequentialAnimation on scale {
            running: root.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0.8; to: 1.2; duration: 2000; easing.type: Easing.InOutQuad }
            NumberAnimation { to: 0.8; duration: 2000; easing.type: Easing.InOutQuad }
        }
    }

    // The dots: drawn by one canvas every frame from the clock alone.
    Canvas {
        id: particles
        anchors.fill: parent
        opacity: root.particlesActive ? 0.2 : 0
        layer.enabled: true
        readonly property int particleCount: 60
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            // Seconds since 1 January 2001, 00:00 UTC.
            const t = Date.now() / 1000 - 978307200
            const r = Math.min(width, height) * 0.45
            ctx.fillStyle = "white"
            for (let i = 0; i < particleCount; ++i) {
                const p = i / particleCount
                const a = t * 0.3 + (p * Math.PI) * 4
                const x = Math.sin(a) * r + width * 0.5
                const y = Math.cos(a * 0.5) * r + height * 0.5
                const d = 3 + Math.sin(t * 2 + p * Math.PI) * 2
                ctx.globalAlpha = (Math.sin(t + (p * Math.PI) * 2) + 1) * 0.3
                ctx.beginPath()
                ctx.ellipse(x - d / 2, y - d / 2, d, d)
                ctx.fill()
            }
        }
        FrameAnimation {
            running: root.visible
            onTriggered: particles.requestPaint()
        }
    }

    Timer {
        interval: 200
        running: true
        onTriggered: root.particlesActive = true
    }
}
