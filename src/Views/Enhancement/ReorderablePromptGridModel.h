#pragma once

#include "Views/Components/PromptSelectionGridModel.h"

#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace talvoro::views {

// The prompt grid of the Enhancement page: the tiles and click rules of the shared grid, and
// the reordering by drag and drop. The order changes while the pointer enters a tile, not when
// the drop completes; every change hands the whole new list to onReorder (the page stores it).
//
// A drag holds a copy of the dragged prompt. Positions are looked up by whole-record
// equality, so a prompt that was edited or deleted during the drag no longer moves. The drag
// ends on a drop on a tile, a drop on the add tile, or anywhere else (released outside the
// grid or cancelled): the drag state is cleared in every case.
class ReorderablePromptGridModel : public talvoro::views::PromptSelectionGridModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Enhancement page's view model makes it")
    // The id of the prompt being dragged; empty while no drag runs.
    Q_PROPERTY(QString draggingPromptId READ draggingPromptId NOTIFY dragChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY dragChanged)
public:
    using ReorderAction = std::function<void(const QList<CustomPrompt> &)>;

    using PromptSelectionGridModel::PromptSelectionGridModel;

    void setOnReorder(ReorderAction action) { m_onReorder = std::move(action); }

    QString draggingPromptId() const;
    bool isDragging() const { return m_dragging.has_value(); }
    const std::optional<CustomPrompt> &draggingPrompt() const { return m_dragging; }

    // A drag starts on the tile of this row (replacing any earlier drag).
    Q_INVOKABLE void startDrag(int row);
    // The pointer entered the tile of this row: the dragged prompt takes its place.
    Q_INVOKABLE void dragEntered(int row);
    // Dropped on a prompt tile: the order is already in place; ends the drag.
    Q_INVOKABLE bool dropOnTile();
    // Dropped on the add tile: the dragged prompt goes to the end. False (and nothing moved)
    // when no drag runs or the list no longer holds the dragged copy; ends the drag.
    Q_INVOKABLE bool dropOnAddTile();
    // The drag ended elsewhere or was cancelled.
    Q_INVOKABLE void endDrag();

    // The rules, on a list: the new list, or nothing when nothing is to change.
    // Hovering `item` with `dragging`: the dragged prompt ends at the hovered prompt's index.
    static std::optional<QList<CustomPrompt>> hoverMove(const QList<CustomPrompt> &prompts,
                                                        const CustomPrompt &dragging, const CustomPrompt &item);
    // The dragged prompt moved to the end (also when it is last already).
    static std::optional<QList<CustomPrompt>> moveToEnd(const QList<CustomPrompt> &prompts,
                                                        const CustomPrompt &dragging);

signals:
    void dragChanged();

private:
    void setDragging(std::optional<CustomPrompt> prompt);
    void reorder(const QList<CustomPrompt> &prompts);

    std::optional<CustomPrompt> m_dragging;
    ReorderAction m_onReorder;
};

} // namespace talvoro::views
