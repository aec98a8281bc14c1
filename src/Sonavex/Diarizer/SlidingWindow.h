#pragma once
// The frame grid of a segmentation chunk: frame f begins at start + f × step and covers
// `duration` seconds. The grid is unbounded; nothing ties it to the frames of its data.

#include <QHashFunctions>

#include <cstdint>
#include <functional>
#include <vector>

namespace sonavex {

struct Segment {
    double start = 0;
    double end = 0;
    friend bool operator==(const Segment &, const Segment &) = default;
};

inline size_t qHash(const Segment &segment, size_t seed = 0)
{
    return qHashMulti(seed, segment.start, segment.end);
}

struct SlidingWindow {
    double start = 0;
    double duration = 0;
    double step = 0;

    double time(int64_t frame) const { return start + double(frame) * step; }
    Segment segment(int64_t frame) const
    {
        const double begin = time(frame);
        return {begin, begin + duration};
    }
};

struct SlidingWindowFeature {
    // [batch][frame][speaker]
    std::vector<std::vector<std::vector<float>>> data;
    SlidingWindow slidingWindow;
};

} // namespace sonavex

template<>
struct std::hash<sonavex::Segment> {
    size_t operator()(const sonavex::Segment &s) const noexcept { return sonavex::qHash(s); }
};
