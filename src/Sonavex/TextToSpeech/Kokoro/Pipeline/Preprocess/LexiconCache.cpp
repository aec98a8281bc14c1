/*
 * Loads the two pronunciation lexicons from one JSON file into memory and can write such a file.
 * ensureLoaded holds the mutex while loadFromCache reads the file, decode checks its shape, and
 * filtered cuts each entry down to the allowed tokens before the members are replaced. lexicons
 * and metrics read those members under the same mutex, so ensureLoaded has to succeed first for
 * them to have content. writeCache works only on the payload it is given and leaves the loaded
 * state alone.
 */
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/LexiconCache.h"

#include "Sonavex/Shared/AssetDownloader.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Synthesize/SynthesisContext.h"
#include "Sonavex/TextToSpeech/TtsError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace sonavex::KokoroSynthesizer {

namespace {

// The message thrown by ensureLoaded spells this name out again, so change both together.
const QString lexiconFile = QStringLiteral("us_lexicon_cache.json");

// All or nothing: a single value that is not an array, or a single token that is not a string,
// rejects the whole lexicon. An empty array is accepted and gives a word without tokens.
std::optional<Lexicon> decodeLexicon(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    Lexicon lexicon;
    lexicon.reserve(qsizetype(object.size()));
    for (const auto &[key, value] : object.items()) {
        if (!value.is_array())
            return std::nullopt;
        QStringList tokens;
        tokens.reserve(qsizetype(value.size()));
        for (const auto &token : value) {
            if (!token.is_string())
                return std::nullopt;
            tokens << QString::fromStdString(token.get<std::string>());
        }
        lexicon.insert(QString::fromStdString(key), tokens);
    }
    return lexicon;
}

// Keeps every key, even one whose tokens are all dropped, so the number of entries stays the same
// and the result is empty only when the input was.
Lexicon filtered(const Lexicon &lexicon, const QSet<QString> &allowed)
{
    Lexicon out;
    out.reserve(lexicon.size());
    for (auto it = lexicon.begin(); it != lexicon.end(); ++it) {
        QStringList tokens;
        tokens.reserve(it.value().size());
        for (const QString &token : it.value()) {
            if (allowed.contains(token))
                tokens << token;
        }
        out.insert(it.key(), tokens);
    }
    return out;
}

// Produces the shape that decodeLexicon accepts, an object of string arrays; the two must change
// together.
nlohmann::json encodeLexicon(const Lexicon &lexicon)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto it = lexicon.begin(); it != lexicon.end(); ++it) {
        nlohmann::json tokens = nlohmann::json::array();
        for (const QString &token : it.value())
            tokens.push_back(token.toStdString());
        object[it.key().toStdString()] = std::move(tokens);
    }
    return object;
}

} // namespace

// Fills error only on failure, and error may be null. Parse exceptions are turned into nullopt
// here, so malformed or empty bytes reach the caller as an ordinary failure.
std::optional<LexiconCache::CachePayload> LexiconCache::decode(const QByteArray &bytes, QString *error)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const nlohmann::json::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
    if (!document.is_object()) {
        if (error)
            *error = QStringLiteral("the document is not a JSON object");
        return std::nullopt;
    }
    auto lower = document.find("lower");
    auto caseSensitive = document.find("caseSensitive");
    // Both keys must be present even if one lexicon has no words; an empty object is enough. Other
    // keys are ignored.
    if (lower == document.end() || caseSensitive == document.end()) {
        if (error)
            *error = QStringLiteral("the keys \"lower\" and \"caseSensitive\" are required");
        return std::nullopt;
    }
    auto lowerLexicon = decodeLexicon(*lower);
    auto caseLexicon = decodeLexicon(*caseSensitive);
    if (!lowerLexicon || !caseLexicon) {
        if (error)
            *error = QStringLiteral("a lexicon entry is not an array of strings");
        return std::nullopt;
    }
    return CachePayload{std::move(*lowerLexicon), std::move(*caseLexicon)};
}

