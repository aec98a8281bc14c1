import QtQuick
import QtQuick.Controls
import Talvoro

// The scene's main window: the onboarding flow until onboarding is complete, the main content
// afterwards. The application builds it with its scene, the main content's view model and the
// hotkey manager, and shows it (hidden at first when it runs from the tray only).
ApplicationWindow {
    id: window
    title: "Talvoro"
    width: 950
    height: 730
    visible: false

    required property MainWindowScene scene
    required property ContentViewModel contentViewModel
    // The dictation shortcut section of the Settings page; null shows none.
    required property HotkeyManager hotkeyManager
    // The Settings page's model (none: the page shows the dictation shortcut section).
    property SettingsPageModel settingsPageModel: null

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: window.scene.hasCompletedOnboarding ? mainContent : onboarding
    }
    // The Loader builds these; Qt 6.4 refuses that for bound components.
    // qmllint disable unqualified
    Component {
        id: mainContent
        ContentView {
            viewModel: window.contentViewModel
            hotkeyManager: window.hotkeyManager
            settingsPageModel: window.settingsPageModel
        }
    }
    Component {
        id: onboarding
        OnboardingPlaceholder {
            onFinished: window.scene.hasCompletedOnboarding = true
        }
    }
    // qmllint enable unqualified
}
