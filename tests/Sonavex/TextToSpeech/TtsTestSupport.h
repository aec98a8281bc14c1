#pragma once
// Shared ground of the synthesis tests: a private home folder per test (the synthesis cache
// lives under it), generated assets and contract models, a loopback model hub that serves a
// synthesis repository folder, and a log capture.

#include "Sonavex/Runtime/MLModel.h"
#include "Sonavex/Shared/AppLogger.h"
#include "Support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sonavex::ttstest {

// Every Sonavex log record while it lives.
class LogLines {
public:
    LogLines();
    ~LogLines();
    QList<AppLogger::Record> records() const;
    QStringList messages(const QString &category = QString()) const;
    int count(const QString &prefix) const;
    bool has(const QString &prefix) const { return count(prefix) > 0; }
    // Records at one level.
    QStringList at(AppLogger::Level level) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<AppLogger::Record> m_records;
};

// The model vocabulary of the tests: the space, punctuation, the ASCII letters and IPA symbols.
QHash<QString, int32_t> standardVocabulary();
QSet<QString> standardAllowed();
QByteArray vocabularyJson(const QHash<QString, int32_t> &vocabulary);
// Lexicon words of the tests: each word's tokens are its letters.
QStringList lexiconWords();
QHash<QString, QStringList> standardLowerLexicon();
QHash<QString, QStringList> standardCaseSensitiveLexicon();
QByteArray lexiconJson(const QHash<QString, QStringList> &lower, const QHash<QString, QStringList> &caseSensitive);
QByteArray standardLexiconJson();
// The generated models' reference length and the voice of the tests: ref_s[0] scales the audio.
constexpr int referenceLength = 8;
std::vector<float> standardVoiceVector(float scale = 0.5f);
QByteArray arrayJson(const std::vector<float> &vector);

// The folder of make_tts_models.py's output (generated once per process), or empty.
QString generatedModelsFolder(QString &why, bool &skipped);
std::shared_ptr<MLModel> loadGenerated(const QString &relativeFolder);

bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
bool copyFolder(const QString &from, const QString &to);

// A model hub on loopback serving one synthesis repository from a folder; requests for any
// path can be answered otherwise.
class KokoroHub {
public:
    KokoroHub();
    QString folder() const { return m_folder.path(); }
    QString baseUrl() const;
    void addFile(const QString &path, const QByteArray &bytes);
    // The standard vocabulary, lexicon, voices af_heart and bf_emma, and both generated models.
    bool addStandardRepository();
    void overridePath(const QString &requestPath, const talvoro::testing::ScriptedResponse &response);
    // Requests for a repository file ("voices/af_heart.json").
    int fileRequests(const QString &path) const;
    int listingRequests() const;
    talvoro::testing::LoopbackHttpServer &server() { return m_server; }

    static QString filePath(const QString &path);

private:
    talvoro::testing::ScriptedResponse answer(const talvoro::testing::RecordedRequest &request);

    QTemporaryDir m_folder;
    mutable QMutex m_mutex;
    QMap<QString, talvoro::testing::ScriptedResponse> m_overrides;
    talvoro::testing::LoopbackHttpServer m_server;
};

// A test with its own home folder, the hub address pointing at a closed loopback port, and the
// process-wide voice caches emptied.
class TtsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString home() const { return m_home.path(); }
    QString kokoroDirectory() const { return m_home.path() + QStringLiteral("/.cache/sonavex/Models/kokoro"); }
    // The standard vocabulary, lexicon and af_heart voice in the synthesis model folder.
    void installAssets();
    // The generated 5 s and 15 s models in the synthesis model folder; false when they cannot
    // be generated (the caller skips).
    bool installModels();
    void useHub(const KokoroHub &hub);

private:
    QTemporaryDir m_home;
    QByteArray m_previousHome;
};

#define SKIP_WITHOUT_MODELS()                                                                                          \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        bool skipped_ = false;                                                                                         \
        if (::sonavex::ttstest::generatedModelsFolder(why_, skipped_).isEmpty()) {                                     \
            if (skipped_)                                                                                              \
                GTEST_SKIP() << why_.toStdString();                                                                    \
            FAIL() << why_.toStdString();                                                                              \
        }                                                                                                              \
    } while (false)

} // namespace sonavex::ttstest
