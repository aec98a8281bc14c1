#pragma once

#include "Platform/NotificationNames.h"

namespace talvoro {

// The application's own notification names on the default notification centre; posters and
// observers use these constants, never the raw strings. What travels with each is written
// beside its name in Platform/NotificationNames.h.
namespace AppNotification = platform::NotificationName;
namespace AppNotificationKey = platform::NotificationUserInfoKey;

} // namespace talvoro
