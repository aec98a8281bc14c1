// The lists kept in the settings: Power Mode configurations, prompts and the dictionary. A
// list that decodes encodes to one that decodes to as many items.
#include "QuietPlatform.h"

#include "Models/CustomPrompt.h"
#include "Models/DictionaryItem.h"
#include "PowerMode/PowerModeConfig.h"

#include <QJsonArray>
#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace talvoro;
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const auto configs = PowerModeConfig::decodeList(bytes)) {
        QJsonArray array;
        for (const PowerModeConfig &config : configs.value())
            array.append(config.toJson());
        const auto again = PowerModeConfig::decodeList(QJsonDocument(array).toJson(QJsonDocument::Compact));
        if (!again || again.value().size() != configs.value().size())
            std::abort();
    }
    if (const auto prompts = CustomPrompt::listFromJson(bytes)) {
        const auto again = CustomPrompt::listFromJson(CustomPrompt::listToJson(prompts.value()));
        if (!again || again.value().size() != prompts.value().size())
            std::abort();
    }
    DictionaryItem::decodeList(bytes);
    return 0;
}
