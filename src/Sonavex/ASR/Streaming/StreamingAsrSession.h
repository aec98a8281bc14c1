#pragma once
// Live recognition of several audio sources on one loaded model set: at most one started
// streaming manager per source, created on request.
//
// Operations may be called from any thread. Loading models and starting a manager block the
// caller that triggered them; a call that overlaps one of them for the same work waits for
// it and shares its outcome (one load for overlapping initialisations, one manager for
// overlapping creations of one source).

#include "Sonavex/ASR/Streaming/StreamingAsrManager.h"

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sonavex {

class StreamingAsrSession {
public:
    using ModelLoader = StreamingAsrManager::ModelLoader;
    using Streams = std::map<AudioSource, std::shared_ptr<StreamingAsrManager>>;

    // The loader defaults to the v3 set in the library cache; the managers get it too.
    explicit StreamingAsrSession(ModelLoader loader = {});

    // Loads the models unless they are loaded. Throws the loader's error.
    void initialize();
    // The source's manager: the existing one (the configuration is then ignored), or a new one
    // started on the session's models (loaded first when needed). Throws the loader's and the
    // manager's errors, and StreamingAsrError::modelsNotLoaded.
    std::shared_ptr<StreamingAsrManager> createStream(AudioSource source,
                                                      StreamingAsrConfig config = StreamingAsrConfig::streaming());
    std::shared_ptr<StreamingAsrManager> getStream(AudioSource source) const;
    // Forgets the source's manager without stopping it.
    void removeStream(AudioSource source);
    Streams activeStreams() const;
    bool hasModels() const;
    // Cancels every manager, one after another, and drops them and the models.
    void cleanup();

private:
    const AppLogger m_logger{QStringLiteral("StreamingSession")};
    const ModelLoader m_loader;

    mutable std::mutex m_mutex;
    std::optional<AsrModels> m_loadedModels;
    Streams m_streams;
    std::optional<std::shared_future<void>> m_loading;
    std::map<AudioSource, std::shared_future<std::shared_ptr<StreamingAsrManager>>> m_creating;
};

} // namespace sonavex
