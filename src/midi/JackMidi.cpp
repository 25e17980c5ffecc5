// The JACK backend's facade (Client, declared in JackMidi.h) and the
// program's input and output connections. Their calls come on the owner's
// thread (the program's user-interface thread). A listing, an open or the
// client's name asked for its answer hands its libjack calls to the client's
// call thread and waits for each (the client's open, when one is needed, and
// the call) up to kJackCallLimit; a listing or an open in the background
// (ListPortsInBackground, OpenInBackground) posts them and returns at once:
// its done runs on the call thread, and the connections it made are taken on
// the owner's. A close hands the port back without waiting; the client's end
// waits as ~Client says. Sends come on any thread and never wait.
#include "midi/JackMidi.h"

#include "core/Logger.h"
#include "midi/JackLink.h"
#include "midi/MidiMessages.h"
#include "midi/PortSelection.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <condition_variable>
#include <cstdint>
#include <tuple>

namespace jackmidi {

namespace {

QString NoAnswer(const char* what)
{
    return QStringLiteral("the JACK server did not answer within %1 ms (%2)")
        .arg(kJackCallLimit.count())
        .arg(QString::fromLatin1(what));
}

// Whether a session serves listings and opens: open, and neither shut down by
// the server nor left over from a server that may have gone.
bool Usable(const std::shared_ptr<Session>& session)
{
    return session && !session->gone.load() && !session->suspect.load();
}

// The server's ports of one direction, numbered in the server's order. The
// call thread, with nothing held.
MidiResult ListOnCallThread(Session& session, bool input, std::vector<MidiPortInfo>* ports)
{
    std::lock_guard call(session.callLock);
    if (!session.handle)
        return MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closed"));
    DisconnectStale(session);
    const std::vector<QByteArray> names = ServerPorts(session, input);
    // libjack gives no ports at all for a server that went away under the
    // listing, as for one that has none: a listing of a server that closed
    // the client, or that no longer runs it, tells that, not that the ports
    // are gone.
    if (session.gone.load())
        return MidiResult::Fail(MidiError::NoDriver, QStringLiteral("the JACK server closed the client"));
    if (names.empty() && ServerStopped(session))
        return MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK server has stopped running the client"));
    for (const QByteArray& name : names)
        ports->push_back({int(ports->size()), QString::fromLocal8Bit(name)});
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

// Whether the MIDI system itself went away under a connection: the server
// closed its client, or has stopped running it (a server that ended without a
// word, as PipeWire's does, or one stopped by a signal), not only the far
// port. A module that does not answer while the server runs the client is the
// module's silence. Asked when a wait has given up: a running server's cycle
// may come hundreds of milliseconds late on a busy machine, so the next cycle
// is waited for (by the caller, asking again) until the client has gone
// kJackEndQuietLimit without one.
MidiSystemState LinkSystemSince(const Link& link, std::uint64_t mark)
{
    if (link.systemLost.load())
        return MidiSystemState::Gone;
    return ServerRunSince(*link.session, mark, kJackEndQuietLimit);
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

    std::uint64_t SystemMark() const override { return m_link ? m_link->session->cycles.load() : 0; }
    MidiSystemState SystemSince(std::uint64_t mark) const override
    {
        return m_link ? LinkSystemSince(*m_link, mark) : MidiSystemState::Running;
    }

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

    std::uint64_t SystemMark() const override { return m_link ? m_link->session->cycles.load() : 0; }
    MidiSystemState SystemSince(std::uint64_t mark) const override
    {
        return m_link ? LinkSystemSince(*m_link, mark) : MidiSystemState::Running;
    }

    std::uint64_t Handed() const override { return m_link ? m_link->handed.load(std::memory_order_acquire) : 0; }
    std::uint64_t Taken() const override { return m_link ? m_link->taken.load(std::memory_order_acquire) : 0; }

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
        // Counted before the cycle can see the records, so that it never
        // counts more taken than handed.
        m_link->handed.fetch_add(messages.size(), std::memory_order_release);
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

// What an open in the background made: a link for each direction that opened
// (taken on the caller's thread), or why it did not. A link not taken goes
// back to the pool.
class PendingLinks final : public MidiPendingOpen {
public:
    struct Side {
        std::shared_ptr<Link> link;
        MidiResult result = MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closing"));
    };
    ~PendingLinks() override
    {
        Shut(in.link, QStringLiteral("MIDI input (JACK)"));
        Shut(out.link, QStringLiteral("MIDI output (JACK)"));
    }
    std::unique_ptr<MidiInputConnection> TakeInput(MidiInputSink* sink, MidiResult* result) override
    {
        *result = in.result;
        return in.link ? std::make_unique<JackInput>(std::move(in.link), sink) : nullptr;
    }
    std::unique_ptr<MidiOutputConnection> TakeOutput(MidiOutputSink* sink, MidiResult* result) override
    {
        *result = out.result;
        return out.link ? std::make_unique<JackOutput>(std::move(out.link), sink) : nullptr;
    }
    bool TryAgain() const override { return again; }

    Side in;
    Side out;
    bool again = false; // a connect failed on a client now suspect
};

} // namespace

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

namespace {

// On the call thread: the session a call posted with Client::PostTarget runs
// on, or null with *result.
std::shared_ptr<Session> SessionOf(const std::shared_ptr<Session>& session, const std::shared_ptr<Opening>& opening,
                                   MidiResult* result)
{
    if (session) {
        *result = MidiResult::Ok();
        return session;
    }
    std::lock_guard o(opening->lock);
    *result = opening->finished ? opening->result
                                : MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closing"));
    return *result ? opening->session : nullptr;
}

} // namespace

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
    // is open. Nothing else is asked of the server. The close waits for the
    // server, so the server first shows that it runs the client: a process
    // cycle, waited for until the client has gone kJackEndQuietLimit without
    // one (a running server's cycle may come that late on a busy machine; a
    // client closed by the end of the process instead leaves a synchronous
    // server waiting for it). A client whose server has stopped running it is
    // not waited for any longer: it is left to the end of the process (or to
    // the server, should it go on), and a call of ours inside libjack is left
    // behind at once. A client the server shut down is closed (its close does
    // not wait for the server) unless it has been quiet for kJackCallLimit.
    std::shared_ptr<Session> running = session; // or one an open made that no caller has taken yet
    if (!running && opening) {
        std::lock_guard o(opening->lock);
        if (opening->finished && opening->result)
            running = opening->session;
    }
    bool silent = false;
    if (running && running->handle && running->gone.load()) {
        silent = QuietMs(*running) >= kJackCallLimit.count();
    } else if (running && running->handle) {
        const std::int64_t lastCycle = running->lastCycleMs.load();
        silent = ServerStopped(*running, kJackEndQuietLimit);
        if (const std::int64_t late = running->lastCycleMs.load() - lastCycle; !silent && late >= kJackQuietLimit.count())
            TLOG(kLogNotice, u"JACK client %s: the JACK server ran it again after %d ms; it is closed",
                 QString::fromLocal8Bit(m_name), int(late));
    }
    const std::int64_t quiet = silent ? QuietMs(*running) : 0;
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
    if (Usable(m_session) || m_opening)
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

std::shared_ptr<Opening> Client::CurrentOpening()
{
    // An open that failed is old news: the server may have started since.
    if (m_opening) {
        std::lock_guard o(m_opening->lock);
        if (m_opening->finished && !m_opening->result)
            m_opening.reset();
    }
    if (!m_opening)
        StartOpening();
    return m_opening;
}

std::shared_ptr<Session> Client::Acquire(MidiResult* result)
{
    std::lock_guard l(m_lock);
    if (Usable(m_session)) {
        if (result)
            *result = MidiResult::Ok();
        return m_session;
    }
    const std::shared_ptr<Opening> opening = CurrentOpening();
    m_opening.reset();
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
        std::vector<MidiPortInfo> ports;
    };
    MidiResult r;
    std::shared_ptr<Session> session = Acquire(&r);
    auto listing = std::make_shared<Listing>();
    if (session) {
        const bool ended = m_calls->RunWithin(kJackCallLimit, "listing ports", [listing, session, input] {
            listing->result = ListOnCallThread(*session, input, &listing->ports);
        });
        r = ended ? listing->result : MidiResult::Fail(MidiError::NotReady, NoAnswer("listing ports"));
    }
    if (result)
        *result = r;
    if (!r)
        return {};
    m_listings->Remember(input, listing->ports);
    return listing->ports;
}

std::pair<std::shared_ptr<Session>, std::shared_ptr<Opening>> Client::PostTarget()
{
    // An open that has ended is taken as Acquire takes it, so that a session
    // left suspect or shut down since is replaced like any other.
    if (const std::shared_ptr<Opening> opening = m_opening) {
        std::lock_guard o(opening->lock);
        if (opening->finished && opening->result) {
            m_session = opening->session;
            m_opening.reset();
        }
    }
    if (Usable(m_session))
        return {m_session, nullptr};
    return {nullptr, CurrentOpening()};
}

void Client::ListPortsInBackground(std::function<void(PortListing)> done)
{
    std::shared_ptr<Session> target;
    std::shared_ptr<Opening> opening;
    {
        std::lock_guard l(m_lock);
        std::tie(target, opening) = PostTarget();
    }
    auto list = [target, opening, listings = m_listings, done] {
        PortListing listing;
        const std::shared_ptr<Session> session = SessionOf(target, opening, &listing.result);
        if (session) {
            listing.result = ListOnCallThread(*session, true, &listing.inputs);
            if (listing.result)
                listing.result = ListOnCallThread(*session, false, &listing.outputs);
        }
        if (listing.result) {
            listings->Remember(true, listing.inputs);
            listings->Remember(false, listing.outputs);
        } else {
            listing.inputs.clear();
            listing.outputs.clear();
        }
        done(std::move(listing));
    };
    if (!m_calls->Post("listing ports", list))
        done({{}, {}, MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closing"))});
}

void Client::OpenInBackground(int inNumber, int outNumber, std::function<void(std::unique_ptr<MidiPendingOpen>)> done)
{
    // The port each number names in the latest listing, looked up now, as
    // Open does.
    struct Wanted {
        bool input;
        int number;
        QString target;
        MidiResult refused;
        bool listed = true;
    };
    Wanted wanted[2] = {{true, inNumber, {}, {}}, {false, outNumber, {}, {}}};
    for (Wanted& w : wanted)
        if (w.number != -1)
            w.listed = m_listings->Lookup(w.input, w.number, &w.target, &w.refused);
    std::shared_ptr<Session> target;
    std::shared_ptr<Opening> opening;
    {
        std::lock_guard l(m_lock);
        std::tie(target, opening) = PostTarget();
    }
    auto open = [wanted, target, opening, calls = m_calls, name = m_name, done] {
        auto pending = std::make_unique<PendingLinks>();
        MidiResult r;
        const std::shared_ptr<Session> session = SessionOf(target, opening, &r);
        for (const Wanted& w : wanted) {
            PendingLinks::Side& side = w.input ? pending->in : pending->out;
            if (w.number == -1)
                continue;
            if (!w.listed || !session) {
                side.result = w.listed ? r : w.refused;
            } else {
                auto link = std::make_shared<Link>(w.input, session, calls);
                side.result = OpenPort(*link, w.target.toLocal8Bit(), w.number);
                if (side.result)
                    side.link = std::move(link);
                else if (side.result.code != MidiError::NotReady && session->suspect.load())
                    pending->again = true;
            }
            if (!side.result)
                TLOG(kLogError, u"Cannot open MIDI %s %d of JACK (client %s): %s", w.input ? u"input" : u"output",
                     w.number, QString::fromLocal8Bit(name), side.result.detail);
        }
        done(std::move(pending));
    };
    if (!m_calls->Post("opening ports", open))
        done(std::make_unique<PendingLinks>());
}

std::shared_ptr<Link> Client::Open(bool input, int number, const QString& published, MidiResult* result)
{
    QString target;
    if (published.isEmpty() && !m_listings->Lookup(input, number, &target, result))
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
