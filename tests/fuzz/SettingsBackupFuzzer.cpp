// The settings backup file a user imports. A document that decodes encodes to one that decodes.
#include "QuietPlatform.h"

#include "Services/SettingsBackupFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvoro;
    const auto decoded = backup::decode(fuzz::bytes(data, size));
    if (!decoded)
        return 0;
    const auto again = backup::decode(backup::encode(decoded.value()));
    if (!again || again.value().customPrompts.size() != decoded.value().customPrompts.size() ||
        again.value().powerModeConfigs.size() != decoded.value().powerModeConfigs.size())
        std::abort();
    return 0;
}
