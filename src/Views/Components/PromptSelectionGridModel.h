#pragma once

#include "Models/CustomPrompt.h"
#include "Platform/Clock.h"

#include <QAbstractListModel>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace talvoro::views {

// The prompt tiles of a grid and the rules of their clicks and menus. It owns no prompts and
// changes nothing: the screen hands it the list, the selected id and its actions, and every
// user action goes to those actions.
//   - single click on a tile: onPromptSelected (after the double-click interval, so a double
//     click never selects);
//   - double click or "Edit": onEditPrompt, when given;
//   - "Delete": onDeletePrompt, when given and the prompt is not predefined;
//   - the add tile (only when onAddNewPrompt is given): onAddNewPrompt.
// QML screens may use the signals instead; setting a *Enabled property offers that action.
// While the add action is offered, the model has one more row after the prompts: the add tile.
class PromptSelectionGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(
        QString selectedPromptId READ selectedPromptIdText WRITE setSelectedPromptIdText NOTIFY selectedPromptIdChanged)
    Q_PROPERTY(bool editEnabled READ editEnabled WRITE setEditEnabled NOTIFY actionsChanged)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled WRITE setDeleteEnabled NOTIFY actionsChanged)
    Q_PROPERTY(bool addEnabled READ addEnabled WRITE setAddEnabled NOTIFY actionsChanged)
    // How long a click waits for a second one (ms); the desktop's double-click interval.
    Q_PROPERTY(int doubleClickInterval READ doubleClickIntervalMs WRITE setDoubleClickIntervalMs NOTIFY actionsChanged)
public:
    enum Role {
        PromptIdRole = Qt::UserRole + 1,
        TitleRole,
        IconNameRole,
        TriggerMarkerRole,
        IsPredefinedRole,
        IsSelectedRole,
        MenuItemsRole,
        IsAddTileRole
    };
    Q_ENUM(Role)

    using PromptAction = std::function<void(const CustomPrompt &)>;

    explicit PromptSelectionGridModel(QObject *parent = nullptr);
    PromptSelectionGridModel(platform::Clock &clock, QObject *parent = nullptr);

    void setPrompts(const QList<CustomPrompt> &prompts);
    const QList<CustomPrompt> &prompts() const { return m_prompts; }
    void setSelectedPromptId(const std::optional<QUuid> &id);
    std::optional<QUuid> selectedPromptId() const { return m_selected; }
    void setOnPromptSelected(PromptAction action) { m_onSelected = std::move(action); }
    void setOnEditPrompt(PromptAction action);
    void setOnDeletePrompt(PromptAction action);
    void setOnAddNewPrompt(std::function<void()> action);

    int count() const { return int(m_prompts.size()); }
    QString selectedPromptIdText() const;
    void setSelectedPromptIdText(const QString &text);
    bool editEnabled() const { return m_editEnabled; }
    void setEditEnabled(bool on);
    bool deleteEnabled() const { return m_deleteEnabled; }
    void setDeleteEnabled(bool on);
    bool addEnabled() const { return m_addEnabled; }
    void setAddEnabled(bool on);

    // The tile's user actions, by row.
    Q_INVOKABLE void click(int row);
    Q_INVOKABLE void doubleClick(int row);
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void addNew();
    // The context menu of a tile: "Edit" and/or "Delete", in that order; empty: no menu.
    Q_INVOKABLE QStringList menuItems(int row) const;

    // The trigger-word marker: "\"word...\"", then " +N" for N more words; empty for none.
    static QString markerText(const QStringList &triggerWords);
    // The adaptive columns of the grid for a width inside its padding: as many columns of at
    // least 80 as fit with 36 between them, sharing the width up to 100 each.
    struct Columns {
        int count;
        double width;
    };
    Q_INVOKABLE static QVariantMap columnsForWidth(double availableWidth);
    static Columns adaptiveColumns(double availableWidth);

    void setDoubleClickInterval(std::chrono::milliseconds interval) { m_doubleClickInterval = interval; }
    int doubleClickIntervalMs() const { return int(m_doubleClickInterval.count()); }
    void setDoubleClickIntervalMs(int ms) { m_doubleClickInterval = std::chrono::milliseconds(ms); }

    // For QML screens and tests: prompts as maps {id, title, icon, isPredefined, triggerWords}
    // (icon: a prompt icon's raw value; id: text, a new one when absent).
    Q_INVOKABLE void setPromptMaps(const QVariantList &prompts);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void selectedPromptIdChanged();
    void actionsChanged();
    // For QML screens; the C++ actions run first.
    void promptSelected(const QString &promptId);
    void editPromptRequested(const QString &promptId);
    void deletePromptRequested(const QString &promptId);
    void addNewPromptRequested();

private:
    bool validRow(int row) const { return row >= 0 && row < m_prompts.size(); }
    void select(int row);

    platform::Clock &m_clock;
    QList<CustomPrompt> m_prompts;
    std::optional<QUuid> m_selected;
    PromptAction m_onSelected, m_onEdit, m_onDelete;
    std::function<void()> m_onAdd;
    bool m_editEnabled = false, m_deleteEnabled = false, m_addEnabled = false;
    std::chrono::milliseconds m_doubleClickInterval;
    platform::Clock::TimerHandle m_pendingClick;
};

} // namespace talvoro::views
