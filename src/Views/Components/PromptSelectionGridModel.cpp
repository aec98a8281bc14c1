#include "Views/Components/PromptSelectionGridModel.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace talvoro::views {

// Made by QML, which passes no arguments: the system clock.
PromptSelectionGridModel::PromptSelectionGridModel(QObject *parent)
    : PromptSelectionGridModel(platform::Clock::shared(), parent)
{}

PromptSelectionGridModel::PromptSelectionGridModel(platform::Clock &clock, QObject *parent)
    : QAbstractListModel(parent),
      m_clock(clock),
      m_doubleClickInterval(qGuiApp ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 400)
{}

namespace {

// Where one element moved from and to, when `after` is `before` with one prompt (by id) in
// another place and nothing else changed in the order.
std::optional<std::pair<int, int>> singleMove(const QList<CustomPrompt> &before, const QList<CustomPrompt> &after)
{
    if (before.size() != after.size() || before.size() < 2)
        return std::nullopt;
    int first = 0;
    while (first < before.size() && before[first].id == after[first].id)
        ++first;
    if (first == before.size())
        return std::nullopt;
    int last = int(before.size()) - 1;
    while (before[last].id == after[last].id)
        --last;
    // Moved down: before[first] now sits at `last`, the rest shifted up by one.
    bool down = after[last].id == before[first].id;
    for (int i = first; down && i < last; ++i)
        down = after[i].id == before[i + 1].id;
    if (down)
        return std::pair{first, last};
    bool up = after[first].id == before[last].id;
    for (int i = first + 1; up && i <= last; ++i)
        up = after[i].id == before[i - 1].id;
    if (up)
        return std::pair{last, first};
    return std::nullopt;
}

} // namespace

void PromptSelectionGridModel::setPrompts(const QList<CustomPrompt> &prompts)
{
    const bool sameOrder = prompts.size() == m_prompts.size() &&
                           std::equal(prompts.begin(), prompts.end(), m_prompts.begin(),
                                      [](const CustomPrompt &a, const CustomPrompt &b) { return a.id == b.id; });
    if (sameOrder) {
        // The same tiles: their contents may have changed.
        m_prompts = prompts;
        if (!m_prompts.isEmpty())
            emit dataChanged(index(0), index(int(m_prompts.size()) - 1));
        return;
    }
    // A tile that moves keeps its item, so a drag that started on it goes on.
    if (const auto move = singleMove(m_prompts, prompts)) {
        const auto [from, to] = *move;
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        m_prompts = prompts;
        endMoveRows();
        emit dataChanged(index(0), index(int(m_prompts.size()) - 1));
        return;
    }
    beginResetModel();
    m_prompts = prompts;
    endResetModel();
    emit countChanged();
}

void PromptSelectionGridModel::setPromptMaps(const QVariantList &prompts)
{
    QList<CustomPrompt> list;
    for (const QVariant &v : prompts) {
        const QVariantMap m = v.toMap();
        CustomPrompt p;
        const QUuid id(m.value(QStringLiteral("id")).toString());
        if (!id.isNull())
            p.id = id;
        p.title = m.value(QStringLiteral("title")).toString();
        p.icon = promptIconFromRawValue(m.value(QStringLiteral("icon")).toString()).value_or(PromptIcon::documentFill);
        p.isPredefined = m.value(QStringLiteral("isPredefined")).toBool();
        p.triggerWords = m.value(QStringLiteral("triggerWords")).toStringList();
        list << p;
    }
    setPrompts(list);
}

void PromptSelectionGridModel::setSelectedPromptId(const std::optional<QUuid> &id)
{
    const std::optional<QUuid> normalised = (id && !id->isNull()) ? id : std::nullopt;
    if (normalised == m_selected)
        return;
    m_selected = normalised;
    emit selectedPromptIdChanged();
    if (!m_prompts.isEmpty())
        emit dataChanged(index(0), index(int(m_prompts.size()) - 1), {IsSelectedRole});
}

QString PromptSelectionGridModel::selectedPromptIdText() const
{
    return m_selected ? m_selected->toString(QUuid::WithoutBraces).toUpper() : QString();
}

void PromptSelectionGridModel::setSelectedPromptIdText(const QString &text)
{
    const QUuid id(text);
    setSelectedPromptId(id.isNull() ? std::nullopt : std::optional<QUuid>(id));
}

void PromptSelectionGridModel::setOnEditPrompt(PromptAction action)
{
    m_onEdit = std::move(action);
    setEditEnabled(bool(m_onEdit));
}

void PromptSelectionGridModel::setOnDeletePrompt(PromptAction action)
{
    m_onDelete = std::move(action);
    setDeleteEnabled(bool(m_onDelete));
}

void PromptSelectionGridModel::setOnAddNewPrompt(std::function<void()> action)
{
    m_onAdd = std::move(action);
    setAddEnabled(bool(m_onAdd));
}

void PromptSelectionGridModel::setEditEnabled(bool on)
{
    if (on == m_editEnabled)
        return;
    m_editEnabled = on;
    emit actionsChanged();
    if (!m_prompts.isEmpty())
        emit dataChanged(index(0), index(int(m_prompts.size()) - 1), {MenuItemsRole});
}

void PromptSelectionGridModel::setDeleteEnabled(bool on)
{
    if (on == m_deleteEnabled)
        return;
    m_deleteEnabled = on;
    emit actionsChanged();
    if (!m_prompts.isEmpty())
        emit dataChanged(index(0), index(int(m_prompts.size()) - 1), {MenuItemsRole});
}

