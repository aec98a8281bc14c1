#pragma once

#include "Services/SettingsAccessors.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace talvoro {

class ExperimentalFeatures;
class PlaybackController;
class PowerModeManager;

// The Power Mode card: the stored flag "powerModeUIFlag" that lists the Power Mode page,
// written through the application's one owner of it.
// Switching it on is always taken; switching it off is refused while any configuration is
// enabled, and the refusal is shown until the user closes it.
class PowerModeSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page is given its models")
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE requestEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool showDisableAlert READ showDisableAlert NOTIFY showDisableAlertChanged)
public:

    PowerModeSettingsModel(BoolSetting &powerModeUIFlag, PowerModeManager &powerModes, QObject *parent = nullptr);

    bool isEnabled() const { return m_flag.value(); }
    // The switch's request; off is refused while a configuration is enabled.
    void requestEnabled(bool on);
    bool showDisableAlert() const { return m_showDisableAlert; }
    Q_INVOKABLE void dismissDisableAlert();

signals:
    void isEnabledChanged();
    void showDisableAlertChanged();

private:
    PowerModeManager &m_powerModes;
    BoolSetting &m_flag;
    bool m_showDisableAlert = false;
};

// The experimental features card: the switch of the experimental features and, while it is
// on, the pausing of other media during a recording. Switching the features off (here or
// anywhere else, e.g. by an import) also switches the pausing off; the features' owner does
// that.
class ExperimentalFeaturesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page is given its models")
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool pauseMedia READ pauseMedia WRITE setPauseMedia NOTIFY pauseMediaChanged)
public:

    ExperimentalFeaturesModel(ExperimentalFeatures &features, PlaybackController &playback, QObject *parent = nullptr);

    bool isEnabled() const;
    void setEnabled(bool on);
    bool pauseMedia() const;
    void setPauseMedia(bool on);

signals:
    void isEnabledChanged();
    void pauseMediaChanged();

private:
    ExperimentalFeatures &m_features;
    PlaybackController &m_playback;
};

} // namespace talvoro
