import QtQuick
import QtTest
import Talvoro

TestCase {
    id: testCase
    name: "CardBackground"
    when: windowShown
    width: 300
    height: 200
    visible: true

    Component {
        id: cardComponent
        CardBackground { width: 120; height: 80; isSelected: false }
    }

    function test_states_data() {
        return [
            {tag: "plain", selected: false, accent: false, accentFill: false, accentBorder: false, radius: 10, offset: 5},
            {tag: "plain with accent flag", selected: false, accent: true, accentFill: false, accentBorder: false, radius: 10, offset: 5},
            {tag: "selected", selected: true, accent: false, accentFill: false, accentBorder: true, radius: 15, offset: 8},
            {tag: "selected with accent flag", selected: true, accent: true, accentFill: true, accentBorder: true, radius: 15, offset: 8},
        ]
    }

    function test_states(row) {
        const card = createTemporaryObject(cardComponent, testCase,
                                           {isSelected: row.selected, useAccentGradientWhenSelected: row.accent})
        verify(card)
        compare(card.cornerRadius, 16)
        compare(card.accentFill, row.accentFill)
        compare(card.fillStops, row.accentFill ? StyleConstants.cardGradientSelected : StyleConstants.cardGradient)
        compare(card.borderStops, row.accentBorder ? StyleConstants.cardBorderSelected : StyleConstants.cardBorder)
        compare(card.shadowColor, row.selected ? StyleConstants.shadowSelected : StyleConstants.shadowDefault)
        compare(card.shadowRadius, row.radius)
        compare(card.shadowOffsetY, row.offset)
    }

    Component {
        id: imageComponent
        SystemImage { }
    }

    function test_systemImageSizesAndValidity() {
        const image = createTemporaryObject(imageComponent, testCase, {name: "sparkles", size: 20, color: "red"})
        verify(image)
        compare(image.valid, true)
        compare(image.width, 20)
        compare(image.height, 20)
        image.name = "no.such.symbol"
        compare(image.valid, false)
    }
}
