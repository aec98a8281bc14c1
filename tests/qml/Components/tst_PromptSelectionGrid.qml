import QtQuick
import QtTest
import Talvoro

TestCase {
    id: testCase
    name: "PromptSelectionGrid"
    when: windowShown
    width: 500
    height: 400
    visible: true

    readonly property string userId: "11111111-1111-1111-1111-111111111111"
    readonly property string builtInId: "22222222-2222-2222-2222-222222222222"

    Component {
        id: gridComponent
        Item {
            id: host
            width: 420
            height: 360
            property alias model: gridModel
            property alias grid: theGrid
            property var log: []
            PromptSelectionGridModel {
                id: gridModel
                doubleClickInterval: 60
                onPromptSelected: id => host.log.push("select:" + id)
                onEditPromptRequested: id => host.log.push("edit:" + id)
                onDeletePromptRequested: id => host.log.push("delete:" + id)
                onAddNewPromptRequested: host.log.push("add")
            }
            PromptSelectionGrid {
                id: theGrid
                anchors.fill: parent
                model: gridModel
            }
        }
    }

    function makeGrid(prompts) {
        const host = createTemporaryObject(gridComponent, testCase)
        verify(host)
        host.model.setPromptMaps(prompts)
        waitForItemPolished(host.grid)
        wait(0)
        // The grid places its cells on a later pass (later still on a loaded machine): until
        // then they all lie on the first.
        if (prompts.length > 1) {
            tryVerify(function() {
                const first = host.grid.tiles.itemAt(0)
                const second = host.grid.tiles.itemAt(1)
                return first && second && (second.x !== first.x || second.y !== first.y)
            }, 5000)
        }
        return host
    }

    function twoPrompts() {
        return [{id: userId, title: "Mine", icon: "envelope.fill", isPredefined: false, triggerWords: ["email", "mail", "letter"]},
                {id: builtInId, title: "Built in", icon: "doc.text.fill", isPredefined: true, triggerWords: []}]
    }

    function findText(item, text) {
        if (item.text === text && item.visible)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findText(item.children[i], text)
            if (found)
                return found
        }
        return null
    }

    function test_emptyListShowsOnlyTheEmptyText() {
        const host = makeGrid([])
        host.model.addEnabled = true
        verify(findText(host.grid, "No prompts available"))
        verify(!findText(host.grid, "Add New"))
        verify(!findText(host.grid, "Double-click to edit • Right-click for more options"))
    }

    function test_tilesInOrderAddTileLastAndHint() {
        const host = makeGrid(twoPrompts())
        host.model.addEnabled = true
        wait(0)
        compare(host.grid.tiles.count, 3)   // two prompts and the add tile
        compare(host.grid.tiles.itemAt(0).title, "Mine")
        compare(host.grid.tiles.itemAt(1).title, "Built in")
        compare(host.grid.tiles.itemAt(0).triggerMarker, "\"email...\" +2")
        verify(findText(host.grid, "Double-click to edit • Right-click for more options"))
        // The add tile follows the last prompt tile.
        // (the grid places its cells on a later polish pass)
        tryVerify(function() {
            const last = host.grid.tiles.itemAt(1).mapToItem(host, 0, 0)
            const add = host.grid.addTile.mapToItem(host, 0, 0)
            return add.y > last.y || add.x > last.x
        })
        // Tiles with and without trigger words are equally tall.
        compare(host.grid.tiles.itemAt(0).tile.height, host.grid.tiles.itemAt(1).tile.height)
        compare(host.grid.addTile.height, host.grid.tiles.itemAt(1).tile.height)
        host.model.addEnabled = false
        verify(!findText(host.grid, "Add New"))
    }

    function test_clickSelectsAndDoubleClickEditsOnly() {
        const host = makeGrid(twoPrompts())
        host.model.editEnabled = true
        const tile = host.grid.tiles.itemAt(0).tile
        mouseClick(tile, 2, 2)                // on the transparent inset
        tryCompare(host, "log", ["select:" + userId])
        host.log = []
        mouseDoubleClickSequence(tile)
        wait(120)
        compare(host.log, ["edit:" + userId])
    }

    function test_selectedTileGrowsWithoutMovingNeighbours() {
        const host = makeGrid(twoPrompts())
        const second = host.grid.tiles.itemAt(1)
        const before = second.mapToItem(host, 0, 0)
        host.model.selectedPromptId = userId
        const first = host.grid.tiles.itemAt(0)
        verify(first.isSelected)
        verify(!second.isSelected)
        tryCompare(first.tile, "scale", 1.05, 2000)
        const after = second.mapToItem(host, 0, 0)
        compare(after.x, before.x)
        compare(after.y, before.y)
    }

    function test_contextMenuItems() {
        const host = makeGrid(twoPrompts())
        host.model.editEnabled = true
        host.model.deleteEnabled = true
        compare(host.grid.tiles.itemAt(0).menuItems, ["Edit", "Delete"])
        compare(host.grid.tiles.itemAt(1).menuItems, ["Edit"])
        const userTile = host.grid.tiles.itemAt(0).tile
        mouseClick(userTile, userTile.width / 2, userTile.height / 2, Qt.RightButton)
        tryCompare(userTile.contextMenu, "opened", true)
        userTile.contextMenu.itemAt(1).triggered()
        compare(host.log, ["delete:" + userId])
        userTile.contextMenu.close()
        host.model.editEnabled = false
        host.model.deleteEnabled = false
        compare(host.grid.tiles.itemAt(0).menuItems, [])
        mouseClick(userTile, userTile.width / 2, userTile.height / 2, Qt.RightButton)
        wait(50)
        compare(userTile.contextMenu.opened, false)
    }

    function test_addTileClickAnywhere() {
        const host = makeGrid(twoPrompts())
        host.model.addEnabled = true
        mouseClick(host.grid.addTile, 1, host.grid.addTile.height - 2)   // the empty row below the label
        compare(host.log, ["add"])
    }
}
