#include "TtsTestSupport.h"

#include "Sonavex/DownloadUtils.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/KokoroSynthesizer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>

#include <mutex>

namespace sonavex::ttstest {

using talvoro::testing::RecordedRequest;
using talvoro::testing::ScriptedResponse;

// Recording starts with construction, so the object has to exist before the code whose messages a
// test wants to count. The lock lets records arrive from other threads while the test reads.
LogLines::LogLines()
{
    AppLogger::setObserver([this](const AppLogger::Record &record) {
        QMutexLocker lock(&m_mutex);
        m_records.append(record);
    });
}

LogLines::~LogLines()
{
    // The observer holds a pointer to this object and must be gone before the records and the
    // mutex are destroyed.
    AppLogger::setObserver({});
}

// Hands out a copy made under the lock. The filters below loop over that copy, so logging can go
// on meanwhile and the lock is not held while they work.
QList<AppLogger::Record> LogLines::records() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

// Messages in the order they were logged; an empty category selects the records of all categories.
QStringList LogLines::messages(const QString &category) const
{
    QStringList out;
    for (const auto &r : records()) {
        if (category.isEmpty() || r.category == category)
            out << r.message;
    }
    return out;
}

// Compares only the beginning of each message, so a test can leave out a changing tail such as an
// elapsed time.
int LogLines::count(const QString &prefix) const
{
    int n = 0;
    for (const auto &r : records())
        n += r.message.startsWith(prefix) ? 1 : 0;
    return n;
}

void LogLines::clear()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
}

QStringList LogLines::at(AppLogger::Level level) const
{
    QStringList out;
    for (const auto &r : records()) {
        if (r.level == level)
            out << r.message;
    }
    return out;
}

// Numbers the symbols from 1 in list order, which keeps 0 free for the padding. The twelve
// punctuation marks get 1 to 12, a to z get 13 to 38, and the phonetic letters start at 39.
// Inserting a symbol in the middle shifts the ids of all that follow.
QHash<QString, int32_t> standardVocabulary()
{
    QStringList symbols{QStringLiteral(" "), QStringLiteral(";"), QStringLiteral(":"), QStringLiteral(","),
                        QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"), QStringLiteral("—"),
                        QStringLiteral("…"), QStringLiteral("\""), QStringLiteral("("), QStringLiteral(")")};
    for (char c = 'a'; c <= 'z'; ++c)
        symbols << QString(QLatin1Char(c));
    for (const QString &ipa : QStringLiteral("ɑ ɐ ɒ æ β ɔ ɕ ç ɖ ð ʤ ə ɚ ɛ ɜ ɟ ɡ ɥ ɨ ɪ ʝ ɯ ɰ ŋ ɳ ɲ ɴ ø ɸ θ œ ɹ ɾ ɻ ʁ ɽ "
                                             "ʂ ʃ ʈ ʧ ʊ ʋ ʌ ɣ ɤ χ ʎ ʒ ʔ ˈ ˌ ː ʰ ʲ ᵻ")
                                  .split(QLatin1Char(' ')))
        symbols << ipa;
    QHash<QString, int32_t> vocabulary;
    for (qsizetype i = 0; i < symbols.size(); ++i)
        vocabulary.insert(symbols[i], int32_t(i + 1));
    return vocabulary;
}

QSet<QString> standardAllowed()
{
    const auto vocabulary = standardVocabulary();
    QSet<QString> allowed;
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it)
        allowed.insert(it.key());
    return allowed;
}

QByteArray vocabularyJson(const QHash<QString, int32_t> &vocabulary)
{
    QJsonObject vocab;
    for (auto it = vocabulary.begin(); it != vocabulary.end(); ++it)
        vocab.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{QStringLiteral("vocab"), vocab}}).toJson(QJsonDocument::Compact);
}

// Plain lower-case words made of the letters a to z, so that each letter is also a symbol of the
// standard vocabulary.
QStringList lexiconWords()
{
    return QStringLiteral("the quick brown fox jumps over lazy dog a an and is it was we they were on in of to "
                          "small model speaks every word slowly then stops again while listeners wait for more "
                          "hello world good morning twelve twenty one five hundred foxes dogs")
        .split(QLatin1Char(' '));
}

