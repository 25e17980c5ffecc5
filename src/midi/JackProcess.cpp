// The client's process cycle, on JACK's process thread: the inputs copy what
// arrived into their rings, the outputs send what is queued once their
// connection has settled; it takes the session's linksLock and never waits
// for the server or a sink. The relay (Link::Relay, on each input's own relay
// thread) hands what the cycle queued to the input's sink.
#include "midi/JackLink.h"

#include "core/Logger.h"

#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace jackmidi {

namespace {

// The length of a ring's front record when the whole record is queued.
std::optional<std::uint32_t> WholeRecord(jack_ringbuffer_t* ring)
{
    std::uint32_t length = 0;
    const std::size_t queued = jack_ringbuffer_read_space(ring);
    if (queued < sizeof length)
        return std::nullopt;
    jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&length), sizeof length);
    if (queued < sizeof length + length)
        return std::nullopt;
    return length;
}

// Queues every event of the cycle for the relay (see Link::Relay); takes no
// lock and calls nothing that may wait.
void ProcessInput(Link& link, jack_port_t* port, jack_nframes_t frames)
{
    void* buffer = jack_port_get_buffer(port, frames);
    const jack_nframes_t count = buffer ? jack_midi_get_event_count(buffer) : 0;
    if (count == 0 || !link.started.load(std::memory_order_acquire) || !link.ring)
        return;
    bool queued = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
            continue;
        const auto length = std::uint32_t(event.size);
        if (jack_ringbuffer_write_space(link.ring) < sizeof length + length) {
            link.overflows.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        jack_ringbuffer_write(link.ring, reinterpret_cast<const char*>(&length), sizeof length);
        jack_ringbuffer_write(link.ring, reinterpret_cast<const char*>(event.buffer), length);
        queued = true;
    }
    if (queued || link.overflows.load(std::memory_order_relaxed) != 0) {
        link.arrived.fetch_add(1, std::memory_order_release);
        link.arrived.notify_one();
    }
}

// Throws away the whole messages queued on the output.
void DiscardQueued(Link& link)
{
    if (link.frontLeft > 0) {
        jack_ringbuffer_read_advance(link.ring, link.frontLeft);
        link.frontLeft = 0;
        link.taken.fetch_add(1, std::memory_order_release);
    }
    while (const std::optional<std::uint32_t> length = WholeRecord(link.ring)) {
        jack_ringbuffer_read_advance(link.ring, sizeof *length + *length);
        link.taken.fetch_add(1, std::memory_order_release);
    }
}

void ProcessOutput(Link& link, jack_port_t* port, void* buffer, bool maySend)
{
    if (!buffer)
        return;
    // The output waits for its connection (see Settle). A published port
    // that nobody listens to drops what it is given.
    if (jack_port_connected(port) == 0) {
        if (!link.published.isEmpty())
            DiscardQueued(link);
        return;
    }
    if (!maySend)
        return;
    // As many whole messages as the cycle's buffer takes; the rest waits for
    // the next cycle. A message larger than an empty buffer (a long SysEx on
    // a short period) goes out in pieces, one a cycle.
    bool wrote = false;
    for (;;) {
        if (link.frontLeft == 0) {
            const std::optional<std::uint32_t> length = WholeRecord(link.ring);
            if (!length)
                break;
            jack_ringbuffer_read_advance(link.ring, sizeof *length);
            link.frontLeft = *length;
            if (*length == 0) {
                link.taken.fetch_add(1, std::memory_order_release);
                continue;
            }
        }
        const std::size_t room = jack_midi_max_event_size(buffer);
        if (room == 0 || (link.frontLeft > room && wrote))
            break;
        const std::size_t n = std::min<std::size_t>(link.frontLeft, room);
        jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, n);
        if (!data)
            break;
        jack_ringbuffer_read(link.ring, reinterpret_cast<char*>(data), n);
        link.frontLeft -= std::uint32_t(n);
        wrote = true;
        // The cycle that writes a message's last byte is the one that sends it.
        if (link.frontLeft == 0)
            link.taken.fetch_add(1, std::memory_order_release);
    }
}

} // namespace

void Link::DeliverRing()
{
    std::lock_guard relaying(m_relayLock);
    while (const std::optional<std::uint32_t> length = WholeRecord(ring)) {
        m_relayBytes.resize(*length);
        jack_ringbuffer_read_advance(ring, sizeof *length);
        jack_ringbuffer_read(ring, reinterpret_cast<char*>(m_relayBytes.data()), *length);
        std::lock_guard l(sinkLock);
        if (inSink && !relayStop.load())
            inSink->OnInputBytes(m_relayBytes);
    }
}

void Link::Relay()
{
    for (;;) {
        const std::uint32_t seen = arrived.load(std::memory_order_acquire);
        DeliverRing();
        if (const std::uint32_t lostNow = overflows.exchange(0))
            TLOG(kLogError, u"MIDI input (JACK): %u messages lost: the input's buffer was full", lostNow);
        if (relayStop.load())
            return;
        arrived.wait(seen, std::memory_order_acquire);
    }
}

namespace {

// A delay asked for by a test (DelayNextCycle): the next cycle of one
// session serves it, once.
std::atomic<std::uint64_t> g_delayAsked{0};
std::atomic<std::uint64_t> g_delayServed{0};
std::atomic<std::int64_t> g_delayMs{0};

} // namespace

void DelayNextCycle(std::chrono::milliseconds late)
{
    g_delayMs.store(late.count());
    g_delayAsked.fetch_add(1);
}

// The client's process cycle: every port of the pool; a free output sends
// nothing and a free input delivers nothing.
int Process(jack_nframes_t frames, void* arg)
{
    auto* session = static_cast<Session*>(arg);
    // A delay asked for before the client's first cycle is not its to serve.
    if (const std::uint64_t asked = g_delayAsked.load(std::memory_order_relaxed); asked != session->delayServed) {
        session->delayServed = asked;
        std::uint64_t served = g_delayServed.load();
        if (session->cycles.load(std::memory_order_relaxed) > 0 && served != asked
            && g_delayServed.compare_exchange_strong(served, asked))
            std::this_thread::sleep_for(std::chrono::milliseconds(g_delayMs.load()));
    }
    const std::int64_t now = NowMs();
    session->cycles.fetch_add(1, std::memory_order_relaxed);
    session->lastCycleMs.store(now, std::memory_order_relaxed);
    std::lock_guard l(session->linksLock);
    for (const auto& slot : session->pool)
        if (Link* link = slot->link; link && link->published.isEmpty() && !link->settled)
            Settle(*link, slot->port, now);
    for (const auto& slot : session->pool) {
        Link* link = slot->link;
        if (slot->input) {
            if (link) {
                link->lastCycleMs.store(now, std::memory_order_relaxed);
                ProcessInput(*link, slot->port, frames);
            }
            continue;
        }
        void* buffer = jack_port_get_buffer(slot->port, frames);
        if (buffer)
            jack_midi_clear_buffer(buffer);
        if (link) {
            link->lastCycleMs.store(now, std::memory_order_relaxed);
            ProcessOutput(*link, slot->port, buffer, MaySend(*session, *link));
        }
    }
    return 0;
}

} // namespace jackmidi
