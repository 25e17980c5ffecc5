/*
 * Supplies the steady-clock implementation of Clock and one process-wide current clock that is
 * built on first use and can be replaced. CurrentClock and SetCurrentClock both take the same
 * mutex around the shared pointer.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

class SteadyClock final : public Clock {
public:
    std::int64_t NowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void SleepMs(std::int64_t ms) override
    {
        // Zero or negative pauses return at once without a system call.
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    void WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t ms,
                 const std::function<bool()>& ready) override
    {
        // A negative time-out is clamped to zero, so ready() is checked once and the call returns;
        // the predicate form keeps waiting across spurious wake-ups until ready() holds or the
        // time is up.
        cv.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), ready);
    }

    bool PassesOnItsOwn() const override { return true; }
};

std::mutex g_lock;
std::shared_ptr<Clock> g_clock;

} // namespace

std::shared_ptr<Clock> MakeSteadyClock()
{
    return std::make_shared<SteadyClock>();
}

Clock& CurrentClock()
{
    std::lock_guard l(g_lock);
    // This is also how a null passed to SetCurrentClock restores the steady clock: the next call
    // builds a fresh one.
    if (!g_clock)
        g_clock = MakeSteadyClock();
    return *g_clock;
}

void SetCurrentClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard l(g_lock);
    g_clock = std::move(clock);
}

} // namespace platform
