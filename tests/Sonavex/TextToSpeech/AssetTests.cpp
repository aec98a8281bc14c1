// The asset downloader, the resource downloads, the phoneme vocabulary and the lexicon cache,
// against a loopback hub and files in a private home folder.

#include "TtsTestSupport.h"

#include "Sonavex/DownloadUtils.h"
#include "Sonavex/Shared/AssetDownloader.h"
#include "Sonavex/Shared/SonavexErrors.h"
#include "Sonavex/TextToSpeech/Kokoro/Assets/KokoroVocabulary.h"
#include "Sonavex/TextToSpeech/Kokoro/Assets/Lexicon/LexiconAssetManager.h"
#include "Sonavex/TextToSpeech/Kokoro/Assets/TtsResourceDownloader.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/LexiconCache.h"
#include "Sonavex/TextToSpeech/TtsError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace sonavex;
using namespace sonavex::ttstest;
using talvoro::testing::LoopbackHttpServer;
using talvoro::testing::ScriptedResponse;

namespace {

// Gives the tests that need the private home folder and the hub a suite name of their own.
// TtsVocabulary below uses plain TEST, because parsing needs neither.
class TtsAssets : public TtsTest {};

// Lists files recursively, as paths relative to the folder. Hidden files are included so that a
// leftover temporary file shows up too, and a folder that does not exist gives an empty list.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to compare equal to a literal one.
    out.sort();
    return out;
}

// Turns a throwing call into text that can be compared. A call that returns normally gives the
// placeholder, so a missing failure shows up as a text mismatch. Exceptions not derived from
// std::exception pass through to the test framework.
template<typename F>
QString failureText(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no failure)");
}

} // namespace

