#pragma once
// The MIDI system under a MidiPort: port enumeration, opening one input or
// output port by number, sending, and the calls a backend makes when bytes
// arrive. Two backends exist: RtMidiBackend (ALSA sequencer or JACK) for the
// program and LoopbackBackend (in-process, with a device side) for tests.
//
// Threads: a backend calls an input sink on a thread of its own (the ALSA
// input thread, the JACK process thread, the loopback worker) or, for the
// open and close reports, inside OpenInput/Close. After Close returns, the
// connection makes no further call into its sink. Sends may come from any
// thread; the port serialises them.

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

/// Result codes of backend operations; the numbers are the Windows multimedia
/// result codes (MMSYSERR_* and MIDIERR_*) so log lines read the same as on the platform the program came from.
enum class MidiError : std::uint32_t {
    NoError = 0,
    Error = 1,          ///< unspecified failure (the detail text says more)
    BadDeviceId = 2,    ///< no port with that number
    NotEnabled = 3,
    Allocated = 4,      ///< the port is in use
    InvalidHandle = 5,  ///< the connection is closed
    NoDriver = 6,       ///< the MIDI system could not be started
    NoMemory = 7,
    NotSupported = 8,
    InvalidParam = 11,  ///< for example an empty or malformed message
    NotReady = 67,      ///< the far end has gone away
};

/// A backend result: a code and, on failure, the backend's own explanation.
struct MidiResult {
    MidiError code = MidiError::NoError;
    QString detail;

    static MidiResult Ok() { return {}; }
    static MidiResult Fail(MidiError code, const QString& detail = {}) { return {code, detail}; }
    explicit operator bool() const { return code == MidiError::NoError; }
};

/// The standard text of a result code ("Unknown error" for codes we do not know).
QString MidiErrorText(MidiError code);

/// One port of the MIDI system: its number (the index a setting stores) and
/// its name. Numbers run from 0 and can move when devices come and go.
struct MidiPortInfo {
    int number = -1;
    QString name;
    bool operator==(const MidiPortInfo&) const = default;
};

/// The ports of both directions as one listing found them, and how it went
/// (on failure both are empty).
struct PortListing {
    std::vector<MidiPortInfo> inputs;  ///< ports the program reads from
    std::vector<MidiPortInfo> outputs; ///< ports the program writes to
    MidiResult result;
};

/// Whether the MIDI system still runs the program's connections, as far as
/// can be told without waiting (MidiInputConnection::SystemSince).
enum class MidiSystemState {
    Running,   // it does (or the backend cannot tell otherwise)
    Gone,      // it went away: its server closed the program's client or has stopped running it
    Undecided, // not yet known: asked again a little later, it is known in time
};

/// What an open input connection reports. Called on the backend's thread.
class MidiInputSink {
public:
    virtual ~MidiInputSink() = default;
    /// The input is open (only from backends that report their opens).
    virtual void OnInputOpened() = 0;
    /// The input has closed (only from backends that report their closes).
    virtual void OnInputClosed() = 0;
    /// Bytes arrived: one whole message, or one piece of a SysEx (the first
    /// piece starts with F0, the last ends with F7).
    virtual void OnInputBytes(std::span<const std::uint8_t> bytes) = 0;
    /// The MIDI system received a SysEx it reports as bad.
    virtual void OnInputLongError(std::span<const std::uint8_t> bytes) = 0;
    /// The MIDI system received a short message it reports as bad.
    virtual void OnInputShortError(std::uint32_t packed) = 0;
};

/// What an open output connection reports.
class MidiOutputSink {
public:
    virtual ~MidiOutputSink() = default;
    virtual void OnOutputOpened() = 0;
    virtual void OnOutputClosed() = 0;
};

class MidiInputConnection {
public:
    virtual ~MidiInputConnection() = default;
    /// Lets arriving bytes through to the sink (nothing is delivered before).
    virtual MidiResult Start() = 0;
    /// Hands the sink, on the calling thread, what the connection has
    /// received and not yet handed over (a backend that hands input over from
    /// a thread of its own); nothing for one that hands it over at once.
    virtual void DeliverReceived() {}
    /// Closes the port; no call reaches the sink after this returns.
    virtual void Close() = 0;
    /// The name of the port it is connected to, as the listings give it;
    /// empty when the backend does not say.
    virtual QString PortName() const { return {}; }
    /// Whether the MIDI system itself went away under the connection (its
    /// server closed the program's client or has stopped running it), not only
    /// the port it was connected to: asked when the connection reported itself
    /// closed, and when the module stopped answering on it. Never waits: mark
    /// is SystemMark() read when the question arose, and a server whose next
    /// sign of life (after the mark) is still to come is Undecided until it
    /// comes or has stayed away long enough to count the system gone.
    virtual std::uint64_t SystemMark() const { return 0; }
    virtual MidiSystemState SystemSince(std::uint64_t) const { return MidiSystemState::Running; }
};

