#pragma once

// A real AIEnhancementService over an in-memory settings store, its own notification centre,
// a manual clock, a loopback HTTP server in place of the provider, and scripted context
// sources (clipboard, selection, front window).

#include "Support/LoopbackHttpServer.h"
#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Services/AIEnhancementService.h"
#include "Services/DictionaryContextService.h"
#include "Services/ScreenCaptureService.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>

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

// Runs a task to its end in the background; the result appears in the returned slot.
template<typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> slot)
{
    *slot = co_await task;
}
template<typename T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
{
    auto slot = std::make_shared<std::optional<T>>();
    (void)storeResult(std::move(task), slot);
    return slot;
}

// Runs the event loop until the condition holds (or 10 s have passed: a failure).
inline bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = 10s)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct ScriptedWindow final : platform::WindowCapture {
    std::optional<platform::FrontWindowInfo> window;
    std::optional<QString> failure; // the capture fails with this text
    bool wholeScreen = false;       // the image is the whole screen's
    bool held = false;              // a capture waits for release()
    int captures = 0;
    QTimer gate;
    std::optional<platform::FrontWindowInfo> frontWindow() override { return window; }
    void release()
    {
        held = false;
        gate.setSingleShot(true);
        gate.start(0);
    }
    QCoro::Task<Expected<platform::WindowImage, QString>> captureWindow(quint32) override
    {
        ++captures;
        if (held)
            co_await qCoro(&gate, &QTimer::timeout);
        if (failure)
            co_return *failure;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::white);
        co_return platform::WindowImage{image, wholeScreen};
    }
};

struct ScriptedRecognizer final : platform::TextRecognizer {
    Expected<std::optional<QString>, QString> result = std::optional<QString>(QStringLiteral("Hello\nWorld"));
    Expected<std::optional<QString>, QString> recognize(const QImage &) override { return result; }
};

struct EnhancementFixture : ::testing::Test {
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    platform::ManualClock clock;
    platform::HttpClient http;
    DictionaryContextService dictionary{*settings};
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    AIService ai{*settings, *secrets, center, http};
    LoopbackHttpServer server;
    EnhancementTarget target;
    std::optional<QString> clipboard;
    std::optional<QString> selection;
    std::shared_ptr<ScriptedWindow> window = std::make_shared<ScriptedWindow>();
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    std::function<QCoro::Task<Expected<QString, EnhancementError>>(QString, QString)> ollama;
    QStringList posted;
    // The settings written, in order.
    QStringList written;
    std::unique_ptr<AIEnhancementService> service;

    void SetUp() override
    {
        ai.setAPIKeyValid(true);
        ai.setCurrentModel(QStringLiteral("gpt-4.1"));
        target = {EnhancementTarget::Kind::chatCompletions,
                  server.url(QStringLiteral("/v1/chat/completions")).toString(),
                             QStringLiteral("sk-test"), QStringLiteral("gpt-4.1")};
        QObject::connect(&center, &platform::NotificationCenter::posted, &center,
                         [this](const QString &name, QObject *, const QVariantMap &) { posted << name; });
        QObject::connect(settings.get(), &platform::Settings::keyChanged, settings.get(),
                         [this](const QString &key) { written << key; });
    }
    // The writes of one setting, in order.
    QStringList writesOf(const QString &key) const { return written.filter(key); }

    AIEnhancementEnvironment environment()
    {
        AIEnhancementEnvironment env;
        env.settings = settings.get();
        env.notificationCenter = &center;
        env.clock = &clock;
        env.httpClient = &http;
        env.dictionaryContext = &dictionary;
        env.readClipboard = [this]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(clipboard); // a copy: the task moves what it is given
        };
        env.fetchSelectedText = [this] { return selection; };
        env.makeScreenCaptureService = [this] { return std::make_unique<ScreenCaptureService>(window, recognizer); };
        env.requestTarget = [this] { return target; };
        env.enhanceWithOllama = [this](QString text, QString system,
                                       QString) -> QCoro::Task<Expected<QString, EnhancementError>> {
            if (ollama)
                co_return co_await ollama(text, system);
            co_return EnhancementError::custom(QStringLiteral("Ollama is not running."));
        };
        return env;
    }

    AIEnhancementService &make()
    {
        service = std::make_unique<AIEnhancementService>(&ai, nullptr, environment());
        return *service;
    }

    // The body of a chat-completions reply with this text.
    static QByteArray chatReply(const QString &text)
    {
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}};
        QJsonObject choice{{QStringLiteral("message"), message}};
        return QJsonDocument(
            QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
    }
};

} // namespace talvoro::testing
