#pragma once

#include <QLatin1StringView>

// The names of the notifications that subsystems post on the application's NotificationCenter,
// and the keys of their user info. Names are plain strings; compare and post them as QString.
namespace talvoro::platform::NotificationName {

using namespace Qt::Literals::StringLiterals;

// Posted by the intents, observed by the dictation controller.
inline constexpr QLatin1StringView toggleMiniRecorder = "toggleMiniRecorder"_L1;
inline constexpr QLatin1StringView dismissMiniRecorder = "dismissMiniRecorder"_L1;
// Posted by the intents (a desktop key binding running `--hotkey-press` / `--hotkey-release`),
// observed by the hotkey manager: the dictation hotkey went down or up. User info
// "monotonicMilliseconds" (when the command sent it): the machine's monotonic clock when the
// command ran.
inline constexpr QLatin1StringView hotkeyPressed = "hotkeyPressed"_L1;
inline constexpr QLatin1StringView hotkeyReleased = "hotkeyReleased"_L1;
// Object: the history record.
inline constexpr QLatin1StringView transcriptionCompleted = "transcriptionCompleted"_L1;
// User info "destination": a page title of the main window.
inline constexpr QLatin1StringView navigateToDestination = "navigateToDestination"_L1;
// User info "url".
inline constexpr QLatin1StringView openFileForTranscription = "openFileForTranscription"_L1;
inline constexpr QLatin1StringView aiProviderKeyChanged = "aiProviderKeyChanged"_L1;
// Inside the audio capture subsystem: the input device changed.
inline constexpr QLatin1StringView AudioDeviceChanged = "AudioDeviceChanged"_L1;

} // namespace talvoro::platform::NotificationName

namespace talvoro::platform::NotificationUserInfoKey {

using namespace Qt::Literals::StringLiterals;

inline constexpr QLatin1StringView destination = "destination"_L1;
inline constexpr QLatin1StringView url = "url"_L1;
inline constexpr QLatin1StringView monotonicMilliseconds = "monotonicMilliseconds"_L1;

} // namespace talvoro::platform::NotificationUserInfoKey