class MidiOutputConnection {
public:
    virtual ~MidiOutputConnection() = default;
    /// Sends one short message (its status and data bytes).
    virtual MidiResult SendShort(std::span<const std::uint8_t> bytes) = 0;
    /// Sends bytes as long data: one SysEx, or several messages back to back.
    /// The bytes are copied before the call returns.
    virtual MidiResult SendLong(std::span<const std::uint8_t> bytes) = 0;
    /// Closes the port.
    virtual void Close() = 0;
    /// The name of the port it is connected to, as the listings give it;
    /// empty when the backend does not say.
    virtual QString PortName() const { return {}; }
    /// As MidiInputConnection's.
    virtual std::uint64_t SystemMark() const { return 0; }
    virtual MidiSystemState SystemSince(std::uint64_t) const { return MidiSystemState::Running; }
    /// The messages handed to the output so far (each send may count for
    /// several), and how many of them the MIDI system has taken: a send has
    /// left once Taken() reaches the Handed() read just after it. A backend
    /// that takes what it is given before the send returns keeps both at 0.
    virtual std::uint64_t Handed() const { return 0; }
    virtual std::uint64_t Taken() const { return 0; }
};

/// The connections an open in the background made (MidiBackend::
/// OpenInBackground), handed to their sinks on the thread that takes them.
/// What is not taken is closed when this goes.
class MidiPendingOpen {
public:
    virtual ~MidiPendingOpen() = default;
    /// The input connection, now reporting to sink (which must outlive it);
    /// null, with *result, when it did not open. Once.
    virtual std::unique_ptr<MidiInputConnection> TakeInput(MidiInputSink* sink, MidiResult* result) = 0;
    virtual std::unique_ptr<MidiOutputConnection> TakeOutput(MidiOutputSink* sink, MidiResult* result) = 0;
    /// Whether a failed open may go through when asked once more: the MIDI
    /// system's client was found left over from a server that went away, and
    /// the next open makes a fresh one.
    virtual bool TryAgain() const { return false; }
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;

    /// "ALSA", "JACK", "Loopback": for log lines.
    virtual QString Name() const = 0;
    /// The input and output ports the MIDI system offers now; empty (and a
    /// logged error) when the system cannot be reached. They hold up the
    /// caller until the system answers (on JACK up to the call limit), so the
    /// user interface thread asks ListPortsInBackground and ListedPorts.
    virtual std::vector<MidiPortInfo> InputPorts() = 0;
    virtual std::vector<MidiPortInfo> OutputPorts() = 0;
    /// The ports of that direction (input = the ports the program reads from)
    /// as the latest listing that went through found them (InputPorts,
    /// OutputPorts, ListPortsInBackground): asks the MIDI system nothing, so
    /// it never waits, whatever state the system is in. None before the first
    /// listing, and from a backend that keeps none.
    virtual std::vector<MidiPortInfo> ListedPorts(bool input) const;

    /// Opens input port number; null and *result set on failure. The sink must
    /// outlive the connection.
    virtual std::unique_ptr<MidiInputConnection> OpenInput(int number, MidiInputSink* sink, MidiResult* result) = 0;
    virtual std::unique_ptr<MidiOutputConnection> OpenOutput(int number, MidiOutputSink* sink, MidiResult* result) = 0;

    /// Lists the ports of both directions without holding up the caller (a
    /// window that shows them keeps answering meanwhile): done is called once,
    /// either before this returns, on the caller's thread, or later on a
    /// thread of the backend's, with the ports or the reason there are none
    /// (MidiError::NoDriver: no MIDI system runs). The listing then names
    /// the ports of later opens, as InputPorts and OutputPorts do. A backend
    /// that is torn down first may never call it. This one lists on the
    /// caller's thread.
    virtual void ListPortsInBackground(std::function<void(PortListing)> done);
    /// How long a listing or an open may take before the MIDI system counts
    /// as one that does not answer (it may still answer later).
    virtual std::chrono::milliseconds AnswerLimit() const { return std::chrono::milliseconds(5000); }

    /// Opens input port inNumber and output port outNumber (-1 leaves that
    /// direction closed) without holding up the caller: done is called once,
    /// either before this returns, on the caller's thread, or later on a
    /// thread of the backend's, with what the opens came to; the caller takes
    /// the connections on its own thread. A backend that is torn down first
    /// may never call it. This one opens each port as it is taken, on the
    /// taker's thread (OpenWhenTaken).
    virtual void OpenInBackground(int inNumber, int outNumber, std::function<void(std::unique_ptr<MidiPendingOpen>)> done);
    /// The pending open of a backend that opens at once: each port is opened
    /// (OpenInput, OpenOutput) when it is taken, on the taker's thread. It
    /// must be taken while the backend lives.
    std::unique_ptr<MidiPendingOpen> OpenWhenTaken(int inNumber, int outNumber);

    /// Starts, in the background, what the first listing or open would wait
    /// for (a MIDI system client that is slow to make); returns at once.
    virtual void Prepare() {}

    /// Whether the backend reports opens and closes through the sinks. When it
    /// does not (RtMidi has no such callbacks), the port reports them itself
    /// right after a successful open and after a close.
    virtual bool ReportsOpenAndClose() const = 0;
};

/// The backend new ports use: the one installed, else the program's RtMidi
/// backend on the API the configuration chooses (see MakeDefaultMidiBackend).
std::shared_ptr<MidiBackend> CurrentMidiBackend();
/// Installs the backend new ports use (tests install a loopback); null goes
/// back to the default.
void SetCurrentMidiBackend(std::shared_ptr<MidiBackend> backend);

/// Lets go of the backend CurrentMidiBackend made by default (not one that
/// was installed): its MIDI system clients close now, not at the end of the
/// process.
void ReleaseDefaultMidiBackend();

/// The program's backend: RtMidi on the API named by the "MidiApi" text value
/// of the configuration key ("ALSA", the default, or "JACK").
std::shared_ptr<MidiBackend> MakeDefaultMidiBackend();