TEST_F(TtsAssets, DownloaderStatusRuleAndStorage)
{
    LoopbackHttpServer server;
    server.on("GET", QStringLiteral("/ok"), ScriptedResponse::text(200, "payload"));
    server.on("GET", QStringLiteral("/empty"), ScriptedResponse::text(200, ""));
    server.on("GET", QStringLiteral("/s299"), ScriptedResponse::text(299, "x"));
    server.on("GET", QStringLiteral("/s300"), ScriptedResponse::text(300, "x"));
    server.on("GET", QStringLiteral("/s404"), ScriptedResponse::text(404, "x"));
    server.on("GET", QStringLiteral("/s500"), ScriptedResponse::text(500, "x"));
    LogLines logs;

    // Nothing creates these three levels beforehand, so the first stored file also shows that
    // missing parents are made.
    const QString folder = home() + QStringLiteral("/deep/er/folder");
    // The description stays the same for every path, which is why all messages below name
    // vocab_index.json and not the requested path. skipIfExists and transferMode keep their
    // defaults unless a case changes them.
    auto descriptor = [&](const QString &path, const QString &file) {
        AssetDownloader::Descriptor d;
        d.description = QStringLiteral("vocab_index.json");
        d.remoteURL = server.url(path);
        d.destinationURL = folder + QLatin1Char('/') + file;
        return d;
    };

    // 200: parent folders made, body stored whole, the two messages.
    EXPECT_EQ(AssetDownloader::ensure(descriptor(QStringLiteral("/ok"), QStringLiteral("a"))),
              folder + QStringLiteral("/a"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/a")), QByteArray("payload"));
    EXPECT_EQ(logs.count(QStringLiteral("Downloading vocab_index.json…")), 1);
    EXPECT_EQ(logs.count(QStringLiteral("Cached vocab_index.json at ") + folder + QStringLiteral("/a")), 1);

    // Failures store nothing and write no "Cached" line.
    const struct {
        const char *path;
        const char *message;
    } failures[] = {
        {"/s300", "Unexpected response (status 300) while downloading vocab_index.json"},
        {"/s404", "Unexpected response (status 404) while downloading vocab_index.json"},
        {"/s500", "Unexpected response (status 500) while downloading vocab_index.json"},
        {"/empty", "Empty response while downloading vocab_index.json"},
        // The session keeps bodies of 200 answers only: another 2xx passes the status rule
        // but brings no file.
        {"/s299", "Empty response while downloading vocab_index.json"},
    };
    // Drops the "Cached" line of the successful download, so that the zero count after the loop
    // speaks for the failures alone.
    logs.clear();
    for (const auto &f : failures) {
        // Both transfer modes must fail with the same text. The file "b" must stay absent
        // throughout: if one failing call stored it, the next would find it present and return
        // "(no failure)".
        for (auto mode : {AssetDownloader::TransferMode::data(), AssetDownloader::TransferMode::file()}) {
            auto d = descriptor(QString::fromUtf8(f.path), QStringLiteral("b"));
            d.transferMode = mode;
            EXPECT_EQ(failureText([&] { AssetDownloader::ensure(d); }).toStdString(), f.message) << f.path;
        }
    }
    // Only the file of the first download is left, so neither "b" nor a partial file under another
    // name remains.
    EXPECT_EQ(filesBelow(folder), QStringList{QStringLiteral("a")});
    EXPECT_EQ(logs.count(QStringLiteral("Cached ")), 0);

    // A present file is kept without a request, even an empty one; without skipIfExists it is
    // fetched again and replaced, in both transfer modes.
    writeFile(folder + QStringLiteral("/c"), QByteArray());
    // Compared as a difference, since the cases above have already made requests.
    const int before = server.requestCount();
    // Relies on skipIfExists being on by default. Presence alone decides here: the empty file is
    // accepted, although an empty download is an error.
    EXPECT_EQ(AssetDownloader::ensure(descriptor(QStringLiteral("/ok"), QStringLiteral("c"))), folder + QStringLiteral("/c"));
    EXPECT_EQ(server.requestCount(), before);
    for (auto mode : {AssetDownloader::TransferMode::data(), AssetDownloader::TransferMode::file()}) {
        // The old content is written again for each mode. Otherwise the second pass would start
        // with "payload" from the first and succeed even if nothing was replaced.
        writeFile(folder + QStringLiteral("/c"), QByteArray("old"));
        auto d = descriptor(QStringLiteral("/ok"), QStringLiteral("c"));
        d.skipIfExists = false;
        d.transferMode = mode;
        AssetDownloader::ensure(d);
        EXPECT_EQ(readFile(folder + QStringLiteral("/c")), QByteArray("payload"));
    }
    EXPECT_EQ(filesBelow(folder), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    // fetchData hands the body back, also an empty one, and writes nothing.
    EXPECT_EQ(AssetDownloader::fetchData(server.url(QStringLiteral("/ok")), QStringLiteral("x")), QByteArray("payload"));
    // The same answer makes ensure fail, so judging an empty body is left to the caller of
    // fetchData. QByteArray compares null and empty as equal, so this does not tell the two apart.
    EXPECT_EQ(AssetDownloader::fetchData(server.url(QStringLiteral("/empty")), QStringLiteral("x")), QByteArray());
    EXPECT_EQ(failureText([&] { AssetDownloader::fetchData(server.url(QStringLiteral("/s404")), QStringLiteral("x")); }),
              QStringLiteral("Unexpected response (status 404) while downloading x"));
    // An answer that is not an HTTP response counts as status -1.
    writeFile(home() + QStringLiteral("/local.json"), QByteArray("{}"));
    // The file exists and holds valid JSON, so it is the missing HTTP status that fails the call:
    // -1 lies outside the accepted range of 200 to 299.
    EXPECT_EQ(failureText([&] {
                  AssetDownloader::fetchData(QUrl::fromLocalFile(home() + QStringLiteral("/local.json")),
                                             QStringLiteral("x"));
              }),
              QStringLiteral("Unexpected response (status -1) while downloading x"));
}

TEST_F(TtsAssets, VoiceEmbeddingDownloads)
{
    KokoroHub hub;
    hub.addFile(QStringLiteral("voices/af_heart.json"), arrayJson(standardVoiceVector()));
    hub.addFile(QStringLiteral("voices/am_empty.json"), QByteArray());
    hub.addFile(QStringLiteral("voices/am_garbled.json"), QByteArray("<html>oops</html>"));
    useHub(hub);
    LogLines logs;
    // Voices live in their own subfolder, while the lexicon and vocabulary files lie directly in
    // the Kokoro folder.
    const QString voices = kokoroDirectory() + QStringLiteral("/voices");

    // The default voice is fetched once, then found on disk.
    TtsResourceDownloader::ensureVoiceEmbedding();
    EXPECT_EQ(readFile(voices + QStringLiteral("/af_heart.json")), arrayJson(standardVoiceVector()));
    EXPECT_EQ(logs.count(QStringLiteral("Voice embedding cached: af_heart")), 1);
    // Naming af_heart finds the file stored by the call without an argument, which shows that both
    // mean the same voice. The request count therefore stays at 1.
    TtsResourceDownloader::ensureVoiceEmbedding(QStringLiteral("af_heart"));
    EXPECT_EQ(hub.fileRequests(QStringLiteral("voices/af_heart.json")), 1);

    // A voice the hub lacks, an empty and an unparseable body: nothing stored, so the next call
    // asks again.
    EXPECT_EQ(failureText([] { TtsResourceDownloader::ensureVoiceEmbedding(QStringLiteral("bf_nobody")); }),
              QStringLiteral("Model Voice embedding JSON unavailable for bf_nobody: Unexpected response (status 404) "
                             "while downloading bf_nobody voice embedding JSON not found"));
    // Both bodies arrive with a good status, so the content itself has to be checked before it is
    // stored.
    for (const char *voice : {"am_empty", "am_garbled"}) {
        // The second attempt proves that nothing was kept: had the garbled body been stored, the
        // next call would have found the file and the request count would have stayed at 1.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_TRUE(failureText([&] { TtsResourceDownloader::ensureVoiceEmbedding(QString::fromUtf8(voice)); })
                            .startsWith(QStringLiteral("Model Voice embedding JSON unavailable for ") +
                                        QLatin1String(voice)))
                << voice;
        }
        EXPECT_EQ(hub.fileRequests(QStringLiteral("voices/") + QLatin1String(voice) + QStringLiteral(".json")), 2);
    }
    EXPECT_EQ(filesBelow(voices), QStringList{QStringLiteral("af_heart.json")});

    // Ids outside the catalogue's character set never reach an address or a path.
    const int requests = hub.server().requestCount();
    // Covers a parent folder, a separator, query and fragment marks, an encoded slash, the empty
    // id, a space, an embedded null character and a non-ASCII letter. Both entry points must
    // reject each one, so the check cannot sit in ensureVoiceEmbedding's own path alone.
    for (const QString &voice : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral("a?b=c"),
                                 QStringLiteral("a#b"), QStringLiteral("a%2Fb"), QString(), QStringLiteral("af heart"),
                                 QStringLiteral("x") + QChar(0) + QStringLiteral("y"), QStringLiteral("é")}) {
        EXPECT_TRUE(failureText([&] { TtsResourceDownloader::ensureVoiceEmbedding(voice); })
                        .startsWith(QStringLiteral("Model Invalid voice identifier")));
        EXPECT_TRUE(failureText([&] { TtsResourceDownloader::downloadVoiceEmbedding(voice); })
                        .startsWith(QStringLiteral("Model Invalid voice identifier")));
    }
    EXPECT_EQ(hub.server().requestCount(), requests);
    // This is where "voices/../escape.json" would end up, one level above the voices folder.
    EXPECT_FALSE(QFileInfo::exists(kokoroDirectory() + QStringLiteral("/escape.json")));
}

