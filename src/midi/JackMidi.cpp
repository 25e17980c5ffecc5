#include "midi/JackMidi.h"

#include "core/Logger.h"
#include "midi/MidiMessages.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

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

class Link;

} // namespace

// One JACK client as the server knows it: what the server's threads, the
// owning Client and the connections share. The server's callbacks get a plain
// pointer to it; it lives until the client is closed and nobody uses it.
struct Session {
    ~Session();

    jack_client_t* handle = nullptr; // null once closed; changed under callLock
    std::mutex callLock;             // one question to the server at a time

    std::mutex linksLock;       // the process cycle walks links under it
    std::vector<Link*> links;

    std::atomic<bool> gone{false}; // the server shut the client down
};

namespace {

// One MIDI port of the session's client.
class Link {
public:
    Link(bool isInput, std::shared_ptr<Session> owner) : input(isInput), session(std::move(owner)) {}
    ~Link()
    {
        if (ring)
            jack_ringbuffer_free(ring);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    const bool input;
    const std::shared_ptr<Session> session;
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr; // output: [length][bytes] records
    std::uint32_t frontLeft = 0;      // output, process thread only: bytes of the front record not yet sent

    std::mutex sinkLock; // held while a sink is called, and to take the sinks away
    MidiInputSink* inSink = nullptr;
    MidiOutputSink* outSink = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> lost{false};
    std::atomic<std::int64_t> lastCycleMs{0};

    std::mutex stateLock;
    QString lostReason;
    bool openFinished = false;  // the open call has ended (successfully or not)
    bool openAbandoned = false; // nobody waits for the open any more

    void ReportLost(const QString& reason)
    {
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

    // Watching: a thread that notices a process cycle that stays away. It
    // only reports; the loss is logged when the connection is closed, on the
    // closing thread.
    void StartWatching()
    {
        m_watcher = std::thread([this] { Watch(); });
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
    void Watch()
    {
        using namespace std::chrono_literals;
        std::unique_lock l(m_watchLock);
        while (!m_watchStop && !lost.load()) {
            m_watchWake.wait_for(l, 250ms, [this] { return m_watchStop; });
            if (m_watchStop)
                break;
            const std::int64_t quiet = NowMs() - lastCycleMs.load(std::memory_order_relaxed);
            if (quiet > kJackStallLimit.count())
                ReportLost(QStringLiteral("the JACK server has not run the client for %1 ms").arg(quiet));
        }
    }

    std::mutex m_watchLock;
    std::condition_variable m_watchWake;
    bool m_watchStop = false;
    std::thread m_watcher;
};

void ProcessInput(Link& link, jack_nframes_t frames)
{
    void* buffer = jack_port_get_buffer(link.port, frames);
    const jack_nframes_t count = buffer ? jack_midi_get_event_count(buffer) : 0;
    if (count == 0 || !link.started.load(std::memory_order_acquire))
        return;
    std::lock_guard l(link.sinkLock);
    if (!link.inSink)
        return;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
            link.inSink->OnInputBytes(std::span<const std::uint8_t>(event.buffer, event.size));
    }
}

void ProcessOutput(Link& link, jack_nframes_t frames)
{
    void* buffer = jack_port_get_buffer(link.port, frames);
    if (!buffer)
        return;
    jack_midi_clear_buffer(buffer);
    // A connection made by the open takes effect at the start of a later
    // cycle; what is written before that goes nowhere. So the output waits
    // for it.
    if (jack_port_connected(link.port) == 0)
        return;
    // As many whole messages as the cycle's buffer takes; the rest waits for
    // the next cycle. A message larger than an empty buffer (a long SysEx on
    // a short period) goes out in pieces, one a cycle.
    bool wrote = false;
    for (;;) {
        if (link.frontLeft == 0) {
            std::uint32_t length = 0;
            const std::size_t queued = jack_ringbuffer_read_space(link.ring);
            if (queued < sizeof length)
                break;
            jack_ringbuffer_peek(link.ring, reinterpret_cast<char*>(&length), sizeof length);
            if (queued < sizeof length + length)
                break;
            jack_ringbuffer_read_advance(link.ring, sizeof length);
            link.frontLeft = length;
            if (length == 0)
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

// The client's process cycle: every open port in turn.
int Process(jack_nframes_t frames, void* arg)
{
    auto* session = static_cast<Session*>(arg);
    const std::int64_t now = NowMs();
    std::lock_guard l(session->linksLock);
    for (Link* link : session->links) {
        link->lastCycleMs.store(now, std::memory_order_relaxed);
        if (link->input)
            ProcessInput(*link, frames);
        else
            ProcessOutput(*link, frames);
    }
    return 0;
}

void ReportLostToAll(Session& session, const QString& reason)
{
    std::lock_guard l(session.linksLock);
    for (Link* link : session.links)
        link->ReportLost(reason);
}

void OnShutdown(jack_status_t, const char* reason, void* arg)
{
    auto* session = static_cast<Session*>(arg);
    session->gone.store(true);
    ReportLostToAll(*session, QStringLiteral("the JACK server closed the client (%1)")
                                  .arg(QString::fromLocal8Bit(reason ? reason : "")));
}

// Opens and starts the session's client.
MidiResult OpenSession(Session& session, const QByteArray& clientName)
{
    std::lock_guard call(session.callLock);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(clientName.constData(), JackNoStartServer, &status);
    if (!client)
        return MidiResult::Fail(MidiError::NoDriver,
                                QStringLiteral("no JACK server is running (status 0x%1)").arg(unsigned(status), 0, 16));
    jack_set_process_callback(client, &Process, &session);
    jack_on_info_shutdown(client, &OnShutdown, &session);
    if (jack_activate(client) != 0) {
        jack_client_close(client);
        return MidiResult::Fail(MidiError::Error, QStringLiteral("the JACK server did not start the client"));
    }
    session.handle = client;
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
    std::lock_guard call(session.callLock);
    if (!session.handle)
        return;
    jack_client_close(session.handle);
    session.handle = nullptr;
}

// Takes the link out of its client's process cycle.
void Detach(Link& link)
{
    Session& s = *link.session;
    std::lock_guard l(s.linksLock);
    s.links.erase(std::remove(s.links.begin(), s.links.end(), &link), s.links.end());
}

// Detaches the link and gives its port back to the server; the caller holds
// the session's call lock.
void DropPort(Link& link)
{
    Detach(link);
    Session& s = *link.session;
    if (link.port && s.handle && !s.gone.load())
        jack_port_unregister(s.handle, link.port);
    link.port = nullptr;
}

// Finds port `number`, makes our port on the session's client and connects
// the two.
MidiResult OpenPort(Link& link, int number)
{
    Session& s = *link.session;
    std::lock_guard call(s.callLock);
    if (!s.handle || s.gone.load())
        return MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK server closed the client"));
    const char** ports =
        jack_get_ports(s.handle, nullptr, JACK_DEFAULT_MIDI_TYPE, link.input ? JackPortIsOutput : JackPortIsInput);
    int count = 0;
    while (ports && ports[count])
        ++count;
    QByteArray target;
    if (number >= 0 && number < count)
        target = ports[number];
    if (ports)
        jack_free(ports);
    if (target.isEmpty())
        return MidiResult::Fail(MidiError::BadDeviceId,
                                QStringLiteral("%1 %2 ports").arg(count).arg(link.input ? u"input" : u"output"));

    // Our ports are named by their direction; a second one open at the same
    // time gets a number.
    const QByteArray base = link.input ? QByteArrayLiteral("Tabrine Input") : QByteArrayLiteral("Tabrine Output");
    const QByteArray own = QByteArray(jack_get_client_name(s.handle)) + ':';
    for (int i = 1; i <= 16 && !link.port; ++i) {
        const QByteArray name = i == 1 ? base : base + ' ' + QByteArray::number(i);
        if (jack_port_by_name(s.handle, (own + name).constData()))
            continue;
        link.port = jack_port_register(s.handle, name.constData(), JACK_DEFAULT_MIDI_TYPE,
                                       link.input ? JackPortIsInput : JackPortIsOutput, 0);
        if (!link.port)
            break;
    }
    if (!link.port)
        return MidiResult::Fail(MidiError::Error, QStringLiteral("the JACK server refused a new port"));
    if (!link.input && !(link.ring = jack_ringbuffer_create(kJackOutputBufferBytes))) {
        DropPort(link);
        return MidiResult::Fail(MidiError::NoMemory);
    }
    link.lastCycleMs.store(NowMs());
    {
        std::lock_guard l(s.linksLock);
        s.links.push_back(&link);
    }
    const char* mine = jack_port_name(link.port);
    const int rc = link.input ? jack_connect(s.handle, target.constData(), mine)
                              : jack_connect(s.handle, mine, target.constData());
    if (rc != 0 && rc != EEXIST) {
        const MidiResult r = MidiResult::Fail(
            MidiError::Error, QStringLiteral("cannot connect %1 to %2")
                                  .arg(QString::fromLocal8Bit(link.input ? target.constData() : mine),
                                       QString::fromLocal8Bit(link.input ? mine : target.constData())));
        DropPort(link);
        return r;
    }
    return MidiResult::Ok();
}

// Opens a port within the time limit; null and *result on failure.
std::shared_ptr<Link> OpenLink(std::shared_ptr<Session> session, bool input, int number, MidiResult* result)
{
    auto link = std::make_shared<Link>(input, std::move(session));
    auto outcome = std::make_shared<MidiResult>();
    bool ended = RunWithin(kJackCallLimit, [link, outcome, number] {
        const MidiResult r = OpenPort(*link, number);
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
            DropPort(*link);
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
// cycle and gives it back to the server within the time limit (a server that
// does not answer keeps the port until it does).
void Shut(std::shared_ptr<Link>& link, const QString& label)
{
    if (!link)
        return;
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
    if (!RunWithin(kJackCallLimit, [closing] {
            std::lock_guard call(closing->session->callLock);
            DropPort(*closing);
        }))
        TLOG(kLogError, u"%s: %s; the port is left to close when the server answers", label, NoAnswer("closing a port"));
}

class JackInput final : public MidiInputConnection {
public:
    JackInput(std::shared_ptr<Link> link, MidiInputSink* sink) : m_link(std::move(link))
    {
        {
            std::lock_guard l(m_link->sinkLock);
            m_link->inSink = sink;
        }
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

    void Close() override { Shut(m_link, QStringLiteral("MIDI input (JACK)")); }

private:
    std::shared_ptr<Link> m_link;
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
};

struct CallState {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

} // namespace

bool RunWithin(std::chrono::milliseconds limit, std::function<void()> call)
{
    auto state = std::make_shared<CallState>();
    std::thread worker;
    try {
        worker = std::thread([state, call = std::move(call)] {
            call();
            {
                std::lock_guard l(state->lock);
                state->done = true;
            }
            state->ended.notify_all();
        });
    } catch (const std::system_error& e) {
        TLOG(kLogError, u"Cannot start a thread for a MIDI system call: %s", QString::fromLocal8Bit(e.what()));
        return false;
    }
    bool done;
    {
        std::unique_lock l(state->lock);
        done = state->ended.wait_for(l, limit, [&] { return state->done; });
    }
    if (done)
        worker.join();
    else
        worker.detach();
    return done;
}

Session::~Session()
{
    // Closed by its owner as a rule; this is for an open abandoned on the way.
    if (handle)
        jack_client_close(handle);
}

// An open of a session on a thread of its own, which Prepare starts ahead
// of need and Acquire waits for.
struct Opening {
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;  // the open has ended (successfully or not)
    bool abandoned = false; // nobody waits for it any more
    MidiResult result;
};

Client::Client(const QString& clientName) : m_name(clientName.toLocal8Bit()) {}

Client::~Client()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard l(m_lock);
        session = std::move(m_session);
        if (m_opening) {
            std::lock_guard o(m_opening->lock);
            m_opening->abandoned = true; // the opening thread closes what it opens
        }
        m_opening.reset();
    }
    if (session && !RunWithin(kJackCallLimit, [session] { CloseSession(*session); }))
        TLOG(kLogError, u"JACK client %s: %s; it is left to close when the server answers", QString::fromLocal8Bit(m_name),
             NoAnswer("closing the client"));
}

void Client::Prepare()
{
    std::lock_guard l(m_lock);
    if ((m_session && !m_session->gone.load()) || m_opening)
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
    try {
        std::thread(open).detach();
    } catch (const std::system_error& e) {
        TLOG(kLogError, u"Cannot start a thread for a MIDI system call: %s", QString::fromLocal8Bit(e.what()));
        std::lock_guard l(opening->lock);
        opening->finished = true;
        opening->result = MidiResult::Fail(MidiError::NoMemory, QStringLiteral("no thread to open the JACK client"));
    }
    m_opening = std::move(opening);
}

std::shared_ptr<Session> Client::Acquire(MidiResult* result)
{
    std::lock_guard l(m_lock);
    if (m_session && !m_session->gone.load()) {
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
        MidiResult result;
        std::vector<MidiPortInfo> ports;
    };
    MidiResult r;
    std::shared_ptr<Session> session = Acquire(&r);
    auto listing = std::make_shared<Listing>();
    if (session) {
        const bool ended = RunWithin(kJackCallLimit, [listing, session, input] {
            std::lock_guard call(session->callLock);
            if (!session->handle) {
                listing->result = MidiResult::Fail(MidiError::NotReady, QStringLiteral("the JACK client is closed"));
                return;
            }
            if (const char** ports = jack_get_ports(session->handle, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                                    input ? JackPortIsOutput : JackPortIsInput)) {
                for (int i = 0; ports[i]; ++i)
                    listing->ports.push_back({i, QString::fromLocal8Bit(ports[i])});
                jack_free(ports);
            }
        });
        r = ended ? listing->result : MidiResult::Fail(MidiError::NotReady, NoAnswer("listing ports"));
    }
    if (result)
        *result = r;
    return r ? listing->ports : std::vector<MidiPortInfo>{};
}

std::unique_ptr<MidiInputConnection> Client::OpenInput(int number, MidiInputSink* sink, MidiResult* result)
{
    std::shared_ptr<Session> session = Acquire(result);
    std::shared_ptr<Link> link = session ? OpenLink(std::move(session), true, number, result) : nullptr;
    if (!link)
        return nullptr;
    return std::make_unique<JackInput>(std::move(link), sink);
}

std::unique_ptr<MidiOutputConnection> Client::OpenOutput(int number, MidiOutputSink* sink, MidiResult* result)
{
    std::shared_ptr<Session> session = Acquire(result);
    std::shared_ptr<Link> link = session ? OpenLink(std::move(session), false, number, result) : nullptr;
    if (!link)
        return nullptr;
    return std::make_unique<JackOutput>(std::move(link), sink);
}

} // namespace jackmidi
