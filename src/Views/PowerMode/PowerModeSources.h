#pragma once

#include "Models/TranscriptionModel.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace talvoro {

namespace platform {
class Clock;
class InstalledApplicationSource;
class Settings;
} // namespace platform
class AIEnhancementService;
class AIService;
class EmojiManager;
class PowerModeManager;

namespace views {

// What the Power Mode screens read of the dictation's transcription models. The shell adapts
// the dictation's model catalogue.
class TranscriptionModelSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Every known model, of every provider, downloaded or not.
    virtual QList<TranscriptionModel> allAvailableModels() const = 0;
    // The models that can run now, in the same order.
    virtual QList<TranscriptionModel> usableModels() const = 0;
    virtual std::optional<TranscriptionModel> currentTranscriptionModel() const = 0;

signals:
    // Any of the three changed.
    void modelsChanged();
};

// The services the Power Mode page and its editor work on, built once by the application.
struct PowerModeServices {
    platform::Settings &settings;
    platform::Clock &clock;
    PowerModeManager &store;
    TranscriptionModelSource &models;
    AIService &ai;
    AIEnhancementService &enhancement;
    // The emoji set the editor's picker offers.
    EmojiManager &emojis;
    // The installed applications for the picker (the icon provider shares it).
    std::shared_ptr<platform::InstalledApplicationSource> applications;
};

} // namespace views
} // namespace talvoro
