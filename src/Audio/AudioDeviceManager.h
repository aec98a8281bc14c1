#pragma once

#include "Audio/AudioDeviceTypes.h"
#include "Platform/AudioSystem.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationNames.h"
#include "Platform/Settings.h"
#include "Platform/UnreadableSetting.h"

#include <QObject>

#include <functional>
#include <optional>

namespace talvoro {

// Knows the machine's input devices, the user's input mode, the chosen device and the
// prioritized list, and keeps the choice valid while devices come and go. Announces every
// possible change of the choice as "AudioDeviceChanged" (never while a recording runs).
// Main thread only.
class AudioDeviceManager : public QObject {
    Q_OBJECT
    // For the screens: lists of {id, uid, name} and {id, name, priority}; 0 = no device.
    Q_PROPERTY(QList<talvoro::AvailableDevice> availableDevices READ availableDevices NOTIFY availableDevicesChanged)
    Q_PROPERTY(quint32 selectedDeviceID READ selectedDeviceIDValue NOTIFY selectedDeviceIDChanged)
    Q_PROPERTY(QString inputMode READ inputModeRawValue NOTIFY inputModeChanged)
    Q_PROPERTY(QList<talvoro::PrioritizedDevice> prioritizedDevices READ prioritizedDevices NOTIFY prioritizedDevicesChanged)
public:
    // The creation sequence runs here: fallback device, stored list, enumeration (finished on
    // a later turn of the event loop), stored mode, device-list listener.
    AudioDeviceManager(platform::AudioSystem &system, platform::Settings &settings, platform::NotificationCenter &center,
                       QObject *parent = nullptr);
    ~AudioDeviceManager() override;

    // State.
    const QList<AvailableDevice> &availableDevices() const { return m_availableDevices; }
    std::optional<AudioDeviceID> selectedDeviceID() const { return m_selectedDeviceID; }
    AudioInputMode inputMode() const { return m_inputMode; }
    const QList<PrioritizedDevice> &prioritizedDevices() const { return m_prioritizedDevices; }
    std::optional<AudioDeviceID> fallbackDeviceID() const { return m_fallbackDeviceID; }
    bool isRecordingActive() const { return m_isRecordingActive; }
    void setRecordingActive(bool active) { m_isRecordingActive = active; }

    // Device list and single choice.
    void loadAvailableDevices(std::function<void()> completion = {});
    std::optional<QString> getDeviceName(AudioDeviceID deviceID);
    Q_INVOKABLE void selectDevice(quint32 id);

    // Input mode, recording device, prioritized list.
    void selectInputMode(AudioInputMode mode);
    Q_INVOKABLE void selectInputMode(const QString &rawValue);
    Q_INVOKABLE quint32 getCurrentDevice() const;
    void savePrioritizedDevices();
    Q_INVOKABLE void addPrioritizedDevice(const QString &uid, const QString &name);
    Q_INVOKABLE void removePrioritizedDevice(const QString &id);
    void updatePriorities(const QList<PrioritizedDevice> &devices);
    Q_INVOKABLE void reloadDevices() { loadAvailableDevices(); }

    // QML forms.
    quint32 selectedDeviceIDValue() const { return m_selectedDeviceID.value_or(0); }
    QString inputModeRawValue() const { return rawValue(m_inputMode); }

signals:
    void availableDevicesChanged();
    void selectedDeviceIDChanged();
    void inputModeChanged();
    void prioritizedDevicesChanged();

private:
    void setupFallbackDevice();
    void initializeSelectedDevice();
    bool isDeviceAvailable(AudioDeviceID deviceID) const;
    void fallbackToDefaultDevice();
    bool isInputDevice(AudioDeviceID deviceID);
    void loadPrioritizedDevices();
    void selectHighestPriorityAvailableDevice();
    void setupDeviceChangeNotifications();
    void handleDeviceListChange();
    std::optional<QString> getDeviceUID(AudioDeviceID deviceID);
    void notifyDeviceChange();

    void setSelectedDeviceID(std::optional<AudioDeviceID> id);
    void setInputMode(AudioInputMode mode);
    void setPrioritizedDevices(QList<PrioritizedDevice> devices);
    const AvailableDevice *findByUID(const QString &uid) const;

    platform::Logger m_logger{QStringLiteral("AudioDeviceManager")};
    platform::AudioSystem &m_system;
    platform::Settings &m_settings;
    platform::NotificationCenter &m_center;
    QList<AvailableDevice> m_availableDevices;
    std::optional<AudioDeviceID> m_selectedDeviceID;
    AudioInputMode m_inputMode = AudioInputMode::systemDefault;
    QList<PrioritizedDevice> m_prioritizedDevices;
    platform::UnreadableSetting m_unreadablePriorities;  // a stored list that did not read, until it is set aside
    std::optional<AudioDeviceID> m_fallbackDeviceID;
    bool m_isRecordingActive = false;
    std::optional<quint64> m_listenerToken;
};

} // namespace talvoro