void PromptSelectionGridModel::setAddEnabled(bool on)
{
    if (on == m_addEnabled)
        return;
    const int row = int(m_prompts.size());
    if (on)
        beginInsertRows({}, row, row);
    else
        beginRemoveRows({}, row, row);
    m_addEnabled = on;
    if (on)
        endInsertRows();
    else
        endRemoveRows();
    emit actionsChanged();
}

void PromptSelectionGridModel::click(int row)
{
    if (!validRow(row))
        return;
    if (m_pendingClick)
        m_pendingClick->cancel();
    // Wait for a possible second click; the double click takes precedence.
    const QUuid id = m_prompts[row].id;
    m_pendingClick = m_clock.schedule(
        m_doubleClickInterval,
        [this, id] {
            m_pendingClick.reset();
            for (int r = 0; r < m_prompts.size(); ++r)
                if (m_prompts[r].id == id)
                    return select(r);
        },
        this);
}

void PromptSelectionGridModel::doubleClick(int row)
{
    if (m_pendingClick) {
        m_pendingClick->cancel();
        m_pendingClick.reset();
    }
    edit(row);
}

void PromptSelectionGridModel::select(int row)
{
    const CustomPrompt prompt = m_prompts[row];
    if (m_onSelected)
        m_onSelected(prompt);
    emit promptSelected(prompt.id.toString(QUuid::WithoutBraces).toUpper());
}

void PromptSelectionGridModel::edit(int row)
{
    if (!validRow(row) || !m_editEnabled)
        return;
    const CustomPrompt prompt = m_prompts[row];
    if (m_onEdit)
        m_onEdit(prompt);
    emit editPromptRequested(prompt.id.toString(QUuid::WithoutBraces).toUpper());
}

void PromptSelectionGridModel::remove(int row)
{
    if (!validRow(row) || !m_deleteEnabled || m_prompts[row].isPredefined)
        return;
    const CustomPrompt prompt = m_prompts[row];
    if (m_onDelete)
        m_onDelete(prompt);
    emit deletePromptRequested(prompt.id.toString(QUuid::WithoutBraces).toUpper());
}

void PromptSelectionGridModel::addNew()
{
    if (!m_addEnabled)
        return;
    if (m_onAdd)
        m_onAdd();
    emit addNewPromptRequested();
}

QStringList PromptSelectionGridModel::menuItems(int row) const
{
    QStringList items;
    if (!validRow(row))
        return items;
    if (m_editEnabled)
        items << QStringLiteral("Edit");
    if (m_deleteEnabled && !m_prompts[row].isPredefined)
        items << QStringLiteral("Delete");
    return items;
}

QString PromptSelectionGridModel::markerText(const QStringList &triggerWords)
{
    if (triggerWords.isEmpty())
        return {};
    QString text = QLatin1Char('"') + triggerWords.first() + QStringLiteral("...\"");
    if (triggerWords.size() > 1)
        text += QStringLiteral(" +") + QString::number(triggerWords.size() - 1);
    return text;
}

PromptSelectionGridModel::Columns PromptSelectionGridModel::adaptiveColumns(double availableWidth)
{
    constexpr double minimum = 80, maximum = 100, spacing = 36;
    const int count = std::max(1, int(std::floor((availableWidth + spacing) / (minimum + spacing))));
    const double share = (availableWidth - spacing * (count - 1)) / count;
    return {count, std::clamp(share, minimum, maximum)};
}

QVariantMap PromptSelectionGridModel::columnsForWidth(double availableWidth)
{
    const Columns c = adaptiveColumns(availableWidth);
    return {{QStringLiteral("count"), c.count}, {QStringLiteral("width"), c.width}};
}

int PromptSelectionGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_prompts.size()) + (m_addEnabled ? 1 : 0);
}

QVariant PromptSelectionGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (!validRow(index.row())) {
        const bool addTile = m_addEnabled && index.row() == m_prompts.size();
        if (!addTile)
            return {};
        switch (role) {
        case IsAddTileRole:
            return true;
        case IsSelectedRole:
        case IsPredefinedRole:
            return false;
        case MenuItemsRole:
            return QStringList();
        default:
            return QString();
        }
    }
    const CustomPrompt &p = m_prompts[index.row()];
    switch (role) {
    case PromptIdRole:
        return p.id.toString(QUuid::WithoutBraces).toUpper();
    case Qt::DisplayRole:
    case TitleRole:
        return p.title;
    case IconNameRole:
        return rawValue(p.icon);
    case TriggerMarkerRole:
        return markerText(p.triggerWords);
    case IsPredefinedRole:
        return p.isPredefined;
    case IsSelectedRole:
        return m_selected.has_value() && *m_selected == p.id;
    case MenuItemsRole:
        return menuItems(index.row());
    case IsAddTileRole:
        return false;
    default:
        return {};
    }
}

QHash<int, QByteArray> PromptSelectionGridModel::roleNames() const
{
    return {{PromptIdRole, "promptId"},         {TitleRole, "title"},
            {IconNameRole, "iconName"},         {TriggerMarkerRole, "triggerMarker"},
            {IsPredefinedRole, "isPredefined"}, {IsSelectedRole, "isSelected"},
            {MenuItemsRole, "menuItems"},       {IsAddTileRole, "isAddTile"}};
}

} // namespace talvoro::views
