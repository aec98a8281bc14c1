#pragma once
// Grapheme-to-phoneme conversion of single words with the espeak-ng library: IPA phonemes for
// words that no pronunciation lexicon knows.
//
// One instance per process; every library call runs under one lock, so the library's global
// state (data path, current voice) is used by one thread at a time and callers wait their turn.
// The library is initialised on the first word, with the data folder that
// ensureResourcesAvailable() finds:
//   1. the folder set with setDataPathOverride(), else the environment's ESPEAK_DATA_PATH;
//   2. else "espeak-ng-data" beside the loaded libespeak-ng (Debian's package folder);
// a folder that holds an "espeak-ng-data" folder stands for that folder.

#include "Sonavex/Shared/AppLogger.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <stdexcept>

namespace sonavex {

class EspeakG2P {
public:
    class EspeakG2PError : public std::runtime_error {
    public:
        enum class Case {
            initializationFailed,
            voiceSelectionFailed,
            frameworkBundleMissing,
            dataBundleMissing,
            voicesDirectoryMissing
        };
        static EspeakG2PError initializationFailed(int status)
        {
            return EspeakG2PError(Case::initializationFailed, {}, status);
        }
        static EspeakG2PError voiceSelectionFailed(const QString &voice, int status)
        {
            return EspeakG2PError(Case::voiceSelectionFailed, voice, status);
        }
        static EspeakG2PError frameworkBundleMissing() { return EspeakG2PError(Case::frameworkBundleMissing, {}, 0); }
        static EspeakG2PError dataBundleMissing() { return EspeakG2PError(Case::dataBundleMissing, {}, 0); }
        static EspeakG2PError voicesDirectoryMissing() { return EspeakG2PError(Case::voicesDirectoryMissing, {}, 0); }

        Case errorCase() const { return m_case; }
        QString voice() const { return m_voice; }
        int status() const { return m_status; }
        QString errorDescription() const { return describe(m_case, m_voice, m_status); }
        static QString describe(Case c, const QString &voice, int status);

    private:
        EspeakG2PError(Case c, QString voice, int status)
            : std::runtime_error(describe(c, voice, status).toStdString()),
              m_case(c),
              m_voice(std::move(voice)),
              m_status(status)
        {}
        Case m_case;
        QString m_voice;
        int m_status;
    };

    // One per process: libespeak-ng keeps its data path and current voice in process-wide state.
    static EspeakG2P &shared();
    ~EspeakG2P();
    EspeakG2P(const EspeakG2P &) = delete;
    EspeakG2P &operator=(const EspeakG2P &) = delete;

    // The word's IPA phonemes: the library's text split at white space when it holds any, else
    // one element per Unicode scalar; nothing when the library gives no or an empty text.
    // Throws EspeakG2PError.
    std::optional<QStringList> phonemize(const QString &word, const QString &espeakVoice = QStringLiteral("en-us"));
    // The IPA text of a whole text, clause by clause, clauses joined by one space. Throws
    // EspeakG2PError.
    QString phonemizeText(const QString &text, const QString &espeakVoice = QStringLiteral("en-us"));

    // The data folder (it contains "voices"); calls no library function. Throws EspeakG2PError.
    static QString ensureResourcesAvailable();
    // The data folder to use instead of the environment's and the package's (empty: none).
    // Takes effect only before the library is initialised.
    static void setDataPathOverride(const QString &folder);

    bool isInitialized() const;
    QString currentVoice() const;

private:
    EspeakG2P();
    void initializeIfNeeded(const QString &voice);
    static QString packagedDataPath();

    AppLogger m_logger;
    mutable std::mutex m_mutex;
    bool m_initialized = false;
    QString m_currentVoice;
};

} // namespace sonavex
