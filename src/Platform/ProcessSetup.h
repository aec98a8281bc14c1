#pragma once

namespace talvoro::platform {

// Settles, before the application object exists, what the process's libraries read from the
// environment at their start: without a graphics card the windows are drawn by Mesa's software
// rasterizer, which starts two workers per processor for a few small windows; two are plenty.
// Only that rasterizer reads LP_NUM_THREADS, and a value the user set stays. In a Wayland session
// with XWayland the windows are X11 clients, unless the user chose a Qt platform.
void prepareProcessEnvironment();

// Hands the heap memory that was allocated and freed again back to the system: the allocator
// keeps the freed pages of its heaps otherwise (those of start-up: the compiled screens' parse
// state, the files read, the settings decoded).
void releaseFreedMemory();

} // namespace talvoro::platform
