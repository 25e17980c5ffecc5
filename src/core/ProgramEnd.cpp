#include "core/ProgramEnd.h"

#include <atomic>

namespace {

// Set from a signal handler: a lock-free atomic is all such a handler may touch.
std::atomic<bool> g_programEnding{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void RequestProgramEnd()
{
    g_programEnding.store(true, std::memory_order_relaxed);
}

bool ProgramEnding()
{
    return g_programEnding.load(std::memory_order_relaxed);
}

void ClearProgramEnd()
{
    g_programEnding.store(false, std::memory_order_relaxed);
}
