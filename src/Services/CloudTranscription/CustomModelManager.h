#pragma once

#include "Models/TranscriptionModel.h"
#include "Platform/Log.h"
#include "Platform/TaskScope.h"
#include "Services/CloudTranscription/CloudRequestSupport.h"
#include "Platform/UnreadableSetting.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <deque>
#include <optional>

namespace talvoro {

namespace platform {
class SecretStore;
class Settings;
} // namespace platform

// The user's own cloud transcription models (OpenAI-compatible endpoints). The list lives in
// the settings under "customCloudModels" with every "apiKey" written empty; each model's key
// is one secret-store entry named after the model's id. This store is the one owner of the
// keys: its records carry them, and whoever sends a key asks for it here when it sends
// (apiKeyForRequest) or follows apiKeyChanged, never keeping a copy of its own. The secret
// store is never waited for: its reads and writes run one after the other in the background,
// in the order they were asked for, and a key read at load joins its model when it arrives
// (apiKeyChanged). A key the secret store refused to store is held for this run only, and
// says so (keyNotStoredReason) until a later write of it works; a key already stored is not
// written again. A stored list that cannot be read loads empty, is reported (loadProblem)
// and is set aside under "customCloudModels.unreadable" before the first save writes over
// it. Used on the main thread.
class CustomModelManager : public QObject, public cloud::CustomModelKeySource {
    Q_OBJECT
public:
    // Where a model's key stands.
    enum class KeyState {
        available, // held (entered, or read from the secret store)
        reading,   // being read from the secret store
        needed,    // none: the user has to enter it (an imported model, a missing entry)
    };

    // Over the given stores. Loads the list at once; the keys follow from the secret store.
    CustomModelManager(platform::Settings &settings, platform::SecretStore &secrets, QObject *parent = nullptr);

    // The name of the secret-store entry that holds a model's key.
    static QString keyEntry(const QUuid &modelId);

    const QList<CustomCloudModel> &customModels() const { return m_customModels; }
    // The first model with this id, with its key.
    std::optional<CustomCloudModel> customModel(const QUuid &id) const;
    // The key held for the model (empty when there is none, or it has not arrived yet).
    QString apiKey(const QUuid &id) const;
    KeyState keyState(const QUuid &id) const;
    // The key for a request: once a read of it from the secret store has ended, what is held
    // then. A model this store does not know has none.
    QCoro::Task<QString> apiKeyForRequest(QUuid modelId) override;

    // Why the secret store refused the model's key, whose last write failed: the key then lasts
    // until the program quits. Nothing while the key is stored (or was never written).
    std::optional<QString> keyNotStoredReason(const QUuid &id) const;

    // Why the stored list could not be read at load (nothing when it read, or none was stored).
    const std::optional<QString> &loadProblem() const { return m_loadProblem; }

    // Replaces the list (the settings import); the caller saves with saveCustomModels().
    void setCustomModels(QList<CustomCloudModel> models);
    // Replaces the whole list and saves it (the settings import). A model that comes with a key
    // has it stored. A model without one keeps the key held for the model of the same id only
    // while its endpoint is unchanged, so a key never follows its model to another host; every
    // other key of a model that has none now, or is gone, is deleted. Returns the models that
    // are left without a key, in list order: the user has to enter theirs again.
    QList<CustomCloudModel> replaceCustomModels(QList<CustomCloudModel> models);

    // Appends the model, stores its key and saves. No checks: validate first.
    void addCustomModel(const CustomCloudModel &model);
    // Removes every model with this id and its key, then saves (also when none had it).
    void removeCustomModel(const QUuid &id);
    // Replaces the first model with the same id in place, stores its key and saves; an id that
    // no model has changes nothing.
    void updateCustomModel(const CustomCloudModel &model);
    // Stores the non-empty keys, then writes the list without them.
    void saveCustomModels();

    // The messages of every failed check, in order; empty when the fields are acceptable.
    QStringList validateModel(const QString &name, const QString &displayName, const QString &apiEndpoint,
                              const QString &apiKey, const QString &modelName,
                              const std::optional<QUuid> &excludingId = std::nullopt) const;

signals:
    // The list changed: a model was added, edited or removed, or the list was replaced.
    void customModelsChanged();
    // The key of this model, or where it stands (keyState), changed.
    void apiKeyChanged(const QUuid &id);
    // A write of the model's key to the secret store ended, stored or refused
    // (keyNotStoredReason).
    void keyWriteEnded(const QUuid &id);

private:
    void loadCustomModels();
    static bool isValidURL(const QString &text);
    struct KeyOperation {
        enum class Kind { read, write, remove } kind;
        QUuid id;
        QString key;
    };
    void storeKey(const QUuid &id, const QString &key);
    void deleteKey(const QUuid &id);
    void readKey(const QUuid &id);
    void enqueue(KeyOperation operation);
    QCoro::Task<> runKeyOperations();
    void keyRead(const QUuid &id, const QString &key);
    void announceKeys(const QList<CustomCloudModel> &models);
    platform::Settings &settings() const { return m_settings; }
    platform::SecretStore &secrets() const { return m_secrets; }

    platform::Logger m_logger;
    platform::Settings &m_settings;
    platform::SecretStore &m_secrets;
    QList<CustomCloudModel> m_customModels;
    std::deque<KeyOperation> m_keyOperations;
    bool m_runningKeyOperations = false;
    QSet<QUuid> m_pendingKeyReads; // models whose stored key is still being read
    QHash<QUuid, QString> m_keysInStore; // the key the secret store is known to hold per model
    QHash<QUuid, QString> m_refusedKeys; // why the store refused a model's key, per model
    platform::UnreadableSetting m_unreadable;  // a stored list that did not read, until it is set aside
    std::optional<QString> m_loadProblem;
    platform::TaskScope m_tasks; // last: its coroutines end before the members they use go
};

} // namespace talvoro
