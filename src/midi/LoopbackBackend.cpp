/*
 * A simulated MIDI backend that carries messages between the editor's connections and in-process
 * test devices through one worker thread. A Hub holds a lock, a queue ordered by due time and
 * sequence number, and the device list. Devices and output connections enqueue Items under that
 * lock, paced at MIDI wire speed when the options ask for it. The worker (Run) takes each item
 * once it is due, and Deliver calls the sinks or the device with the lock released. Connections
 * attach themselves as a device's m_input or m_output, and Close waits until no callback into them
 * is running.
 */
#include "midi/LoopbackBackend.h"

#include "midi/MidiMessages.h"

#include <algorithm>
#include <map>
#include <thread>

namespace loopback_detail {

using Clock = std::chrono::steady_clock;

// 31250 baud, 10 bits a byte (start, eight data bits, stop).
constexpr auto kWireTimePerByte = std::chrono::microseconds(320);

// ToEditor, LongError and ShortError go to the device's input sink; OpenReport and CloseReport go
// to both connections' sinks; ToDevice goes to the device's own Deliver.
enum class Kind { ToEditor, LongError, ShortError, OpenReport, CloseReport, ToDevice };

// bytes carries the message for the byte kinds, and packed is used only by ShortError. The shared
// device pointer keeps the device alive while its items are queued, even after RemoveDevice.
struct Item {
    Kind kind;
    std::shared_ptr<LoopbackDevice> device;
    std::vector<std::uint8_t> bytes;
    std::uint32_t packed = 0;
};

class InputConnection;
class OutputConnection;

// The constructor turns a chunkSize of 0 into 1024, so the loop in Send that splits SysEx always
// advances.
struct Hub {
    explicit Hub(LoopbackBackend::Options o) : options(o)
    {
        if (options.chunkSize == 0)
            options.chunkSize = 1024;
    }

    LoopbackBackend::Options options;
    std::mutex lock;
    std::condition_variable changed;
    // The sequence number breaks ties between equal due times. Items due at the same instant then
    // come out in the order they were enqueued, and every map key stays unique.
    std::map<std::pair<Clock::time_point, std::uint64_t>, Item> queue;
    std::uint64_t nextSeq = 0;
    bool stop = false;
    // These are set while a callback runs unlocked and name its target, a connection or a device.
    // Flush and WaitNotDeliveringTo read them.
    bool delivering = false;
    const void* deliveringTo = nullptr;
    std::thread::id workerId;
    std::thread worker;
    std::vector<std::shared_ptr<LoopbackDevice>> devices;
    std::vector<MidiPortInfo> listed[2]; ///< the latest listing of each direction (1 = inputs)
    int listingsAsked = 0;               ///< by InputPorts and OutputPorts

    // When a message of n bytes handed over now is complete at the far end.
    Clock::time_point Pace(Clock::time_point& busyUntil, std::size_t n)
    {
        // Example: if busyUntil is in the past and n is 3, the item is due at now plus 960 µs. A
        // second 3-byte message handed over right away starts at that time and is due at now plus
        // 1920 µs. Without pacing the item is due now and busyUntil is left alone.
        const auto now = Clock::now();
        if (!options.paceAtWireRate)
            return now;
        const auto start = std::max(now, busyUntil);
        busyUntil = start + kWireTimePerByte * static_cast<long>(n);
        return busyUntil;
    }

    void Enqueue(Clock::time_point due, Item item)
    {
        queue.emplace(std::make_pair(due, nextSeq++), std::move(item));
        // The worker may be in wait_until for a later item, so it is woken to look at the queue
        // again.
        changed.notify_all();
    }

    // Close waits here so that no callback into its sink is running or can
    // start once it returns; the worker itself never waits for itself.
    void WaitNotDeliveringTo(std::unique_lock<std::mutex>& l, const void* target)
    {
        // A Close called from inside a callback runs on the worker, where delivering is already
        // set for this very target, so waiting would never end.
        if (std::this_thread::get_id() == workerId)
            return;
        changed.wait(l, [&] { return !(delivering && deliveringTo == target); });
    }

    template <class F>
    void CallUnlocked(std::unique_lock<std::mutex>& l, const void* target, F&& call)
    {
        // The lock is released so that a sink may call back into the backend (SendLong, Close)
        // without deadlock. Clearing the flags and notifying afterwards lets waiting Close and
        // Flush calls check again.
        delivering = true;
        deliveringTo = target;
        l.unlock();
        call();
        l.lock();
        delivering = false;
        deliveringTo = nullptr;
        changed.notify_all();
    }

