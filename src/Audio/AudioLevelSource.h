#pragma once

#include <QObject>

namespace talvoro {

// The current input level, normalised to 0...1 (-60 dB and below is 0, 0 dB is 1).
struct AudioMeter {
    Q_GADGET
    Q_PROPERTY(double averagePower MEMBER averagePower)
    Q_PROPERTY(double peakPower MEMBER peakPower)
public:
    double averagePower = 0;
    double peakPower = 0;

    bool operator==(const AudioMeter &) const = default;
};

// What publishes the microphone level while a dictation records (the recorder; a test meter).
class AudioLevelSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioLevelSource() override = default;

    virtual AudioMeter audioMeter() const = 0;

signals:
    void audioMeterChanged();
};

} // namespace talvoro

Q_DECLARE_METATYPE(talvoro::AudioMeter)
