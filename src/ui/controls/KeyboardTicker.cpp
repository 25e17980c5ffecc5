#include "ui/controls/KeyboardTicker.h"

void KeyboardTicker::Start(std::chrono::milliseconds period, std::function<void()> tick,
                           std::function<bool()> sends)
{
    Stop();
    if (period.count() <= 0 || !tick)
        return;
    m_tick = std::move(tick);
    m_sends = std::move(sends);
    m_stop = false;
    m_woken = false;
    m_thread = std::thread([this, period] { Run(period); });
}

void KeyboardTicker::Wake()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_woken = true;
    }
    m_wake.notify_all();
}

void KeyboardTicker::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_tick = nullptr;
    m_sends = nullptr;
}

void KeyboardTicker::Run(std::chrono::milliseconds period)
{
    using Clock = std::chrono::steady_clock;
    // A tick with something to send is slept to shortly before it and yielded
    // through the rest; without `sends` a tick is only slept to.
    constexpr auto kSpin = std::chrono::microseconds(300);
    auto start = Clock::now();
    for (long long n = 1;; ++n) {
        const Clock::time_point due = start + n * period;
        {
            // A Wake from here on is seen by the sleep below: the owner
            // changes its state before it wakes the ticker.
            std::lock_guard<std::mutex> guard(m_lock);
            m_woken = false;
        }
        const bool sends = !m_sends || m_sends();
        const bool precise = m_sends && sends;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!sends) {
                m_wake.wait(guard, [this] { return m_stop || m_woken; });
                if (m_stop)
                    return;
                start = Clock::now();
                n = 0;
                continue;
            }
            if (m_wake.wait_until(guard, precise ? due - kSpin : due, [this] { return m_stop; }))
                return;
        }
        while (precise && Clock::now() < due)
            std::this_thread::yield();
        m_tick();
    }
}