    void Run();
    void Deliver(std::unique_lock<std::mutex>& l, Item& item);
};

// OpenInput attaches it as device->m_input, and Close detaches it. The flags below are read by the
// worker under the hub's lock.
class InputConnection final : public MidiInputConnection {
public:
    InputConnection(std::shared_ptr<Hub> h, std::shared_ptr<LoopbackDevice> d, MidiInputSink* s)
        : hub(std::move(h)), device(std::move(d)), sink(s)
    {
    }
    ~InputConnection() override { Close(); }

    MidiResult Start() override
    {
        std::lock_guard l(hub->lock);
        if (closed)
            return MidiResult::Fail(MidiError::InvalidHandle);
        // Deliver drops bytes and errors for an input that has not started.
        started = true;
        return MidiResult::Ok();
    }

    void Close() override
    {
        std::unique_lock l(hub->lock);
        if (closed)
            return;
        // Order matters here. The connection is marked closed and detached first, so later
        // deliveries no longer find it. Then any running callback is waited out. The close is
        // reported only if the open was reported and the worker has not already reported a close.
        closed = true;
        started = false;
        if (device->m_input == this)
            device->m_input = nullptr;
        hub->WaitNotDeliveringTo(l, this);
        const bool report = openReported && !closeReported;
        closeReported = true;
        l.unlock();
        if (report)
            sink->OnInputClosed();
    }

    QString PortName() const override { return device->Name(); }

    std::shared_ptr<Hub> hub;
    std::shared_ptr<LoopbackDevice> device;
    MidiInputSink* sink;
    // Guarded by the hub's lock.
    bool started = false;
    // openReported is set at open time unless the device holds opens, and otherwise by an
    // OpenReport item. dead is set by ReportClosed.
    bool openReported = false;
    bool closeReported = false;
    bool dead = false;
    bool closed = false;
};

// The sink may be null, and every report checks for that.
class OutputConnection final : public MidiOutputConnection {
public:
    OutputConnection(std::shared_ptr<Hub> h, std::shared_ptr<LoopbackDevice> d, MidiOutputSink* s)
        : hub(std::move(h)), device(std::move(d)), sink(s)
    {
    }
    ~OutputConnection() override { Close(); }

    // Short messages take the same splitting, holding and pacing as long ones.
    MidiResult SendShort(std::span<const std::uint8_t> bytes) override { return SendLong(bytes); }
    QString PortName() const override { return device->Name(); }

    MidiResult SendLong(std::span<const std::uint8_t> bytes) override
    {
        std::lock_guard l(hub->lock);
        // The checks run in order: a closed connection gives InvalidHandle before a gone device
        // gives NotReady, and both come before an empty message.
        if (closed)
            return MidiResult::Fail(MidiError::InvalidHandle);
        if (dead || hub->stop)
            return MidiResult::Fail(MidiError::NotReady, QStringLiteral("the loopback device has gone"));
        if (bytes.empty())
            return MidiResult::Fail(MidiError::InvalidParam, QStringLiteral("empty message"));
        for (auto& message : SplitMidiStream(bytes)) {
            ++handed;
            // Once the hold predicate accepts a message, it is cleared, and that message and all
            // later ones are held. If the predicate accepts the second of three messages, the
            // first is taken and the other two wait. Once anything is held, later messages join
            // the held list to keep their order. Holding with no predicate holds everything.
            if (held.empty() && device->m_holdFrom && device->m_holdFrom(message))
                device->m_holdFrom = nullptr; // this one and all after it wait
            if (!held.empty() || (device->m_holding && !device->m_holdFrom)) {
                held.push_back(std::move(message));
                continue;
            }
            Take(std::move(message));
        }
        return MidiResult::Ok();
    }

    // The output's messages go to the device; under the hub's lock.
    void Take(std::vector<std::uint8_t> message)
    {
        // Pacing uses the device's own m_toDeviceBusy, so messages to the device queue back to
        // back. taken counts messages enqueued, not delivered.
        const auto due = hub->Pace(device->m_toDeviceBusy, message.size());
        hub->Enqueue(due, Item{Kind::ToDevice, device, std::move(message), 0});
        ++taken;
    }
    // Called by ReleaseFromEditor under the hub's lock, it enqueues the held messages in the order
    // they arrived.
    void TakeHeld()
    {
        for (auto& message : held)
            Take(std::move(message));
        held.clear();
    }

