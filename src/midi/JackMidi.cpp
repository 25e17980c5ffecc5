#include "midi/JackMidi.h"

#include "core/Logger.h"
#include "midi/MidiMessages.h"
#include "midi/PortSelection.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>

namespace jackmidi {

namespace {

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString NoAnswer(const char* what)
{
    return QStringLiteral("the JACK server did not answer within %1 ms (%2)")
        .arg(kJackCallLimit.count())
        .arg(QString::fromLatin1(what));
}

} // namespace

class Link;

// ---------------------------------------------------------------------------
// The call thread

struct CallThread::Call {
    enum class Stage { Queued, Running, Ran, Dropped };
    const char* what = "";
    std::function<void()> fn;
    Stage stage = Stage::Queued; // under State::lock
};

struct CallThread::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Call>> queue;
    bool finishing = false; // no more posts; the thread ends when the queue is empty
    bool ended = false;     // the thread has left its loop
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
            changed.notify_all();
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
    m_state->changed.wait_for(l, limit, [&] { return call->stage == Call::Stage::Ran || call->stage == Call::Stage::Dropped; });
    return call->stage == Call::Stage::Ran;
}

bool CallThread::Finish(const char* what, std::function<void()> last, std::chrono::milliseconds limit, QString* stuck)
{
    State& s = *m_state;
    {
        std::lock_guard l(s.lock);
        s.finishing = true;
        for (const auto& call : s.queue)
            call->stage = Call::Stage::Dropped;
        s.queue.clear();
        if (last && !s.ended) {
            auto call = std::make_shared<Call>();
            call->what = what ? what : "";
            call->fn = std::move(last);
            s.queue.push_back(std::move(call));
        }
    }
    s.changed.notify_all();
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
            const auto deadline = s.runningSince + limit;
            const std::uint64_t started = s.started;
            if (std::chrono::steady_clock::now() >= deadline) {
                if (stuck)
                    *stuck = QString::fromLatin1(s.running);
                gaveUp = true;
                break;
            }
            s.changed.wait_until(l, deadline, [&] { return s.ended || !s.running || s.started != started; });
        }
    }
    if (gaveUp) {
        m_thread.detach();
        return false;
    }
    m_thread.join();
    return true;
}

// ---------------------------------------------------------------------------
// Sessions: one JACK client as the server knows it

namespace {

// One port of a session's client, kept for the client's life.
struct Slot {
    jack_port_t* port = nullptr;
    bool input = false;
    bool pooled = true;   // a numbered port of the pool; false: a published port
    QByteArray name;      // the port's short name
    bool busy = false;    // call thread only: given to a connection
    bool stale = false;   // call thread only: given back while the server was quiet, still connected
    Link* link = nullptr; // under the session's linksLock: what the process cycle serves
};

} // namespace

// What the server's threads, the owning Client and the connections share. The
// server's callbacks get a plain pointer to it; it lives until the client is
// closed and nobody uses it.
struct Session {
    ~Session();

    // Null once closed, or once libjack has deleted the client. Changed under
    // callLock and the process-wide lock.
    jack_client_t* handle = nullptr;
    std::mutex callLock; // one question to the server at a time

    std::mutex linksLock; // the process cycle walks the pool under it
    std::vector<std::unique_ptr<Slot>> pool;

    std::atomic<bool> gone{false}; // the server shut the client down
    // Its connections were all lost to a process cycle that stayed away, or a
    // connect to a listed port failed: the server may have gone and come back
    // without a word (PipeWire), and the next listing or open makes a fresh
    // client.
    std::atomic<bool> suspect{false};
    std::atomic<std::int64_t> lastCycleMs{0}; // when the process cycle last ran

    // Bumped by the process cycle at each cycle, and by the server's
    // notifications at each connection broken, port unregistered or client
    // closed anywhere on the server.
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::uint64_t> graphChanges{0};
};

namespace {

// The JACK clients of the whole process that are open.
struct OpenClients {
    std::mutex lock; // held around every jack_client_open and jack_client_close
    std::vector<Session*> sessions;
    std::atomic<bool> cleanupSeen{false};
};

OpenClients& Processwide()
{
    static auto* clients = new OpenClients; // never destroyed: used until the very end
    return *clients;
}

// Keeps a session that is not closed (its server did not answer) to the end
// of the process: libjack may still call its callbacks.
void LeaveToTheEnd(std::shared_ptr<Session> session)
{
    if (!session)
        return;
    static std::mutex lock;
    static auto* kept = new std::vector<std::shared_ptr<Session>>; // never destroyed
    std::lock_guard l(lock);
    kept->push_back(std::move(session));
}

// libjack's messages go to standard error as libjack itself writes them; the
// one that says libjack has deleted the process's clients is also noted.
void OnJackError(const char* text)
{
    if (text && std::strstr(text, "clients are still allocated"))
        Processwide().cleanupSeen.store(true);
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
}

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
void NoteStalled(Session& session);

} // namespace

