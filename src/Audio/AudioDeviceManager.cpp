#include "Audio/AudioDeviceManager.h"
#include "Models/SettingsSchema.h"

#include "Audio/AudioDeviceConfiguration.h"
#include "Audio/AudioInputSettings.h"
#include "Platform/NotificationCenter.h"

#include <QPointer>

#include <algorithm>

namespace talvoro {

namespace {
// Property numbers named in the log lines of failed reads (the same codes on every platform).
constexpr quint32 systemObject = 1;
constexpr quint32 propertyName = 0x6C6E616D;         // 'lnam'
constexpr quint32 propertyDeviceUID = 0x75696420;    // 'uid '
constexpr quint32 propertyDefaultInput = 0x64496E20; // 'dIn '

QList<PrioritizedDevice> sortedByPriority(QList<PrioritizedDevice> devices)
{
    std::stable_sort(devices.begin(), devices.end(),
                     [](const PrioritizedDevice &a, const PrioritizedDevice &b) { return a.priority < b.priority; });
    return devices;
}
} // namespace

AudioDeviceManager::AudioDeviceManager(platform::AudioSystem &system, platform::Settings &settings,
                                       platform::NotificationCenter &center, QObject *parent)
    : QObject(parent),
      m_system(system),
      m_settings(settings),
      m_center(center),
      m_unreadablePriorities(settings, settings::prioritizedDevices, QStringLiteral("AudioDeviceManager"))
{
    setupFallbackDevice();
    loadPrioritizedDevices();
    QPointer<AudioDeviceManager> self(this);
    loadAvailableDevices([self] {
        if (self)
            self->initializeSelectedDevice();
    });
    if (const auto stored = AudioInputSettings::audioInputModeRawValue(m_settings))
        if (const auto mode = audioInputModeFromRawValue(*stored))
            m_inputMode = *mode;
    setupDeviceChangeNotifications();
}

AudioDeviceManager::~AudioDeviceManager()
{
    if (m_listenerToken)
        m_system.removeDeviceListListener(*m_listenerToken);
}

// ---- creation, enumeration, single choice ----

void AudioDeviceManager::setupFallbackDevice()
{
    AudioDeviceID device = 0;
    const int status = m_system.defaultInputDevice(device);
    if (status != 0) {
        m_logger.error(QStringLiteral("Failed to get device property %1 for device %2: %3")
                                          .arg(propertyDefaultInput)
                                          .arg(systemObject)
                                          .arg(status));
        m_logger.error(QStringLiteral("Failed to get fallback device"));
        return;
    }
    m_fallbackDeviceID = device;
    if (const auto name = getDeviceName(device))
        m_logger.info(QStringLiteral("Fallback device set to: %1 (ID: %2)").arg(*name).arg(device));
}

void AudioDeviceManager::loadAvailableDevices(std::function<void()> completion)
{
    m_logger.info(QStringLiteral("Loading available audio devices..."));
    QList<AudioDeviceID> ids;
    const int status = m_system.deviceIDs(ids);
    m_logger.info(QStringLiteral("Found %1 total audio devices").arg(status == 0 ? ids.size() : 0));
    if (status != 0) {
        m_logger.error(QStringLiteral("Error getting audio devices: %1").arg(status));
        return;
    }
    QList<AvailableDevice> kept;
    for (AudioDeviceID id : ids) {
        const auto name = getDeviceName(id);
        if (!name)
            continue;
        const auto uid = getDeviceUID(id);
        if (!uid)
            continue;
        if (!isInputDevice(id))
            continue;
        kept.append(AvailableDevice{id, *uid, *name});
    }
    m_logger.info(QStringLiteral("Found %1 input devices").arg(kept.size()));
    for (const auto &device : kept)
        m_logger.info(QStringLiteral("Available device: %1 (ID: %2)").arg(device.name).arg(device.id));

    QMetaObject::invokeMethod(
        this,
        [this, kept, completion = std::move(completion)] {
            m_availableDevices = kept;
            emit availableDevicesChanged();
            if (m_selectedDeviceID && !isDeviceAvailable(*m_selectedDeviceID)) {
                m_logger.error(QStringLiteral("Currently selected device is no longer available"));
                fallbackToDefaultDevice();
            }
            if (completion)
                completion();
        },
        Qt::QueuedConnection);
}

bool AudioDeviceManager::isInputDevice(AudioDeviceID deviceID)
{
    int streams = 0;
    const int status = m_system.inputStreamCount(deviceID, streams);
    if (status != 0) {
        m_logger.error(QStringLiteral("Error checking input capability for device %1: %2").arg(deviceID).arg(status));
        return false;
    }
    return streams > 0;
}

std::optional<QString> AudioDeviceManager::getDeviceName(AudioDeviceID deviceID)
{
    if (deviceID == 0)
        return std::nullopt;
    QString name;
    const int status = m_system.deviceName(deviceID, name);
    if (status != 0) {
        m_logger.error(QStringLiteral("Failed to get device property %1 for device %2: %3") .arg(propertyName).arg(deviceID).arg(status));
        return std::nullopt;
    }
    return name;
}

std::optional<QString> AudioDeviceManager::getDeviceUID(AudioDeviceID deviceID)
{
    if (deviceID == 0)
        return std::nullopt;
    QString uid;
    const int status = m_system.deviceUID(deviceID, uid);
    if (status != 0) {
        m_logger.error(QStringLiteral("Failed to get device property %1 for device %2: %3") .arg(propertyDeviceUID).arg(deviceID).arg(status));
        return std::nullopt;
    }
    return uid;
}

void AudioDeviceManager::initializeSelectedDevice()
{
    if (m_inputMode == AudioInputMode::prioritized) {
        selectHighestPriorityAvailableDevice();
        return;
    }
    const auto savedUID = AudioInputSettings::selectedAudioDeviceUID(m_settings);
    if (!savedUID) {
        fallbackToDefaultDevice();
        return;
    }
    if (const AvailableDevice *device = findByUID(*savedUID)) {
        const AudioDeviceID id = device->id;
        setSelectedDeviceID(id);
        m_logger.info(QStringLiteral("Loaded saved device UID: %1, mapped to ID: %2").arg(*savedUID).arg(id));
        if (const auto name = getDeviceName(id))
            m_logger.info(QStringLiteral("Using saved device: %1").arg(*name));
        return;
    }
    m_logger.error(QStringLiteral("Saved device UID %1 is no longer available").arg(*savedUID));
    AudioInputSettings::setSelectedAudioDeviceUID(m_settings, std::nullopt);
    fallbackToDefaultDevice();
}

bool AudioDeviceManager::isDeviceAvailable(AudioDeviceID deviceID) const
{
    return std::any_of(m_availableDevices.begin(), m_availableDevices.end(),
                       [deviceID](const AvailableDevice &d) { return d.id == deviceID; });
}

void AudioDeviceManager::fallbackToDefaultDevice()
{
    m_logger.info(QStringLiteral("Temporarily falling back to system default input device \u2013 user preference remains intact."));
    if (m_selectedDeviceID && !isDeviceAvailable(*m_selectedDeviceID))
        setSelectedDeviceID(std::nullopt);
    notifyDeviceChange();
}

void AudioDeviceManager::selectDevice(quint32 id)
{
    m_logger.info(QStringLiteral("Selecting device with ID: %1").arg(id));
    if (const auto name = getDeviceName(id))
        m_logger.info(QStringLiteral("Selected device name: %1").arg(*name));
    const auto it = std::find_if(m_availableDevices.begin(), m_availableDevices.end(),
                                 [id](const AvailableDevice &d) { return d.id == id; });
    if (it == m_availableDevices.end()) {
        m_logger.error(QStringLiteral("Attempted to select unavailable device: %1").arg(id));
        fallbackToDefaultDevice();
        return;
    }
    const AudioDeviceID deviceID = it->id;
    const QString uid = it->uid;
    QMetaObject::invokeMethod(
        this,
        [this, deviceID, uid] {
            setSelectedDeviceID(deviceID);
            AudioInputSettings::setSelectedAudioDeviceUID(m_settings, uid);
            m_logger.info(QStringLiteral("Device selection saved with UID: %1").arg(uid));
            notifyDeviceChange();
        },
        Qt::QueuedConnection);
}

// ---- input mode, recording device, prioritized list ----

void AudioDeviceManager::selectInputMode(AudioInputMode mode)
{
    setInputMode(mode);
    AudioInputSettings::setAudioInputModeRawValue(m_settings, rawValue(mode));
    if (mode == AudioInputMode::systemDefault) {
        setSelectedDeviceID(std::nullopt);
        AudioInputSettings::setSelectedAudioDeviceUID(m_settings, std::nullopt);
    } else if (!m_selectedDeviceID) {
        if (mode == AudioInputMode::custom) {
            if (!m_availableDevices.isEmpty())
                selectDevice(m_availableDevices.first().id);
        } else {
            selectHighestPriorityAvailableDevice();
        }
    }
    notifyDeviceChange();
}

void AudioDeviceManager::selectInputMode(const QString &raw)
{
    if (const auto mode = audioInputModeFromRawValue(raw))
        selectInputMode(*mode);
}

quint32 AudioDeviceManager::getCurrentDevice() const
{
    switch (m_inputMode) {
    case AudioInputMode::systemDefault:
        break;
    case AudioInputMode::custom:
        if (m_selectedDeviceID && isDeviceAvailable(*m_selectedDeviceID))
            return *m_selectedDeviceID;
        break;
    case AudioInputMode::prioritized:
        for (const auto &entry : sortedByPriority(m_prioritizedDevices))
            if (const AvailableDevice *device = findByUID(entry.id))
                return device->id;
        break;
    }
    return m_fallbackDeviceID.value_or(0);
}

void AudioDeviceManager::loadPrioritizedDevices()
{
    const auto stored = m_settings.value(settings::prioritizedDevices);
    if (!stored)
        return;
    const auto data = AudioInputSettings::prioritizedDevicesData(m_settings);
    const auto devices = data ? PrioritizedDevice::decodeList(*data) : std::nullopt;
    if (!devices) {
        // Kept as it is until the list is first written, then set aside instead of lost.
        m_unreadablePriorities.remember(*stored);
        m_logger.warning(QStringLiteral("The stored device priority list could not be read"));
        return;
    }
    setPrioritizedDevices(*devices);
    m_logger.info(QStringLiteral("Loaded %1 prioritized devices").arg(m_prioritizedDevices.size()));
}

void AudioDeviceManager::savePrioritizedDevices()
{
    m_unreadablePriorities.setAsideBeforeOverwrite();
    AudioInputSettings::setPrioritizedDevicesData(m_settings, PrioritizedDevice::encodeList(m_prioritizedDevices));
    m_logger.info(QStringLiteral("Saved %1 prioritized devices").arg(m_prioritizedDevices.size()));
}

void AudioDeviceManager::addPrioritizedDevice(const QString &uid, const QString &name)
{
    if (std::any_of(m_prioritizedDevices.begin(), m_prioritizedDevices.end(),
                    [&uid](const PrioritizedDevice &d) { return d.id == uid; }))
        return;
    qint64 priority = 0;
    if (!m_prioritizedDevices.isEmpty()) {
        const auto highest = std::max_element(
            m_prioritizedDevices.begin(), m_prioritizedDevices.end(),
            [](const PrioritizedDevice &a, const PrioritizedDevice &b) { return a.priority < b.priority; });
        priority = highest->priority + 1;
    }
    auto devices = m_prioritizedDevices;
    devices.append(PrioritizedDevice(uid, name, priority));
    setPrioritizedDevices(devices);
    savePrioritizedDevices();
}

void AudioDeviceManager::removePrioritizedDevice(const QString &id)
{
    std::optional<AudioDeviceID> present;
    if (const AvailableDevice *device = findByUID(id))
        present = device->id;
    const bool wasCurrent = m_selectedDeviceID == present;

    QList<PrioritizedDevice> devices;
    for (const auto &entry : m_prioritizedDevices)
        if (entry.id != id)
            devices.append(PrioritizedDevice(entry.id, entry.name, devices.size()));
    setPrioritizedDevices(devices);
    savePrioritizedDevices();

    if (wasCurrent && m_inputMode == AudioInputMode::prioritized)
        selectHighestPriorityAvailableDevice();
}

void AudioDeviceManager::updatePriorities(const QList<PrioritizedDevice> &devices)
{
    setPrioritizedDevices(devices);
    savePrioritizedDevices();
    if (m_inputMode == AudioInputMode::prioritized)
        selectHighestPriorityAvailableDevice();
    notifyDeviceChange();
}

void AudioDeviceManager::selectHighestPriorityAvailableDevice()
{
    for (const auto &entry : sortedByPriority(m_prioritizedDevices)) {
        const AvailableDevice *device = findByUID(entry.id);
        if (!device)
            continue;
        const AudioDeviceID id = device->id;
        setSelectedDeviceID(id);
        m_logger.info(
            QStringLiteral("Selected prioritized device: %1 (Priority: %2)").arg(entry.name).arg(entry.priority));
        if (const auto error = AudioDeviceConfiguration::setDefaultInputDevice(id, m_system)) {
            m_logger.error(QStringLiteral("Failed to set prioritized device: %1").arg(error->errorDescription()));
            continue;
        }
        notifyDeviceChange();
        return;
    }
    fallbackToDefaultDevice();
}

void AudioDeviceManager::setupDeviceChangeNotifications()
{
    quint64 token = 0;
    const int status = m_system.addDeviceListListener(
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { handleDeviceListChange(); }, Qt::QueuedConnection);
        },
        token);
    m_listenerToken = token;
    if (status == 0)
        m_logger.info(QStringLiteral("Successfully added device change listener"));
    else
        m_logger.error(QStringLiteral("Failed to add device change listener: %1").arg(status));
}