    // Handed minus Taken is the number of messages still held.
    std::uint64_t Handed() const override
    {
        std::lock_guard l(hub->lock);
        return handed;
    }
    std::uint64_t Taken() const override
    {
        std::lock_guard l(hub->lock);
        return taken;
    }

    void Close() override
    {
        std::unique_lock l(hub->lock);
        if (closed)
            return;
        closed = true;
        if (device->m_output == this)
            device->m_output = nullptr;
        hub->WaitNotDeliveringTo(l, this);
        const bool report = openReported && !closeReported;
        closeReported = true;
        l.unlock();
        if (report && sink)
            sink->OnOutputClosed();
    }

    std::shared_ptr<Hub> hub;
    std::shared_ptr<LoopbackDevice> device;
    MidiOutputSink* sink;
    bool openReported = false;
    bool closeReported = false;
    bool dead = false;
    bool closed = false;
    // Guarded by the hub's lock: the messages handed over and taken, and
    // those held back (HoldFromEditor).
    std::uint64_t handed = 0;
    std::uint64_t taken = 0;
    std::vector<std::vector<std::uint8_t>> held;
};

// If the earliest item is not yet due, the worker waits until that time and then looks again. A
// new earlier item or stop may wake it sooner. The item is removed and delivered without releasing
// the lock in between, so Flush cannot see an empty queue while its callback is still to run.
void Hub::Run()
{
    std::unique_lock l(lock);
    while (!stop) {
        if (queue.empty()) {
            changed.wait(l);
            continue;
        }
        auto it = queue.begin();
        if (it->first.first > Clock::now()) {
            changed.wait_until(l, it->first.first);
            continue;
        }
        Item item = std::move(it->second);
        queue.erase(it);
        Deliver(l, item);
        // This wakes Flush even when Deliver called no callback, for example when an item was
        // dropped.
        changed.notify_all();
    }
}

void Hub::Deliver(std::unique_lock<std::mutex>& l, Item& item)
{
    // The connections are read at delivery time, not at enqueue time. An input opened after Send
    // still receives, and items for a closed one are dropped.
    LoopbackDevice& device = *item.device;
    InputConnection* in = device.m_input;
    OutputConnection* out = device.m_output;
    switch (item.kind) {
    case Kind::ToEditor:
    case Kind::LongError:
    case Kind::ShortError: {
        if (!in || !in->started || in->dead)
            return; // nobody listening: lost, as on a cable
        MidiInputSink* sink = in->sink;
        CallUnlocked(l, in, [&] {
            if (item.kind == Kind::ToEditor)
                sink->OnInputBytes(item.bytes);
            else if (item.kind == Kind::LongError)
                sink->OnInputLongError(item.bytes);
            else
                sink->OnInputShortError(item.packed);
        });
        return;
    }
    case Kind::OpenReport:
        if (in && !in->openReported && !in->dead) {
            in->openReported = true;
            MidiInputSink* sink = in->sink;
            CallUnlocked(l, in, [&] { sink->OnInputOpened(); });
        }
        out = device.m_output; // may have changed while unlocked
        if (out && !out->openReported && !out->dead) {
            out->openReported = true;
            MidiOutputSink* sink = out->sink;
            if (sink)
                CallUnlocked(l, out, [&] { sink->OnOutputOpened(); });
        }
        return;
    case Kind::CloseReport:
        // Only a connection whose open was reported gets a close. closeReported keeps a later
        // Close from reporting it again.
        if (in && in->openReported && !in->closeReported) {
            in->closeReported = true;
            MidiInputSink* sink = in->sink;
            CallUnlocked(l, in, [&] { sink->OnInputClosed(); });
        }
        out = device.m_output;
        if (out && out->openReported && !out->closeReported) {
            out->closeReported = true;
            MidiOutputSink* sink = out->sink;
            if (sink)
                CallUnlocked(l, out, [&] { sink->OnOutputClosed(); });
        }
        return;
    case Kind::ToDevice:
        // The target is the device, so a connection's Close does not wait for this call.
        CallUnlocked(l, &device, [&] { device.Deliver(item.bytes); });
        return;
    }
}

} // namespace loopback_detail