// One connection on a port of the session's client.
class Link : public std::enable_shared_from_this<Link> {
public:
    Link(bool isInput, std::shared_ptr<Session> owner, std::shared_ptr<CallThread> thread)
        : input(isInput), session(std::move(owner)), calls(std::move(thread))
    {
    }
    ~Link()
    {
        StopRelay();
        if (ring)
            jack_ringbuffer_free(ring);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    const bool input;
    const std::shared_ptr<Session> session;
    const std::shared_ptr<CallThread> calls;
    QByteArray published;              // a published port's name; empty for a port connected by name
    QByteArray target;                 // call thread only: the full name of the port it is connected to
    Slot* slot = nullptr;              // call thread only
    int misses = 0;                    // call thread only: looks in a row that found it not connected
    jack_ringbuffer_t* ring = nullptr; // [length][bytes] records: an output's to send, an input's received
    std::uint32_t frontLeft = 0;       // output, process thread only: bytes of the front record not yet sent
    QByteArray farClient;              // a port connected by name: the client of the port it is connected to

    // Process thread only: a connection made by name counts as settled once
    // it has been seen connected for kJackSettleCycles cycles and
    // kJackSettleTime (see Settle).
    std::uint32_t connectedCycles = 0;
    std::int64_t connectedSinceMs = 0;
    bool settled = false;

    std::mutex sinkLock; // held while a sink is called, and to take the sinks away
    MidiInputSink* inSink = nullptr;
    MidiOutputSink* outSink = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> systemLost{false};   // lost with its client: the server closed it or stopped running it
    std::atomic<bool> closing{false};      // its close has begun: nothing is reported any more
    std::atomic<bool> checkQueued{false};  // a look at its connection waits on the call thread
    std::atomic<bool> lookAgain{false};    // the last look found it not connected
    std::atomic<std::int64_t> lastCycleMs{0};

    // Input: the process cycle queues what arrives in the ring and bumps
    // `arrived`; the relay thread hands it to the sink. The cycle never waits
    // for the sink, whose port lock the user-interface thread may hold while
    // a busy machine keeps it from the processor: a cycle that ran late would
    // find the far client's next cycle in its buffer, and the messages of
    // the one before lost.
    std::atomic<std::uint32_t> arrived{0};
    std::atomic<std::uint32_t> overflows{0}; // messages the full ring had no room for
    std::atomic<bool> relayStop{false};

    void StartRelay()
    {
        m_relay = std::thread([this] { Relay(); });
    }

    // No call reaches the sink from the relay after this returns.
    void StopRelay()
    {
        relayStop.store(true);
        arrived.fetch_add(1, std::memory_order_release);
        arrived.notify_one();
        if (m_relay.joinable())
            m_relay.join();
    }

    // Hands the sink what the ring holds, in order. Any thread: the relay,
    // or a reader that will not wait for it (see DeliverQueued).
    void DeliverRing()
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

    std::mutex stateLock;
    QString lostReason;
    bool openFinished = false;  // the open call has ended (successfully or not)
    bool openAbandoned = false; // nobody waits for the open any more

    /// system: the MIDI system itself went away (the server closed the
    /// client or stopped running it), not only the far port.
    void ReportLost(const QString& reason, bool system = false)
    {
        if (system)
            systemLost.store(true);
        if (lost.exchange(true))
            return;
        {
            std::lock_guard l(stateLock);
            lostReason = reason;
        }
        std::lock_guard l(sinkLock);
        if (inSink)
            inSink->OnInputClosed();
        if (outSink)
            outSink->OnOutputClosed();
    }

    QString LostReason()
    {
        std::lock_guard l(stateLock);
        return lostReason;
    }

    // Watching: a thread that notices a process cycle that stays away, and
    // has the call thread look at the connection after the server said that
    // something on it went away. It only reports; the loss is logged when the
    // connection is closed, on the closing thread.
    void StartWatching()
    {
        m_watcher = std::thread([this] { Watch(); });
    }

    // Wakes the watcher: the server's graph has changed, or a look wants a
    // second one. Any thread; no libjack call.
    void Nudge()
    {
        {
            std::lock_guard l(m_watchLock);
            m_nudged = true;
        }
        m_watchWake.notify_all();
    }

    void StopWatching()
    {
        {
            std::lock_guard l(m_watchLock);
            m_watchStop = true;
        }
        m_watchWake.notify_all();
        if (m_watcher.joinable())
            m_watcher.join();
    }

private:
    // A client reads the server's graph as it was at the start of the
    // current cycle: a look at the connection waits until two cycles have
    // begun since the change. The first look comes two cycles after the open
    // (the far port may have gone before the watching began). A published
    // port is connected to nothing of its own and is not looked at.
    void Watch()
    {
        using namespace std::chrono_literals;
        const bool looks = published.isEmpty();
        bool first = true;
        bool waiting = false;
        std::uint64_t seen = 0;     // the graph changes the last look was asked after
        std::uint64_t cyclesAt = 0; // the cycle count when the wait for a look began
        std::unique_lock l(m_watchLock);
        while (!m_watchStop && !lost.load()) {
            m_watchWake.wait_for(l, waiting ? 10ms : 250ms, [this] { return m_watchStop || m_nudged; });
            m_nudged = false;
            if (m_watchStop)
                break;
            // A published port waits for the server however long it pauses
            // (a device stopped with its program, or a server stopped and let
            // go on): its connections are the far clients' to judge.
            if (!looks)
                continue;
            const std::int64_t quiet = NowMs() - lastCycleMs.load(std::memory_order_relaxed);
            if (quiet > kJackStallLimit.count()) {
                ReportLost(QStringLiteral("the JACK server has not run the client for %1 ms").arg(quiet), true);
                NoteStalled(*session);
                break;
            }
            const std::uint64_t changes = session->graphChanges.load();
            if (!waiting && (first || changes != seen || lookAgain.load())) {
                waiting = true;
                cyclesAt = session->cycles.load();
            }
            if (waiting && session->cycles.load() - cyclesAt >= 2 && !checkQueued.exchange(true)) {
                waiting = false;
                first = false;
                seen = changes;
                lookAgain.store(false);
                if (!calls->Post("looking at a connection", [self = shared_from_this()] { self->Look(); }))
                    break; // the client is closing
            }
        }
    }

    // On the call thread: whether the port it was connected to is still
    // there and still connected to it. The server tells every client of
    // every (dis)connection, the program's own among them; only the state
    // counts, so that the disconnection of a port the program closed itself
    // (whose notice may come after the port was given to a new connection)
    // is never taken for a loss.
    void Look()
    {
        QString loss;
        bool again = false;
        {
            std::lock_guard call(session->callLock);
            checkQueued.store(false);
            if (!session->handle || session->gone.load() || !slot || target.isEmpty() || closing.load()
                || lost.load())
                return;
            const QString far = QString::fromLocal8Bit(target);
            if (!jack_port_by_name(session->handle, target.constData())) {
                loss = QStringLiteral("the port \"%1\" went away").arg(far);
            } else if (jack_port_connected_to(slot->port, target.constData()) <= 0) {
                // Seen twice, two cycles apart: a connection the server made
                // just now may not be in the graph a client reads yet.
                if (++misses >= 2)
                    loss = QStringLiteral("the port \"%1\" was disconnected from %2")
                               .arg(far, QString::fromLocal8Bit(jack_port_name(slot->port)));
                else
                    again = true;
            } else {
                misses = 0;
            }
        }
        if (!loss.isEmpty())
            ReportLost(loss);
        if (again) {
            lookAgain.store(true);
            Nudge();
        }
    }

    void Relay()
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

    std::thread m_relay;
    std::mutex m_relayLock;                // one reader of the ring at a time
    std::vector<std::uint8_t> m_relayBytes; // under m_relayLock
    std::mutex m_watchLock;
    std::condition_variable m_watchWake;
    bool m_watchStop = false;
    bool m_nudged = false;
    std::thread m_watcher;
};

namespace {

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
    }
    while (const std::optional<std::uint32_t> length = WholeRecord(link.ring))
        jack_ringbuffer_read_advance(link.ring, sizeof *length + *length);
}

