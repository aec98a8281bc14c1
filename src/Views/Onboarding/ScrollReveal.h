#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace talvoro::views {

// Where an onboarding screen's scroll stands. A screen scrolls only when the window is shorter
// than its content; Tab then moves the scroll to the control it reaches, so a keyboard user
// sees every button. In QML: `ScrollReveal.contentYShowing(...)`.
class ScrollReveal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ScrollReveal(QObject *parent = nullptr)
        : QObject(parent)
    {}

    // The content's offset in the view (a Flickable's contentY) that shows the content's span
    // from `top` to `bottom` with `margin` around it, moved as little as possible from
    // `contentY`: a span already in view keeps the offset, one taller than the view shows its
    // top. The offset stays within the content (0 to contentHeight - viewHeight).
    Q_INVOKABLE static double contentYShowing(double contentY, double viewHeight, double contentHeight, double top,
                                              double bottom, double margin);

    // The keyboard focus came to `item`, an item inside `area`, by Tab or Shift+Tab. A click or
    // the program's own focusing (a screen focusing its text field) moves no scroll.
    Q_INVOKABLE static bool reachedByTab(QQuickItem *area, QQuickItem *item);
};

} // namespace talvoro::views
