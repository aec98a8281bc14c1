import QtQuick
import QtTest

TestCase {
    id: testCase
    name: "DynamicSidebar"
    when: windowShown
    width: 240
    height: 600
    visible: true

    readonly property Component buttonComponent: Qt.createComponent("qrc:/Talvoro/Views/DynamicSidebarButton.qml")
    readonly property Component sidebarComponent: Qt.createComponent("qrc:/Talvoro/Views/DynamicSidebar.qml")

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

    function test_entryLooks_data() {
        return [
            {tag: "plain", selected: false, hovered: false, dark: false, look: "plain", fill: null},
            {tag: "hovered light", selected: false, hovered: true, dark: false, look: "hovered", fill: Qt.rgba(0, 0, 0, 0.05)},
            {tag: "hovered dark", selected: false, hovered: true, dark: true, look: "hovered", fill: Qt.rgba(1, 1, 1, 0.1)},
            {tag: "selected and hovered", selected: true, hovered: true, dark: false, look: "selected", fill: "accent"},
        ]
    }

    function test_entryLooks(data) {
        compare(buttonComponent.status, Component.Ready, buttonComponent.errorString())
        const entry = createTemporaryObject(buttonComponent, testCase, {
            width: 200, title: "History", systemImage: "doc.text.fill",
            isSelected: data.selected, isHovered: data.hovered})
        if (data.dark) {
            entry.palette.window = "#1e1e1e"
            entry.palette.windowText = "#f0f0f0"
        }
        compare(entry.height, 40)
        compare(entry.look, data.look)
        const highlight = findByName(entry, "highlight")
        compare(highlight.visible, data.fill !== null)
        if (data.fill === "accent") {
            compare(highlight.color, entry.palette.highlight)
            compare(entry.foreground, Qt.color("white"))
        } else if (data.fill !== null) {
            compare(highlight.color, data.fill)
            compare(entry.foreground, entry.palette.highlight)
        }
        // The highlight leaves 8 points on both sides.
        compare(highlight.width, 200 - 16)
    }

    function test_headerAndEntrySpacing() {
        compare(sidebarComponent.status, Component.Ready, sidebarComponent.errorString())
        const pages = [{title: "Dashboard", icon: "gauge.medium"}, {title: "Enhancement", icon: "wand.and.stars"},
                       {title: "Permissions", icon: "shield.fill"}]
        const sidebar = createTemporaryObject(sidebarComponent, testCase, {width: 200, height: 600, pages: pages,
                                                                           selectedView: "Dashboard"})
        const enhancement = findByName(sidebar, "sidebarEntry:Enhancement")
        const permissions = findByName(sidebar, "sidebarEntry:Permissions")
        tryVerify(() => permissions.y > 0)
        compare(permissions.y - (enhancement.y + enhancement.height), 15)
        const header = findByName(sidebar, "sidebarHeader")
        compare(findByName(sidebar, "sidebarEntry:Dashboard").y - (header.y + header.height), 15)
        compare(findByName(sidebar, "sidebarEntry:Dashboard").look, "selected")
    }
}
