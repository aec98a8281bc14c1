#include "Views/Metrics/SetupCheck.h"

#include "Platform/SystemPermissions.h"

namespace talvoro {

using Pane = platform::SystemPermissions::Pane;

bool SetupCheck::accessibilitySettled(platform::SystemPermissions &permissions)
{
    return permissions.isAccessibilityTrusted() || !permissions.unavailableReason(Pane::accessibility).isEmpty();
}

bool SetupCheck::screenCaptureSettled(platform::SystemPermissions &permissions)
{
    return permissions.isScreenCaptureAllowed() || !permissions.unavailableReason(Pane::screenCapture).isEmpty();
}

bool SetupCheck::isComplete(bool hasLoadedData, const SetupSource *setup, platform::SystemPermissions &permissions)
{
    return hasLoadedData && setup && setup->hasTranscriptionModel() && setup->hasDictationHotkey() &&
           accessibilitySettled(permissions) && screenCaptureSettled(permissions);
}

} // namespace talvoro
