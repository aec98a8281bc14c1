#pragma once

#include "Views/AIModels/ModelCards.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace talvoro::views {

// The rating rules for the cards' dots (`ModelRatings.filledDots(9.5)` is 4).
class ModelRatings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE int filledDots(double value) const { return rating::filledDots(value); }
    // "green", "yellow", "orange" or "red" for a 0...10 rating.
    Q_INVOKABLE QString colorRole(double value) const { return rating::colorRole(value / 10.0); }
    Q_INVOKABLE QString text(double value) const { return rating::text(value); }
};

} // namespace talvoro::views
