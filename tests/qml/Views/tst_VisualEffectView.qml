import QtQuick
import QtTest

TestCase {
    id: testCase
    name: "VisualEffectView"
    when: windowShown
    width: 300
    height: 200
    visible: true

    Item {
        id: stack
        width: 240
        height: 120
    }

    function test_fillsItsContainerAndChangesInPlace() {
        const component = Qt.createComponent("qrc:/Talvoro/Views/VisualEffectView.qml")
        compare(component.status, Component.Ready, component.errorString())
        const effect = createTemporaryObject(component, stack, {material: "hudWindow", blendingMode: "withinWindow"})
        compare(effect.width, 240)
        compare(effect.height, 120)
        const darkTop = effect.tint.top
        effect.material = "popover"
        effect.blendingMode = "behindWindow"
        // The same layer, redrawn with the new material.
        compare(effect.parent, stack)
        verify(effect.tint.top !== darkTop)
        stack.width = 400
        compare(effect.width, 400)
    }
}
