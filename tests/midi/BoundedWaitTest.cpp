// The waits of the MIDI transport end: a message posted while the pump is
// just starting to wait is never lost, and a call into the MIDI system that
// does not come back is given up after its limit.
#include "midi/HiddenWindow.h"
#include "midi/JackCallThread.h"
#include "midi/JackMidi.h"
#include "midi/WaitGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class Counter final : public HiddenWindowEvents {
public:
    void OnNotification(const HiddenWindowNotification& notification) override
    {
        if (notification.kind == kMessage)
            ++seen;
    }
    static constexpr unsigned kMessage = 7;
    int seen = 0;
};

TEST(BoundedWait, APostRacingTheStartOfThePumpsWaitIsNeverLost)
{
    // Each round another thread posts at the moment the pump begins: before
    // its look at the queue, between that look and its sleep, or during the
    // sleep. A wake-up lost in between would leave the pump asleep for its
    // whole hour and the test would run into its time-out. The pump sleeps on
    // the window's queue, or, serving the thread, in the thread's event loop.
    for (const bool serving : {false, true}) {
        SCOPED_TRACE(serving ? "serving the thread" : "on the queue");
        Counter owner;
        HiddenWindow window(&owner);
        WaitGuard wait(QStringLiteral("BoundedWait"));
        std::function<bool(std::chrono::milliseconds)> serve;
        if (serving)
            serve = [&wait](std::chrono::milliseconds most) { return wait.KeepAliveFor(most); };
        constexpr int kRounds = 3000;
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<bool> go{false};
            std::thread poster([&] {
                while (!go.load(std::memory_order_acquire)) {
                }
                window.Post({Counter::kMessage, std::uint32_t(round)});
            });
            go.store(true, std::memory_order_release);
            while (owner.seen == round)
                ASSERT_TRUE(window.Pump(1h, serve));
            poster.join();
            ASSERT_EQ(owner.seen, round + 1);
        }
    }
}

// A gate a call waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    bool passed = false;

    void WaitOpen()
    {
        std::unique_lock l(lock);
        entered = true;
        changed.notify_all();
        changed.wait(l, [&] { return open; });
        passed = true;
        changed.notify_all();
    }
    void Open()
    {
        std::unique_lock l(lock);
        open = true;
        changed.notify_all();
    }
    void WaitEntered()
    {
        std::unique_lock l(lock);
        changed.wait(l, [&] { return entered; });
    }
    void WaitPassed()
    {
        std::unique_lock l(lock);
        changed.wait(l, [&] { return passed; });
    }
};

TEST(BoundedWait, ACallThatDoesNotComeBackIsGivenUpAfterItsLimitAndLaterCallsWaitBehindIt)
{
    jackmidi::CallThread calls;
    auto gate = std::make_shared<Gate>();
    EXPECT_FALSE(calls.RunWithin(20ms, "held", [gate] { gate->WaitOpen(); }));
    // The next call runs after the held one, in order.
    std::vector<int> order;
    std::mutex orderLock;
    EXPECT_TRUE(calls.Post("first", [&] {
        std::lock_guard l(orderLock);
        order.push_back(1);
    }));
    gate->Open();
    gate->WaitPassed();
    bool ran = false;
    EXPECT_TRUE(calls.RunWithin(1h, "second", [&] {
        std::lock_guard l(orderLock);
        order.push_back(2);
        ran = true;
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(BoundedWait, TheEndWaitsForTheCallInProgressDropsTheQueuedOnesAndRunsTheLast)
{
    jackmidi::CallThread calls;
    auto gate = std::make_shared<Gate>();
    calls.Post("held", [gate] { gate->WaitOpen(); });
    gate->WaitEntered();
    std::atomic<bool> dropped{true};
    calls.Post("queued", [&dropped] { dropped = false; });
    std::thread opener([gate] {
        std::this_thread::sleep_for(50ms);
        gate->Open();
    });
    std::atomic<bool> last{false};
    QString stuck;
    EXPECT_TRUE(calls.Finish("last", [&last] { last = true; }, 10s, &stuck));
    opener.join();
    EXPECT_TRUE(dropped.load());
    EXPECT_TRUE(last.load());
    EXPECT_FALSE(calls.Post("late", [] {}));
    EXPECT_FALSE(calls.RunWithin(1h, "late", [] {}));
}

TEST(BoundedWait, TheEndLeavesBehindACallThatOutlastsItsLimitAndNamesIt)
{
    auto calls = std::make_unique<jackmidi::CallThread>();
    auto gate = std::make_shared<Gate>();
    calls->Post("waiting at the gate", [gate] { gate->WaitOpen(); });
    gate->WaitEntered();
    QString stuck;
    EXPECT_FALSE(calls->Finish("last", [] {}, 50ms, &stuck));
    EXPECT_EQ(stuck, QStringLiteral("waiting at the gate"));
    calls.reset();
    // The call holds only what it owns; it finishes after the end gave up.
    gate->Open();
    gate->WaitPassed();
}

} // namespace
