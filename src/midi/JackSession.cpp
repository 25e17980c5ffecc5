// Sessions: one JACK client as the server knows it. Opening and closing
// clients (under the process-wide lock), the server's port listings and the
// pool of ports run on the client's call thread; the server's notices (a
// connection broken, a port or client gone, the client shut down) run on
// libjack's notification thread and make no libjack call. The destructor of
// a session runs on whichever thread lets go of it last.
#include "midi/JackSession.h"

#include "core/Logger.h"
#include "midi/JackLink.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace jackmidi {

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

// libjack's messages go to standard error as libjack itself writes them; the
// one that says libjack has deleted the process's clients is also noted.
void OnJackError(const char* text)
{
    if (text && std::strstr(text, "clients are still allocated"))
        Processwide().cleanupSeen.store(true);
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
}

} // namespace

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

// Every connection of the session is lost with its client.
void ReportLostToAll(Session& session, const QString& reason)
{
    std::lock_guard l(session.linksLock);
    for (const auto& slot : session.pool)
        if (slot->link)
            slot->link->ReportLost(reason, true);
}

// How long the server has not run the session's process cycle.
std::int64_t QuietMs(const Session& session)
{
    return NowMs() - session.lastCycleMs.load(std::memory_order_relaxed);
}

MidiSystemState ServerRunSince(const Session& session, std::uint64_t seen, std::chrono::milliseconds quietLimit)
{
    if (session.cycles.load() != seen)
        return MidiSystemState::Running;
    return QuietMs(session) >= quietLimit.count() ? MidiSystemState::Gone : MidiSystemState::Undecided;
}

bool ServerStopped(const Session& session, std::chrono::milliseconds quietLimit)
{
    const std::uint64_t seen = session.cycles.load();
    MidiSystemState state;
    while ((state = ServerRunSince(session, seen, quietLimit)) == MidiSystemState::Undecided)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return state == MidiSystemState::Gone;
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

namespace {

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

} // namespace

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

Session::~Session()
{
    // Closed by its owner as a rule; this is for an open abandoned on the way.
    if (handle)
        CloseSession(*this);
}

} // namespace jackmidi
