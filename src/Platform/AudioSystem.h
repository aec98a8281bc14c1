#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace talvoro::platform {

class PulseContext;

// An audio device of the machine, by a number that is never 0 (0 means "no device").
using AudioDeviceID = quint32;

// The machine's audio hardware as the device manager sees it: the list of devices, a device's
// name and unique identifier text (UID), how many input streams it has, and the system's
// default input device. Every read answers a status (0 = success, else an error code of the
// sound server layer, see statusText()).
//
// On Linux the devices are the sound server's sources: the UID is the source name, the name
// its description, and monitor sources (the sound going to a speaker) have no input stream,
// because they are not microphones. The device number is the source index plus one.
class AudioSystem {
public:
    using Listener = std::function<void()>;

    virtual ~AudioSystem() = default;

    virtual int deviceIDs(QList<AudioDeviceID> &ids) = 0;
    virtual int deviceName(AudioDeviceID id, QString &name) = 0;
    virtual int deviceUID(AudioDeviceID id, QString &uid) = 0;
    virtual int inputStreamCount(AudioDeviceID id, int &count) = 0;
    virtual int defaultInputDevice(AudioDeviceID &id) = 0;
    virtual int setDefaultInputDevice(AudioDeviceID id) = 0;

    // listener runs on a thread of the layer's own whenever a device is added or removed.
    // Answers a status; token identifies the registration for removal.
    virtual int addDeviceListListener(Listener listener, quint64 &token) = 0;
    virtual void removeDeviceListListener(quint64 token) = 0;

    virtual QString statusText(int status) const = 0;

};

// The sound server (PulseAudio protocol) over the given connection.
std::shared_ptr<AudioSystem> makePulseAudioSystem(std::shared_ptr<PulseContext> context);

// A scripted machine for tests: devices are added and removed by hand, failures injected.
class FakeAudioSystem : public AudioSystem {
public:
    struct Device {
        AudioDeviceID id = 0;
        QString uid;
        QString name;
        int inputStreams = 1;
        bool nameReadable = true;
        bool uidReadable = true;
    };

    int deviceIDs(QList<AudioDeviceID> &ids) override;
    int deviceName(AudioDeviceID id, QString &name) override;
    int deviceUID(AudioDeviceID id, QString &uid) override;
    int inputStreamCount(AudioDeviceID id, int &count) override;
    int defaultInputDevice(AudioDeviceID &id) override;
    int setDefaultInputDevice(AudioDeviceID id) override;
    int addDeviceListListener(Listener listener, quint64 &token) override;
    void removeDeviceListListener(quint64 token) override;
    QString statusText(int status) const override;

    // Test controls. addDevice/removeDevice call the listeners (on the calling thread).
    void addDevice(Device device, bool notify = true);
    void removeDevice(AudioDeviceID id, bool notify = true);
    void setDefaultInput(AudioDeviceID id) { m_default = id; }
    AudioDeviceID currentDefault() const { return m_default; }
    void notifyListeners();

    int listStatus = 0;                        // status of deviceIDs()
    int defaultReadStatus = 0;                 // status of defaultInputDevice()
    QMap<AudioDeviceID, int> setDefaultStatus; // status of setDefaultInputDevice(id)
    int listenerStatus = 0;
    int setDefaultWrites = 0; // successful and failed writes attempted

private:
    std::recursive_mutex m_mutex;
    QList<Device> m_devices;
    AudioDeviceID m_default = 0;
    QMap<quint64, Listener> m_listeners;
    quint64 m_nextToken = 1;
};

} // namespace talvoro::platform
