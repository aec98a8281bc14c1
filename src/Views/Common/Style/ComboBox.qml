pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T

// A pop-up button: looks like the bordered button with chevrons at its end; its list opens
// as a rounded card under it.
T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 4
    leftPadding: padding + (!control.mirrored || !indicator || !indicator.visible ? 6 : indicator.width + spacing)
    rightPadding: padding + (control.mirrored || !indicator || !indicator.visible ? 6 : indicator.width + spacing)
    spacing: 8
    font.pixelSize: 13
    hoverEnabled: true

    delegate: T.ItemDelegate {
        id: row
        required property int index
        required property var model
        width: ListView.view ? ListView.view.width : row.implicitWidth
        implicitHeight: 26
        padding: 4
        horizontalPadding: 10
        highlighted: control.highlightedIndex === row.index
        hoverEnabled: control.hoverEnabled
        // The entry's name, whatever the list is: a model's role, a field of an entry of a JS
        // array or of a list of value types or objects (which reach the delegate as modelData
        // alone), or the entry itself in a list of strings.
        text: {
            const entry = row.model.modelData
            if (!control.textRole)
                return entry !== undefined && entry !== null ? String(entry) : (row.model.display ?? "")
            const role = row.model[control.textRole]
            if (role !== undefined && role !== null)
                return String(role)
            if (entry === undefined || entry === null)
                return ""
            const field = entry[control.textRole]
            return field !== undefined && field !== null ? String(field) : ""
        }
        contentItem: Text {
            text: row.text
            font.pixelSize: 13
            font.weight: control.currentIndex === row.index ? Font.DemiBold : Font.Normal
            color: row.highlighted ? control.palette.highlightedText : control.palette.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
        }
        background: Rectangle {
            radius: ControlLook.radius - 2
            color: row.highlighted ? control.palette.highlight : "transparent"
        }
    }

    indicator: Chevrons {
        x: control.mirrored ? control.padding + 4 : control.width - width - control.padding - 6
        y: control.topPadding + (control.availableHeight - height) / 2
        color: control.palette.buttonText
        opacity: control.enabled ? 0.75 : 0.3
    }

    contentItem: T.TextField {
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        font: control.font
        color: control.editable ? control.palette.text : control.palette.buttonText
        selectionColor: control.palette.highlight
        selectedTextColor: control.palette.highlightedText
        verticalAlignment: Text.AlignVCenter
        opacity: control.enabled ? 1 : 0.45
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 26
        radius: ControlLook.radius
        visible: !control.flat || control.down || control.hovered
        color: control.editable ? control.palette.base : ControlLook.bezelFill(control.palette, control.down, control.hovered)
        border.width: control.visualFocus || (control.editable && control.activeFocus) ? 2 : 1
        border.color: control.visualFocus || (control.editable && control.activeFocus) ? control.palette.highlight : ControlLook.hairline(control.palette)
        opacity: control.enabled ? 1 : 0.55
    }

    popup: T.Popup {
        y: control.height + 2
        width: Math.max(control.width, implicitContentWidth + leftPadding + rightPadding)
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            implicitWidth: 160
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            T.ScrollIndicator.vertical: Basic.ScrollIndicator {}
        }

        background: Rectangle {
            radius: ControlLook.radius + 2
            color: control.palette.window
            border.width: 1
            border.color: ControlLook.hairline(control.palette, 0.18)
        }
    }
}
