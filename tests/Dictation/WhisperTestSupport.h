#pragma once

// Fakes and a fixture for driving a real WhisperState: a recorder that writes a WAV file, a
// scripted engine, a scripted enhancement, a Power Mode hook, key injection that counts, a
// manual clock and a real SQLite store in a temporary folder.

#include "Paste/CursorPaster.h"
#include "Models/SettingsSchema.h"
#include "Models/PredefinedModels.h"
#include "Models/Transcription.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/KeyInjector.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationNames.h"
#include "Platform/OverlayWindow.h"
#include "Platform/PersistentStore.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "PowerMode/PowerModeManager.h"
#include "PowerMode/PowerModeSessionManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/VADModelManager.h"
#include "Services/WordReplacementService.h"
#include "Views/Recorder/RecorderWindowManagers.h"
#include "Dictation/FileTranscriptionParts.h"
#include "Dictation/LocalTranscriptionService.h"
#include "Dictation/WhisperModelWarmupCoordinator.h"
#include "Dictation/WhisperState.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace talvoro::testing {

using namespace std::chrono_literals;

// A 16 kHz mono 16-bit WAV file of the given length (silence).
inline void writeWav(const QString &path, double seconds)
{
    const quint32 samples = quint32(seconds * 16000);
    const quint32 dataBytes = samples * 2;
    QByteArray bytes;
    auto put32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    };
    auto put16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    };
    bytes.append("RIFF");
    put32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(16000);
    put32(32000);
    put16(2);
    put16(16);
    bytes.append("data");
    put32(dataBytes);
    bytes.append(QByteArray(int(dataBytes), '\0'));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

struct RecorderScript {
    std::optional<QString> startFailure;
    double seconds = 1.5; // length of the file written at the stop
    std::chrono::milliseconds startDelay{0};
    bool writeFile = true;
    std::optional<QString> writeFailure; // the recording could not be written (as on a full disk)
    QStringList startedFiles;
    int stops = 0;
    bool running = false;
};

class FakeRecorder final : public DictationRecorder {
public:
    FakeRecorder(std::shared_ptr<RecorderScript> script, platform::Clock &clock)
        : m_script(std::move(script)),
          m_clock(clock)
    {}
    QCoro::Task<std::optional<QString>> startRecording(QString outputFile) override
    {
        auto script = m_script;
        if (script->startDelay.count() > 0)
            co_await m_clock.sleep(script->startDelay);
        if (script->startFailure)
            co_return std::optional<QString>(*script->startFailure); // a copy: co_return moves from lvalues
        script->startedFiles.append(outputFile);
        script->running = true;
        m_file = outputFile;
        co_return std::nullopt;
    }
    void stopRecording() override
    {
        ++m_script->stops;
        if (m_script->running && m_script->writeFile)
            writeWav(m_file, m_script->seconds);
        m_script->running = false;
    }
    std::optional<QString> recordingFailure(const QString &outputFile) const override
    {
        return outputFile == m_file ? m_script->writeFailure : std::nullopt;
    }

private:
    std::shared_ptr<RecorderScript> m_script;
    platform::Clock &m_clock;
    QString m_file;
};

struct EngineScript {
    std::optional<QString> text = QStringLiteral("hello world");
    TranscriptionError error{QStringLiteral("The engine failed."), {}};
    std::chrono::milliseconds delay{0};
    // Answers a cancelled call with a failure (as the local engine does) instead of its text.
    bool stopsWhenCancelled = false;
    QList<QUrl> calls;
    QStringList modelNames;
    // The dictation's language and prompt of each call that had them.
    QList<TranscriptionOptions> options;
};

// The engine's own settings, made before the engine it stands in for.
struct FakeEngineSettings {
    std::unique_ptr<platform::Settings> engineSettings = platform::Settings::makeInMemory();
};

