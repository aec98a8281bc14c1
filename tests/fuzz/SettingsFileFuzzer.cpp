// The settings file: typed JSON values read at start and written back as they were read.
#include "QuietPlatform.h"

#include "Platform/Settings.h"
#include "Platform/SettingsSalvage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzz::inputFile(data, size, ".json");
    const QString file = QString::fromStdString(path);
    auto backend = talvoro::platform::Settings::makeFileBackend(file);
    const QVariantMap values = backend->load();
    // What was read is written and read again unchanged in kind.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto normalized = talvoro::platform::SettingsValue::normalize(it.value());
        if (!normalized)
            continue;
        const auto again = talvoro::platform::SettingsValue::fromJson(talvoro::platform::SettingsValue::toJson(*normalized));
        if (!again || again->typeId() != normalized->typeId())
            std::abort();
    }
    // Whatever the damage, what is left of a file is read in work in proportion to its size.
    qint64 work = 0;
    talvoro::platform::salvageSettingsEntries(fuzz::bytes(data, size), &work);
    if (work > 64 * qint64(size) + 4096)
        std::abort();
    // A damaged file is set aside beside it; the next input's folder holds neither.
    return 0;
}
