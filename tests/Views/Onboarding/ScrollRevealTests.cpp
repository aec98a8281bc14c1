#include "Views/Onboarding/ScrollReveal.h"

#include <gtest/gtest.h>

using talvoro::views::ScrollReveal;

// Where the scroll goes for the control Tab reaches, in a view 600 high over content 1000 high,
// with 16 of margin around the control.
TEST(ScrollReveal, MovesTheScrollAsLittleAsShowsTheControl)
{
    struct Case {
        const char *what;
        double contentY, top, bottom, expected;
    };
    const Case cases[] = {
        {"already in view: no move", 100, 300, 350, 100},
        {"in view but for its margin", 0, 560, 590, 6},
        {"below the view: its bottom at the view's bottom", 0, 800, 850, 266},
        {"above the view: its top at the view's top", 300, 100, 150, 84},
        {"taller than the view: its top shown", 0, 200, 900, 184},
        {"at the content's end: no offset past it", 0, 950, 1000, 400},
        {"at the content's start: no offset before it", 200, 0, 40, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(ScrollReveal::contentYShowing(c.contentY, 600, 1000, c.top, c.bottom, 16), c.expected)
            << c.what;
}

// Content that fits the view never scrolls, whatever the control.
TEST(ScrollReveal, ContentThatFitsStaysAtItsStart)
{
    EXPECT_DOUBLE_EQ(ScrollReveal::contentYShowing(0, 600, 600, 550, 620, 16), 0);
    EXPECT_DOUBLE_EQ(ScrollReveal::contentYShowing(0, 600, 400, 10, 900, 16), 0);
}
