pragma ComponentBehavior: Bound
import QtQuick
import Talvoro

// The backdrop of every onboarding screen: black, a breathing accent glow in the upper third,
// and 60 faint white dots drifting on a figure-eight around the centre.
Item {
    id: root
    objectName: "onboardingBackground"
    readonly property color accent: StyleConstants.accentColor
    property bool particlesActive: false
    // The dots' shared state: one time in seconds drives every dot's place, size and opacity.
    // Every term repeats within 40π s (the slowest, the vertical swing, takes 40π/3 s), so one
    // looping animation over that span drives them all without a jump.
    readonly property int particleCount: 60
    readonly property real orbitRadius: Math.min(width, height) * 0.45
    // Starts where the wall clock stands (seconds since 1 January 2001, 00:00 UTC, taken
    // modulo the span), so the dots begin anywhere on their paths rather than at one spot.
    readonly property real particlePeriod: 40 * Math.PI
    readonly property real particleStart: (Date.now() / 1000 - 978307200) % particlePeriod
    property real particleTime: particleStart

    // The glow's place in its 4 s breath (0 to 1 and back, eased in and out).
    property real glowLevel: 0

    // The backdrop drifts slowly: a frame every 100 ms (10 a second) is smooth enough for it and
    // costs a fraction of drawing at the display's rate. Nothing runs while the window is hidden.
    readonly property bool animating: root.visible && !!root.Window.window && root.Window.window.visible
        && root.Window.window.visibility !== Window.Minimized
    Timer {
        id: frameTimer
        interval: 100
        repeat: true
        running: root.animating
        triggeredOnStart: true
        readonly property real startedAt: Date.now()
        onTriggered: {
            const seconds = (Date.now() - startedAt) / 1000
            root.particleTime = root.particleStart + seconds % root.particlePeriod
            const breath = (seconds % 4) / 2            // 0..2: swelling, then shrinking
            const u = breath < 1 ? breath : 2 - breath
            root.glowLevel = u < 0.5 ? 2 * u * u : 1 - Math.pow(-2 * u + 2, 2) / 2
        }
    }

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
        opacity: 0.3 * root.glowLevel
        scale: 0.8 + 0.4 * root.glowLevel
    }

    // The dots: one small scene-graph disc each, placed by bindings on the shared time.
    Item {
        id: particles
        anchors.fill: parent
        opacity: root.particlesActive ? 0.2 : 0

        Repeater {
            model: root.particleCount
            delegate: Rectangle {
                id: dot
                required property int index
                readonly property real p: index / root.particleCount
                readonly property real a: root.particleTime * 0.3 + dot.p * Math.PI * 4
                readonly property real d: 3 + Math.sin(root.particleTime * 2 + dot.p * Math.PI) * 2
                x: Math.sin(dot.a) * root.orbitRadius + root.width * 0.5 - dot.d / 2
                y: Math.cos(dot.a * 0.5) * root.orbitRadius + root.height * 0.5 - dot.d / 2
                width: dot.d
                height: dot.d
                radius: dot.d / 2
                color: "white"
                opacity: (Math.sin(root.particleTime + dot.p * Math.PI * 2) + 1) * 0.3
            }
        }
    }

    Timer {
        interval: 200
        running: true
        onTriggered: root.particlesActive = true
    }
}
