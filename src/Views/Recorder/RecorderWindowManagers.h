#pragma once

#include "Platform/NotificationCenter.h"

#include <QObject>
#include <QString>

namespace talvoro {

class WhisperState;
class DictationRecorder;

// The window manager of one recorder panel style. show() builds the panel on the screen of the
// focused window and shows it (nothing when it is already visible); hide() hides it (nothing
// when it is not). A notification of its own name hides it too.
//
// The panels themselves belong to the recorder overlay; until it joins here a manager keeps
// only its visibility, which the dictation controller and its tests observe.
class RecorderWindowManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
public:
    RecorderWindowManager(WhisperState *whisperState, DictationRecorder *recorder, const QString &hideNotification,
                          platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter());

    virtual void show();
    virtual void hide();
    bool isVisible() const { return m_isVisible; }
    int showCount() const { return m_showCount; }

signals:
    void isVisibleChanged();

protected:
    WhisperState *m_whisperState;
    DictationRecorder *m_recorder;
    bool m_isVisible = false;
    int m_showCount = 0;
};

class MiniWindowManager : public RecorderWindowManager {
    Q_OBJECT
public:
    MiniWindowManager(WhisperState *whisperState, DictationRecorder *recorder)
        : RecorderWindowManager(whisperState, recorder, QStringLiteral("HideMiniRecorder")) {}
};

class NotchWindowManager : public RecorderWindowManager {
    Q_OBJECT
public:
    NotchWindowManager(WhisperState *whisperState, DictationRecorder *recorder)
        : RecorderWindowManager(whisperState, recorder, QStringLiteral("HideNotchRecorder")) {}
};

} // namespace talvoro
