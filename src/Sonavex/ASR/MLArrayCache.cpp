#include "Sonavex/ASR/MLArrayCache.h"

#include "Sonavex/ASR/ANEOptimizer.h"
#include "Sonavex/ASR/TDT/EncoderFrameView.h"
#include "Sonavex/ASR/TDT/TdtDecoderState.h"
#include "Sonavex/Runtime/Float16.h"

#include <algorithm>

namespace sonavex {

MLArrayCache::MLArrayCache(int maxCacheSize)
    : m_maxCacheSize(std::max(0, maxCacheSize))
{}

MLMultiArray MLArrayCache::getArray(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType)
{
    std::lock_guard lock(m_mutex);
    auto it = m_cache.find({shape, dataType});
    if (it != m_cache.end() && !it->second.empty()) {
        MLMultiArray a = it->second.back();
        it->second.pop_back();
        return a;
    }
    return ANEOptimizer::createANEAlignedArray(shape, dataType);
}

void MLArrayCache::returnArray(const MLMultiArray &array)
{
    if (array.isNull())
        return;
    std::lock_guard lock(m_mutex);
    const CacheKey key{array.shape(), array.dataType()};
    const int share = m_maxCacheSize / std::max<int>(int(m_cache.size()), 1);
    auto it = m_cache.find(key);
    const size_t current = it == m_cache.end() ? 0 : it->second.size();
    if (int(current) >= share)
        return;
    MLMultiArray kept = array;
    if (kept.dataType() == MLMultiArrayDataType::float32)
        resetData(kept, 0);
    m_cache[key].push_back(kept);
    m_logger.debug(QStringLiteral("Returned array to cache for shape: ") + shapeList(array.shape()));
}

void MLArrayCache::prewarm(const std::vector<std::pair<std::vector<int64_t>, MLMultiArrayDataType>> &shapes)
{
    std::lock_guard lock(m_mutex);
    m_logger.info(QStringLiteral("Pre-warming cache with %1 shapes").arg(shapes.size()));
    const int perPair = std::min<int>(5, m_maxCacheSize / std::max<int>(int(shapes.size()), 1));
    for (const auto &[shape, type] : shapes) {
        std::vector<MLMultiArray> made;
        try {
            for (int i = 0; i < perPair; ++i)
                made.push_back(ANEOptimizer::createANEAlignedArray(shape, type));
        } catch (const ANEOptimizerError &e) {
            m_logger.error(QStringLiteral("Failed to pre-warm shape ") + shapeList(shape) +
                                          QStringLiteral(": ") + e.localizedDescription());
            continue;
        }
        m_cache[{shape, type}] = std::move(made);
    }
}

MLMultiArray MLArrayCache::getFloat16Array(const std::vector<int64_t> &shape, const MLMultiArray *source)
{
    if (source)
        return ANEOptimizer::convertToFloat16(*source);
    return getArray(shape, MLMultiArrayDataType::float16);
}

void MLArrayCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
    m_logger.info(QStringLiteral("Cache cleared"));
}

int MLArrayCache::storedCount(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_cache.find({shape, dataType});
    return it == m_cache.end() ? 0 : int(it->second.size());
}

bool MLArrayCache::hasKey(const std::vector<int64_t> &shape, MLMultiArrayDataType dataType) const
{
    std::lock_guard lock(m_mutex);
    return m_cache.count({shape, dataType}) > 0;
}

int MLArrayCache::keyCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_cache.size());
}

MLArrayCache &sharedMLArrayCache()
{
    static MLArrayCache cache(100);
    return cache;
}

MLMultiArray ANEOptimizer::convertToFloat16(const MLMultiArray &input)
{
    if (input.isNull() || input.dataType() != MLMultiArrayDataType::float32)
        throw ANEOptimizerError(-3, QStringLiteral("Input must be float32"));
    MLMultiArray out = createANEAlignedArray(input.shape(), MLMultiArrayDataType::float16);
    for (int64_t i = 0; i < input.count(); ++i)
        out.data<uint16_t>()[out.storageOffset(i)] = floatToHalf(input.data<float>()[input.storageOffset(i)]);
    return out;
}

} // namespace sonavex