// Each word is "pronounced" by its own letters: "fox" gives f, o, x. A test can therefore work out
// the expected tokens from the spelling.
QHash<QString, QStringList> standardLowerLexicon()
{
    QHash<QString, QStringList> lower;
    for (const QString &word : lexiconWords()) {
        QStringList tokens;
        for (const QChar c : word)
            tokens << QString(c);
        lower.insert(word, tokens);
    }
    return lower;
}

// The entry differs from its spelling, with a stress mark, ə and ɹ, so a result shows whether it
// came from here or from the letters of the word.
QHash<QString, QStringList> standardCaseSensitiveLexicon()
{
    return {{QStringLiteral("Kokoro"),
             {QStringLiteral("k"), QStringLiteral("ˈ"), QStringLiteral("o"), QStringLiteral("k"), QStringLiteral("ə"),
              QStringLiteral("ɹ"), QStringLiteral("o")}}};
}

// Writes both lexicons as objects that map a word to its list of tokens, under the keys "lower"
// and "caseSensitive".
QByteArray lexiconJson(const QHash<QString, QStringList> &lower, const QHash<QString, QStringList> &caseSensitive)
{
    auto object = [](const QHash<QString, QStringList> &lexicon) {
        QJsonObject o;
        for (auto it = lexicon.begin(); it != lexicon.end(); ++it)
            o.insert(it.key(), QJsonArray::fromStringList(it.value()));
        return o;
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("lower"), object(lower)},
                                     {QStringLiteral("caseSensitive"), object(caseSensitive)}})
        .toJson(QJsonDocument::Compact);
}

QByteArray standardLexiconJson()
{
    return lexiconJson(standardLowerLexicon(), standardCaseSensitiveLexicon());
}

// The scale goes first and the other values rise by 0.01 per position, so index 3 holds 0.03.
// Since the values differ, a shifted or cut vector can be recognized.
std::vector<float> standardVoiceVector(float scale)
{
    std::vector<float> v(referenceLength, 0.0f);
    v[0] = scale;
    for (int i = 1; i < referenceLength; ++i)
        v[size_t(i)] = 0.01f * float(i);
    return v;
}

QByteArray arrayJson(const std::vector<float> &vector)
{
    QJsonArray array;
    for (float v : vector)
        array.append(double(v));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Runs the generator on the first call and gives later callers the same result, success or not.
// The statics keep the temporary folder alive until the process ends. An empty return value means
// no models, and only then do why and skipped have a meaning.
QString generatedModelsFolder(QString &why, bool &skipped)
{
    static std::once_flag once;
    static QString folder, reason;
    static bool skip = false;
    static QTemporaryDir dir;
    std::call_once(once, [] {
        // The fixed path is tried before the python3 found through PATH, as the two may have
        // different packages installed. If both fail, the reason of the second one is reported.
        for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            // Error output is merged in so that the failure text below contains the script's
            // traceback.
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(python,
                    {QStringLiteral(TALVORO_SOURCE_DIR "/tests/Sonavex/TextToSpeech/make_tts_models.py"), dir.path()});
            if (!p.waitForStarted(30000)) {
                reason = QStringLiteral("python3 is not installed");
                skip = true;
                continue;
            }
            // On a timeout the QProcess goes out of scope, and its destructor kills the script
            // before the next interpreter starts on the same folder.
            if (!p.waitForFinished(120000)) {
                reason = QStringLiteral("the model generator did not finish");
                skip = false;
                continue;
            }
            // Exit code 77 is the script's sign that onnx or numpy is missing, which counts as a
            // reason to skip and not as an error.
            if (p.exitCode() == 77) {
                reason = QStringLiteral("python3 with onnx and numpy is not installed");
                skip = true;
                continue;
            }
            if (p.exitCode() != 0) {
                reason = QStringLiteral("the model generator failed: ") + QString::fromLocal8Bit(p.readAll());
                skip = false;
                continue;
            }
            // Set only after a clean exit. The reason and skip flag of a failed first interpreter
            // may remain, which is why callers look at the folder first.
            folder = dir.path();
            return;
        }
    });
    why = reason;
    skipped = skip;
    return folder;
}

