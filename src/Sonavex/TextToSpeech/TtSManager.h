#pragma once
// The public entry of speech synthesis. A host creates a manager, initialises it with a model
// set it loaded itself or lets it download one, then asks it for WAV bytes, a detailed result
// or a WAV file. Each synthesis normalises and cleans the text, resolves the voice, makes sure
// its embedding file is present and runs the engine with this manager's model cache and lexicon
// assets bound.
//
// Every operation blocks the calling thread (models, downloads, files): call it off the main
// thread. The manager's own state is guarded by a lock that is never held during that work.

#include "Sonavex/ModelNames.h"
#include "Sonavex/Shared/AppLogger.h"
#include "Sonavex/TextToSpeech/Kokoro/Pipeline/Postprocess/SynthesisResult.h"
#include "Sonavex/TextToSpeech/TtsConstants.h"
#include "Sonavex/TextToSpeech/TtsModels.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace sonavex {

class KokoroModelCache;
class LexiconAssetManager;

class TtSManager {
public:
    using Variant = ModelNames::TTS::Variant;

    explicit TtSManager(const QString &defaultVoice = TtsConstants::recommendedVoice, int64_t defaultSpeakerId = 0,
                        std::shared_ptr<KokoroModelCache> modelCache = nullptr,
                        std::shared_ptr<LexiconAssetManager> lexiconAssets = nullptr);
    ~TtSManager();

    bool isAvailable() const;

    // Registers the set, ensures the lexicon asset, the default and preloaded voices and the
    // lexicons, and loads the set's variants (both when the set is empty). Throws the failing
    // step's error; what succeeded before it stays done.
    void initialize(const TtsModels &models, const std::optional<QSet<QString>> &preloadVoices = std::nullopt);
    // The same with both variants downloaded, loaded and warmed up first.
    void initialize(const std::optional<QSet<QString>> &preloadVoices = std::nullopt);

    // A voice that is absent, empty or blank is chosen by speaker id: the default speaker id
    // gives the default voice, any other id the catalogue entry |id| modulo its size.
    QByteArray synthesize(const QString &text, const std::optional<QString> &voice = std::nullopt,
                          float voiceSpeed = 1.0f, int64_t speakerId = 0,
                          std::optional<Variant> variantPreference = std::nullopt);
    KokoroSynthesizer::SynthesisResult synthesizeDetailed(const QString &text,
                                                          const std::optional<QString> &voice = std::nullopt,
                                                          float voiceSpeed = 1.0f, int64_t speakerId = 0,
                                                          std::optional<Variant> variantPreference = std::nullopt);
    // Synthesises first, then writes a temporary file beside the target and renames it over the
    // target: a failed synthesis or write leaves an existing file as it was. Throws FileError
    // for the write.
    void synthesizeToFile(const QString &text, const QString &outputPath,
                          const std::optional<QString> &voice = std::nullopt, float voiceSpeed = 1.0f,
                          int64_t speakerId = 0, std::optional<Variant> variantPreference = std::nullopt);

    void setDefaultVoice(const QString &voice, int64_t speakerId = 0);
    void cleanup();

    QString defaultVoice() const;
    int64_t defaultSpeakerId() const;
    QString resolveVoice(const std::optional<QString> &voice, int64_t speakerId) const;
    // Trimmed; blank becomes the recommended voice.
    static QString normalizeVoice(const QString &voice);
    // Catalogue entry |id| modulo its size; the most negative id included.
    static QString catalogueVoice(int64_t speakerId);

private:
    void prepareLexiconAssetsIfNeeded();
    void preloadVoiceEmbeddings(const std::optional<QSet<QString>> &voices);
    void ensureVoiceEmbeddingIfNeeded(const QString &voice);

    AppLogger m_logger{QStringLiteral("TtSManager")};
    std::shared_ptr<KokoroModelCache> m_modelCache;
    std::shared_ptr<LexiconAssetManager> m_lexiconAssets;

    mutable std::mutex m_mutex;
    std::optional<TtsModels> m_ttsModels;
    bool m_isInitialized = false;
    bool m_assetsReady = false;
    QString m_defaultVoice;
    int64_t m_defaultSpeakerId = 0;
    QSet<QString> m_ensuredVoices;
};

} // namespace sonavex
