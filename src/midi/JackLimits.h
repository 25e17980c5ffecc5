#pragma once
// The JACK backend's limits: how long a call to the server, a connection's
// process cycle or a new connection's settling may take, and how many bytes a
// connection buffers. Shared by the backend's files (src/midi/Jack*.cpp) and
// RtMidiBackend, which answers for the backend.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace jackmidi {

/// The longest a single question to the server may take.
inline constexpr std::chrono::milliseconds kJackCallLimit{5000};
/// How long a connection's process cycle may stay away before the
/// connection counts as lost. (Published ports are kept through any pause.)
inline constexpr std::chrono::milliseconds kJackStallLimit{5000};
/// A client whose process cycle has not run for this long is taken for one
/// its server has stopped running (stopped by a signal, swamped, gone without
/// a word): a server that runs it runs it every period, a few milliseconds
/// (some tens on a busy machine). A port given back then is disconnected only
/// at the next listing or open, not at its close; its connections count as
/// lost with the MIDI system, not with the far port.
inline constexpr std::chrono::milliseconds kJackQuietLimit{250};
/// At a client's end, the server must show that it runs the client (a
/// process cycle) before the client is closed, for a close would wait for a
/// server that does not: the end waits for a cycle until the client has gone
/// this long without one, and then leaves the client unclosed. On a busy
/// machine a running server's cycles come hundreds of milliseconds late; the
/// end of a program whose server has stopped waits this long at most.
inline constexpr std::chrono::milliseconds kJackEndQuietLimit{1500};
/// A connection made by name counts as settled (its output sends) once it has
/// been seen connected for more than this many process cycles ...
inline constexpr std::uint32_t kJackSettleCycles = 4;
/// ... and for this long.
inline constexpr std::chrono::milliseconds kJackSettleTime{50};
/// Bytes a connection's output can hold while the server has not taken them.
inline constexpr std::size_t kJackOutputBufferBytes = 65536;
/// Bytes a connection's input can hold between the process cycle that
/// received them and their delivery (about 20 s of a MIDI cable's traffic).
inline constexpr std::size_t kJackInputBufferBytes = 65536;

} // namespace jackmidi