using namespace loopback_detail;

// ---- LoopbackDevice ----

LoopbackDevice::LoopbackDevice(const QString& name, std::weak_ptr<Hub> hub) : m_name(name), m_hub(std::move(hub)) {}

LoopbackDevice::~LoopbackDevice() = default;

void LoopbackDevice::SetReceiver(Receiver receiver)
{
    std::lock_guard l(m_lock);
    m_receiver = std::move(receiver);
}

// The receiver is copied under m_lock and called after the lock is released, so it may call back
// into the device. The notify wakes WaitForReceived.
void LoopbackDevice::Deliver(const std::vector<std::uint8_t>& message)
{
    Receiver receiver;
    {
        std::lock_guard l(m_lock);
        m_received.push_back(message);
        receiver = m_receiver;
    }
    m_receivedChanged.notify_all();
    if (receiver)
        receiver(message);
}

namespace {

// The caller holds the hub's lock. The result is null once RemoveDevice has removed the device,
// and the senders then do nothing.
std::shared_ptr<LoopbackDevice> SelfOf(const std::shared_ptr<Hub>& hub, const LoopbackDevice* device)
{
    for (const auto& d : hub->devices)
        if (d.get() == device)
            return d;
    return nullptr;
}

} // namespace

// The result tells whether a live input is attached when sending, not whether the message arrives.
// Items are queued anyway and dropped at delivery if nobody listens.
bool LoopbackDevice::Send(std::span<const std::uint8_t> bytes)
{
    auto hub = m_hub.lock();
    if (!hub)
        return false;
    std::lock_guard l(hub->lock);
    auto self = SelfOf(hub, this);
    if (!self || hub->stop)
        return false;
    for (auto& message : SplitMidiStream(bytes)) {
        const std::size_t chunk = hub->options.chunkSize;
        // SysEx is split only when splitSysEx is on and the message starts with 0xF0. Example:
        // with chunkSize 1024, a 2500-byte SysEx goes as 1024, 1024 and 452 bytes, each paced on
        // its own.
        if (hub->options.splitSysEx && message.front() == 0xF0 && message.size() > chunk) {
            for (std::size_t at = 0; at < message.size(); at += chunk) {
                std::vector<std::uint8_t> piece(message.begin() + long(at),
                                                message.begin() + long(std::min(message.size(), at + chunk)));
                const auto due = hub->Pace(m_toEditorBusy, piece.size());
                hub->Enqueue(due, Item{Kind::ToEditor, self, std::move(piece), 0});
            }
        } else {
            const auto due = hub->Pace(m_toEditorBusy, message.size());
            hub->Enqueue(due, Item{Kind::ToEditor, self, std::move(message), 0});
        }
    }
    return m_input && !m_input->dead;
}

bool LoopbackDevice::SendShort(std::uint32_t packed)
{
    const auto bytes = UnpackShortMessage(packed);
    // A packed value that unpacks to nothing is refused without queuing anything.
    if (bytes.empty())
        return false;
    return Send(bytes);
}

void LoopbackDevice::SendLongError(std::span<const std::uint8_t> bytes)
{
    auto hub = m_hub.lock();
    if (!hub)
        return;
    std::lock_guard l(hub->lock);
    if (auto self = SelfOf(hub, this); self && !hub->stop) {
        const auto due = hub->Pace(m_toEditorBusy, bytes.size());
        hub->Enqueue(due, Item{Kind::LongError, self, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0});
    }
}

void LoopbackDevice::SendShortError(std::uint32_t packed)
{
    auto hub = m_hub.lock();
    if (!hub)
        return;
    std::lock_guard l(hub->lock);
    if (auto self = SelfOf(hub, this); self && !hub->stop)
        hub->Enqueue(hub->Pace(m_toEditorBusy, 3), Item{Kind::ShortError, self, {}, packed});
}

// This affects only opens made after it. OpenInput and OpenOutput then leave the open unreported
// until ReportOpen's item delivers it.
void LoopbackDevice::HoldOpen(bool hold)
{
    if (auto hub = m_hub.lock()) {
        std::lock_guard l(hub->lock);
        m_holdOpen = hold;
    }
}

void LoopbackDevice::HoldFromEditor(std::function<bool(const std::vector<std::uint8_t>&)> first)
{
    if (auto hub = m_hub.lock()) {
        std::lock_guard l(hub->lock);
        m_holding = true;
        m_holdFrom = std::move(first);
    }
}

