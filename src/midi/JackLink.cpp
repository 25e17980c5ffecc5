// Connections: the watcher and the suspect-client rule (Link::Watch, on the
// connection's own watcher thread), the looks at a connection, its open and
// its release (on the client's call thread), and the settle rule (Settle and
// MaySend, in the process cycle on JACK's process thread).
#include "midi/JackLink.h"

#include "midi/PortSelection.h"

#include <cerrno>
#include <cstring>

namespace jackmidi {

namespace {

// A connection was lost to a process cycle that stayed away: the server has
// stopped running the client, so the client is suspect (a server that went
// away and came back says nothing to PipeWire's JACK clients). One such loss
// is enough: the other connections of the session may be closed before their
// own watchers see the same silence.
void NoteStalled(Session& session)
{
    session.suspect.store(true);
}

} // namespace

void Link::Watch()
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

void Link::Look()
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
// the client (no cycle comes within kJackQuietLimit), the disconnect (which
// would wait for the server) is left to the next listing or open, and the
// port is not given out until then: the thread does not go into libjack to
// wait there for a stopped server, where the end of the program would have to
// leave it.
void Release(Link& link)
{
    Detach(link);
    Slot* slot = std::exchange(link.slot, nullptr);
    if (!slot)
        return;
    Session& s = *link.session;
    if (s.handle && !s.gone.load()) {
        if (!ServerStopped(s))
            jack_port_disconnect(s.handle, slot->port);
        else
            slot->stale = true;
    }
    slot->busy = false;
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

} // namespace jackmidi
