// A stored speaker record (its JSON form, with its embedding history and dates).
#include "QuietSonavex.h"

#include "Sonavex/Diarizer/SpeakerTypes.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const auto object = nlohmann::json::parse(data, data + size);
        const sonavex::Speaker speaker = sonavex::Speaker::fromJson(object);
        // What was read writes out again.
        (void)speaker.toJson().dump();
    } catch (const nlohmann::json::exception &) {
    }
    return 0;
}
