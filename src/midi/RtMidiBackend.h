#pragma once
// The program's MIDI backend over RtMidi: the ALSA sequencer by default, or
// a JACK server. RtMidi's own exceptions and error reports never leave this
// backend: a MIDI system that cannot be started (no /dev/snd, no JACK server)
// gives a logged error, an empty port list and failed opens.
//
// RtMidi reports no opens or closes, so the port reports them itself
// (ReportsOpenAndClose is false). Input arrives on RtMidi's ALSA input thread
// with SysEx let through (ignoreTypes(false, false, false)); a SysEx may come
// whole or in pieces.
//
// Port numbers: the number given to an open names the port of the backend's
// latest listing of that direction, and the open finds that port by its name
// (on ALSA each open's RtMidi client enumerates anew, and the numbers can
// move between the two); with no listing yet the number is taken as the MIDI
// system numbers its ports now. The program's own ports (IsOwnPort) are never
// opened.
//
// On JACK the backend speaks to the server itself (JackMidi.h), not through
// RtMidi: RtMidi's JACK output waits without limit for room in its buffer
// while the server does not run its client, and it is never told when the
// server shuts its client down; and each RtMidi object is a JACK client of
// its own, each costing the server's set-up. The backend has one JACK client,
// made at its first listing or open, for every listing and every open port.
// Input then arrives on the JACK process thread; a connection the server
// drops reports itself closed.

#include "midi/MidiBackend.h"
#include "midi/PortSelection.h"

#include <memory>
#include <optional>

namespace jackmidi {
class Client;
}

class RtMidiBackend final : public MidiBackend {
public:
    enum class Api { Alsa, Jack };

    /// clientName names the MIDI system clients the backend creates (on ALSA
    /// one per open port and one for each enumeration; on JACK the one).
    explicit RtMidiBackend(Api api, const QString& clientName = QStringLiteral("Tabrine"));
    ~RtMidiBackend() override;

    /// "ALSA" or "JACK", compared without regard to case; nothing for others.
    static std::optional<Api> ApiFromName(const QString& name);
    static QString ApiName(Api api);

    Api GetApi() const { return m_api; }

    QString Name() const override;
    std::vector<MidiPortInfo> InputPorts() override;
    std::vector<MidiPortInfo> OutputPorts() override;
    std::vector<MidiPortInfo> ListedPorts(bool input) const override;
    std::unique_ptr<MidiInputConnection> OpenInput(int number, MidiInputSink* sink, MidiResult* result) override;
    std::unique_ptr<MidiOutputConnection> OpenOutput(int number, MidiOutputSink* sink, MidiResult* result) override;
    bool ReportsOpenAndClose() const override { return false; }
    /// On JACK: starts opening the backend's client.
    void Prepare() override;
    /// On JACK on the client's thread; on ALSA (whose listing never waits) on
    /// the caller's.
    void ListPortsInBackground(std::function<void(PortListing)> done) override;
    std::chrono::milliseconds AnswerLimit() const override;
    /// On JACK on the client's thread; on ALSA (whose opens never wait) each
    /// port is opened as it is taken.
    void OpenInBackground(int inNumber, int outNumber, std::function<void(std::unique_ptr<MidiPendingOpen>)> done) override;

private:
    std::vector<MidiPortInfo> Ports(bool input, MidiResult* result = nullptr);
    void LogJackOpenFailure(bool input, int number, const MidiResult& r) const;

    Api m_api;
    QString m_clientName;
    std::unique_ptr<jackmidi::Client> m_jack; ///< on JACK only
    PortListings m_listings;                  ///< on ALSA: the numbers' names (the JACK client keeps its own)
};
