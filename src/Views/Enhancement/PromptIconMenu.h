#pragma once

#include "Models/CustomPrompt.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace talvoro::views {

// One headed group of the prompt editor's icon menu.
struct IconMenuSection {
    QString title;
    QList<PromptIcon> icons;
    // Every section but "Media & Creative" ends with a separator (by its heading, wherever
    // it stands).
    bool endsWithSeparator() const;
};

// The six sections, top to bottom; read in order their entries are every prompt icon once,
// in declaration order.
const QList<IconMenuSection> &iconMenuSections();

// The menu's lines for QML, top to bottom: {kind: "heading", title}, {kind: "entry", icon
// (the raw value), title}, {kind: "separator"}.
QVariantList iconMenuLines();

} // namespace talvoro::views
