#include "Views/Onboarding/ScrollReveal.h"

#include <QQuickItem>
#include <QVariant>

#include <algorithm>

namespace talvoro::views {

double ScrollReveal::contentYShowing(double contentY, double viewHeight, double contentHeight, double top,
                                     double bottom, double margin)
{
    const double furthest = std::max(0.0, contentHeight - viewHeight);
    const double spanTop = top - margin;
    const double spanBottom = bottom + margin;
    double wanted = contentY;
    if (spanBottom - spanTop >= viewHeight || spanTop < contentY)
        wanted = spanTop; // its top edge at the view's top
    else if (spanBottom > contentY + viewHeight)
        wanted = spanBottom - viewHeight; // its bottom edge at the view's bottom
    return std::clamp(wanted, 0.0, furthest);
}

bool ScrollReveal::reachedByTab(QQuickItem *area, QQuickItem *item)
{
    if (!area || !item || !area->isAncestorOf(item))
        return false;
    // Controls and text fields keep the reason their focus came for; an item that keeps none
    // is one only Tab can reach.
    const QVariant reason = item->property("focusReason");
    if (!reason.isValid())
        return item->activeFocusOnTab();
    const int why = reason.toInt();
    return why == Qt::TabFocusReason || why == Qt::BacktabFocusReason;
}

} // namespace talvoro::views
