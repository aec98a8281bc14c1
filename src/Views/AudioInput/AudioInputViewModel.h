#pragma once

#include "Audio/AudioDeviceTypes.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace talvoro {
class AudioDeviceManager;
}

namespace talvoro::views {

// The Audio Input page over the device manager: the three input modes, the devices of the
// custom mode, and the priority list with the connected devices not on it. It keeps nothing
// of its own: every list is read from the manager when asked, and every control calls one
// manager operation (the moves through updatePriorities). `changed` follows each of the
// manager's published values.
class AudioInputViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main content makes one for each showing of the page")
    Q_PROPERTY(QString inputMode READ inputMode NOTIFY changed)
    // Which section follows the mode cards: "" (system default), "custom" or "prioritized".
    Q_PROPERTY(QString section READ section NOTIFY changed)
    // [{mode, title, icon, description, isSelected}] in the order system default, custom, prioritized.
    Q_PROPERTY(QVariantList modes READ modes NOTIFY changed)
    // [{id, name, isSelected, isActive}] of the connected devices, in the manager's order.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(bool hasDevices READ hasDevices NOTIFY changed)
    // The cards of the priority list by ascending priority, then of the connected devices not
    // on it: [{id, name, priorityText, badge, isPrioritized, isAvailable, canMoveUp, canMoveDown}]
    // (an entry's id is its device's UID; a device adds its uid); badge is "Active",
    // "Unavailable" or "".
    Q_PROPERTY(QVariantList priorityEntries READ priorityEntries NOTIFY changed)
    Q_PROPERTY(QVariantList unprioritizedDevices READ unprioritizedDevices NOTIFY changed)
public:
    explicit AudioInputViewModel(AudioDeviceManager &manager, QObject *parent = nullptr);

    QString inputMode() const;
    QString section() const;
    QVariantList modes() const;
    QVariantList devices() const;
    bool hasDevices() const;
    QVariantList priorityEntries() const;
    QVariantList unprioritizedDevices() const;

    Q_INVOKABLE void selectInputMode(const QString &mode);
    // Enumerates the devices again (the custom section's Refresh).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void selectDevice(quint32 id);
    Q_INVOKABLE void addPrioritizedDevice(const QString &uid, const QString &name);
    Q_INVOKABLE void removePrioritizedDevice(const QString &id);
    // Swaps the entry with its neighbour above or below and numbers the list again from 0;
    // an entry without a neighbour on that side, or no longer listed, changes nothing.
    Q_INVOKABLE void moveDeviceUp(const QString &id);
    Q_INVOKABLE void moveDeviceDown(const QString &id);

    // The texts of a mode card: its icon and description.
    static QString modeIcon(AudioInputMode mode);
    static QString modeDescription(AudioInputMode mode);
    // The priority column: priority + 1, or "-" off the list.
    static QString priorityText(std::optional<qint64> priority);
    // The status badge of a priority card: Active wins over Unavailable, which only a listed
    // device shows.
    static QString priorityBadge(bool isActive, bool isAvailable, bool isPrioritized);

signals:
    void changed();

private:
    void move(const QString &id, int by);

    AudioDeviceManager &m_manager;
};

} // namespace talvoro::views