TEST_F(TtsAssets, LexiconFilesAndCoreAssets)
{
    KokoroHub hub;
    hub.addFile(QStringLiteral("us_lexicon_cache.json"), standardLexiconJson());
    useHub(hub);

    // A present file, even an empty one, is returned without a request.
    writeFile(kokoroDirectory() + QStringLiteral("/other.json"), QByteArray());
    EXPECT_EQ(TtsResourceDownloader::ensureLexiconFile(QStringLiteral("other.json")),
              kokoroDirectory() + QStringLiteral("/other.json"));
    // The hub does not have other.json, so a request would also have ended in a failure.
    EXPECT_EQ(hub.server().requestCount(), 0);

    LexiconAssetManager assets;
    assets.ensureCoreAssets();
    EXPECT_EQ(readFile(kokoroDirectory() + QStringLiteral("/us_lexicon_cache.json")), standardLexiconJson());
    // The second call is satisfied by the stored file, which keeps the request count below at 1.
    assets.ensureCoreAssets();
    EXPECT_EQ(hub.fileRequests(QStringLiteral("us_lexicon_cache.json")), 1);

    // The downloader's whole message is wrapped in "Model … not found", which explains the odd
    // ending of the expected text.
    EXPECT_EQ(failureText([] { TtsResourceDownloader::ensureLexiconFile(QStringLiteral("missing.json")); }),
              QStringLiteral("Model Failed to download missing.json: Unexpected response (status 404) while "
                             "downloading missing.json not found"));
    // A name that leaves the folder is refused with a message of its own, different from the one
    // for a failed download.
    EXPECT_TRUE(failureText([] { TtsResourceDownloader::ensureLexiconFile(QStringLiteral("../up.json")); })
                    .startsWith(QStringLiteral("Model Invalid URL for ../up.json")));

    // Without a network the core assets complete with exactly one warning.
    QFile::remove(kokoroDirectory() + QStringLiteral("/us_lexicon_cache.json"));
    // Nothing is expected to listen on this loopback port, so the connection fails without leaving
    // the machine. The lexicon file had to be removed first, because a present one would end the
    // call before any request.
    DownloadUtils::setHubBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    LogLines logs;
    // Called without failureText on purpose: unlike ensureLexiconFile, this call must not throw
    // when the download fails. An exception here would fail the test.
    assets.ensureCoreAssets();
    // Counts all warnings, so a second one from a lower layer about the same failure would be
    // noticed.
    EXPECT_EQ(logs.at(AppLogger::Level::warning).size(), 1);
    EXPECT_EQ(logs.count(QStringLiteral("Failed to download lexicon cache: ")), 1);
}

