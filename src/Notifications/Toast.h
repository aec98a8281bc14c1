#pragma once

#include <QString>

#include <functional>

namespace talvoro {

// The kind of a short message to the user; the toast card's icon and colour follow it.
enum class ToastType { error, warning, info, success };

// Shows a toast for the given number of seconds. Services take one of these; the shell fills
// it with the toast panel, tests with a recorder.
using ShowToast = std::function<void(const QString &title, ToastType type, double seconds)>;

} // namespace talvoro
