import QtQuick
import QtTest
import Talvoro

TestCase {
    id: testCase
    name: "HotkeySettingsSection"
    when: windowShown
    width: 800
    height: 500
    visible: true

    // Stands in for the hotkey manager with the properties the section binds.
    QtObject {
        id: fakeManager
        property bool isGlobalInputAvailable: false
        property string globalInputUnavailableReason: "Global hotkeys need an X11 session"
        property var hotkeyOptions: [
            {rawValue: "none", displayName: "None", keyDescription: "", isAvailable: true},
            {rawValue: "rightOption", displayName: "Right Option (\u2325)", keyDescription: "Right Alt key", isAvailable: true},
            {rawValue: "leftOption", displayName: "Left Option (\u2325)", keyDescription: "Left Alt key", isAvailable: true},
            {rawValue: "leftControl", displayName: "Left Control (\u2303)", keyDescription: "Left Ctrl key", isAvailable: true},
            {rawValue: "rightControl", displayName: "Right Control (\u2303)", keyDescription: "Right Ctrl key", isAvailable: true},
            {rawValue: "fn", displayName: "Fn", keyDescription: "Not available on Linux", isAvailable: false},
            {rawValue: "rightCommand", displayName: "Right Command (\u2318)", keyDescription: "Right Super key", isAvailable: true},
            {rawValue: "rightShift", displayName: "Right Shift (\u21E7)", keyDescription: "Right Shift key", isAvailable: true},
            {rawValue: "custom", displayName: "Custom", keyDescription: "", isAvailable: true}]
        property int selectedHotkey1: 6
        property int selectedHotkey2: 0
        property bool isMiddleClickToggleEnabled: false
        property int middleClickActivationDelay: 200
        property int statusUpdates: 0
        function updateShortcutStatus() { statusUpdates++ }
    }

    function findByName(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findByName(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function test_showsTheHotkeysAndTheUnavailableNotice() {
        const component = Qt.createComponent("qrc:/Talvoro/Views/Hotkeys/HotkeySettingsSection.qml")
        compare(component.status, Component.Ready, component.errorString())
        const section = createTemporaryObject(component, testCase, {hotkeyManager: fakeManager})
        verify(section)
        const notice = findByName(section, "unavailableNotice")
        verify(notice.visible)
        compare(notice.text, "Global hotkeys need an X11 session")
        const picker = findByName(section, "hotkeyPicker")
        compare(picker.count, 9)
        compare(picker.currentText, "Right Command (\u2318)")
        picker.activated(8)
        compare(fakeManager.selectedHotkey1, 8)
    }
}