TEST(TtsVocabulary, Forms)
{
    QString form;
    // 2.0 has no fraction and still counts as an integer, so the map keeps the integer form. Keys
    // beside "vocab" are ignored.
    auto v = KokoroVocabulary::parse(R"({"vocab": {"a": 1, "b": 2.0, ";": 3}, "other": 1})", &form);
    EXPECT_EQ(form, QStringLiteral("integer map"));
    EXPECT_EQ(v, (KokoroVocabulary::Vocabulary{{"a", 1}, {"b", 2}, {";", 3}}));

    // A single value that is not an integer moves the whole map to the generic form. There
    // fractions are cut toward zero, so 3.7 gives 3 and -2.9 gives -2, not -3, while the string
    // and the null are left out.
    v = KokoroVocabulary::parse(R"({"vocab": {"a": 3.7, "b": "x", "c": -2.9, "d": null}})", &form);
    EXPECT_EQ(form, QStringLiteral("generic map"));
    EXPECT_EQ(v, (KokoroVocabulary::Vocabulary{{"a", 3}, {"c", -2}}));

    // An empty map is valid and gives no entries; only a missing or wrongly typed "vocab" is an
    // error.
    v = KokoroVocabulary::parse(R"({"vocab": {}})", &form);
    EXPECT_EQ(form, QStringLiteral("integer map"));
    EXPECT_TRUE(v.isEmpty());

    // Ids that do not fit 32 bits are left out instead of wrapping.
    v = KokoroVocabulary::parse(R"({"vocab": {"a": 2147483648, "b": -2147483649, "c": 1e300, "d": 7}})", &form);
    // The first two values lie just one step outside the 32-bit range, at 2147483647 + 1 and
    // -2147483648 - 1, and 1e300 would not fit 64 bits either. The rest of the map survives.
    EXPECT_EQ(v, (KokoroVocabulary::Vocabulary{{"d", 7}}));

    // Input that is no JSON object gets the format message, be it an array, broken text or nothing
    // at all. An object whose "vocab" is not itself an object is reported as if the key were
    // missing.
    const struct {
        const char *json;
        const char *message;
    } failures[] = {
        {"[1, 2]", "Processing failed: Unexpected Kokoro vocabulary format"},
        {"not json", "Processing failed: Unexpected Kokoro vocabulary format"},
        {"", "Processing failed: Unexpected Kokoro vocabulary format"},
        {R"({"other": {}})", "Processing failed: Missing 'vocab' key in Kokoro vocabulary"},
        {R"({"vocab": [1]})", "Processing failed: Missing 'vocab' key in Kokoro vocabulary"},
    };
    for (const auto &f : failures)
        EXPECT_EQ(failureText([&] { KokoroVocabulary::parse(f.json); }).toStdString(), f.message) << f.json;
}