// Drops the reason for a missing folder, so the caller must have made sure that the models exist,
// as the model fixture does in its set-up.
std::shared_ptr<MLModel> loadGenerated(const QString &relativeFolder)
{
    QString why;
    bool skipped = false;
    return MLModel::load(generatedModelsFolder(why, skipped) + QLatin1Char('/') + relativeFolder);
}

// Creates the parent folders first. The result is false when the file cannot be opened or not all
// bytes are accepted.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies the files of the whole tree and creates folders only as files need them, so empty folders
// do not appear in the target. It stops at the first failure and leaves what was copied so far. A
// source without files counts as success.
bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy refuses to overwrite, so an older target has to be removed first.
        QFile::remove(target);
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Has no slash at the end, unlike the file prefix, because the listing of the root folder is
// requested at exactly this path.
const QString listingPrefix = QStringLiteral("/api/models/Kestrany/kokoro-82m-coreml/tree/main");
const QString filePrefix = QStringLiteral("/Kestrany/kokoro-82m-coreml/resolve/main/");

} // namespace

KokoroHub::KokoroHub()
{
    // One handler takes all GET requests and reads the folder at the time of the request, so files
    // added later are served too.
    m_server.on("GET", QStringLiteral("/*"), [this](const RecordedRequest &request) { return answer(request); });
}

QString KokoroHub::baseUrl() const
{
    return m_server.baseUrl().toString();
}

// Turns a path within the repository into the request path, the form in which overrides are looked
// up.
QString KokoroHub::filePath(const QString &path)
{
    return filePrefix + path;
}

void KokoroHub::addFile(const QString &path, const QByteArray &bytes)
{
    writeFile(m_folder.path() + QLatin1Char('/') + path, bytes);
}

// Fills the hub with data files, two voices and the generated models, which land at the top level.
// When there are no models the result is false, although the data files are already in place.
bool KokoroHub::addStandardRepository()
{
    addFile(QStringLiteral("vocab_index.json"), vocabularyJson(standardVocabulary()));
    addFile(QStringLiteral("us_lexicon_cache.json"), standardLexiconJson());
    addFile(QStringLiteral("config.json"), QByteArrayLiteral("{\"sample_rate\":24000}"));
    addFile(QStringLiteral("voices/af_heart.json"), arrayJson(standardVoiceVector()));
    // The second voice has the other layout, an object with vectors under "10" and "1000". Their
    // first values, 0.25 and 0.75, tell which of the two was used.
    addFile(QStringLiteral("voices/bf_emma.json"),
            QByteArrayLiteral("{\"10\":") + arrayJson(standardVoiceVector(0.25f)) + QByteArrayLiteral(",\"1000\":") +
                arrayJson(standardVoiceVector(0.75f)) + QByteArrayLiteral("}"));
    QString why;
    bool skipped = false;
    const QString models = generatedModelsFolder(why, skipped);
    if (models.isEmpty())
        return false;
    return copyFolder(models + QStringLiteral("/kokoro"), m_folder.path());
}

// An override wins over the folder, even for a file that exists, and applies to the exact request
// path only. A later one for the same path replaces it.
void KokoroHub::overridePath(const QString &requestPath, const ScriptedResponse &response)
{
    QMutexLocker lock(&m_mutex);
    m_overrides.insert(requestPath, response);
}

int KokoroHub::fileRequests(const QString &path) const
{
    int n = 0;
    for (const RecordedRequest &r : m_server.requests())
        n += r.path == filePrefix + path ? 1 : 0;
    return n;
}

// Counts the requests for the root as well as for subfolders, since both begin with the same
// prefix.
int KokoroHub::listingRequests() const
{
    int n = 0;
    for (const RecordedRequest &r : m_server.requests())
        n += r.path.startsWith(listingPrefix) ? 1 : 0;
    return n;
}