void AudioDeviceManager::handleDeviceListChange()
{
    m_logger.info(QStringLiteral("Device list change detected"));
    QPointer<AudioDeviceManager> self(this);
    loadAvailableDevices([self] {
        if (!self)
            return;
        switch (self->m_inputMode) {
        case AudioInputMode::prioritized:
            self->selectHighestPriorityAvailableDevice();
            break;
        case AudioInputMode::custom:
            if (self->m_selectedDeviceID && !self->isDeviceAvailable(*self->m_selectedDeviceID))
                self->fallbackToDefaultDevice();
            break;
        case AudioInputMode::systemDefault:
            break;
        }
    });
}

void AudioDeviceManager::notifyDeviceChange()
{
    if (m_isRecordingActive)
        return;
    m_center.post(platform::NotificationName::AudioDeviceChanged);
}

// ---- helpers ----

void AudioDeviceManager::setSelectedDeviceID(std::optional<AudioDeviceID> id)
{
    m_selectedDeviceID = id;
    emit selectedDeviceIDChanged();
}

void AudioDeviceManager::setInputMode(AudioInputMode mode)
{
    m_inputMode = mode;
    emit inputModeChanged();
}

void AudioDeviceManager::setPrioritizedDevices(QList<PrioritizedDevice> devices)
{
    m_prioritizedDevices = std::move(devices);
    emit prioritizedDevicesChanged();
}

const AvailableDevice *AudioDeviceManager::findByUID(const QString &uid) const
{
    for (const auto &device : m_availableDevices)
        if (device.uid == uid)
            return &device;
    return nullptr;
}

} // namespace talvoro