TEST_F(TtsAssets, VocabularyLoadsOnceDownloadsWhenMissingAndSetsAsideACorruptFile)
{
    KokoroHub hub;
    // The hub has no vocabulary file yet, so the first load below meets a 404.
    useHub(hub);
    const QString file = kokoroDirectory() + QStringLiteral("/vocab_index.json");

    // Missing and 404: the downloader's text, nothing stored.
    {
        KokoroVocabulary vocabulary;
        const QString text = failureText([&] { vocabulary.getVocabulary(); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("Download failed: Failed to obtain Kokoro vocabulary: ")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("Unexpected response (status 404) while downloading vocab_index.json")));
        EXPECT_FALSE(QFileInfo::exists(file));
    }

    // A corrupt cached file fails once, is set aside, and the next call fetches a good one.
    hub.addFile(QStringLiteral("vocab_index.json"), vocabularyJson(standardVocabulary()));
    // The hub can already serve a good file at this point. The failure that follows shows that a
    // present file is parsed as it is and not replaced within the same call.
    writeFile(file, QByteArray(R"({"vocab": [truncated)"));
    LogLines logs;
    KokoroVocabulary vocabulary;
    EXPECT_EQ(failureText([&] { vocabulary.getVocabulary(); }),
              QStringLiteral("Processing failed: Unexpected Kokoro vocabulary format"));
    // Moving the file away is what lets the next call recover: the name is free again, so the
    // vocabulary counts as missing and is downloaded. Left in place, it would fail every later
    // call in the same way.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".corrupt")));
    EXPECT_EQ(vocabulary.getVocabulary(), standardVocabulary());
    EXPECT_EQ(hub.fileRequests(QStringLiteral("vocab_index.json")), 2); // the 404 and this one
    EXPECT_EQ(logs.count(QStringLiteral("Loaded ") + QString::number(standardVocabulary().size()) +
                         QStringLiteral(" vocabulary entries from integer map")),
              1);

    // Loaded once for the process: the file may go.
    QFile::remove(file);
    // With the file gone and the request count unchanged, the entries can only come from memory.
    EXPECT_EQ(vocabulary.getVocabulary(), standardVocabulary());
    EXPECT_EQ(hub.fileRequests(QStringLiteral("vocab_index.json")), 2);
}