class FakeEngine : private FakeEngineSettings, public ParakeetTranscriptionService {
public:
    FakeEngine(std::shared_ptr<EngineScript> script, platform::Clock &clock)
        : ParakeetTranscriptionService(*engineSettings),
          m_script(std::move(script)),
          m_clock(clock)
    {}
    QCoro::Task<TranscriptionResult> transcribe(QUrl audioURL, TranscriptionModel model) override
    {
        auto script = m_script;
        script->calls.append(audioURL);
        script->modelNames.append(model.name());
        if (script->delay.count() > 0)
            co_await m_clock.sleep(script->delay);
        // Copies: co_return moves from the lvalue it is given.
        if (!script->text)
            co_return TranscriptionResult(TranscriptionError(script->error));
        co_return TranscriptionResult(QString(*script->text));
    }
    QCoro::Task<TranscriptionResult> transcribeCancellable(QUrl audioURL, TranscriptionModel model,
                                                           platform::CancellationToken cancellation) override
    {
        auto script = m_script;
        TranscriptionResult result = co_await transcribe(std::move(audioURL), std::move(model));
        if (script->stopsWhenCancelled && cancellation.isCancelled())
            co_return TranscriptionResult(TranscriptionError{QStringLiteral("The transcription was cancelled."), {}});
        co_return result;
    }
    QCoro::Task<TranscriptionResult> transcribeWithOptions(QUrl audioURL, TranscriptionModel model,
                                                           TranscriptionOptions options,
                                                           platform::CancellationToken cancellation) override
    {
        m_script->options.append(options);
        co_return co_await transcribeCancellable(std::move(audioURL), std::move(model), std::move(cancellation));
    }
    QCoro::Task<std::optional<TranscriptionError>> loadModel(TranscriptionModel) override
    {
        ++loads;
        co_return std::nullopt;
    }
    void cleanup() override { ++cleanups; }
    int loads = 0;
    int cleanups = 0;

private:
    std::shared_ptr<EngineScript> m_script;
    platform::Clock &m_clock;
};

using FakeKeys = platform::FakeKeyInjector;

// The enhancement's own settings and notices stay inside the fake.
struct FakeEnhancementStores {
    std::unique_ptr<platform::Settings> enhancementSettings = platform::Settings::makeInMemory();
    platform::NotificationCenter enhancementCenter;
    platform::InMemorySecretStore enhancementSecrets;
    platform::ManualClock enhancementClock;
    platform::HttpClient enhancementHttp;
    AIEnhancementEnvironment environment()
    {
        AIEnhancementEnvironment env;
        env.settings = enhancementSettings.get();
        env.notificationCenter = &enhancementCenter;
        env.clock = &enhancementClock;
        env.httpClient = &enhancementHttp;
        return env;
    }
};

class FakeEnhancement final : public FakeEnhancementStores, public AIEnhancementService {
public:
    FakeEnhancement()
        : FakeEnhancementStores(),
          AIEnhancementService(&ai, nullptr, environment())
    {
        ai.setCurrentModel(QStringLiteral("fake-llm"));
    }
    AIService ai{*enhancementSettings, enhancementSecrets, enhancementCenter, enhancementHttp};
    std::optional<QString> reply = QStringLiteral("Enhanced text.");
    QStringList inputs;
    int clipboardCaptures = 0, screenCaptures = 0, clears = 0;

    // What the captures give (the dictation keeps them for its own request).
    std::optional<QString> clipboardText, screenText;
    QCoro::Task<std::optional<QString>> captureClipboardContext(std::optional<bool>) override
    {
        ++clipboardCaptures;
        co_return std::optional<QString>(clipboardText); // a copy: the task moves what it is given
    }
    QCoro::Task<std::optional<QString>> captureScreenContext(std::optional<bool>) override
    {
        ++screenCaptures;
        co_return std::optional<QString>(screenText); // a copy: the task moves what it is given
    }
    void clearCapturedContexts() override { ++clears; }
    // The model's answer takes this long on waitClock (none: at once); a call cancelled
    // meanwhile fails as the real service's does.
    platform::Clock *waitClock = nullptr;
    std::chrono::milliseconds delay{0};

