#pragma once
// Makes the front end's core lexicon asset, "us_lexicon_cache.json", present in the synthesis
// model folder. It keeps no flag: every call checks the disk again. Blocks the calling thread.

#include "Sonavex/Shared/AppLogger.h"

namespace sonavex {

class LexiconAssetManager {
public:
    LexiconAssetManager();

    // Never fails: a failed download is logged as a warning, and the missing file is reported
    // later by the lexicon cache when it loads it.
    void ensureCoreAssets();

private:
    void ensureLexiconCache();

    AppLogger m_logger;
};

} // namespace sonavex
