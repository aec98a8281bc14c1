#pragma once

// A model library page over a real dictation controller: its model catalogue and stores in a
// temporary folder, custom models and keys in memory, the speech services' and the model
// repository's addresses on a loopback server, and a file dialog that answers as told.

#include "Dictation/WhisperTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Platform/HttpClient.h"
#include "Platform/OpenPanel.h"
#include "Platform/SecretStore.h"
#include "Services/AIService.h"
#include "Services/CloudTranscription/CustomModelManager.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/ModelRepository.h"
#include "Views/AIModels/CloudKeySetup.h"
#include "Views/AIModels/CustomModelForm.h"
#include "Views/AIModels/LanguageSelection.h"
#include "Views/AIModels/ModelCardModel.h"
#include "Views/AIModels/ModelLibraryViewModel.h"
#include "Views/AIModels/OutputFormatSettings.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"

#include "Dictation/WhisperPrompt.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace talvoro::testing {

struct ScriptedOpenPanel final : platform::OpenPanel {
    Answer answer;
    QList<Request> requests;
    Answer run(const Request &request) override
    {
        requests.append(request);
        return answer;
    }
};

struct ModelLibraryFixture : Dictation {
    LoopbackHttpServer server;
    QTemporaryDir home; // the library's model cache (Parakeet folders) goes under it
    QByteArray previousHome;
    std::unique_ptr<CustomModelManager> customModels;
    std::unique_ptr<AIService> ai;
    ScriptedOpenPanel openPanel;
    std::unique_ptr<views::ModelLibrarySources> sources;
    std::unique_ptr<views::ModelLibraryViewModel> page;

    void SetUp() override
    {
        Dictation::SetUp();
        previousHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        settings->setString(settings::whisperModelRepositoryBaseURL, server.baseUrl().toString());
        for (AIProvider provider : allAIProviders())
            if (const QString key = providerOriginSettingKey(provider); !key.isEmpty())
                settings->setString(key, server.baseUrl().toString());
        customModels = std::make_unique<CustomModelManager>(*settings, secrets);
    }

    void TearDown() override
    {
        page.reset();
        qputenv("HOME", previousHome);
    }

    // The dictation's environment with the user's custom models from the fixture's store, as
    // the application lists them: without their keys, which stay with the store.
    WhisperStateEnvironment environment()
    {
        auto env = Dictation::environment();
        CustomModelManager *models = customModels.get();
        env.customModels = [models] {
            QList<CustomCloudModel> listed;
            if (models)
                for (const CustomCloudModel &model : models->customModels())
                    listed.append(model.withApiKey(QString()));
            return listed;
        };
        env.customModelKeys = models;
        return env;
    }

    // The controller and the page, as the application joins them.
    views::ModelLibraryViewModel &open()
    {
        page.reset();
        makeState(nullptr, environment());
        ai = std::make_unique<AIService>(*settings, secrets, center, http);
        sources = std::make_unique<views::ModelLibrarySources>(views::ModelLibrarySources{
            *settings,
            center,
            clock,
            secrets,
            openPanel,
            parts->catalogue(),
            parts->whisperPrompt(),
            parts->localModels(),
            parts->parakeetModels(),
            parts->voiceActivityModel(),
            warmup,
            *customModels,
            *ai,
            parts->language(),
            parts->switches(),
        });
        page = std::make_unique<views::ModelLibraryViewModel>(*sources);
        return *page;
    }

    QString modelsFolder() const { return appFolder() + QStringLiteral("/WhisperModels"); }

    void putModelFile(const QString &name, const QByteArray &bytes = "lmgg weights")
    {
        QDir().mkpath(modelsFolder());
        QFile file(modelsFolder() + QLatin1Char('/') + name + QStringLiteral(".bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QStringList shownNames() const
    {
        QStringList names;
        for (const auto *card : page->cards())
            names << card->name();
        return names;
    }

    views::ModelCardModel &card(const QString &name) const
    {
        auto *found = page->card(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return *found;
    }

    CustomCloudModel customModel(const QString &displayName, const QString &name) const
    {
        return CustomCloudModel(QUuid::createUuid(), name, displayName, QStringLiteral("Custom transcription model"),
                                QStringLiteral("https://api.example.com/v1/audio/transcriptions"),
                                QStringLiteral("sk-custom"), QStringLiteral("whisper-1"));
    }

    // Runs the event loop (and moves the manual clock on) until done() holds or 10 s passed.
    bool waitUntil(const std::function<bool()> &done, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            clock.advance(std::chrono::milliseconds(100));
        }
        return true;
    }
};

} // namespace talvoro::testing