    // The choice each call was given.
    QList<std::optional<EnhancementChoice>> choices;
    QCoro::Task<Expected<EnhancementOutput, EnhancementError>>
    enhance(QString text, platform::CancellationToken cancellation, std::optional<EnhancementChoice> choice) override
    {
        inputs.append(text);
        choices.append(choice);
        m_lastSystemMessageSent = QStringLiteral("system");
        m_lastUserMessageSent = text;
        if (waitClock && delay.count() > 0) {
            co_await waitClock->sleep(delay);
            if (cancellation.isCancelled())
                co_return EnhancementError{QStringLiteral("cancelled")};
        }
        if (!reply)
            co_return EnhancementError{QStringLiteral("rateLimitExceeded")};
        co_return EnhancementOutput{*reply, 0.75, QStringLiteral("Notes"), std::nullopt,
                                    SentMessages{QStringLiteral("system"), text}};
    }
};

class FakeActiveWindow final : public ActiveWindowService {
public:
    std::function<void()> onApply;
    int applies = 0;
    // What the front application matches.
    std::optional<PowerModeConfig> match;
    QCoro::Task<std::optional<PowerModeConfig>> configurationForCurrentApp() override
    {
        ++applies;
        if (onApply)
            onApply();
        co_return std::optional<PowerModeConfig>(match); // a copy: the task moves what it is given
    }
};

class FakeContext final : public WhisperContext {
public:
    explicit FakeContext(int *releases)
        : m_releases(releases)
    {}
    QCoro::Task<> setPrompt(std::optional<QString> prompt) override
    {
        lastPrompt = prompt;
        co_return;
    }
    QCoro::Task<> releaseResources() override
    {
        ++*m_releases;
        co_return;
    }
    std::optional<QString> lastPrompt;

private:
    int *m_releases;
};

inline std::optional<TranscriptionModel> findModel(const QString &name)
{
    for (const auto &m : PredefinedModels::models({}))
        if (m.name() == name)
            return m;
    return std::nullopt;
}

// Puts a text on the clipboard and waits until the desktop reports it (X11 hands the
// selection over through the event loop).
inline void setClipboardText(const QString &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    for (int attempt = 0; attempt < 50; ++attempt) {
        clipboard->setText(text);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (clipboard->ownsClipboard() && clipboard->text() == text)
            return;
    }
}

inline const QString cloudModelName = QStringLiteral("whisper-large-v3-turbo");

