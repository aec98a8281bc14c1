#pragma once

#include <QObject>

namespace talvoro {

namespace platform {
class Settings;
}

// The dictation's switches for its text and its voice activity, each stored under its key
// ("AppendTrailingSpace", "IsTextFormattingEnabled", "IsVADEnabled"; true when absent): their
// one owner and the only writer of these settings. The model library's output panel and a
// settings backup's import switch them here; whoever follows a switch listens to its signal
// (the dictation fetches the voice-activity model when that switch goes on). A dictation and
// the engines read the stored values when they run. Main thread only.
class DictationSwitches : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool appendTrailingSpace READ appendTrailingSpace NOTIFY appendTrailingSpaceChanged)
    Q_PROPERTY(bool textFormattingEnabled READ isTextFormattingEnabled NOTIFY textFormattingEnabledChanged)
    Q_PROPERTY(bool vadEnabled READ isVADEnabled NOTIFY vadEnabledChanged)
public:
    explicit DictationSwitches(platform::Settings &settings, QObject *parent = nullptr);

    bool appendTrailingSpace() const;
    bool isTextFormattingEnabled() const;
    bool isVADEnabled() const;
    // Each stores the switch (also when it is so already) and announces a change.
    void setAppendTrailingSpace(bool on);
    void setTextFormattingEnabled(bool on);
    void setVADEnabled(bool on);

signals:
    void appendTrailingSpaceChanged(bool on);
    void textFormattingEnabledChanged(bool on);
    void vadEnabledChanged(bool on);

private:
    platform::Settings &m_settings;
};

} // namespace talvoro
