#pragma once

#include "Services/SettingsAccessors.h"

#include <QObject>

namespace talvoro {

class PlaybackController;

// The experimental features switch: the one writer of "isExperimentalFeaturesEnabled". The
// features it unlocks (for now the pausing of other media during a recording) end with it:
// switching it off also switches the pausing off, each time, even when it was already off.
class ExperimentalFeatures : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    ExperimentalFeatures(platform::Settings &settings, PlaybackController &playback, QObject *parent = nullptr);

    bool isEnabled() const { return m_flag.value(); }
    void setEnabled(bool on);

signals:
    void isEnabledChanged(bool on);

private:
    PlaybackController &m_playback;
    BoolSetting m_flag;
};

} // namespace talvoro
