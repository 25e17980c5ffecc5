#pragma once
// MIDI ports on a JACK server, spoken to through libjack directly: the JACK
// half of RtMidiBackend.
//
// One JACK client (a jackmidi::Client) serves every listing and every open
// port of its owner: the server's set-up of a client costs tens of
// milliseconds, so it is made once, at the first listing or open, and kept.
// Each open port is one port of that client; the client's process cycle
// serves them all. A client the server has shut down is replaced by a fresh
// one at the next listing or open.
//
// Every call that asks the server something (open, list, connect, close) runs
// with a time limit: a server that has stopped answering (stalled, stopped by
// a signal, swamped) costs at most that limit, and the call fails with a
// reason instead of hanging the program. Sending never waits: the bytes go
// into a buffer that the server's process cycle empties, and a full buffer is
// a failed send.
//
// A connection whose client the server has shut down (the server quit or
// threw the client out), or whose process cycle has not run for
// kJackStallLimit, reports itself closed through its sink, once; from then
// on its sends fail, and its close logs the reason.

#include "midi/MidiBackend.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace jackmidi {

/// The longest a single question to the server may take.
inline constexpr std::chrono::milliseconds kJackCallLimit{5000};
/// How long a connection's process cycle may stay away before the
/// connection counts as lost.
inline constexpr std::chrono::milliseconds kJackStallLimit{5000};
/// Bytes a connection's output can hold while the server has not taken them.
inline constexpr std::size_t kJackOutputBufferBytes = 65536;

/// Runs call on a thread of its own and waits up to limit for it to end.
/// True when it ended in time. Otherwise the thread is left to finish on its
/// own: call must own (by value or shared pointer) everything it touches.
bool RunWithin(std::chrono::milliseconds limit, std::function<void()> call);

struct Session;
struct Opening;

/// The one JACK client of its owner. Any thread; the calls are serialised.
/// Connections it opened may outlive it: they keep what they use.
class Client {
public:
    /// clientName: the name asked of the server (it may add a number when
    /// another client has it).
    explicit Client(const QString& clientName);
    /// Closes the client within the time limit.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Starts opening the client on a thread of its own, so that the first
    /// listing or open finds it ready (or nearly); returns at once.
    void Prepare();

    /// The server's MIDI ports: input = ports that can be read from (the
    /// program's inputs), numbered in the server's order. Empty and *result
    /// set on failure.
    std::vector<MidiPortInfo> ListPorts(bool input, MidiResult* result);

    std::unique_ptr<MidiInputConnection> OpenInput(int number, MidiInputSink* sink, MidiResult* result);
    std::unique_ptr<MidiOutputConnection> OpenOutput(int number, MidiOutputSink* sink, MidiResult* result);

private:
    // The open session, made (or made again after a shut-down) on demand,
    // waiting up to the time limit for an open in progress.
    std::shared_ptr<Session> Acquire(MidiResult* result);
    // Starts an open on its own thread; m_lock held.
    void StartOpening();

    const QByteArray m_name;
    mutable std::mutex m_lock;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<Opening> m_opening; ///< an open in progress, or finished and not yet taken
};

} // namespace jackmidi
