#include "Sonavex/TextToSpeech/Kokoro/Assets/EspeakG2P.h"

#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Preprocess/TextUnicode.h"

#include <QDir>
#include <QFileInfo>

#include <espeak-ng/speak_lib.h>

#include <dlfcn.h>

namespace sonavex {

namespace {

const AppLogger &staticLogger()
{
    static const AppLogger log(QStringLiteral("com.sonavex.tts"), QStringLiteral("EspeakG2P"));
    return log;
}

std::mutex &overrideMutex()
{
    static std::mutex m;
    return m;
}

QString &dataPathOverride()
{
    static QString value;
    return value;
}

// Phoneme mode of espeak_TextToPhonemes: bit 1 set, IPA as UTF-8, no separator, no tie.
constexpr int ipaPhonemeMode = 0x02;

// A folder that holds "espeak-ng-data" stands for that folder.
QString dataFolderIn(const QString &folder)
{
    const QString nested = QDir(folder).filePath(QStringLiteral("espeak-ng-data"));
    return QFileInfo(nested).isDir() ? nested : folder;
}

} // namespace

QString EspeakG2P::EspeakG2PError::describe(Case c, const QString &voice, int status)
{
    switch (c) {
    case Case::initializationFailed:
        return QStringLiteral("eSpeak NG initialization failed with status code ") + QString::number(status) +
               QStringLiteral(".");
    case Case::voiceSelectionFailed:
        return QStringLiteral("Failed to select eSpeak NG voice ") + voice + QStringLiteral(" (status code ") +
               QString::number(status) + QStringLiteral(").");
    case Case::frameworkBundleMissing:
        return QStringLiteral("libespeak-ng is not loaded in this build.");
    case Case::dataBundleMissing:
        return QStringLiteral("espeak-ng-data is missing from the eSpeak NG data location.");
    case Case::voicesDirectoryMissing:
        return QStringLiteral("eSpeak NG voices directory is missing inside espeak-ng-data.");
    }
    return QString();
}

EspeakG2P &EspeakG2P::shared()
{
    // Lives as long as the program.
    static auto *instance = new EspeakG2P;
    return *instance;
}

EspeakG2P::EspeakG2P()
    : m_logger(QStringLiteral("com.sonavex.tts"), QStringLiteral("EspeakG2P"))
{}

EspeakG2P::~EspeakG2P()
{
    std::lock_guard lock(m_mutex);
    if (m_initialized)
        espeak_Terminate();
}

bool EspeakG2P::isInitialized() const
{
    std::lock_guard lock(m_mutex);
    return m_initialized;
}

QString EspeakG2P::currentVoice() const
{
    std::lock_guard lock(m_mutex);
    return m_currentVoice;
}

void EspeakG2P::setDataPathOverride(const QString &folder)
{
    std::lock_guard lock(overrideMutex());
    dataPathOverride() = folder;
}

QString EspeakG2P::packagedDataPath()
{
    QString chosen;
    {
        std::lock_guard lock(overrideMutex());
        chosen = dataPathOverride();
    }
    if (chosen.isEmpty())
        chosen = qEnvironmentVariable("ESPEAK_DATA_PATH");

    QString dataFolder;
    if (!chosen.isEmpty()) {
        dataFolder = dataFolderIn(chosen);
    } else {
        // The package's data lies beside the library: <libdir>/espeak-ng-data.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&espeak_Initialize), &info) == 0 || !info.dli_fname) {
            staticLogger().error(QStringLiteral("libespeak-ng not found; ensure the espeak-ng library is installed."));
            throw EspeakG2PError::frameworkBundleMissing();
        }
        const QString library = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
        dataFolder = QFileInfo(library).absolutePath() + QStringLiteral("/espeak-ng-data");
        if (!QFileInfo(dataFolder).isDir() && QFileInfo(QStringLiteral("/usr/share/espeak-ng-data")).isDir())
            dataFolder = QStringLiteral("/usr/share/espeak-ng-data");
    }
    if (!QFileInfo(dataFolder).isDir()) {
        staticLogger().error(QStringLiteral("espeak-ng-data missing from the eSpeak NG data location at ") + dataFolder);
        throw EspeakG2PError::dataBundleMissing();
    }
    const QString voices = dataFolder + QStringLiteral("/voices");
    if (!QFileInfo::exists(voices)) {
        staticLogger().error(QStringLiteral("espeak-ng-data found but voices directory missing at ") + voices);
        throw EspeakG2PError::voicesDirectoryMissing();
    }
    return dataFolder;
}

