#pragma once
// The per-call context of the synthesis engine: the model cache and lexicon assets that a
// caller binds around an operation, and the engine's process-wide objects.
//
// A binding belongs to the calling thread for the duration of the bound operation; the
// engine's sub-tasks (ConcurrentTasks.h) take the binding of the thread that starts them, so
// every function reached from the operation sees the same values. Two threads that bind
// different values at the same time each see their own.

#include "Sonavex/Shared/AppLogger.h"

#include <memory>
#include <utility>

namespace sonavex {

class KokoroModelCache;
class LexiconAssetManager;
class MultiArrayPool;

namespace KokoroSynthesizer {

class LexiconCache;

struct Context {
    std::shared_ptr<KokoroModelCache> modelCache;
    std::shared_ptr<LexiconAssetManager> lexiconAssets;
};

// The calling thread's binding (both values empty outside every bound operation).
Context currentContext();

// Binds a whole context for its lifetime and restores the previous one after.
class ContextBinding {
public:
    explicit ContextBinding(Context context);
    ~ContextBinding();
    ContextBinding(const ContextBinding &) = delete;
    ContextBinding &operator=(const ContextBinding &) = delete;

private:
    Context m_previous;
};

// Runs the operation with the model cache (lexicon assets) bound and restores the previous
// binding when it ends, normally or by an exception; the operation's result or exception
// passes through.
template<typename Operation>
decltype(auto) withModelCache(std::shared_ptr<KokoroModelCache> cache, Operation &&operation)
{
    Context context = currentContext();
    context.modelCache = std::move(cache);
    ContextBinding binding(std::move(context));
    return std::forward<Operation>(operation)();
}

template<typename Operation>
decltype(auto) withLexiconAssets(std::shared_ptr<LexiconAssetManager> assets, Operation &&operation)
{
    Context context = currentContext();
    context.lexiconAssets = std::move(assets);
    ContextBinding binding(std::move(context));
    return std::forward<Operation>(operation)();
}

// The bound objects; throw TTSError::processingFailed when none is bound.
std::shared_ptr<KokoroModelCache> currentModelCache();
std::shared_ptr<LexiconAssetManager> currentLexiconAssets();

// Process-wide objects, made on first use and kept for the life of the process.
const AppLogger &logger();
LexiconCache &lexiconCache();
MultiArrayPool &multiArrayPool();

} // namespace KokoroSynthesizer

} // namespace sonavex