// Answers in a fixed order: an override, then a folder listing, then a file, and otherwise 404.
// The lock covers only the override table, so reading files does not hold up a test that adds
// another override.
ScriptedResponse KokoroHub::answer(const RecordedRequest &request)
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_overrides.constFind(request.path);
        if (it != m_overrides.constEnd())
            return it.value();
    }
    if (request.path.startsWith(listingPrefix)) {
        // What follows the prefix is the folder: "/voices" becomes "voices", and an empty rest
        // means the root.
        QString relative = request.path.mid(listingPrefix.size());
        if (relative.startsWith(QLatin1Char('/')))
            relative = relative.mid(1);
        const QDir dir(m_folder.path() + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative));
        if (!dir.exists())
            return ScriptedResponse::text(404, "no such folder");
        QJsonArray entries;
        // Lists one level only; a client has to ask again for each folder it finds. Sorting by
        // name keeps the answer the same from run to run.
        for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
            // Paths are given from the repository root, such as "voices/af_heart.json", and not
            // from the listed folder, so a client can append them to the file prefix as they are.
            const QString path = relative.isEmpty() ? info.fileName() : relative + QLatin1Char('/') + info.fileName();
            entries.append(QJsonObject{{QStringLiteral("type"), info.isDir() ? QStringLiteral("directory") : QStringLiteral("file")},
                                       {QStringLiteral("path"), path},
                                       {QStringLiteral("size"), info.isDir() ? 0 : info.size()}});
        }
        return ScriptedResponse::json(200, QJsonDocument(entries));
    }
    if (request.path.startsWith(filePrefix)) {
        const QString path = m_folder.path() + QLatin1Char('/') + request.path.mid(filePrefix.size());
        // A folder or an unknown name fails this test and falls through to the 404 below.
        if (QFileInfo(path).isFile())
            return ScriptedResponse::text(200, readFile(path));
    }
    return ScriptedResponse::text(404, "Entry not found");
}

// ---------------------------------------------------------------------------------------------

void TtsTest::SetUp()
{
    // Saved before it is replaced, so that TearDown can put it back.
    m_previousHome = qgetenv("HOME");
    qputenv("HOME", m_home.path().toLocal8Bit());
    // A local address stands in until a test calls useHub, so a forgotten hub leads to a failed
    // download and not to a request to the public one.
    DownloadUtils::setHubBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    // The voice caches outlive a test. Without this a voice loaded earlier, from another HOME,
    // would be found again and the files of this test would not be read.
    KokoroSynthesizer::clearVoiceEmbeddingCaches();
}

void TtsTest::TearDown()
{
    DownloadUtils::setHubBaseUrl(QString());
    qputenv("HOME", m_previousHome);
    KokoroSynthesizer::clearVoiceEmbeddingCaches();
}

// Puts the vocabulary, the lexicon and one voice where a finished download would have left them,
// for tests that run without a hub. The contents equal those that the hub serves.
void TtsTest::installAssets()
{
    writeFile(kokoroDirectory() + QStringLiteral("/vocab_index.json"), vocabularyJson(standardVocabulary()));
    writeFile(kokoroDirectory() + QStringLiteral("/us_lexicon_cache.json"), standardLexiconJson());
    writeFile(kokoroDirectory() + QStringLiteral("/voices/af_heart.json"), arrayJson(standardVoiceVector()));
}

// Copies the generated models next to those files. False means that there are no models or that a
// copy failed, so the caller has to check it.
bool TtsTest::installModels()
{
    QString why;
    bool skipped = false;
    const QString models = generatedModelsFolder(why, skipped);
    return !models.isEmpty() && copyFolder(models + QStringLiteral("/kokoro"), kokoroDirectory());
}

// Only the address is passed on, so the hub must stay alive as long as the test downloads.
// TearDown resets the address.
void TtsTest::useHub(const KokoroHub &hub)
{
    DownloadUtils::setHubBaseUrl(hub.baseUrl());
}

} // namespace sonavex::ttstest
