import QtQuick
import QtQuick.Controls
import Talvoro

// The scrolled area of an onboarding screen, over its backdrop. Its content is laid out in an
// area at least as tall as the window, so a window of the screen's full size shows it as it
// is and nothing scrolls; a shorter window (a tiling desktop's tile or column) scrolls it with
// the wheel or the scroll bar, and Tab moves the scroll to the control it reaches.
Flickable {
    id: scroll
    objectName: "onboardingScroll"
    // The height the content needs, its margins included.
    property real contentNeeds: 0
    readonly property bool scrolls: contentHeight > height + 0.5

    contentWidth: width
    contentHeight: Math.max(height, contentNeeds)
    interactive: scrolls
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    // The bar shows only while there is something to scroll to.
    ScrollBar.vertical: ScrollBar {
        policy: scroll.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    // A window grown taller leaves no offset past the content's end.
    onContentHeightChanged: returnToBounds()
    onHeightChanged: returnToBounds()

    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        const item = scroll.focusedItem
        if (!scroll.scrolls || !ScrollReveal.reachedByTab(scroll.contentItem, item))
            return
        const area = item.mapToItem(scroll.contentItem, 0, 0, item.width, item.height)
        scroll.contentY = ScrollReveal.contentYShowing(scroll.contentY, scroll.height, scroll.contentHeight,
                                                       area.y, area.y + area.height, 16)
    }
}
