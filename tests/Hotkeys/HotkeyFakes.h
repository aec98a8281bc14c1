/*
 * Replaces everything the hotkey manager talks to, so a test can drive keys and time by hand and
 * read back what was asked for. The rig owns the fakes, wires their addresses into an environment
 * and builds the manager from it when start() is called. Whatever the manager should find at
 * construction, such as stored settings, has to be in place before that. Results then show up as
 * counters, call lists and plain fields on the fakes.
 */
#pragma once

#include "Hotkeys/DictationControl.h"
#include "Hotkeys/HotkeyManager.h"
#include "Hotkeys/MiniRecorderShortcutManager.h"
#include "Platform/Clock.h"
#include "Platform/FakeGlobalInput.h"
#include "Platform/GlobalShortcuts.h"
#include "Platform/Settings.h"

#include <QStringList>

#include <memory>

namespace talvoro::testing {

// A dictation controller that records the calls and behaves like the real one: a toggle
// with the recorder hidden starts recording and shows it; with it visible it stops and
// hides it; a cancel hides it.
class FakeDictation : public DictationControl {
public:
    void handleToggleMiniRecorder() override
    {
        ++toggles;
        // The hook runs after the count has risen but before anything flips, so it still sees the
        // old visible and state values.
        if (onToggle)
            onToggle();
        // Visibility alone picks the branch. A state the test has set, such as transcribing, is
        // not consulted and is overwritten.
        if (!visible) {
            state = RecordingState::recording;
            setVisible(true);
        } else {
            state = RecordingState::idle;
            setVisible(false);
        }
    }
    void cancelRecording() override
    {
        ++cancels;
        state = RecordingState::idle;
        setVisible(false);
    }
    bool isMiniRecorderVisible() const override { return visible; }
    RecordingState recordingState() const override { return state; }
    EnhancementControl *enhancementControl() override { return enhancement; }
    DictationChoices *runningDictation() override { return running; }

    // Emits on each call, even when the value is unchanged. A test that writes the field directly
    // changes what isMiniRecorderVisible() answers without any signal.
    void setVisible(bool v)
    {
        visible = v;
        emit miniRecorderVisibilityAssigned(v);
    }

    int toggles = 0;
    int cancels = 0;
    bool visible = false;
    RecordingState state = RecordingState::idle;
    EnhancementControl *enhancement = nullptr;
    DictationChoices *running = nullptr;
    std::function<void()> onToggle;
};

// The dictation in progress: the choices handed to it, in order ("enhancement on", "prompt <id>").
class FakeDictationChoices : public DictationChoices {
public:
    void setEnhancementEnabled(bool enabled) override
    {
        calls << (enabled ? QStringLiteral("enhancement on") : QStringLiteral("enhancement off"));
    }
    void setPrompt(const QUuid &promptId) override { calls << QStringLiteral("prompt ") + promptId.toString(); }
    void setLanguage(const QString &language) override { calls << QStringLiteral("language ") + language; }
    QStringList calls;
};

class FakeEnhancementControl : public EnhancementControl {
public:
    bool isEnhancementEnabled() const override { return enabled; }
    void setEnhancementEnabled(bool on) override
    {
        enabled = on;
        // Turning enhancement on with nothing selected picks the first prompt. An earlier
        // selection is kept, and with no prompts it stays null.
        if (on && selected.isNull() && !prompts.isEmpty())
            selected = prompts.first();
    }
    QList<QUuid> promptIds() const override { return prompts; }
    void setActivePrompt(const QUuid &id) override { selected = id; }

    bool enabled = false;
    QList<QUuid> prompts;
    QUuid selected;
};

class FakePowerMode : public PowerModeControl {
public:
    QList<QUuid> enabledConfigurationIds() const override { return enabled; }
    // Ids are appended unchecked, in call order, so repeats and ids absent from the enabled list
    // are kept.
    void activateConfiguration(const QUuid &id) override { activated << id; }
    QList<QUuid> enabled;
    QList<QUuid> activated;
};

class FakeLastTranscription : public LastTranscriptionActions {
public:
    void pasteLastTranscription() override { calls << QStringLiteral("paste"); }
    void pasteLastEnhancement() override { calls << QStringLiteral("pasteEnhancement"); }
    void retryLastTranscription() override { calls << QStringLiteral("retry"); }
    QStringList calls;
};

// Everything a hotkey manager needs, over fakes and a manual clock.
struct HotkeyRig {
    // With a real input the rig builds no fake, so input stays null and tests must not use it. The
    // real input is borrowed and has to outlive the rig, because the shortcuts and the environment
    // both refer to it.
    explicit HotkeyRig(platform::GlobalInput *realInput = nullptr)
        : settings(platform::Settings::makeInMemory()),
          input(realInput ? nullptr : new platform::FakeGlobalInput),
          shortcuts(std::make_unique<platform::GlobalShortcuts>(
              *settings, realInput ? *realInput : *static_cast<platform::GlobalInput *>(input.get())))
    {
        dictation.enhancement = &enhancement;
        dictation.running = &running;
        env.settings = settings.get();
        env.clock = &clock;
        env.input = realInput ? realInput : input.get();
        env.shortcuts = shortcuts.get();
        env.powerMode = &powerMode;
        env.lastTranscription = &lastTranscription;
        // This callback and the toast one capture the rig itself, so the rig must stay at its
        // address while the manager exists.
        env.playEscSound = [this] { ++escSounds; };
        env.showInfoToast = [this](const QString &title, double seconds) {
            toasts << QStringLiteral("%1 (%2 s)").arg(title).arg(seconds);
        };
    }

    // The manager with its triggers installed (they come 100 ms after construction).
    HotkeyManager &start()
    {
        // Changes to env belong before this call, which hands it to the manager.
        manager = std::make_unique<HotkeyManager>(dictation, env);
        clock.advance(std::chrono::milliseconds(100));
        return *manager;
    }

    void wait(int ms) { clock.advance(std::chrono::milliseconds(ms)); }

    platform::ManualClock clock;
    // The constructor builds shortcuts from settings and input, so these two must stay declared
    // before it.
    std::unique_ptr<platform::Settings> settings;
    std::unique_ptr<platform::FakeGlobalInput> input;
    std::unique_ptr<platform::GlobalShortcuts> shortcuts;
    FakeDictation dictation;
    FakeEnhancementControl enhancement;
    FakeDictationChoices running;
    FakePowerMode powerMode;
    FakeLastTranscription lastTranscription;
    int escSounds = 0;
    QStringList toasts;
    HotkeyEnvironment env;
    // Declared last so that it is destroyed first, while the fakes, the clock and the environment
    // it points to still exist.
    std::unique_ptr<HotkeyManager> manager;
};

} // namespace talvoro::testing
