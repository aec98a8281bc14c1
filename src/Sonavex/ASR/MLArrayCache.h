#pragma once
// A process-wide store of ready-made aligned model-input arrays, grouped by shape and element
// type. Operations run one at a time (under the cache's lock) in call order.

#include "Sonavex/Runtime/MLMultiArray.h"
#include "Sonavex/Shared/AppLogger.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace sonavex {

class MLArrayCache {
public:
    struct CacheKey {
        std::vector<int64_t> shape;
        MLMultiArrayDataType dataType;
        friend bool operator<(const CacheKey &a, const CacheKey &b)
        {
            return std::tie(a.shape, a.dataType) < std::tie(b.shape, b.dataType);
        }
        friend bool operator==(const CacheKey &, const CacheKey &) = default;
    };

    explicit MLArrayCache(int maxCacheSize = 100);

    // A stored array (last given back first), or a new aligned one. Throws ANEOptimizerError.
    MLMultiArray getArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType);
    // Keeps the array (float32 zeroed) while its key holds fewer than its share of the budget.
    void returnArray(const MLMultiArray &array);
    // Makes min(5, budget / pairs) arrays per pair, replacing the pair's list; failures are logged.
    void prewarm(const std::vector<std::pair<std::vector<int64_t>, MLMultiArrayDataType>> &shapes);
    // The source converted to float16 (its shape), or a cached float16 array of the shape.
    MLMultiArray getFloat16Array(const std::vector<int64_t> &shape, const MLMultiArray *source = nullptr);
    void clear();

    int storedCount(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType) const;
    bool hasKey(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType) const;
    int keyCount() const;

private:
    std::map<CacheKey, std::vector<MLMultiArray>> m_cache;
    const int m_maxCacheSize;
    AppLogger m_logger{QStringLiteral("MLArrayCache")};
    mutable std::mutex m_mutex;
};

MLArrayCache &sharedMLArrayCache();

namespace ANEOptimizer {
// A float16 copy of a float32 array in aligned storage. Throws ANEOptimizerError -3
// ("Input must be float32") for other element types.
MLMultiArray convertToFloat16(const MLMultiArray &input);
} // namespace ANEOptimizer

} // namespace sonavex
