// The call thread of a JACK client (CallThread, JackCallThread.h): one
// thread of each client makes that client's libjack calls one after the
// other, in the order they were posted. Any thread posts a call and may wait
// for it up to a limit; the calls themselves run on the call thread.
#include "midi/JackCallThread.h"

#include "core/Logger.h"
#include "midi/JackLimits.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <system_error>

namespace jackmidi {

// One posted call. Its stage is read by a RunWithin waiter and written by the loop or by Finish
// under State::lock. It is shared so that a waiter that gave up and the queue can each keep it
// alive.
struct CallThread::Call {
    enum class Stage { Queued, Running, Ran, Dropped };
    const char* what = "";
    std::function<void()> fn;
    Stage stage = Stage::Queued; // under State::lock
};

// Owned jointly by the CallThread and the thread's lambda, so a detached thread still has its
// state after the CallThread is gone.
struct CallThread::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Call>> queue;
    bool finishing = false; // no more posts; the thread ends when the queue is empty
    bool ended = false;     // the thread has left its loop
    // Finish reads these three fields to time the call in progress. started counts the calls
    // begun, so Finish notices when a new call (such as the last one) starts and gives it its own
    // limit.
    const char* running = nullptr;
    std::chrono::steady_clock::time_point runningSince;
    std::uint64_t started = 0;

    void Loop()
    {
        for (;;) {
            std::shared_ptr<Call> call;
            {
                std::unique_lock l(lock);
                changed.wait(l, [this] { return !queue.empty() || finishing; });
                // Finishing with nothing left to run: ended wakes a Finish that is waiting to
                // join.
                if (queue.empty()) {
                    ended = true;
                    changed.notify_all();
                    return;
                }
                call = std::move(queue.front());
                queue.pop_front();
                call->stage = Call::Stage::Running;
                running = call->what;
                runningSince = std::chrono::steady_clock::now();
                ++started;
            }
            // Lets Finish see that a call is now running and start its clock.
            changed.notify_all();
            // A call that throws a std::exception is logged and the loop goes on with the next
            // call.
            try {
                call->fn();
            } catch (const std::exception& e) {
                TLOG(kLogError, u"JACK call \"%s\" failed: %s", QString::fromLatin1(call->what),
                     QString::fromLocal8Bit(e.what()));
            }
            // What the call holds goes here, on this thread, before anyone
            // is told that it ended.
            std::function<void()>().swap(call->fn);
            {
                std::lock_guard l(lock);
                // Ran is set only after fn is cleared, so a true RunWithin means the call's
                // captures have already been released.
                call->stage = Call::Stage::Ran;
                running = nullptr;
            }
            changed.notify_all();
        }
    }
};

CallThread::CallThread() : m_state(std::make_shared<State>())
{
    try {
        m_thread = std::thread([state = m_state] { state->Loop(); });
    } catch (const std::system_error& e) {
        TLOG(kLogError, u"Cannot start a thread for the JACK calls: %s", QString::fromLocal8Bit(e.what()));
        std::lock_guard l(m_state->lock);
        m_state->finishing = true;
        m_state->ended = true;
    }
}

CallThread::~CallThread()
{
    if (!m_thread.joinable())
        return;
    // The CallThread is being destroyed on its own thread, where a join would deadlock. The queue
    // is left in place and the loop runs what remains before it ends.
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // Let go of by one of its own calls: it ends when that call returns.
        {
            std::lock_guard l(m_state->lock);
            m_state->finishing = true;
        }
        m_thread.detach();
        return;
    }
    QString stuck;
    // With no last call, the thread ends after the call in progress.
    if (!Finish(nullptr, {}, kJackCallLimit, &stuck))
        TLOG(kLogError, u"The JACK call \"%s\" did not end within %d ms; it is left behind", stuck,
             int(kJackCallLimit.count()));
}

std::shared_ptr<CallThread::Call> CallThread::Enqueue(const char* what, std::function<void()> fn)
{
    auto call = std::make_shared<Call>();
    call->what = what;
    call->fn = std::move(fn);
    {
        std::lock_guard l(m_state->lock);
        // Once finishing, calls are refused with null, so Post and RunWithin return false.
        if (m_state->finishing)
            return nullptr;
        m_state->queue.push_back(call);
    }
    m_state->changed.notify_all();
    return call;
}

bool CallThread::Accepting() const
{
    std::lock_guard l(m_state->lock);
    return !m_state->finishing;
}

bool CallThread::Post(const char* what, std::function<void()> call)
{
    return Enqueue(what, std::move(call)) != nullptr;
}

bool CallThread::RunWithin(std::chrono::milliseconds limit, const char* what, std::function<void()> fn)
{
    const std::shared_ptr<Call> call = Enqueue(what, std::move(fn));
    if (!call)
        return false;
    std::unique_lock l(m_state->lock);
    // Wakes on Ran, on Dropped (set by Finish), or at the limit. On a time-out the call keeps its
    // place and runs later.
    m_state->changed.wait_for(l, limit, [&] { return call->stage == Call::Stage::Ran || call->stage == Call::Stage::Dropped; });
    return call->stage == Call::Stage::Ran;
}

bool CallThread::Finish(const char* what, std::function<void()> last, std::chrono::milliseconds limit, QString* stuck)
{
    State& s = *m_state;
    {
        std::lock_guard l(s.lock);
        s.finishing = true;
        // Waiters on these calls see Dropped after the notify below and return false.
        for (const auto& call : s.queue)
            call->stage = Call::Stage::Dropped;
        s.queue.clear();
        // last is queued only if the loop can still take it.
        if (last && !s.ended) {
            auto call = std::make_shared<Call>();
            call->what = what ? what : "";
            call->fn = std::move(last);
            s.queue.push_back(std::move(call));
        }
    }
    s.changed.notify_all();
    // The thread never started or was already detached.
    if (!m_thread.joinable())
        return true;
    bool gaveUp = false;
    {
        std::unique_lock l(s.lock);
        while (!s.ended) {
            if (!s.running) {
                s.changed.wait(l, [&] { return s.ended || s.running; });
                continue;
            }
            // Each call's limit counts from its own start: with a 500 ms limit and a call running
            // for 300 ms, the wait is at most 200 ms more.
            const auto deadline = s.runningSince + limit;
            const std::uint64_t started = s.started;
            if (std::chrono::steady_clock::now() >= deadline) {
                if (stuck)
                    *stuck = QString::fromLatin1(s.running);
                gaveUp = true;
                break;
            }
            // Wakes when the call ends or a new one starts, and the loop then recomputes the
            // deadline.
            s.changed.wait_until(l, deadline, [&] { return s.ended || !s.running || s.started != started; });
        }
    }
    if (gaveUp) {
        // The detached thread keeps State alive through its own shared pointer.
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

} // namespace jackmidi