TEST_F(TtsAssets, LexiconCacheLoading)
{
    using KokoroSynthesizer::LexiconCache;
    const QString dir = kokoroDirectory();
    const QString file = dir + QStringLiteral("/us_lexicon_cache.json");
    // "æ" is left out on purpose, so that the first file below contains a token to drop.
    const QSet<QString> allowed{QStringLiteral("k"), QStringLiteral("t"), QStringLiteral("x")};

    LexiconCache cache;
    EXPECT_TRUE(cache.lexicons().word.isEmpty());
    EXPECT_EQ(cache.metrics().entryCount, 0);
    EXPECT_EQ(cache.metrics().estimatedBytes(), 0);

    // Tokens outside the vocabulary are dropped; a word may be left with none. With an empty
    // case-sensitive part the file is read again on every call.
    writeFile(file, R"({"lower": {"cat": ["k", "æ", "t"], "æ": ["æ"]}, "caseSensitive": {}})");
    cache.ensureLoaded(dir, allowed);
    EXPECT_EQ(cache.lexicons().word.value(QStringLiteral("cat")), (QStringList{"k", "t"}));
    EXPECT_EQ(cache.lexicons().word.value(QStringLiteral("æ")), QStringList());
    // value() returns an empty list for an unknown word as well, so only contains() shows that the
    // word stayed in the lexicon without tokens.
    EXPECT_TRUE(cache.lexicons().word.contains(QStringLiteral("æ")));
    writeFile(file, R"({"lower": {"cat": ["t"]}, "caseSensitive": {"Cat": ["k"]}})");
    cache.ensureLoaded(dir, allowed);
    EXPECT_EQ(cache.lexicons().word.value(QStringLiteral("cat")), QStringList{"t"});
    // With a case-sensitive part it is not read again.
    QFile::remove(file);
    // Had the file been read again, this call would throw the "Missing lexicon cache" error, as
    // the second cache does below.
    cache.ensureLoaded(dir, allowed);
    EXPECT_EQ(cache.lexicons().caseSensitive.value(QStringLiteral("Cat")), QStringList{"k"});

    const QString missing = QStringLiteral("Processing failed: Missing lexicon cache (expected us_lexicon_cache.json)");
    // A new object starts empty although the first one is loaded, so it needs the file and fails
    // without it.
    LexiconCache second;
    EXPECT_EQ(failureText([&] { second.ensureLoaded(dir, allowed); }), missing);
    // An empty "lower" fails although the file exists, and keeps what was loaded.
    writeFile(file, R"({"lower": {"cat": ["t"]}, "caseSensitive": {}})");
    // The case-sensitive part is empty on purpose. Otherwise the cache would count as loaded and
    // never look at the next file.
    second.ensureLoaded(dir, allowed);
    writeFile(file, R"({"lower": {}, "caseSensitive": {}})");
    EXPECT_EQ(failureText([&] { second.ensureLoaded(dir, allowed); }), missing);
    EXPECT_EQ(second.lexicons().word.value(QStringLiteral("cat")), QStringList{"t"});
    // This file decodes properly and merely holds no words, so it is not set aside like the
    // undecodable ones below.
    EXPECT_TRUE(QFileInfo::exists(file));

    // A file that does not decode: a warning, the cache empties, the file is set aside.
    for (const char *bad : {"not json", R"({"lower": {"a": ["x"]}})", R"({"lower": {"a": [1]}, "caseSensitive": {}})"}) {
        // Written anew in each pass, because the previous pass moved the file away. The three
        // cases are text that is not JSON, a missing "caseSensitive" key, and a number where a
        // token string belongs.
        writeFile(file, bad);
        LogLines logs;
        // The caller gets the same text as for an absent file; only the warning in the log tells
        // the two causes apart.
        EXPECT_EQ(failureText([&] { second.ensureLoaded(dir, allowed); }), missing) << bad;
        EXPECT_EQ(logs.count(QStringLiteral("Failed to load lexicon cache: ")), 1) << bad;
        // Matters most in the first pass, where "cat" from the earlier load is still held and has
        // to go.
        EXPECT_TRUE(second.lexicons().word.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(file));
        // From the second pass on, a ".corrupt" file already exists, so setting a file aside has
        // to work even when the target name is taken.
        EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".corrupt")));
    }
}

