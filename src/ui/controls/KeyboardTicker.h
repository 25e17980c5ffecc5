#pragma once
// A periodic tick on a thread of its own, paced by the steady clock: tick n
// is due at start + n periods, so waiting late once does not shift the ticks
// after it. The callback runs on the ticker's thread. While the owner says a
// tick has something to send (a held note that repeats, the MIDI clock) the
// thread wakes a little early and yields to the due time, since a sleep alone
// may wake a scheduler slice late. While it has nothing to send the thread
// sleeps without a deadline until the owner wakes it, so an idle keyboard
// costs nothing; the ticks then start again one period after the wake.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class KeyboardTicker {
public:
    KeyboardTicker() = default;
    ~KeyboardTicker() { Stop(); }
    KeyboardTicker(const KeyboardTicker&) = delete;
    KeyboardTicker& operator=(const KeyboardTicker&) = delete;

    /// Starts ticking every period (stopping a running ticker first). Before
    /// each tick the thread asks `sends` (on its own thread) whether that tick
    /// has something to send: when it has, the tick comes on time; when it has
    /// not, the thread sleeps until Wake or Stop. Without `sends` every tick
    /// comes, none paced closely.
    void Start(std::chrono::milliseconds period, std::function<void()> tick, std::function<bool()> sends = {});
    /// Wakes a ticker that sleeps for want of something to send; called after
    /// the change that may give its ticks something (any thread).
    void Wake();
    /// Stops and waits for the thread; a tick under way finishes first.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

private:
    void Run(std::chrono::milliseconds period);

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_woken = false; // a Wake since the thread last asked `sends`
    std::function<void()> m_tick;
    std::function<bool()> m_sends;
};
