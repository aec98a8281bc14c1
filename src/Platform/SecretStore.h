#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace talvoro::platform {

// Why a secret could not be read, written or deleted.
struct SecretStoreError {
    enum class Kind { NotFound, NoSecretService, AccessDenied, Other };
    Kind kind = Kind::Other;
    QString message;   // never contains the secret
};

template <typename T>
struct SecretResult {
    std::optional<T> value;
    std::optional<SecretStoreError> error;
    bool ok() const { return !error.has_value(); }
};

// One secret per key name (the keychain in the Parts): API keys and the like.
// The desktop backend talks to the Secret Service over QtKeychain under the service name
// "com.tamsek.Talvoro"; the in-memory backend serves tests. No secret is ever logged.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<SecretResult<QString>> read(QString key) = 0;
    virtual QCoro::Task<SecretResult<bool>> write(QString key, QString secret) = 0;
    // Deleting a missing key succeeds.
    virtual QCoro::Task<SecretResult<bool>> remove(QString key) = 0;

    // Blocking forms for callers that cannot wait asynchronously (they run a local event loop
    // for at most a few seconds; prefer the coroutines).
    SecretResult<QString> readSync(const QString &key);
    SecretResult<bool> writeSync(const QString &key, const QString &secret);
    SecretResult<bool> removeSync(const QString &key);

    static SecretStore &shared();
    static void setShared(std::shared_ptr<SecretStore> store);
};

std::shared_ptr<SecretStore> makeDesktopSecretStore();
std::shared_ptr<SecretStore> makeInMemorySecretStore();

} // namespace talvoro::platform