TEST_F(TtsAssets, LexiconMetricsAndWriter)
{
    using KokoroSynthesizer::LexiconCache;
    const QString dir = kokoroDirectory();
    writeFile(dir + QStringLiteral("/us_lexicon_cache.json"), R"({"lower": {"ab": ["x", "yz"]}, "caseSensitive": {"Ab": ["x"]}})");
    LexiconCache cache;
    // Both tokens are allowed, so filtering removes nothing and the numbers below follow directly
    // from the file.
    cache.ensureLoaded(dir, {QStringLiteral("x"), QStringLiteral("yz")});
    const auto m = cache.metrics();
    EXPECT_EQ(m.entryCount, 2);
    EXPECT_EQ(m.tokenCount, 3);
    // The words "ab" and "Ab" give 4 characters and the tokens "x", "yz" and "x" another 4. The
    // estimate of 16 bytes is twice that sum.
    EXPECT_EQ(m.characterCount, 8);
    EXPECT_EQ(m.estimatedBytes(), 16);

    const QString out = home() + QStringLiteral("/written/us_lexicon_cache.json");
    // The writer stores the lexicons it is handed, not the loaded ones, so "ab" does not appear in
    // the output. The first map is the lower-case part, the second the case-sensitive one.
    cache.writeCache({{{QStringLiteral("zeta"), {"z"}}, {QStringLiteral("alpha"), {"a", "b"}}},
                      {{QStringLiteral("B"), {"b"}}}},
                     out);
    // Compared byte for byte: compact JSON with sorted keys, so "alpha" precedes "zeta" although
    // it was given second, and no newline at the end.
    EXPECT_EQ(readFile(out), QByteArray(R"({"caseSensitive":{"B":["b"]},"lower":{"alpha":["a","b"],"zeta":["z"]}})"));
}

// A voice or lexicon file that never ends: the download stops at the kind's limit, long
// before the hub runs out, and nothing of it is stored.
TEST_F(TtsAssets, EndlessVoiceAndLexiconFilesStopAtTheirLimit)
{
    KokoroHub hub;
    // 1 << 30 is 1073741824 bytes, far more than either download may take.
    constexpr qint64 filler = qint64(1) << 30;
    // The counter is shared by the copies of the response and the test, and atomic because the hub
    // may still be sending while the test reads it.
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "with a Content-Length" : "without a length");
        ScriptedResponse endless = ScriptedResponse::text(200, "[");
        // Without an announced length only the bytes received so far can reveal that the limit is
        // passed. With one, the download could already be refused from the header.
        endless.closeDelimited = !announced;
        endless.fillerBytes = filler;
        endless.fillerSent = sent;
        hub.overridePath(KokoroHub::filePath(QStringLiteral("voices/af_heart.json")), endless);
        hub.overridePath(KokoroHub::filePath(QStringLiteral("us_lexicon_cache.json")), endless);
        useHub(hub);
        *sent = 0;
        EXPECT_TRUE(failureText([] { TtsResourceDownloader::ensureVoiceEmbedding(QStringLiteral("af_heart")); })
                        .startsWith(QStringLiteral("Model Voice embedding JSON unavailable for af_heart")));
        // An eighth of the filler is 134217728 bytes. The bound is loose because it counts what
        // the hub sent, which includes data still in buffers when the download stops.
        EXPECT_LT(sent->load(), filler / 8);
        *sent = 0;
        EXPECT_TRUE(failureText([] { TtsResourceDownloader::ensureLexiconFile(QStringLiteral("us_lexicon_cache.json")); })
                        .startsWith(QStringLiteral("Model Failed to download us_lexicon_cache.json")));
        EXPECT_LT(sent->load(), filler / 8);
        // Looks through the whole Kokoro folder, hidden files included, so a partial file would be
        // found. An empty folder also ensures that the next pass really downloads again.
        EXPECT_TRUE(filesBelow(kokoroDirectory()).isEmpty()) << filesBelow(kokoroDirectory()).join(u' ').toStdString();
    }
}