// Once both lexicons have entries, later calls return at once and their directory and allowed
// tokens have no effect. While the case-sensitive lexicon is empty, each call reads the file
// again.
void LexiconCache::ensureLoaded(const QString &kokoroDirectory, const QSet<QString> &allowedTokens)
{
    std::lock_guard lock(m_mutex);
    if (m_isLoaded && !m_caseSensitiveWordToPhonemes.isEmpty())
        return;
    if (loadFromCache(kokoroDirectory + QLatin1Char('/') + lexiconFile, allowedTokens))
        return;
    throw TTSError::processingFailed(QStringLiteral("Missing lexicon cache (expected us_lexicon_cache.json)"));
}

// Expects the caller to hold m_mutex, as it changes the members without locking.
bool LexiconCache::loadFromCache(const QString &path, const QSet<QString> &allowedTokens)
{
    if (!QFileInfo::exists(path))
        return false;
    QString error;
    std::optional<CachePayload> payload;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        payload = decode(file.readAll(), &error);
        file.close();
    }
    if (!payload) {
        logger().warning(QStringLiteral("Failed to load lexicon cache: ") + error);
        // Clears what an earlier load left, so that lexicons cannot hand out old entries after a
        // failed reload.
        m_wordToPhonemes.clear();
        m_caseSensitiveWordToPhonemes.clear();
        m_isLoaded = false;
        const QString aside = path + QStringLiteral(".corrupt");
        // QFile::rename does not overwrite an existing file, so an earlier ".corrupt" copy has to
        // go first. If the rename still fails, the file is deleted, which keeps the next load from
        // meeting the same bad content.
        QFile::remove(aside);
        if (!QFile::rename(path, aside))
            QFile::remove(path);
        return false;
    }
    Lexicon lower = filtered(payload->lower, allowedTokens);
    Lexicon caseSensitive = filtered(payload->caseSensitive, allowedTokens);
    // Only the lower-case lexicon is required. Returning here leaves the members as they were,
    // unlike the failure above.
    if (lower.isEmpty())
        return false;
    m_wordToPhonemes = std::move(lower);
    m_caseSensitiveWordToPhonemes = std::move(caseSensitive);
    m_isLoaded = true;
    logger().info(QStringLiteral("Loaded lexicon cache: ") + QString::number(m_wordToPhonemes.size()) +
                  QStringLiteral(" entries"));
    return true;
}

LexiconCache::Lexicons LexiconCache::lexicons() const
{
    // One lock covers both reads, so the pair comes from the same load.
    std::lock_guard lock(m_mutex);
    return {m_wordToPhonemes, m_caseSensitiveWordToPhonemes};
}

// Sums over both lexicons, so a word present in both counts twice. Characters are UTF-16 units of
// keys and tokens together: an entry "hi" with the tokens "h", "a", "ɪ" adds 1 entry, 3 tokens and
// 2 + 3 = 5 characters.
LexiconCache::Metrics LexiconCache::metrics() const
{
    std::lock_guard lock(m_mutex);
    Metrics m;
    for (const Lexicon *lexicon : {&m_wordToPhonemes, &m_caseSensitiveWordToPhonemes}) {
        for (auto it = lexicon->begin(); it != lexicon->end(); ++it) {
            m.entryCount += 1;
            m.characterCount += it.key().size();
            for (const QString &token : it.value()) {
                m.tokenCount += 1;
                m.characterCount += token.size();
            }
        }
    }
    return m;
}

// Failure to write ends in a warning and not in an exception, so the caller keeps working with the
// lexicons it has but cannot tell from the call that nothing was saved.
void LexiconCache::writeCache(const CachePayload &payload, const QString &path) const
{
    try {
        const QString folder = QFileInfo(path).absolutePath();
        // Thrown only to reach the handler below, which logs a folder failure in the same way as a
        // failed write.
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw std::runtime_error(QStringLiteral("The folder “%1” could not be created.").arg(folder).toStdString());
        nlohmann::json document = nlohmann::json::object();
        document["caseSensitive"] = encodeLexicon(payload.caseSensitive);
        document["lower"] = encodeLexicon(payload.lower);
        // nlohmann keeps object members sorted by name: "caseSensitive" before "lower".
        const std::string text = document.dump();
        AssetDownloader::defaultDataWriter()(QByteArray::fromStdString(text), path);
        logger().info(QStringLiteral("Wrote lexicon cache to ") + path);
    } catch (const std::exception &error) {
        logger().warning(QStringLiteral("Failed to persist lexicon cache: ") + describeFailure(error));
    }
}

} // namespace sonavex::KokoroSynthesizer
