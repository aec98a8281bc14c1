import QtQuick
import QtTest
import Talvoro

TestCase {
    name: "DownloadProgressView"
    when: windowShown
    width: 400
    height: 100
    visible: true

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

    function test_showsTheFractionOfTheModelFile() {
        const component = Qt.createComponent("qrc:/Talvoro/Views/ModelDownload/DownloadProgressView.qml")
        compare(component.status, Component.Ready, component.errorString())
        const view = createTemporaryObject(component, this, {width: 300, modelName: "ggml-base"})
        verify(view)
        const percent = findByName(view, "downloadProgressPercent")
        verify(percent)
        compare(percent.text, "0%")
        view.downloadProgress = {"ggml-base_main": 0.42}
        compare(percent.text, "42%")
        const fill = findByName(view, "downloadProgressFill")
        tryVerify(() => fill.width > 0)
    }
}
