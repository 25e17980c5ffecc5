/*
 * Acts as the program's clock over a virtual clock and drives the simulated device in that time.
 * The loopback worker's receiver hands the editor's messages to the device, and WaitFor and
 * SleepMs move time through advance(). forward() then passes what the device produced to the
 * endpoint and settles it. One State, with its mutex, is shared with the receiver through a weak
 * pointer. Accounts record pauses, round trips and empty wait passes, which only count as timed
 * out once committed.
 */
#include "sim/VirtualLoopback.h"

#include "sim/LoopbackAttachment.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>

namespace sim {

namespace {

// Settling is real work on the loopback's worker (microseconds); this only
// bounds a hang.
constexpr std::chrono::milliseconds kSettleLimit{5000};

} // namespace

// State is shared so the receiver can hold it weakly and find nothing once this object is gone.
VirtualLoopback::VirtualLoopback(Device& device, std::shared_ptr<LoopbackBackend> backend,
                                 std::shared_ptr<LoopbackDevice> endpoint)
    : backend_(std::move(backend)), endpoint_(std::move(endpoint)), state_(std::make_shared<State>(device))
{
}

VirtualLoopback::~VirtualLoopback() { stop(); }

void VirtualLoopback::start()
{
    {
        std::lock_guard<std::mutex> lock(state_->lock);
        state_->hearing = true;
    }
    std::weak_ptr<State> weak = state_;
    // A receiver call that is already under way after stop() still finds hearing false and drops
    // the message.
    endpoint_->SetReceiver([weak](const std::vector<std::uint8_t>& message) {
        const std::shared_ptr<State> s = weak.lock();
        if (!s)
            return;
        std::lock_guard<std::mutex> lock(s->lock);
        if (!s->hearing)
            return;
        // The editor sends again: a wait still open ended with nothing.
        s->commitEmptyPasses();
        // Heard at the current virtual time: time moves only while the editor
        // waits, and every wait settles the loopback first.
        s->device.receiveFromHost(QByteArray(reinterpret_cast<const char*>(message.data()), qsizetype(message.size())),
                                  std::max(s->clock.now(), s->device.now()));
    });
}

void VirtualLoopback::stop()
{
    endpoint_->SetReceiver({});
    // Waits for a receiver call in progress on the loopback's worker.
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->hearing = false;
}

SimTime VirtualLoopback::now() const
{
    std::lock_guard<std::mutex> lock(state_->lock);
    return state_->clock.now();
}

std::int64_t VirtualLoopback::NowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now()).count();
}

void VirtualLoopback::settle()
{
    backend_->Flush(kSettleLimit);
}

std::vector<Delivery> VirtualLoopback::advance(SimTime deadline, bool all)
{
    std::lock_guard<std::mutex> lock(state_->lock);
    Device& device = state_->device;
    VirtualClock& clock = state_->clock;
    std::vector<Delivery> got;
    for (std::optional<SimTime> next = device.nextEventTime(); next && *next <= deadline;
         next = device.nextEventTime()) {
        // With all false the clock stops at the first event that delivered something. A 1000 ms
        // wait from 0 that is answered at 40 leaves the clock at 40, not 1000.
        clock.advanceTo(*next);
        device.runUntil(*next);
        for (Delivery& d : device.takeDeliveries())
            got.push_back(std::move(d));
        if (!all && !got.empty())
            return got;
    }
    // Reached only when all is true or nothing was delivered, so the clock ends at the deadline.
    clock.advanceTo(deadline);
    device.runUntil(deadline);
    for (Delivery& d : device.takeDeliveries())
        got.push_back(std::move(d));
    return got;
}

void VirtualLoopback::forward(const std::vector<Delivery>& deliveries)
{
    for (const Delivery& d : deliveries)
        DeliverToLoopback(*endpoint_, d);
    // Settling makes sure the deliveries reach the editor's input before the caller goes on.
    settle();
}

void VirtualLoopback::State::commitEmptyPasses()
{
    for (const std::size_t i : emptyPasses) {
        // Passes of 0..100 and 100..200 add 200 to timedOut, and clearing the list keeps any pass
        // from counting twice.
        auto& [start, end, expired] = accounts.periods[i];
        expired = true;
        accounts.timedOut += end - start;
    }
    emptyPasses.clear();
}

VirtualLoopback::Accounts VirtualLoopback::accounts() const
{
    std::lock_guard<std::mutex> lock(state_->lock);
    // The copy returned counts the open wait's empty passes as timed out.
    state_->commitEmptyPasses();
    return state_->accounts;
}

void VirtualLoopback::SleepMs(std::int64_t ms)
{
    // Settles even for a zero pause, so what the editor sent reaches the device at the current
    // time.
    settle();
    if (ms <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(state_->lock);
        state_->commitEmptyPasses(); // a pause comes after a wait, never inside one
        state_->accounts.paused += Millis(ms);
        const SimTime start = state_->clock.now();
        state_->accounts.periods.emplace_back(start, start + Millis(ms), false);
    }
    // now() takes the state lock again, so this call stays outside the block above.
    forward(advance(now() + Millis(ms), true));
}

void VirtualLoopback::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable&, std::int64_t ms,
                              const std::function<bool()>& ready)
{
    // The caller's lock guards what ready() reads; deliveries take it too.
    lock.unlock();
    settle();
    lock.lock();
    // Returns with the caller's lock held, the same as on entry.
    if (ready() || ms <= 0)
        return;
    lock.unlock();
    // The start is read before advance moves the clock, so the recorded pass covers the whole
    // wait.
    const SimTime start = now();
    const std::vector<Delivery> got = advance(start + Millis(ms), false);
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // Only a Message counts as a round trip; a disconnect or reconnect ends the wait without
        // one.
        const bool message = std::any_of(got.begin(), got.end(),
                                         [](const Delivery& d) { return d.kind == EntryKind::Message; });
        if (message)
            ++state_->accounts.roundTrips;
        if (got.empty()) {
            state_->emptyPasses.push_back(state_->accounts.periods.size());
            // After an empty advance the clock sits at the deadline, so the pass runs from start
            // to the wait's full end.
            state_->accounts.periods.emplace_back(start, state_->clock.now(), false);
        } else {
            state_->emptyPasses.clear(); // the wait was answered (or ended by the device)
        }
    }
    // Called with neither lock held, because settling waits on the loopback's worker, whose
    // receiver takes the state lock and whose deliveries take the caller's lock.
    forward(got);
    lock.lock();
}

} // namespace sim
