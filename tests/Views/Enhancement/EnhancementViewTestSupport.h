#pragma once

// The Enhancement page's models over real services: an enhancement service and a
// language-model service on settings of their own, an in-memory secret store, a notification
// centre that records what is posted, and a loopback HTTP server in place of every provider
// and of the Ollama server.

#include "Platform/Clock.h"
#include "Platform/HttpClient.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Services/AIEnhancementService.h"
#include "Services/AIService.h"
#include "Services/DictionaryContextService.h"
#include "Support/LoopbackHttpServer.h"
#include "Views/Enhancement/EnhancementSettingsViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace talvoro::testing {

using namespace std::chrono_literals;

// Runs the event loop until the condition holds (false after the limit).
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

// Runs the event loop for a moment, for what must not happen.
inline void settle(std::chrono::milliseconds time = 150ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The reply of an Ollama server listing these models.
inline QByteArray ollamaTags(const QStringList &names)
{
    QJsonArray models;
    for (const QString &name : names)
        models.append(QJsonObject{{"name", name},
                                  {"modified_at", "2024-05-01T10:00:00Z"},
                                  {"size", 4000000000.0},
                                  {"digest", "abc"},
                                  {"details", QJsonObject{{"format", "gguf"},
                                                          {"family", "llama"},
                                                          {"parameter_size", "7B"},
                                                          {"quantization_level", "Q4_0"}}}});
    return QJsonDocument(QJsonObject{{"models", models}}).toJson(QJsonDocument::Compact);
}

class EnhancementPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pointAtServer(*settings);
        QObject::connect(&center, &platform::NotificationCenter::posted, &observer,
                         [this](const QString &name, QObject *, const QVariantMap &) { posted << name; });
    }

    // Every provider's address, the custom endpoint and the Ollama server on the loopback server.
    void pointAtServer(platform::Settings &store)
    {
        for (AIProvider provider : allAIProviders()) {
            const QString key = providerOriginSettingKey(provider);
            if (!key.isEmpty())
                store.setString(key, server.baseUrl().toString());
        }
        store.setString(QStringLiteral("ollamaBaseURL"), server.baseUrl().toString());
        store.setString(QStringLiteral("customProviderBaseURL"), server.url("/custom/v1/chat/completions").toString());
        store.setString(QStringLiteral("customProviderModel"), QStringLiteral("my-model"));
    }

    AIService &ai()
    {
        if (!m_ai)
            m_ai = std::make_unique<AIService>(*settings, *secrets, center, http);
        return *m_ai;
    }

    AIEnhancementService &enhancement()
    {
        if (!m_enhancement) {
            AIEnhancementEnvironment environment;
            environment.settings = settings.get();
            environment.notificationCenter = &center;
            environment.clock = &clock;
            environment.httpClient = &http;
            environment.dictionaryContext = &dictionary;
            m_enhancement = std::make_unique<AIEnhancementService>(&ai(), nullptr, environment);
        }
        return *m_enhancement;
    }

    std::unique_ptr<views::EnhancementSettingsViewModel> makePage()
    {
        return std::make_unique<views::EnhancementSettingsViewModel>(enhancement(), ai(), clock);
    }

    void storeKey(AIProvider provider, const QString &key) { secrets->writeSync(apiKeyEntryName(provider), key); }
    std::optional<QString> storedKey(AIProvider provider)
    {
        auto result = secrets->readSync(apiKeyEntryName(provider));
        return result.ok() ? result.value : std::nullopt;
    }

    QStringList titles() const
    {
        QStringList list;
        for (const auto &prompt : m_enhancement->customPrompts())
            list << prompt.title;
        return list;
    }
    // The titles as the settings hold them.
    QStringList storedTitles() const
    {
        QStringList list;
        const auto data = settings->value(QStringLiteral("customPrompts"));
        const auto prompts = CustomPrompt::listFromJson(data ? data->toByteArray() : QByteArray());
        if (prompts)
            for (const auto &prompt : prompts.value())
                list << prompt.title;
        return list;
    }
    int postCount(const QString &name) const { return int(posted.count(name)); }

    LoopbackHttpServer server;
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    QObject observer; // the recording connection's context; goes before the centre
    QStringList posted;
    platform::ManualClock clock;
    platform::HttpClient http;
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    DictionaryContextService dictionary{*settings};

private:
    std::unique_ptr<AIService> m_ai;
    std::unique_ptr<AIEnhancementService> m_enhancement;
};

} // namespace talvoro::testing
