import QtQuick

// A view with a placeholder behind it. The placeholder is always made and laid out, so its
// size counts in the whole; it is seen only while `when` is true (fully transparent
// otherwise, with no animation). Both layers are placed by `alignment`, centred by default.
//   PlaceholderWhen { when: list.count === 0; placeholder: Component { Text { text: "…" } }; view: list }
Item {
    id: root
    property bool when: false
    property int alignment: Qt.AlignCenter
    property Component placeholder: null
    // The receiving view, drawn over the placeholder.
    property Item view: null
    readonly property Item placeholderItem: layer.item as Item

    implicitWidth: Math.max(layer.implicitWidth, view ? view.implicitWidth : 0)
    implicitHeight: Math.max(layer.implicitHeight, view ? view.implicitHeight : 0)

    function placedX(w) {
        if (alignment & Qt.AlignLeft)
            return 0
        if (alignment & Qt.AlignRight)
            return width - w
        return (width - w) / 2
    }
    function placedY(h) {
        if (alignment & Qt.AlignTop)
            return 0
        if (alignment & Qt.AlignBottom)
            return height - h
        return (height - h) / 2
    }

    Loader {
        id: layer
        z: 0
        sourceComponent: root.placeholder
        opacity: root.when ? 1.0 : 0.0
        x: root.placedX(width)
        y: root.placedY(height)
    }

    onViewChanged: {
        if (!view)
            return
        view.parent = root
        view.z = 1
    }
    Binding {
        target: root.view
        when: root.view !== null
        property: "x"
        value: root.view ? root.placedX(root.view.width) : 0
    }
    Binding {
        target: root.view
        when: root.view !== null
        property: "y"
        value: root.view ? root.placedY(root.view.height) : 0
    }
}
