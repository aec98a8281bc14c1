#pragma once

#include <QtGlobal>

namespace talvoro::platform {

// An object its caller must hand in through an environment of pointers. A missing one is a
// programming error: it stops the program at construction instead of at its first use.
template<typename T>
T &required(T *object, const char *what)
{
    if (!object)
        qFatal("Missing dependency: %s", what);
    return *object;
}

} // namespace talvoro::platform