// A connection made by the open takes effect some time after jack_connect
// returns, and what is written before the far end takes it goes nowhere.
// jackd sets up both ends before it reports the connection to either client.
// PipeWire reports it to each client when that client's own end is set up:
// the far end, when it is another JACK client (another process), maps its
// end of the link when its own, unprivileged thread gets to the server's
// message, often a few milliseconds later and under load tens of them; a
// message written meanwhile is overwritten by the next cycle's and lost.
// No JACK call tells when the far client has its end, so a connection
// counts as settled once it has been seen connected for kJackSettleCycles
// cycles and kJackSettleTime, and an output sends from then on.
void Settle(Link& link, jack_port_t* port, std::int64_t now)
{
    if (jack_port_connected(port) == 0) {
        link.connectedCycles = 0;
        return;
    }
    if (link.connectedCycles++ == 0)
        link.connectedSinceMs = now;
    link.settled = link.connectedCycles > kJackSettleCycles && now - link.connectedSinceMs >= kJackSettleTime.count();
}

// Whether an output connected by name may send: once it has settled and so
// has every input of the client connected by name to the same far client, so
// that a request goes out only when the way back for its reply is in place
// too. A published port sends whenever it is connected.
bool MaySend(const Session& session, const Link& output)
{
    if (!output.published.isEmpty())
        return true;
    if (!output.settled)
        return false;
    for (const auto& slot : session.pool) {
        const Link* other = slot->link;
        if (slot->input && other && other->published.isEmpty() && !other->settled && other->farClient == output.farClient)
            return false;
    }
    return true;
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
            if (*length == 0)
                continue;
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
    }
}

