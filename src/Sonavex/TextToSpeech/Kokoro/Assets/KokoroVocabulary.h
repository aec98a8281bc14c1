#pragma once
// The model's phoneme vocabulary: phoneme symbol -> token id, read once per process from
// Models/kokoro/vocab_index.json ({"vocab": {"symbol": id, ...}}), which is downloaded from the
// synthesis repository when it is missing. Operations block the calling thread and run one at
// a time, except that another call may run while one waits for the download.
//
// A cached file that cannot be parsed is set aside (renamed "vocab_index.json.corrupt"), so the
// next call fetches it again instead of failing on the same file for ever.

#include "Sonavex/Shared/AppLogger.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>

namespace sonavex {

class KokoroVocabulary {
public:
    using Vocabulary = QHash<QString, int32_t>;

    // The synthesis functions' vocabulary: they take no context object, and the file is loaded
    // (fetched when missing) once for the process.
    static KokoroVocabulary &shared();
    // An instance of its own (the process uses shared()).
    KokoroVocabulary();

    // A copy of the map, loading it first when needed. Throws TTSError (downloadFailed,
    // processingFailed) and the cache folder's FileError.
    Vocabulary getVocabulary();

    // Parses a vocabulary document: the integer map when every value is an integral number,
    // else the generic map (other numbers truncated toward zero, non-numbers left out). Values
    // that are not finite or do not fit a 32-bit id are left out too. `form` receives
    // "integer map" or "generic map". Throws TTSError::processingFailed.
    static Vocabulary parse(const QByteArray &bytes, QString *form = nullptr);

private:
    void loadVocabulary();
    void downloadVocabularyFile(const QString &cacheFolder);

    AppLogger m_logger;
    std::mutex m_mutex;
    Vocabulary m_vocabulary;
    bool m_isLoaded = false;
};

} // namespace sonavex
