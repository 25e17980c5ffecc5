#pragma once
// MIDI ports on a JACK server, spoken to through libjack directly: the JACK
// half of RtMidiBackend.
//
// One JACK client (a jackmidi::Client) serves every listing and every open
// port of its owner: the server's set-up of a client costs tens of
// milliseconds, so it is made once, at the first listing or open, and kept.
// A client the server has shut down is replaced by a fresh one at the next
// listing or open.
//
// Ports: the client's ports are never taken away while it lives (libjack's
// own threads walk the client's port list without a lock, so a port
// unregistered beside them can crash the process). Each direction keeps a
// pool: a closed port is disconnected and marked free (its output sends
// nothing, its input delivers nothing), and the next open takes the lowest
// free one ("Tabrine Input", "Tabrine Input 2", ...); a new port is made only
// when none is free. Ports go with the whole client.
//
// Threads: every libjack call of a client runs, in the order asked, on one
// thread the client owns (its CallThread): opening the client, listings, port
// opens and closes, closing the client. A caller waits for its call up to the
// time limit: a server that has stopped answering (stalled, stopped by a
// signal, swamped) costs at most that limit, and the call fails with a reason
// instead of hanging the program. A listing or an open may also run in the
// background, handing its ports over when it ends, so that a window waits for
// none. The
// client's end waits for what runs (an opening included), closes what was
// opened and joins the thread; only a libjack call that does not return within
// the limit is left behind, and the log names it; a client is closed once
// its server has shown that it runs it (a process cycle), and one whose server
// has not run it for kJackEndQuietLimit is not closed, and nothing is waited
// for. Sending never
// waits: the bytes go into a buffer that the server's process cycle empties,
// and a full buffer is a failed send.
//
// Process-wide: every jack_client_open and jack_client_close of the process's
// clients runs under one lock, and before each open the clients the server
// has shut down are closed. (Once the server shuts one client of a process
// down, libjack's next open in that process deletes every client of the
// process; a client libjack deleted so is marked freed and never touched
// again.)
//
// Closing a port never waits for the server: the port is taken out of the
// process cycle at once and handed back to the pool on the call thread (a
// port given back is taken again only once it is disconnected).
//
// A connection whose client the server has shut down (the server quit or
// threw the client out), whose process cycle has not run for
// kJackStallLimit (not a published port), or whose far port went away or was disconnected from it
// (the other program ended, closed its client or its port, or a third client
// broke the connection), reports itself closed through its sink, once; from
// then on its sends fail, and its close logs the reason. The server's
// notices (a connection broken, a port unregistered, a client closed) only
// wake the connections' watchers; the look at the connection itself runs on
// the call thread, so a port the program disconnects on its own close is
// never taken for lost. Connections may outlive their Client; once the
// client is closed they make no libjack call. A connection says the MIDI
// system itself went away (SystemLost) when the server closed its client or
// has not run it for kJackQuietLimit: a module that stops answering while the
// server runs the client is the module's silence, one that stops with the
// server is the server's.
//
// A server that went away and came back (PipeWire's JACK library sends no
// shut-down notice): a client one of whose connections was lost because
// its process cycle stayed away, or whose connect to a listed port failed, is
// suspect, and the next listing or open makes a fresh client first (an open
// whose connect failed tries once more on a fresh one).

#include "midi/JackLimits.h"
#include "midi/MidiBackend.h"
#include "midi/PortSelection.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace jackmidi {

class CallThread;
struct Session;
struct Opening;
class Link;

/// The one JACK client of its owner. Any thread; the calls are serialised.
/// Connections it opened may outlive it: they keep what they use.
class Client {
public:
    /// clientName: the name asked of the server (it may add a number when
    /// another client has it).
    explicit Client(const QString& clientName);
    /// Waits for an opening in progress, closes the client and joins its
    /// thread, each libjack call given up to kJackCallLimit. A client its
    /// server has not run for kJackEndQuietLimit is not closed, and nothing
    /// of it is waited for.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Starts opening the client on its thread, so that the first listing or
    /// open finds it ready (or nearly); returns at once.
    void Prepare();

    /// The server's MIDI ports: input = ports that can be read from (the
    /// program's inputs), numbered in the server's order. Empty and *result
    /// set on failure. The listing is remembered: the numbers of later opens
    /// name its ports.
    std::vector<MidiPortInfo> ListPorts(bool input, MidiResult* result);
    /// Both directions, listed on the client's thread without holding up the
    /// caller: done is called once on that thread (or, when the client is
    /// closing, before this returns), and not at all when the client ends
    /// first. The listing is remembered as ListPorts's is.
    void ListPortsInBackground(std::function<void(PortListing)> done);
    /// The ports of that direction the latest listing found; no libjack call.
    std::vector<MidiPortInfo> ListedPorts(bool input) const { return m_listings->Ports(input); }

    /// Opens a port of the client and connects it to port `number` of the
    /// latest listing of that direction (listed now when there is none).
    /// Refuses the program's own ports.
    std::unique_ptr<MidiInputConnection> OpenInput(int number, MidiInputSink* sink, MidiResult* result);
    std::unique_ptr<MidiOutputConnection> OpenOutput(int number, MidiOutputSink* sink, MidiResult* result);

    /// Opens, on the client's thread without holding up the caller, a port
    /// connected to input port inNumber and one connected to output port
    /// outNumber of the latest listings (-1: none), as OpenInput and
    /// OpenOutput do (after the client's open, when one is needed): done is
    /// called once on that thread (or, when the client is closing, before
    /// this returns), and not at all when the client ends first. The
    /// connections are taken on the caller's thread.
    void OpenInBackground(int inNumber, int outNumber, std::function<void(std::unique_ptr<MidiPendingOpen>)> done);

    /// Makes a port of the client named portName, connected to nothing, for
    /// others to connect to (a device of the tests). Its close disconnects
    /// it; it goes with the client.
    std::unique_ptr<MidiInputConnection> PublishInput(const QString& portName, MidiInputSink* sink, MidiResult* result);
    std::unique_ptr<MidiOutputConnection> PublishOutput(const QString& portName, MidiOutputSink* sink,
                                                        MidiResult* result);

    /// The name the server gave the client; empty while it is not open.
    QString ServerName();

private:
    // The open session, made (or made again after a shut-down) on demand,
    // waiting up to the time limit for an open in progress.
    std::shared_ptr<Session> Acquire(MidiResult* result);
    // Opens a port connected to port number of the latest listing, or a
    // published port (published not empty).
    std::shared_ptr<Link> Open(bool input, int number, const QString& published, MidiResult* result);
    // Posts an open to the call thread; m_lock held.
    void StartOpening();
    // What a call posted now runs on: the open session, or else the open to
    // take the session from once it has ended (it was posted first, and the
    // calls run in order); m_lock held.
    std::pair<std::shared_ptr<Session>, std::shared_ptr<Opening>> PostTarget();
    // The open to wait for (started now when none is under way, or when the
    // last one failed: the server may have started since); m_lock held.
    std::shared_ptr<Opening> CurrentOpening();

    const QByteArray m_name;
    const std::shared_ptr<CallThread> m_calls;
    mutable std::mutex m_lock;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<Opening> m_opening; ///< an open in progress, or finished and not yet taken
    // Shared with the listings in the background, which may end after the client.
    const std::shared_ptr<PortListings> m_listings = std::make_shared<PortListings>();
};

} // namespace jackmidi
