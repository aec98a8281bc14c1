#pragma once

namespace talvoro {

// Builds the application object graph, runs the event loop and returns the exit status.
int runApplication(int argc, char **argv);

} // namespace talvoro
