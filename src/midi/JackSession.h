#pragma once
// Inside the JACK backend (src/midi/Jack*.cpp only): a session is one JACK
// client as the server knows it, with its pool of ports. JackSession.cpp opens
// and closes clients, lists the server's ports and hands out the pool's ports
// on the client's call thread; the server's notices arrive there on libjack's
// notification thread.
#include "midi/JackCallThread.h"
#include "midi/JackMidi.h"

#include <jack/jack.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace jackmidi {

class Link;

/// The steady clock in milliseconds.
inline std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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
    std::uint64_t delayServed = 0; // process thread only: the last test delay its cycle served
};

/// Keeps a session that is not closed (its server did not answer) to the end
/// of the process. Any thread.
void LeaveToTheEnd(std::shared_ptr<Session> session);
/// Every connection of the session is lost with its client. Any thread.
void ReportLostToAll(Session& session, const QString& reason);
/// How long the server has not run the session's process cycle. Any thread.
std::int64_t QuietMs(const Session& session);
/// Whether the server has stopped running the session's client: its process
/// cycle has not run for quietLimit. A cycle that ran less long ago is
/// waited for, until then, before the client counts as stopped (a running
/// server runs it every period). Any thread; no libjack call.
bool ServerStopped(const Session& session, std::chrono::milliseconds quietLimit = kJackQuietLimit);
/// The same without waiting: Running once a process cycle has run since the
/// session's cycle count was seen (read from Session::cycles when the
/// question arose), Gone once the client has been quiet for quietLimit
/// without one, Undecided meanwhile. Any thread; no libjack call.
MidiSystemState ServerRunSince(const Session& session, std::uint64_t seen, std::chrono::milliseconds quietLimit);
/// For tests: the next process cycle of one client of the process starts
/// this much late (as on a machine too busy to run it on time), holding up
/// the server's cycle as a slow client does. Any thread.
void DelayNextCycle(std::chrono::milliseconds late);
/// Disconnects the ports given back while the server was quiet. The call
/// thread, with the session's call lock held.
void DisconnectStale(Session& s);
/// Opens and starts the session's client. The call thread.
MidiResult OpenSession(Session& session, const QByteArray& clientName);
/// Closes the session's client. The call thread.
void CloseSession(Session& session);
/// A port of the pool for a connection; null, with *result, when the server
/// refuses one. The call thread, with the session's call lock held.
Slot* TakeSlot(Session& s, bool input, const QByteArray& published, MidiResult* result);
/// The full names of the server's MIDI ports of one kind. The call thread,
/// with the session's call lock held.
std::vector<QByteArray> ServerPorts(Session& s, bool input);
/// The client's process cycle (JackProcess.cpp), on JACK's process thread.
int Process(jack_nframes_t frames, void* arg);

} // namespace jackmidi
