#include "Views/Enhancement/ReorderablePromptGridModel.h"

namespace talvoro::views {

QString ReorderablePromptGridModel::draggingPromptId() const
{
    return m_dragging ? m_dragging->id.toString(QUuid::WithoutBraces).toUpper() : QString();
}

void ReorderablePromptGridModel::setDragging(std::optional<CustomPrompt> prompt)
{
    const bool changed = prompt.has_value() != m_dragging.has_value() || (prompt && *prompt != *m_dragging);
    m_dragging = std::move(prompt);
    if (changed)
        emit dragChanged();
}

void ReorderablePromptGridModel::reorder(const QList<CustomPrompt> &prompts)
{
    setPrompts(prompts);
    if (m_onReorder)
        m_onReorder(prompts);
}

void ReorderablePromptGridModel::startDrag(int row)
{
    if (row < 0 || row >= prompts().size())
        return;
    setDragging(prompts()[row]);
}

void ReorderablePromptGridModel::dragEntered(int row)
{
    if (!m_dragging || row < 0 || row >= prompts().size())
        return;
    if (auto moved = hoverMove(prompts(), *m_dragging, prompts()[row]))
        reorder(*moved);
}

bool ReorderablePromptGridModel::dropOnTile()
{
    setDragging(std::nullopt);
    return true;
}

bool ReorderablePromptGridModel::dropOnAddTile()
{
    std::optional<QList<CustomPrompt>> moved;
    if (m_dragging)
        moved = moveToEnd(prompts(), *m_dragging);
    if (moved)
        reorder(*moved);
    setDragging(std::nullopt);
    return moved.has_value();
}

void ReorderablePromptGridModel::endDrag()
{
    setDragging(std::nullopt);
}

std::optional<QList<CustomPrompt>> ReorderablePromptGridModel::hoverMove(const QList<CustomPrompt> &prompts,
                                                                         const CustomPrompt &dragging,
                                                                         const CustomPrompt &item)
{
    if (dragging == item)
        return std::nullopt;
    const qsizetype from = prompts.indexOf(dragging);
    const qsizetype to = prompts.indexOf(item);
    if (from < 0 || to < 0 || prompts[to].id == dragging.id)
        return std::nullopt;
    // The dragged prompt ends at `to`; the ones between shift one place towards `from`.
    QList<CustomPrompt> moved = prompts;
    moved.move(from, to);
    return moved;
}

std::optional<QList<CustomPrompt>> ReorderablePromptGridModel::moveToEnd(const QList<CustomPrompt> &prompts,
                                                                         const CustomPrompt &dragging)
{
    const qsizetype from = prompts.indexOf(dragging);
    if (from < 0)
        return std::nullopt;
    QList<CustomPrompt> moved = prompts;
    moved.move(from, moved.size() - 1);
    return moved;
}

} // namespace talvoro::views
