#pragma once
// Sub-tasks of one synthesis call: they run at the same time, see the caller's synthesis
// context, and end the call with the first failure after every started task has finished.

#include <functional>
#include <vector>

namespace sonavex::KokoroSynthesizer {

enum class TaskPlacement {
    // The synthesis pool: at most one task per processor at a time, the rest wait their turn.
    // For tasks that never wait for other tasks (chunk predictions).
    boundedPool,
    // One thread per task, for the few short tasks that may run while the pool is busy
    // (token-length look-ups, warm-ups).
    ownThreads,
};

// Runs every task and waits for all of them. Each task runs with the synthesis context of the
// calling thread. When a task throws, tasks not yet started are skipped, the running ones are
// awaited, and the first exception (in order of completion) is rethrown.
void runConcurrently(const std::vector<std::function<void()>> &tasks, TaskPlacement placement);

// The number of tasks the bounded pool runs at once (the processor count).
int boundedPoolSize();

} // namespace sonavex::KokoroSynthesizer
