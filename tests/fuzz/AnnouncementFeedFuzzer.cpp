// The announcement feed as it comes from its server.
#include "QuietPlatform.h"

#include "Services/AnnouncementsService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    talvoro::RemoteAnnouncement::decodeFeed(fuzz::bytes(data, size));
    return 0;
}
