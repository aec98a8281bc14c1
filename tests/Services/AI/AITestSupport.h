#pragma once

#include "Platform/HttpClient.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Services/AIService.h"
#include "Support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

namespace talvoro::testing {

// Runs a task to its end on this thread.
template<typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto wrapper = [&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); };
    QCoro::waitFor(wrapper());
    return std::move(*out);
}

inline void await(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

// A loopback port on which nothing listens.
inline QString closedPortURL()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Own settings, secrets, notification centre and HTTP client; every provider's address on a
// loopback server.
class AIServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (AIProvider provider : allAIProviders()) {
            const QString key = providerOriginSettingKey(provider);
            if (!key.isEmpty())
                settings->setString(key, server.baseUrl().toString());
        }
        settings->setString(QStringLiteral("ollamaBaseURL"), server.baseUrl().toString());
        center.addObserver(QString(), &observer, [this](const platform::Notification &n) { posted.append(n.name); });
    }

    std::unique_ptr<AIService> makeService()
    {
        return std::make_unique<AIService>(*settings, *secrets, center, http);
    }
    void storeKey(AIProvider provider, const QString &key) { secrets->writeSync(apiKeyEntryName(provider), key); }
    std::optional<QString> storedKey(AIProvider provider)
    {
        auto result = secrets->readSync(apiKeyEntryName(provider));
        return result.ok() ? result.value : std::nullopt;
    }
    int postCount(const QString &name) const { return int(posted.count(name)); }

    LoopbackHttpServer server;
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    platform::NotificationCenter center;
    QObject observer; // the context of the recording observer; goes before the centre
    platform::HttpClient http;
    QStringList posted;
};

} // namespace talvoro::testing