void LoopbackDevice::ReleaseFromEditor()
{
    if (auto hub = m_hub.lock()) {
        std::lock_guard l(hub->lock);
        m_holding = false;
        m_holdFrom = nullptr;
        if (m_output)
            m_output->TakeHeld();
    }
}

// This is true only once a message is actually held, not merely once a hold is set.
bool LoopbackDevice::HoldingFromEditor() const
{
    auto hub = m_hub.lock();
    if (!hub)
        return false;
    std::lock_guard l(hub->lock);
    return m_output && !m_output->held.empty();
}

void LoopbackDevice::ReportOpen()
{
    auto hub = m_hub.lock();
    if (!hub)
        return;
    std::lock_guard l(hub->lock);
    // The report is enqueued as due now and is not paced. It can therefore overtake paced bytes
    // that are due later.
    if (auto self = SelfOf(hub, this); self && !hub->stop)
        hub->Enqueue(Clock::now(), Item{Kind::OpenReport, self, {}, 0});
}

void LoopbackDevice::ReportClosed()
{
    auto hub = m_hub.lock();
    if (!hub)
        return;
    std::lock_guard l(hub->lock);
    // The connections are marked dead at once under the lock, so SendLong fails and Deliver drops
    // input right away. The close reports come later from the worker.
    if (m_input)
        m_input->dead = true;
    if (m_output)
        m_output->dead = true;
    if (auto self = SelfOf(hub, this); self && !hub->stop)
        hub->Enqueue(Clock::now(), Item{Kind::CloseReport, self, {}, 0});
}

bool LoopbackDevice::IsInputOpen() const
{
    auto hub = m_hub.lock();
    if (!hub)
        return false;
    std::lock_guard l(hub->lock);
    return m_input != nullptr;
}

bool LoopbackDevice::IsOutputOpen() const
{
    auto hub = m_hub.lock();
    if (!hub)
        return false;
    std::lock_guard l(hub->lock);
    return m_output != nullptr;
}

std::vector<std::vector<std::uint8_t>> LoopbackDevice::Received() const
{
    std::lock_guard l(m_lock);
    return m_received;
}

void LoopbackDevice::ClearReceived()
{
    std::lock_guard l(m_lock);
    m_received.clear();
}

bool LoopbackDevice::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock l(m_lock);
    return m_receivedChanged.wait_for(l, timeout, [&] { return m_received.size() >= count; });
}

// ---- LoopbackBackend ----

LoopbackBackend::LoopbackBackend() : LoopbackBackend(Options{}) {}

LoopbackBackend::LoopbackBackend(Options options) : m_hub(std::make_shared<Hub>(options))
{
    // The lock is held while the thread starts. Run takes the lock first, so workerId is set
    // before the worker can compare against it.
    std::lock_guard l(m_hub->lock);
    m_hub->worker = std::thread([hub = m_hub.get()] { hub->Run(); });
    m_hub->workerId = m_hub->worker.get_id();
}

LoopbackBackend::~LoopbackBackend()
{
    {
        std::lock_guard l(m_hub->lock);
        // Clearing the queue drops undelivered items, and stop makes later sends from devices do
        // nothing. The join comes after the lock is released, so the worker can take the lock, see
        // stop and return.
        m_hub->stop = true;
        m_hub->queue.clear();
    }
    m_hub->changed.notify_all();
    if (m_hub->worker.joinable())
        m_hub->worker.join();
}

std::shared_ptr<LoopbackDevice> LoopbackBackend::AddDevice(const QString& name)
{
    std::lock_guard l(m_hub->lock);
    std::shared_ptr<LoopbackDevice> device(new LoopbackDevice(name, m_hub));
    m_hub->devices.push_back(device);
    return device;
}

void LoopbackBackend::RemoveDevice(const QString& name)
{
    std::shared_ptr<LoopbackDevice> device = FindDevice(name);
    if (!device)
        return;
    // ReportClosed runs before the erase because its SelfOf must still find the device to enqueue
    // the close report.
    device->ReportClosed();
    std::lock_guard l(m_hub->lock);
    auto& list = m_hub->devices;
    list.erase(std::find(list.begin(), list.end(), device));
}

