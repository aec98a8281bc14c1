/*
 * Groups the decoding limits and token settings into one comparable value with a shared default.
 */
#pragma once
// Parameters of the greedy token-and-duration decoding.

#include <vector>

namespace sonavex {

struct TdtConfig {
    bool includeTokenDuration = true;
    int maxSymbolsPerStep = 10;
    std::vector<int> durationBins{0, 1, 2, 3, 4};
    int blankId = 8192;
    int boundarySearchFrames = 20;
    int maxTokensPerChunk = 150;
    int consecutiveBlankLimit = 5;

    static const TdtConfig &defaultConfig()
    {
        // Built on first use, thread-safely, and handed out by const reference; copy it to change
        // a field.
        static const TdtConfig value{};
        return value;
    }
    friend bool operator==(const TdtConfig &, const TdtConfig &) = default;
};

} // namespace sonavex