QString EspeakG2P::ensureResourcesAvailable()
{
    const QString folder = packagedDataPath();
    staticLogger().info(QStringLiteral("eSpeak NG data directory: ") + folder);
    return folder;
}

void EspeakG2P::initializeIfNeeded(const QString &voice)
{
    const QByteArray name = voice.toUtf8();
    if (m_initialized) {
        if (voice == m_currentVoice)
            return;
        const int status = espeak_SetVoiceByName(name.constData());
        if (status != EE_OK) {
            m_logger.error(QStringLiteral("Failed to set voice to ") + voice + QStringLiteral(", error code: ") +
                           QString::number(status));
            throw EspeakG2PError::voiceSelectionFailed(voice, status);
        }
        m_currentVoice = voice;
        return;
    }

    const QString folder = ensureResourcesAvailable();
    m_logger.info(QStringLiteral("Using eSpeak NG data from ") + folder);
    const QByteArray path = QFile::encodeName(folder);
    // Without DONT_EXIT the library ends the whole process when it cannot use its data.
    const int rc = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, path.constData(), espeakINITIALIZE_DONT_EXIT);
    if (rc < 0) {
        m_logger.error(QStringLiteral("eSpeak NG initialization failed (rc=") + QString::number(rc) +
                       QStringLiteral(")"));
        throw EspeakG2PError::initializationFailed(rc);
    }
    const int status = espeak_SetVoiceByName(name.constData());
    if (status == EE_OK) {
        m_currentVoice = voice;
        m_initialized = true;
        return;
    }
    m_logger.error(QStringLiteral("Failed to set initial voice to ") + voice + QStringLiteral(", error code: ") +
                   QString::number(status));
    espeak_Terminate();
    throw EspeakG2PError::voiceSelectionFailed(voice, status);
}

std::optional<QStringList> EspeakG2P::phonemize(const QString &word, const QString &espeakVoice)
{
    QString text;
    {
        std::lock_guard lock(m_mutex);
        initializeIfNeeded(espeakVoice);
        const QByteArray utf8 = word.toUtf8();
        const void *pointer = utf8.constData();
        const char *result = espeak_TextToPhonemes(&pointer, espeakCHARS_AUTO, ipaPhonemeMode);
        if (!result) {
            // The word is user text: it goes to the debug log only.
            m_logger.debug(QStringLiteral("espeak_TextToPhonemes returned nil for word: ") + word);
            return std::nullopt;
        }
        text = QString::fromUtf8(result);
    }
    if (text.isEmpty())
        return std::nullopt;
    bool hasWhitespace = false;
    for (char32_t c : TextUnicode::scalars(text)) {
        if (TextUnicode::isWhitespaceScalar(c)) {
            hasWhitespace = true;
            break;
        }
    }
    if (hasWhitespace)
        return TextUnicode::splitAtWhitespace(text);
    QStringList out;
    for (char32_t c : TextUnicode::scalars(text))
        out << TextUnicode::fromScalar(c);
    return out;
}

QString EspeakG2P::phonemizeText(const QString &text, const QString &espeakVoice)
{
    std::lock_guard lock(m_mutex);
    initializeIfNeeded(espeakVoice);
    const QByteArray utf8 = text.toUtf8();
    const void *pointer = utf8.constData();
    QStringList clauses;
    // One clause per call; the library moves the pointer on and sets it to null at the end.
    while (pointer) {
        const char *result = espeak_TextToPhonemes(&pointer, espeakCHARS_AUTO, ipaPhonemeMode);
        if (!result)
            break;
        const QString clause = QString::fromUtf8(result).trimmed();
        if (!clause.isEmpty())
            clauses << clause;
    }
    return clauses.join(QLatin1Char(' '));
}

} // namespace sonavex