std::shared_ptr<LoopbackDevice> LoopbackBackend::FindDevice(const QString& name) const
{
    std::lock_guard l(m_hub->lock);
    for (const auto& d : m_hub->devices)
        if (d->Name() == name)
            return d;
    return nullptr;
}

bool LoopbackBackend::Flush(std::chrono::milliseconds timeout)
{
    std::unique_lock l(m_hub->lock);
    // Items not yet due count as pending, so with pacing Flush also waits out their wire time.
    return m_hub->changed.wait_for(l, timeout, [&] { return m_hub->queue.empty() && !m_hub->delivering; });
}

std::vector<MidiPortInfo> LoopbackBackend::Ports(bool input, bool asked)
{
    std::lock_guard l(m_hub->lock);
    m_hub->listingsAsked += asked ? 1 : 0;
    std::vector<MidiPortInfo> ports;
    // Each device appears in both directions. Its number is its index in devices, which OpenInput
    // and OpenOutput take. After a RemoveDevice the numbers of later devices shift down.
    for (std::size_t i = 0; i < m_hub->devices.size(); ++i)
        ports.push_back({int(i), m_hub->devices[i]->Name()});
    m_hub->listed[input] = ports;
    return ports;
}

std::vector<MidiPortInfo> LoopbackBackend::InputPorts()
{
    return Ports(true, true);
}

std::vector<MidiPortInfo> LoopbackBackend::OutputPorts()
{
    return Ports(false, true);
}

int LoopbackBackend::ListingsAsked() const
{
    std::lock_guard l(m_hub->lock);
    return m_hub->listingsAsked;
}

void LoopbackBackend::ListPortsInBackground(std::function<void(PortListing)> done)
{
    // The listing runs on the caller's thread, and done is called before this returns. It does not
    // count in ListingsAsked.
    PortListing listing;
    listing.inputs = Ports(true, false);
    listing.outputs = Ports(false, false);
    done(std::move(listing));
}

std::vector<MidiPortInfo> LoopbackBackend::ListedPorts(bool input) const
{
    std::lock_guard l(m_hub->lock);
    return m_hub->listed[input];
}

std::unique_ptr<MidiInputConnection> LoopbackBackend::OpenInput(int number, MidiInputSink* sink, MidiResult* result)
{
    std::unique_lock l(m_hub->lock);
    auto fail = [&](MidiError code, const QString& detail) {
        if (result)
            *result = MidiResult::Fail(code, detail);
        return nullptr;
    };
    if (number < 0 || std::size_t(number) >= m_hub->devices.size())
        return fail(MidiError::BadDeviceId, QStringLiteral("%1 loopback ports").arg(m_hub->devices.size()));
    auto device = m_hub->devices[std::size_t(number)];
    // A device takes one input connection at a time; a second gets Allocated with the device's
    // name.
    if (device->m_input)
        return fail(MidiError::Allocated, device->Name());
    auto conn = std::make_unique<InputConnection>(m_hub, device, sink);
    device->m_input = conn.get();
    // The result is set to Ok before the open callback runs. The callback is made after unlocking
    // so the sink may call back into the backend.
    const bool report = !device->m_holdOpen;
    conn->openReported = report;
    l.unlock();
    if (result)
        *result = MidiResult::Ok();
    // The open is reported while the open call runs, as drivers do.
    if (report)
        sink->OnInputOpened();
    return conn;
}

std::unique_ptr<MidiOutputConnection> LoopbackBackend::OpenOutput(int number, MidiOutputSink* sink, MidiResult* result)
{
    std::unique_lock l(m_hub->lock);
    auto fail = [&](MidiError code, const QString& detail) {
        if (result)
            *result = MidiResult::Fail(code, detail);
        return nullptr;
    };
    if (number < 0 || std::size_t(number) >= m_hub->devices.size())
        return fail(MidiError::BadDeviceId, QStringLiteral("%1 loopback ports").arg(m_hub->devices.size()));
    auto device = m_hub->devices[std::size_t(number)];
    // A device takes one output connection at a time, and the output sink may be null.
    if (device->m_output)
        return fail(MidiError::Allocated, device->Name());
    auto conn = std::make_unique<OutputConnection>(m_hub, device, sink);
    device->m_output = conn.get();
    const bool report = !device->m_holdOpen;
    conn->openReported = report;
    l.unlock();
    if (result)
        *result = MidiResult::Ok();
    if (report && sink)
        sink->OnOutputOpened();
    return conn;
}
