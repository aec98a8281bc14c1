import QtQuick
import QtTest
import Talvoro
import TalvoroTest

// Dragging prompt tiles with the mouse reorders the stored prompt list.
TestCase {
    id: testCase
    name: "ReorderablePromptGrid"
    when: windowShown
    width: 640
    height: 400
    visible: true

    // The page models of the grids made here, kept from the garbage collector.
    property var pageModels: []

    function storedIs(titles) {
        return JSON.stringify(Fixtures.storedPromptTitles()) === JSON.stringify(titles)
    }

    Component {
        id: gridComponent
        ReorderablePromptGrid {
            width: 600
            height: 360
        }
    }

    // The built-in "Default" and "Assistant" prompts, then A, B and C.
    function makeGrid() {
        const pageModel = Fixtures.enhancementSettingsViewModel(["A", "B", "C"])
        verify(pageModel)
        const grid = createTemporaryObject(gridComponent, testCase, {model: pageModel.promptGrid})
        verify(grid)
        pageModels.push(pageModel)
        waitForItemPolished(grid)
        compare(Fixtures.storedPromptTitles(), ["Default", "Assistant", "A", "B", "C"])
        return grid
    }

    function tileAt(grid, title) {
        for (let i = 0; i < grid.tiles.count; ++i) {
            const cell = grid.tiles.itemAt(i)
            if (cell && !cell.isAddTile && cell.title === title)
                return cell.tile
        }
        return null
    }

    function centre(item) {
        return item.mapToItem(testCase, item.width / 2, item.height / 2)
    }

    // Presses on `from`, moves in small steps to each point of `path` (items or points) and
    // releases at the last one.
    function drag(from, path) {
        let p = centre(from)
        mousePress(testCase, p.x, p.y)
        for (let i = 0; i < path.length; ++i) {
            const target = path[i].width !== undefined ? centre(path[i]) : path[i]
            const steps = 8
            for (let s = 1; s <= steps; ++s)
                mouseMove(testCase, p.x + (target.x - p.x) * s / steps, p.y + (target.y - p.y) * s / steps)
            p = target
            wait(20)   // the drag's moves reach the tiles from the event loop
        }
        mouseRelease(testCase, p.x, p.y)
    }

    function test_dragOntoAnotherTileTakesItsPlace() {
        const grid = makeGrid()
        const tileOfA = tileAt(grid, "A")
        drag(tileOfA, [tileAt(grid, "Default")])
        tryVerify(() => storedIs(["A", "Default", "Assistant", "B", "C"]), 5000, String(Fixtures.storedPromptTitles()))
        // The tiles follow the stored order, and the drag is over.
        compare(grid.tiles.itemAt(0).title, "A")
        // The dragged tile was moved, not made anew: the drag held on to it throughout.
        verify(tileAt(grid, "A") === tileOfA)
        compare(grid.model.isDragging, false)
        tryCompare(grid.tiles.itemAt(0), "opacity", 1)
    }

    function test_dropOnTheAddTileMovesToTheEnd() {
        const grid = makeGrid()
        drag(tileAt(grid, "Assistant"), [grid.addTile])
        tryVerify(() => storedIs(["Default", "A", "B", "C", "Assistant"]), 5000, String(Fixtures.storedPromptTitles()))
        compare(grid.model.isDragging, false)
    }

    function test_dragReleasedOutsideKeepsTheOrderReachedAndEndsTheDrag() {
        const grid = makeGrid()
        drag(tileAt(grid, "C"), [tileAt(grid, "A"), Qt.point(testCase.width - 4, testCase.height - 4)])
        compare(Fixtures.storedPromptTitles(), ["Default", "Assistant", "C", "A", "B"])
        compare(grid.model.isDragging, false)
        for (let i = 0; i < grid.tiles.count; ++i)
            tryCompare(grid.tiles.itemAt(i), "opacity", 1)
    }

    function test_escapeCancelsADrag() {
        const grid = makeGrid()
        const from = centre(tileAt(grid, "B"))
        const to = centre(tileAt(grid, "Assistant"))
        mousePress(testCase, from.x, from.y)
        for (let s = 1; s <= 8; ++s)
            mouseMove(testCase, from.x + (to.x - from.x) * s / 8, from.y + (to.y - from.y) * s / 8)
        verify(grid.model.isDragging)
        // The drag's moves reach the tiles from the event loop.
        tryVerify(() => storedIs(["Default", "B", "Assistant", "A", "C"]), 5000, String(Fixtures.storedPromptTitles()))
        keyClick(Qt.Key_Escape)
        verify(!grid.model.isDragging)
        verify(!grid.dragActive)
        mouseRelease(testCase, to.x, to.y)
        verify(storedIs(["Default", "B", "Assistant", "A", "C"]), String(Fixtures.storedPromptTitles()))
        verify(!grid.model.isDragging)
        tryCompare(tileAt(grid, "B").parent, "opacity", 1)
    }

    function test_anEmptyListStillOffersTheAddTile() {
        const pageModel = Fixtures.enhancementSettingsViewModel([], false)
        pageModels.push(pageModel)
        const grid = createTemporaryObject(gridComponent, testCase, {model: pageModel.promptGrid})
        waitForItemPolished(grid)
        compare(pageModel.promptGrid.count, 0)
        verify(grid.addTile !== null)
        verify(grid.addTile.visible)
        mouseClick(grid.addTile)
        verify(pageModel.promptEditor !== null)
        verify(pageModel.isEditingPrompt)
    }
}