// The client's process cycle: every port of the pool; a free output sends
// nothing and a free input delivers nothing.
int Process(jack_nframes_t frames, void* arg)
{
    auto* session = static_cast<Session*>(arg);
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

// Every connection of the session is lost with its client.
void ReportLostToAll(Session& session, const QString& reason)
{
    std::lock_guard l(session.linksLock);
    for (const auto& slot : session.pool)
        if (slot->link)
            slot->link->ReportLost(reason, true);
}

// A connection was lost to a process cycle that stayed away: the server has
// stopped running the client, so the client is suspect (a server that went
// away and came back says nothing to PipeWire's JACK clients). One such loss
// is enough: the other connections of the session may be closed before their
// own watchers see the same silence.
void NoteStalled(Session& session)
{
    session.suspect.store(true);
}

// How long the server has not run the session's process cycle.
std::int64_t QuietMs(const Session& session)
{
    return NowMs() - session.lastCycleMs.load(std::memory_order_relaxed);
}

// Disconnects the ports given back while the server was quiet, so that the
// pool may give them out again. The call thread, with the session's call lock
// held; the server is being asked anyway.
void DisconnectStale(Session& s)
{
    if (!s.handle || s.gone.load())
        return;
    for (const auto& slot : s.pool) {
        if (slot->stale) {
            jack_port_disconnect(s.handle, slot->port);
            slot->stale = false;
        }
    }
}

// Something went away on the server: every watcher of the session is woken to
// have its connection looked at. libjack's notification thread; no libjack
// call here (one could wait for the server, which waits for this thread).
void GraphChanged(Session& session)
{
    session.graphChanges.fetch_add(1);
    std::lock_guard l(session.linksLock);
    for (const auto& slot : session.pool)
        if (slot->link)
            slot->link->Nudge();
}

void OnPortConnect(jack_port_id_t, jack_port_id_t, int connect, void* arg)
{
    if (!connect)
        GraphChanged(*static_cast<Session*>(arg));
}

void OnPortRegistration(jack_port_id_t, int registered, void* arg)
{
    if (!registered)
        GraphChanged(*static_cast<Session*>(arg));
}

void OnClientRegistration(const char*, int registered, void* arg)
{
    if (!registered)
        GraphChanged(*static_cast<Session*>(arg));
}

void OnShutdown(jack_status_t, const char* reason, void* arg)
{
    auto* session = static_cast<Session*>(arg);
    session->gone.store(true);
    ReportLostToAll(*session, QStringLiteral("the JACK server closed the client (%1)")
                                  .arg(QString::fromLocal8Bit(reason ? reason : "")));
}

// Closes the session's client; the process-wide lock is held.
void CloseLocked(OpenClients& clients, Session& session)
{
    std::lock_guard call(session.callLock);
    if (session.handle)
        jack_client_close(session.handle);
    session.handle = nullptr;
    std::erase(clients.sessions, &session);
}

// Opens and starts the session's client.
MidiResult OpenSession(Session& session, const QByteArray& clientName)
{
    OpenClients& clients = Processwide();
    std::lock_guard all(clients.lock);
    // libjack's open would delete every client of the process once the server
    // has shut one of them down: those go first, closed the ordinary way.
    for (Session* s : std::vector<Session*>(clients.sessions))
        if (s->gone.load())
            CloseLocked(clients, *s);
    // Set each time: another part of the process may have set its own.
    jack_set_error_function(&OnJackError);
    clients.cleanupSeen.store(false);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(clientName.constData(), JackNoStartServer, &status);
    if (clients.cleanupSeen.exchange(false)) {
        // The server shut a client down too late to be closed above: libjack
        // has deleted every client of the process, ours among them.
        for (Session* s : clients.sessions) {
            {
                std::lock_guard call(s->callLock);
                s->handle = nullptr;
            }
            s->gone.store(true);
            ReportLostToAll(*s, QStringLiteral("libjack closed the client after the server shut a client down"));
        }
        if (!clients.sessions.empty())
            TLOG(kLogError, u"libjack closed %d JACK clients of the program after the server shut one down",
                 int(clients.sessions.size()));
        clients.sessions.clear();
    }
    if (!client)
        return MidiResult::Fail(MidiError::NoDriver,
                                QStringLiteral("no JACK server is running (status 0x%1)").arg(unsigned(status), 0, 16));
    std::lock_guard call(session.callLock);
    // Every callback is set before the client is started (libjack takes no
    // new ones from a running client).
    jack_set_process_callback(client, &Process, &session);
    jack_on_info_shutdown(client, &OnShutdown, &session);
    jack_set_port_connect_callback(client, &OnPortConnect, &session);
    jack_set_port_registration_callback(client, &OnPortRegistration, &session);
    jack_set_client_registration_callback(client, &OnClientRegistration, &session);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        return MidiResult::Fail(MidiError::Error, QStringLiteral("the JACK server did not start the client"));
    }
    session.handle = client;
    session.lastCycleMs.store(NowMs());
    clients.sessions.push_back(&session);
    // The first look at the server's port table costs this process tens of
    // milliseconds (on a loaded machine over a hundred); later ones a fraction
    // of one. Taken here, it overlaps whatever the program does meanwhile.
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0))
        jack_free(ports);
    return MidiResult::Ok();
}

// Closes the session's client (deactivating it first: no callback runs after
// it); ports still open on it report themselves closed.
void CloseSession(Session& session)
{
    ReportLostToAll(session, QStringLiteral("the JACK client was closed"));
    OpenClients& clients = Processwide();
    std::lock_guard all(clients.lock);
    CloseLocked(clients, session);
}

// Takes the link out of its client's process cycle.
void Detach(Link& link)
{
    Session& s = *link.session;
    std::lock_guard l(s.linksLock);
    for (const auto& slot : s.pool)
        if (slot->link == &link)
            slot->link = nullptr;
}

