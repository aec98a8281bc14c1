#pragma once

#include <QObject>

namespace talvoro {

namespace platform {
class SystemPermissions;
}

// What the set-up test reads of the services: whether a transcription model is chosen and a
// dictation hotkey is set. The application adapts its dictation controller and hotkey manager.
class SetupSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SetupSource() override = default;

    virtual bool hasTranscriptionModel() const = 0;
    virtual bool hasDictationHotkey() const = 0;

signals:
    // Either answer may have changed.
    void changed();
};

// The set-up test of the main window and of the Dashboard page: shown once, a model, a
// hotkey, synthetic input and screen capture, asked in this order until one fails. A
// permission this session cannot give at all (Wayland) does not hold the test up, so the
// Dashboard never stays on a step nobody can complete.
struct SetupCheck {
    static bool isComplete(bool hasLoadedData, const SetupSource *setup, platform::SystemPermissions &permissions);
    // Granted, or impossible in this session.
    static bool accessibilitySettled(platform::SystemPermissions &permissions);
    static bool screenCaptureSettled(platform::SystemPermissions &permissions);
};

} // namespace talvoro
