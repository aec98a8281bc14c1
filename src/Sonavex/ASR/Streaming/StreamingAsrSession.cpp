/*
 * Hands out one started streaming manager per audio source, all of them started on the session's
 * models. createStream() calls initialize() when no models are held, and both register a shared
 * future under m_mutex before unlocking, so that overlapping callers wait for the first one's
 * outcome. The slow work, loading and starting, runs with the mutex released. A failure clears the
 * registration, so that a later call can try again.
 */
#include "Sonavex/ASR/Streaming/StreamingAsrSession.h"

namespace sonavex {

StreamingAsrSession::StreamingAsrSession(ModelLoader loader)
    : m_loader(loader ? std::move(loader) : ModelLoader(&StreamingAsrManager::loadDefaultModels))
{
    m_logger.info(QStringLiteral("Created new StreamingAsrSession"));
}

void StreamingAsrSession::initialize()
{
    std::unique_lock lock(m_mutex);
    if (m_loadedModels) {
        m_logger.info(QStringLiteral("Models already loaded, skipping initialization"));
        return;
    }
    if (m_loading) {
        // The future is copied while the lock is held, since the loading thread resets m_loading
        // when it is done. get() rethrows the loader's error to this caller.
        const auto loading = *m_loading;
        lock.unlock();
        loading.get();
        return;
    }
    std::promise<void> promise;
    m_loading = promise.get_future().share();
    lock.unlock();

    m_logger.info(QStringLiteral("Loading ASR models for session..."));
    try {
        AsrModels models = m_loader();
        lock.lock();
        m_loadedModels = std::move(models);
        m_loading.reset();
        lock.unlock();
        m_logger.info(QStringLiteral("ASR models loaded successfully"));
        promise.set_value();
    } catch (...) {
        // The lock is free when the loader threw, but held if storing the models did; locking a
        // unique_lock that already owns its mutex would throw.
        if (!lock.owns_lock())
            lock.lock();
        m_loading.reset();
        lock.unlock();
        promise.set_exception(std::current_exception());
        throw;
    }
}

std::shared_ptr<StreamingAsrManager> StreamingAsrSession::createStream(AudioSource source, StreamingAsrConfig config)
{
    std::unique_lock lock(m_mutex);
    if (auto it = m_streams.find(source); it != m_streams.end()) {
        m_logger.warning(QStringLiteral("Stream already exists for source: %1. Returning existing stream.") .arg(
            audioSourceName(source)));
        return it->second;
    }
    if (auto it = m_creating.find(source); it != m_creating.end()) {
        const auto creating = it->second;
        lock.unlock();
        return creating.get();
    }
    std::promise<std::shared_ptr<StreamingAsrManager>> promise;
    m_creating[source] = promise.get_future().share();
    const bool needsModels = !m_loadedModels;
    lock.unlock();

    try {
        // initialize() takes m_mutex itself, and the mutex is not recursive, so the lock must be
        // free here.
        if (needsModels)
            initialize();
        lock.lock();
        // The start below works on this copy, so a cleanup() in the meantime cannot empty it; one
        // that ran just before this point leads to modelsNotLoaded.
        const std::optional<AsrModels> models = m_loadedModels;
        lock.unlock();
        if (!models)
            throw StreamingAsrError::modelsNotLoaded();
        m_logger.info(QStringLiteral("Creating new stream for source: %1").arg(audioSourceName(source)));
        auto manager = std::make_shared<StreamingAsrManager>(config, m_loader);
        manager->start(*models, source);
        lock.lock();
        // The stream is stored and its pending entry erased under one lock, so that no overlapping
        // call finds neither and starts a second manager.
        m_streams[source] = manager;
        m_creating.erase(source);
        lock.unlock();
        promise.set_value(manager);
        return manager;
    } catch (...) {
        if (!lock.owns_lock())
            lock.lock();
        m_creating.erase(source);
        lock.unlock();
        promise.set_exception(std::current_exception());
        throw;
    }
}

std::shared_ptr<StreamingAsrManager> StreamingAsrSession::getStream(AudioSource source) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_streams.find(source);
    return it == m_streams.end() ? nullptr : it->second;
}

void StreamingAsrSession::removeStream(AudioSource source)
{
    std::lock_guard lock(m_mutex);
    if (m_streams.erase(source) > 0)
        m_logger.info(QStringLiteral("Removed stream for source: %1").arg(audioSourceName(source)));
}

StreamingAsrSession::Streams StreamingAsrSession::activeStreams() const
{
    std::lock_guard lock(m_mutex);
    return m_streams;
}

bool StreamingAsrSession::hasModels() const
{
    std::lock_guard lock(m_mutex);
    return m_loadedModels.has_value();
}

void StreamingAsrSession::cleanup()
{
    m_logger.info(QStringLiteral("Cleaning up StreamingAsrSession..."));
    Streams streams;
    {
        std::lock_guard lock(m_mutex);
        // The managers are cancelled from a copy, so that m_mutex is not held during the cancel()
        // calls.
        streams = m_streams;
    }
    for (const auto &[source, manager] : streams) {
        manager->cancel();
        m_logger.info(QStringLiteral("Cancelled stream for source: %1").arg(audioSourceName(source)));
    }
    {
        std::lock_guard lock(m_mutex);
        m_streams.clear();
        m_loadedModels.reset();
    }
    m_logger.info(QStringLiteral("StreamingAsrSession cleanup complete"));
}

} // namespace sonavex