// Detaches the link, disconnects its port and marks the port free; the call
// thread, with the session's call lock held. While the server does not run
// the client, the disconnect (which would wait for the server) is left to the
// next listing or open, and the port is not given out until then.
void Release(Link& link)
{
    Detach(link);
    Slot* slot = std::exchange(link.slot, nullptr);
    if (!slot)
        return;
    Session& s = *link.session;
    if (s.handle && !s.gone.load()) {
        if (QuietMs(s) < kJackQuietLimit.count())
            jack_port_disconnect(s.handle, slot->port);
        else
            slot->stale = true;
    }
    slot->busy = false;
}

// A free port of the pool (the lowest), or the published port of that name,
// else a new one; null when the server refuses it. The call thread, with the
// session's call lock held.
Slot* TakeSlot(Session& s, bool input, const QByteArray& published, MidiResult* result)
{
    int pooled = 0;
    for (const auto& slot : s.pool) {
        if (slot->input != input)
            continue;
        if (published.isEmpty() && slot->pooled) {
            ++pooled;
            if (!slot->busy && !slot->stale) {
                slot->busy = true;
                return slot.get();
            }
        } else if (!published.isEmpty() && !slot->pooled && slot->name == published) {
            if (slot->busy) {
                *result = MidiResult::Fail(MidiError::Allocated,
                                           QStringLiteral("the port \"%1\" is in use").arg(QString::fromLocal8Bit(published)));
                return nullptr;
            }
            slot->busy = true;
            return slot.get();
        }
    }
    // Our ports are named by their direction; a second one open at the same
    // time gets a number.
    constexpr int kMostPorts = 16;
    QByteArray name = published;
    if (name.isEmpty()) {
        if (pooled >= kMostPorts) {
            *result = MidiResult::Fail(MidiError::Allocated, QStringLiteral("%1 ports are open").arg(pooled));
            return nullptr;
        }
        name = input ? QByteArrayLiteral("Tabrine Input") : QByteArrayLiteral("Tabrine Output");
        if (pooled > 0)
            name += ' ' + QByteArray::number(pooled + 1);
    }
    jack_port_t* port =
        jack_port_register(s.handle, name.constData(), JACK_DEFAULT_MIDI_TYPE, input ? JackPortIsInput : JackPortIsOutput, 0);
    if (!port) {
        *result = MidiResult::Fail(MidiError::Error, QStringLiteral("the JACK server refused a new port"));
        return nullptr;
    }
    auto slot = std::make_unique<Slot>();
    slot->port = port;
    slot->input = input;
    slot->pooled = published.isEmpty();
    slot->name = name;
    slot->busy = true;
    Slot* raw = slot.get();
    std::lock_guard l(s.linksLock);
    s.pool.push_back(std::move(slot));
    return raw;
}

// The full names of the server's MIDI ports of one kind, in the server's
// order: input = ports that can be read from. The session's call lock is held.
std::vector<QByteArray> ServerPorts(Session& s, bool input)
{
    std::vector<QByteArray> names;
    if (const char** ports =
            jack_get_ports(s.handle, nullptr, JACK_DEFAULT_MIDI_TYPE, input ? JackPortIsOutput : JackPortIsInput)) {
        for (int i = 0; ports[i]; ++i)
            names.emplace_back(ports[i]);
        jack_free(ports);
    }
    return names;
}

// Finds the port the user chose (target by its full name; else number of a
// listing taken now), refusing the program's own ports, and connects a port of
// the pool to it; or, for a published link, gives it its named port.
MidiResult OpenPort(Link& link, QByteArray target, int number)
{
    Session& s = *link.session;
    std::lock_guard call(s.callLock);
    if (!s.handle || s.gone.load())
        return MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK server closed the client"));
    DisconnectStale(s);
    const char* direction = link.input ? "input" : "output";
    if (link.published.isEmpty()) {
        if (target.isEmpty()) {
            const std::vector<QByteArray> listed = ServerPorts(s, link.input);
            if (number < 0 || std::size_t(number) >= listed.size())
                return MidiResult::Fail(MidiError::BadDeviceId,
                                        QStringLiteral("%1 %2 ports").arg(listed.size()).arg(QLatin1String(direction)));
            target = listed[std::size_t(number)];
        }
        const QString shown = QString::fromLocal8Bit(target);
        jack_port_t* far = jack_port_by_name(s.handle, target.constData());
        if (!far)
            return MidiResult::Fail(MidiError::BadDeviceId, QStringLiteral("the port \"%1\" is not there").arg(shown));
        if (IsOwnPort(shown) || jack_port_is_mine(s.handle, far))
            return MidiResult::Fail(MidiError::BadDeviceId,
                                    QStringLiteral("\"%1\" is one of the program's own ports").arg(shown));
        const int wanted = link.input ? JackPortIsOutput : JackPortIsInput;
        const char* type = jack_port_type(far);
        if (!(jack_port_flags(far) & wanted) || !type || std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) != 0)
            return MidiResult::Fail(MidiError::BadDeviceId,
                                    QStringLiteral("\"%1\" is not a MIDI %2 port").arg(shown, QLatin1String(direction)));
        link.target = target;
    }
    if (!link.ring && !(link.ring = jack_ringbuffer_create(link.input ? kJackInputBufferBytes : kJackOutputBufferBytes)))
        return MidiResult::Fail(MidiError::NoMemory);
    MidiResult refused;
    Slot* slot = TakeSlot(s, link.input, link.published, &refused);
    if (!slot)
        return refused;
    link.slot = slot;
    link.lastCycleMs.store(NowMs());
    if (link.published.isEmpty())
        link.farClient = target.left(target.indexOf(':'));
    {
        std::lock_guard l(s.linksLock);
        slot->link = &link;
    }
    if (!link.published.isEmpty())
        return MidiResult::Ok();
    const char* mine = jack_port_name(slot->port);
    const int rc = link.input ? jack_connect(s.handle, target.constData(), mine)
                              : jack_connect(s.handle, mine, target.constData());
    if (rc != 0 && rc != EEXIST) {
        // The port was listed and is there, yet the server would not connect
        // it: the client may be left over from a server that went away.
        s.suspect.store(true);
        const MidiResult r = MidiResult::Fail(
            MidiError::Error, QStringLiteral("cannot connect %1 to %2")
                                  .arg(QString::fromLocal8Bit(link.input ? target.constData() : mine),
                                       QString::fromLocal8Bit(link.input ? mine : target.constData())));
        Release(link);
        return r;
    }
    return MidiResult::Ok();
}

