#pragma once

// The Power Mode page's services over in-memory stores: settings, a language-model service
// with keys in an in-memory secret store, the enhancement service's prompts, a model list the
// test sets and installed applications the test sets.

#include "Platform/Clock.h"
#include "Platform/DesktopApplications.h"
#include "Platform/HttpClient.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/AIService.h"
#include "Views/PowerMode/ConfigurationEditorModel.h"
#include "Views/PowerMode/PowerModePageModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QCoroTask>

namespace talvoro::powermodetest {

class FakeModels final : public views::TranscriptionModelSource {
public:
    QList<TranscriptionModel> all, usable;
    std::optional<TranscriptionModel> current;
    QList<TranscriptionModel> allAvailableModels() const override { return all; }
    QList<TranscriptionModel> usableModels() const override { return usable; }
    std::optional<TranscriptionModel> currentTranscriptionModel() const override { return current; }
    void set(QList<TranscriptionModel> models)
    {
        all = usable = std::move(models);
        emit modelsChanged();
    }
};

inline TranscriptionModel model(const QString &name, bool multilingual = true,
                                ModelProvider provider = ModelProvider::groq)
{
    LanguageTable languages{{"en", "English"}};
    if (multilingual)
        languages = {{"auto", "Auto-detect"}, {"en", "English"}, {"de", "German"}, {"fr", "French"}};
    return CloudModel(name, name.toUpper(), QString(), provider, 0.5, 0.5, multilingual, languages);
}

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct PowerModeWorld {
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    platform::ManualClock clock;
    platform::NotificationCenter center;
    platform::InMemorySecretStore secrets;
    platform::HttpClient http;
    PowerModeManager store{*settings};
    EmojiManager emojis{*settings};
    FakeModels models;
    std::unique_ptr<AIService> ai;
    std::unique_ptr<AIEnhancementService> enhancement;
    std::shared_ptr<platform::FakeInstalledApplicationSource> applications =
        std::make_shared<platform::FakeInstalledApplicationSource>();

    // Keys stored for these providers before the services start.
    explicit PowerModeWorld(const QStringList &keyedProviders = {"GROQ", "Anthropic", "Deepgram"})
    {
        for (const QString &provider : keyedProviders)
            QCoro::waitFor(secrets.write(provider + "APIKey", "key-" + provider));
        ai = std::make_unique<AIService>(*settings, secrets, center, http);
        AIEnhancementEnvironment env;
        env.settings = settings.get();
        env.notificationCenter = &center;
        env.clock = &clock;
        env.httpClient = &http;
        enhancement = std::make_unique<AIEnhancementService>(ai.get(), nullptr, env);
        waitFor([&] { return ai->connectedProviders().size() == keyedProviders.size(); });
    }

    views::PowerModeServices services()
    {
        return {*settings, clock, store, models, *ai, *enhancement, emojis, applications};
    }
};

} // namespace talvoro::powermodetest