// Gives a test its own process-wide settings in memory for its whole life, so services that
// read the shared store (Power Mode, cloud addresses) see neither the user's file nor what an
// earlier test left in it, and nothing holds a store that is replaced half-way.
struct Dictation : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    platform::ManualClock clock;
    platform::NotificationCenter center;
    platform::InMemorySecretStore secrets;
    platform::HttpClient http;
    FakeKeys keys;
    CursorPaster paster{*settings, clock, keys};
    WordReplacementService replacements{*settings};
    PowerModeManager powerMode{*settings};
    FakeActiveWindow activeWindow;
    PowerModeSessionManager sessions{*settings, center, [](const QString &) {}};
    // The voice-activity model is looked for in the test's own folder only.
    VADModelManager vadModels;
    WhisperModelWarmupCoordinator warmup{*settings, vadModels};
    std::shared_ptr<platform::OverlayWindowFactory> overlayWindows = platform::makeQuickOverlayWindowFactory();
    std::shared_ptr<RecorderScript> recorder = std::make_shared<RecorderScript>();
    std::shared_ptr<EngineScript> engine = std::make_shared<EngineScript>();
    FakeEngine *parakeet = nullptr;
    std::unique_ptr<platform::ModelContainer> store;
    std::unique_ptr<FakeEnhancement> enhancement;
    std::unique_ptr<WhisperState> state;
    // The parts state was made over (it holds them).
    DictationParts *parts = nullptr;
    // The recorder overlay, as the application joins it to the session.
    std::unique_ptr<RecorderPanelController> panels;
    QStringList toasts, sounds, posted;
    QList<ToastType> toastTypes; // beside toasts, in the same order
    QList<WhisperModel> contextLoads;
    int contextReleases = 0;
    bool useEnhancement = false;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto opened =
            platform::ModelContainer::open({dir.filePath(QStringLiteral("default.store")), {&Transcription::schema()}});
        ASSERT_TRUE(opened);
        store = std::move(opened).value();
        QObject::connect(&center, &platform::NotificationCenter::posted, &center,
                         [this](const QString &name, QObject *, const QVariantMap &) { posted << name; });
    }

    QString appFolder() const { return dir.filePath(QStringLiteral("app")); }

    WhisperStateEnvironment environment()
    {
        WhisperStateEnvironment env;
        env.settings = settings.get();
        env.clock = &clock;
        env.notificationCenter = &center;
        env.secretStore = &secrets;
        env.http = &http;
        env.paster = &paster;
        env.wordReplacements = &replacements;
        env.powerModeManager = &powerMode;
        env.activeWindowService = &activeWindow;
        env.sessionManager = &sessions;
        env.warmup = &warmup;
        env.vadModels = &vadModels;
        env.applicationFolder = appFolder();
        env.makeRecorder = [this] { return std::make_unique<FakeRecorder>(recorder, clock); };
        env.makeCloudService = [this] { return std::make_unique<FakeEngine>(engine, clock); };
        env.makeLocalService = [this](const QString &, const WhisperContextProvider *) {
            return std::make_unique<FakeEngine>(engine, clock);
        };
        env.makeParakeetService = [this] {
            auto service = std::make_unique<FakeEngine>(engine, clock);
            parakeet = service.get();
            return service;
        };
        env.loadWhisperContext =
            [this](WhisperModel model) -> QCoro::Task<Expected<std::shared_ptr<WhisperContext>, TranscriptionError>> {
            contextLoads.append(model);
            co_return std::shared_ptr<WhisperContext>(std::make_shared<FakeContext>(&contextReleases));
        };
        env.playStartSound = [this] { sounds << QStringLiteral("start"); };
        env.playStopSound = [this] { sounds << QStringLiteral("stop"); };
        env.playEscSound = [this] { sounds << QStringLiteral("esc"); };
        env.showToast = [this](const QString &title, ToastType type, double) {
            toasts << title;
            toastTypes << type;
        };
        return env;
    }

    // The dictation's parts over env, handed to a new state (which replaces the old one).
    WhisperState &makeState(AIEnhancementService *enhancer, WhisperStateEnvironment env)
    {
        auto built = DictationParts::make(store->mainContext(), enhancer, std::move(env));
        DictationParts *made = built.get();
        state = std::make_unique<WhisperState>(std::move(built));
        parts = made;
        return *state;
    }

    WhisperState &make()
    {
        if (useEnhancement && !enhancement)
            enhancement = std::make_unique<FakeEnhancement>();
        panels.reset();
        makeState(enhancement.get(), environment());
        panels = std::make_unique<RecorderPanelController>(
            parts->session(), enhancement.get(), &parts->recorder(),
            RecorderOverlayEnvironment{*overlayWindows, clock, center, powerMode});
        return *state;
    }

    WhisperState &makeWithModel(const QString &name = cloudModelName)
    {
        settings->setString(settings::currentTranscriptionModel, name);
        return make();
    }

    // What file transcription and re-transcription work with: the dictation's parts.
    FileTranscriptionParts fileParts()
    {
        return {*settings,
                clock,
                center,
                store->mainContext(),
                parts->catalogue(),
                parts->engines(),
                replacements,
                enhancement.get(),
                parts->session().recordingsDirectory()};
    }

    // Runs the queued main-thread work (the recording start is its own task).
    void drain()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    }

    void toggle()
    {
        parts->session().handleToggleMiniRecorder();
        drain();
    }

    QList<std::shared_ptr<Transcription>> records()
    {
        auto fetched = store->mainContext().fetch<Transcription>();
        return fetched ? fetched.value() : QList<std::shared_ptr<Transcription>>{};
    }

    // Reads the records back from the file through a second container.
    QList<QPair<QString, QString>> storedOnDisk()
    {
        QList<QPair<QString, QString>> rows;
        auto opened =
            platform::ModelContainer::open({dir.filePath(QStringLiteral("default.store")), {&Transcription::schema()}});
        if (!opened)
            return rows;
        auto container = std::move(opened).value();
        platform::ModelContext context(*container);
        auto fetched = context.fetch<Transcription>();
        if (fetched)
            for (const auto &r : fetched.value())
                rows.append({r->text(), r->transcriptionStatus().value_or(QString())});
        return rows;
    }
};

} // namespace talvoro::testing