// Opens a port within the time limit; null and *result on failure.
std::shared_ptr<Link> OpenLink(const std::shared_ptr<CallThread>& calls, std::shared_ptr<Session> session, bool input,
                               const QByteArray& target, int number, const QByteArray& published, MidiResult* result)
{
    auto link = std::make_shared<Link>(input, std::move(session), calls);
    link->published = published;
    auto outcome = std::make_shared<MidiResult>(
        MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closed")));
    bool ended = calls->RunWithin(kJackCallLimit, "opening a port", [link, outcome, target, number] {
        const MidiResult r = OpenPort(*link, target, number);
        bool abandoned;
        {
            std::lock_guard l(link->stateLock);
            link->openFinished = true;
            abandoned = link->openAbandoned;
            if (!abandoned)
                *outcome = r;
        }
        if (abandoned && r) {
            // came too late: nobody will use it
            std::lock_guard call(link->session->callLock);
            Release(*link);
        }
    });
    {
        std::lock_guard l(link->stateLock);
        if (link->openFinished)
            ended = true; // finished just after the wait gave up
        else
            link->openAbandoned = true;
    }
    MidiResult r = ended ? *outcome : MidiResult::Fail(MidiError::NotReady, NoAnswer("opening a port"));
    if (result)
        *result = r;
    return r ? link : nullptr;
}

// Takes the sinks away, stops the watcher, takes the port out of the process
// cycle, and hands the port's disconnection and return to the pool to the call
// thread without waiting for it (a server that does not answer keeps the port
// until it does). Once the client is closed, nothing is asked of the server:
// its ports went with it.
void Shut(std::shared_ptr<Link>& link, const QString& label)
{
    if (!link)
        return;
    link->closing.store(true);
    link->started.store(false, std::memory_order_release);
    {
        std::lock_guard l(link->sinkLock);
        link->inSink = nullptr;
        link->outSink = nullptr;
    }
    link->StopWatching();
    if (link->lost.load())
        TLOG(kLogError, u"%s lost: %s", label, link->LostReason());
    Detach(*link);
    std::shared_ptr<Link> closing = std::move(link);
    const std::shared_ptr<CallThread> calls = closing->calls;
    calls->Post("closing a port", [closing] {
        std::lock_guard call(closing->session->callLock);
        Release(*closing);
    });
}

// The port an open link serves: the far port it was connected to, or its own
// published port. Read once the open has finished, when nothing changes them.
QString ConnectedName(const Link& link)
{
    return QString::fromLocal8Bit(link.published.isEmpty() ? link.target : link.published);
}

class JackInput final : public MidiInputConnection {
public:
    JackInput(std::shared_ptr<Link> link, MidiInputSink* sink) : m_link(std::move(link))
    {
        {
            std::lock_guard l(m_link->sinkLock);
            m_link->inSink = sink;
        }
        m_link->StartRelay();
        m_link->StartWatching();
    }
    ~JackInput() override { Close(); }

    MidiResult Start() override
    {
        if (!m_link)
            return MidiResult::Fail(MidiError::InvalidHandle);
        m_link->started.store(true, std::memory_order_release);
        return MidiResult::Ok();
    }

    // The relay thread may not have run yet on a busy machine: a reply that
    // the process cycle has queued is handed over now, not after a wait for
    // it has given up.
    void DeliverReceived() override
    {
        if (m_link)
            m_link->DeliverRing();
    }

    void Close() override
    {
        if (m_link)
            m_link->StopRelay();
        Shut(m_link, QStringLiteral("MIDI input (JACK)"));
    }
    QString PortName() const override { return m_name; }

    bool SystemLost() const override { return m_link && m_link->systemLost.load(); }

private:
    std::shared_ptr<Link> m_link;
    const QString m_name = ConnectedName(*m_link);
};

class JackOutput final : public MidiOutputConnection {
public:
    JackOutput(std::shared_ptr<Link> link, MidiOutputSink* sink) : m_link(std::move(link))
    {
        {
            std::lock_guard l(m_link->sinkLock);
            m_link->outSink = sink;
        }
        m_link->StartWatching();
    }
    ~JackOutput() override { Close(); }

    MidiResult SendShort(std::span<const std::uint8_t> bytes) override
    {
        if (bytes.empty())
            return MidiResult::Fail(MidiError::InvalidParam, QStringLiteral("empty message"));
        return Queue({std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }

    MidiResult SendLong(std::span<const std::uint8_t> bytes) override
    {
        if (bytes.empty())
            return MidiResult::Fail(MidiError::InvalidParam, QStringLiteral("empty message"));
        return Queue(SplitMidiStream(bytes));
    }

    void Close() override
    {
        std::lock_guard l(m_writeLock);
        Shut(m_link, QStringLiteral("MIDI output (JACK)"));
    }
    QString PortName() const override { return m_name; }

    bool SystemLost() const override { return m_link && m_link->systemLost.load(); }

private:
    // Hands whole messages to the process cycle, all or none; never waits.
    MidiResult Queue(const std::vector<std::vector<std::uint8_t>>& messages)
    {
        std::lock_guard l(m_writeLock);
        if (!m_link)
            return MidiResult::Fail(MidiError::InvalidHandle);
        if (m_link->lost.load())
            return MidiResult::Fail(MidiError::NotReady, m_link->LostReason());
        std::size_t need = 0;
        for (const auto& m : messages)
            need += sizeof(std::uint32_t) + m.size();
        if (jack_ringbuffer_write_space(m_link->ring) < need)
            return MidiResult::Fail(MidiError::NotReady,
                                    QStringLiteral("the JACK server is not taking the output (%1 bytes wait)")
                                        .arg(jack_ringbuffer_read_space(m_link->ring)));
        for (const auto& m : messages) {
            const auto length = std::uint32_t(m.size());
            jack_ringbuffer_write(m_link->ring, reinterpret_cast<const char*>(&length), sizeof length);
            jack_ringbuffer_write(m_link->ring, reinterpret_cast<const char*>(m.data()), m.size());
        }
        return MidiResult::Ok();
    }

    std::mutex m_writeLock; // one writer at a time into the ring
    std::shared_ptr<Link> m_link;
    const QString m_name = ConnectedName(*m_link);
};

} // namespace

Session::~Session()
{
    // Closed by its owner as a rule; this is for an open abandoned on the way.
    if (handle)
        CloseSession(*this);
}

// An open of a session on the call thread, which Prepare starts ahead of need
// and Acquire waits for.
struct Opening {
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;  // the open has ended (successfully or not)
    bool abandoned = false; // nobody waits for it any more
    MidiResult result;
};

Client::Client(const QString& clientName)
    : m_name(clientName.toLocal8Bit()), m_calls(std::make_shared<CallThread>())
{
}

Client::~Client()
{
    std::shared_ptr<Session> session;
    std::shared_ptr<Opening> opening;
    {
        std::lock_guard l(m_lock);
        session = std::move(m_session);
        opening = std::move(m_opening);
    }
    // After the opening in progress (if any), on the call thread: close what
    // is open. Nothing else is asked of the server. A server that has not run
    // the client for kJackCallLimit is not waited for at all: the client is
    // left to the end of the process (or to the server, should it go on), and
    // a call of ours inside libjack is left behind at once.
    const std::int64_t quiet = session && session->handle ? QuietMs(*session) : 0;
    const bool silent = quiet >= kJackCallLimit.count();
    std::function<void()> close = [session, opening] {
        if (opening)
            CloseSession(*opening->session);
        if (session)
            CloseSession(*session);
    };
    if (silent) {
        TLOG(kLogError, u"JACK client %s: the JACK server has not run it for %d ms; it is not closed",
             QString::fromLocal8Bit(m_name), int(quiet));
        // Its callbacks may still come while the process lives.
        LeaveToTheEnd(session);
        LeaveToTheEnd(opening ? opening->session : nullptr);
        close = {};
    }
    QString stuck;
    const bool joined = m_calls->Finish("closing the client", std::move(close),
                                        silent ? std::chrono::milliseconds(0) : kJackCallLimit, &stuck);
    if (!joined)
        TLOG(kLogError, u"JACK client %s: the JACK call \"%s\" did not end within %d ms; it is left behind",
             QString::fromLocal8Bit(m_name), stuck, int(silent ? 0 : kJackCallLimit.count()));
}

void Client::Prepare()
{
    std::lock_guard l(m_lock);
    if ((m_session && !m_session->gone.load() && !m_session->suspect.load()) || m_opening)
        return;
    StartOpening();
}

void Client::StartOpening()
{
    // None yet, or the server shut the last one down: a fresh one (what is
    // left of the old one is freed first).
    auto opening = std::make_shared<Opening>();
    std::shared_ptr<Session> old = std::move(m_session);
    auto open = [opening, old, name = m_name] {
        if (old)
            CloseSession(*old);
        const MidiResult r = OpenSession(*opening->session, name);
        bool abandoned;
        {
            std::lock_guard l(opening->lock);
            opening->finished = true;
            opening->result = r;
            abandoned = opening->abandoned;
        }
        opening->ended.notify_all();
        if (abandoned)
            CloseSession(*opening->session); // came too late: nobody will use it
    };
    if (!m_calls->Post("opening the client", open)) {
        std::lock_guard l(opening->lock);
        opening->finished = true;
        opening->result = MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closing"));
    }
    m_opening = std::move(opening);
}

std::shared_ptr<Session> Client::Acquire(MidiResult* result)
{
    std::lock_guard l(m_lock);
    if (m_session && !m_session->gone.load() && !m_session->suspect.load()) {
        if (result)
            *result = MidiResult::Ok();
        return m_session;
    }
    // An open that Prepare started and that failed is old news: the server
    // may have started since.
    if (m_opening) {
        std::lock_guard o(m_opening->lock);
        if (m_opening->finished && !m_opening->result)
            m_opening.reset();
    }
    if (!m_opening)
        StartOpening();
    const std::shared_ptr<Opening> opening = std::move(m_opening);
    MidiResult r;
    {
        std::unique_lock o(opening->lock);
        if (opening->ended.wait_for(o, kJackCallLimit, [&] { return opening->finished; })) {
            r = opening->result;
        } else {
            opening->abandoned = true;
            r = MidiResult::Fail(MidiError::NotReady, NoAnswer("opening a client"));
        }
    }
    if (result)
        *result = r;
    if (!r)
        return nullptr;
    m_session = opening->session;
    return m_session;
}

std::vector<MidiPortInfo> Client::ListPorts(bool input, MidiResult* result)
{
    struct Listing {
        MidiResult result = MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closed"));
        std::vector<QByteArray> names;
    };
    MidiResult r;
    std::shared_ptr<Session> session = Acquire(&r);
    auto listing = std::make_shared<Listing>();
    if (session) {
        const bool ended = m_calls->RunWithin(kJackCallLimit, "listing ports", [listing, session, input] {
            std::lock_guard call(session->callLock);
            if (!session->handle) {
                listing->result = MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closed"));
                return;
            }
            DisconnectStale(*session);
            listing->names = ServerPorts(*session, input);
            listing->result = MidiResult::Ok();
        });
        r = ended ? listing->result : MidiResult::Fail(MidiError::NotReady, NoAnswer("listing ports"));
    }
    if (result)
        *result = r;
    if (!r)
        return {};
    std::vector<MidiPortInfo> ports;
    for (const QByteArray& name : listing->names)
        ports.push_back({int(ports.size()), QString::fromLocal8Bit(name)});
    m_listings.Remember(input, ports);
    return ports;
}

std::shared_ptr<Link> Client::Open(bool input, int number, const QString& published, MidiResult* result)
{
    QString target;
    if (published.isEmpty() && !m_listings.Lookup(input, number, &target, result))
        return nullptr;
    std::shared_ptr<Session> session = Acquire(result);
    if (!session)
        return nullptr;
    MidiResult r;
    std::shared_ptr<Link> link = OpenLink(m_calls, session, input, target.toLocal8Bit(), number, published.toLocal8Bit(), &r);
    if (result)
        *result = r;
    // A server that did not answer is not asked again; a connect that failed
    // on a client that may be left over from a server that went away is
    // tried once more on a fresh client.
    if (link || r.code == MidiError::NotReady || !session->suspect.load())
        return link;
    TLOG(kLogNotice, u"JACK client %s: %s; trying again on a fresh client", QString::fromLocal8Bit(m_name), r.detail);
    session = Acquire(result);
    if (!session)
        return nullptr;
    return OpenLink(m_calls, std::move(session), input, target.toLocal8Bit(), number, published.toLocal8Bit(), result);
}

std::unique_ptr<MidiInputConnection> Client::OpenInput(int number, MidiInputSink* sink, MidiResult* result)
{
    std::shared_ptr<Link> link = Open(true, number, {}, result);
    return link ? std::make_unique<JackInput>(std::move(link), sink) : nullptr;
}

std::unique_ptr<MidiOutputConnection> Client::OpenOutput(int number, MidiOutputSink* sink, MidiResult* result)
{
    std::shared_ptr<Link> link = Open(false, number, {}, result);
    return link ? std::make_unique<JackOutput>(std::move(link), sink) : nullptr;
}

std::unique_ptr<MidiInputConnection> Client::PublishInput(const QString& portName, MidiInputSink* sink, MidiResult* result)
{
    std::shared_ptr<Link> link = Open(true, -1, portName, result);
    return link ? std::make_unique<JackInput>(std::move(link), sink) : nullptr;
}

std::unique_ptr<MidiOutputConnection> Client::PublishOutput(const QString& portName, MidiOutputSink* sink,
                                                            MidiResult* result)
{
    std::shared_ptr<Link> link = Open(false, -1, portName, result);
    return link ? std::make_unique<JackOutput>(std::move(link), sink) : nullptr;
}

QString Client::ServerName()
{
    MidiResult r;
    std::shared_ptr<Session> session = Acquire(&r);
    if (!session)
        return {};
    auto name = std::make_shared<QString>();
    m_calls->RunWithin(kJackCallLimit, "asking the client's name", [session, name] {
        std::lock_guard call(session->callLock);
        if (session->handle)
            *name = QString::fromLocal8Bit(jack_get_client_name(session->handle));
    });
    return *name;
}

} // namespace jackmidi
