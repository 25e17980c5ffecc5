#pragma once
// Inside the JACK backend (src/midi/Jack*.cpp only): one connection on a port
// of a session's client. Its watcher thread notices a process cycle that stays
// away and asks for looks at the connection, which run on the call thread
// (JackLink.cpp), as do its open and its release; the settle rule runs in the
// process cycle; its relay thread hands an input's messages to the sink
// (JackProcess.cpp); its owner closes it on its own thread (JackMidi.cpp).
#include "midi/JackSession.h"

#include <jack/ringbuffer.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace jackmidi {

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
    // Output: the records queued on the ring, and those the process cycle has
    // written whole into a cycle's buffer (or thrown away unheard).
    std::atomic<std::uint64_t> handed{0};
    std::atomic<std::uint64_t> taken{0};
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

    // Hands the sink what the input's ring holds, in order (JackProcess.cpp).
    // Any thread: the relay, or a reader that will not wait for it
    // (JackInput::DeliverReceived).
    void DeliverRing();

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
    void Watch();

    // On the call thread: whether the port it was connected to is still
    // there and still connected to it. The server tells every client of
    // every (dis)connection, the program's own among them; only the state
    // counts, so that the disconnection of a port the program closed itself
    // (whose notice may come after the port was given to a new connection)
    // is never taken for a loss.
    void Look();

    // The relay thread (JackProcess.cpp).
    void Relay();

    std::thread m_relay;
    std::mutex m_relayLock;                 // one reader of the ring at a time
    std::vector<std::uint8_t> m_relayBytes; // under m_relayLock
    std::mutex m_watchLock;
    std::condition_variable m_watchWake;
    bool m_watchStop = false;
    bool m_nudged = false;
    std::thread m_watcher;
};

/// Takes the link out of its client's process cycle. Any thread.
void Detach(Link& link);
/// Detaches the link and gives its port back to the pool. The call thread,
/// with the session's call lock held.
void Release(Link& link);
/// Connects a port of the pool to the chosen port, or gives a published link
/// its named port. The call thread.
MidiResult OpenPort(Link& link, QByteArray target, int number);
/// The settle rule, in the process cycle: Settle counts the cycles a
/// connection made by name has been seen connected; MaySend tells whether an
/// output may send.
void Settle(Link& link, jack_port_t* port, std::int64_t now);
bool MaySend(const Session& session, const Link& output);

} // namespace jackmidi
