import QtQuick
import QtQuick.Controls

// The scene's main window: the onboarding flow until onboarding is complete, the main content
// afterwards. The application shows it (hidden at first when it runs from the tray only).
ApplicationWindow {
    id: window
    title: "Talvoro"
    width: 950
    height: 730
    visible: false

    readonly property bool showsMainContent: talvoro.scene.hasCompletedOnboarding

    Loader {
        id: content
        anchors.fill: parent
        source: window.showsMainContent ? "ContentView.qml" : "OnboardingPlaceholder.qml"
    }
}
