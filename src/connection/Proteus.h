#pragma once
// Proteus: the program's connection to one sound module. It is the device
// MIDI port ("A") and the module's data model in one object, owned by the
// document for its whole life.
//
// Everything it says to the module is a SysEx message (module/ModuleSysEx.h).
// A request goes out and its reply is waited for in one Exchange, which
// pumps only this port's notifications until the reply (or a module error for
// the same command) has been matched, or the response time-out passes; the
// result tells how the wait ended:
//
//     if (!ReadyToSend(u"Proteus::ParameterRequest"))
//         return false;                                   // not connected, or another wait runs
//     ModuleSysExMessage m(GetDeviceId(), CMD_PARAMETER_REQUEST);
//     m.AddByte(1).AddValue14(id);
//     std::uint8_t key[2];                            // the reply names the id right after its header
//     SysExValue14::Encode(id, key);
//     const ReplyResult r = Exchange(m, {CMD_PARAMETER_REQUEST,
//                                        ModuleReplyHeader(GetDeviceId(), CMD_PARAMETER_EDIT, 0x02), 4, key});
//     if (r.NotSent())   { log "Failed to send ...";    return false; }
//     if (!r.Answered()) { log "No response to ...";    return false; } // timed out, port closed, busy
//     if (!r.Replied())  { log "Error received for ..."; return false; } // module error, broken input
//     use r.Data(), r.Size();                         // what followed the header
//
// A request that is answered by several messages (a dump stream) sends once
// and then calls AwaitReply for each further reply, with the same expected
// reply. AwaitReply is the one wait: the log and the wait guard name it
// "Proteus::WaitForResponse", after its older form (WaitForResponse, which
// copies the reply into a caller's buffer and gives the outcome in two flags;
// the program no longer calls it).
//
// While a wait runs, nothing but this port's notifications is dispatched, the
// desktop is kept answered (WaitGuard), every listener's OnWaiting is called
// and the main window is repainted; no second exchange can start inside it.
// Ticks, the wait for input and the pause after each wait (SysExDelay) go
// through the connection's clock (GetServices().clock, or platform::CurrentClock()
// when it was given none), so tests run the conversation in virtual time.
//
// Listeners (ProteusEvents) are kept in a set ordered by address and notified
// in that order; a notification walks a snapshot, so a listener may remove
// itself or another one while it is being notified.
//
// The work is done by parts this object owns, each with one job and each
// testable on its own: ReplyMatcher (module/ReplyMatcher.h: the queue of
// expected replies and the matching of received messages), DeviceScanner
// (the device scan), BeatCache (the beat data cache), ModuleCommandSender
// (the module's single commands), ParameterAccess (the parameter protocol)
// and ConnectSequence (the order of the connect's steps, giving up and saying
// why, the replies one connect reuses). Each part speaks to the module
// through this object as its channel (module/ModuleChannel.h) and asks it for
// the rest through an interface of its own, whose bodies are in
// ProteusParts.cpp; the connect's steps that read the module (IdentifyDevice,
// LoadUserData, RetrieveParameters) are members in ProteusConnect.cpp. The
// dumps, files, caches and backup are classes of src/dump that work over the
// link (module/ModuleLink.h) this class implements; its members of the same
// names hand calls to them. The dump
// classes' checks and probes that have no member here are called on the
// class, as in SetupArpTuningDumps::CheckArpUpload(blocks). The members below
// are grouped by the part that does their work, each group with one line on
// its contract.

#include "connection/BeatCache.h"
#include "connection/ConnectAnswers.h"
#include "connection/ConnectSequence.h"
#include "connection/ConnectionServices.h"
#include "connection/DeviceScanner.h"
#include "connection/LinkState.h"
#include "connection/ModuleCommandSender.h"
#include "connection/ParameterAccess.h"
#include "connection/SilenceWatch.h"
#include "core/ProgramEnd.h"
#include "core/RefCounted.h"
#include "dump/ByteBlockList.h"
#include "midi/MidiPort.h"
#include "module/Capabilities.h"
#include "module/HardwareConfig.h"
#include "module/ModuleCommands.h"
#include "module/ModuleExchange.h"
#include "module/ModuleLink.h"
#include "module/ModuleListeners.h"
#include "module/ModuleSysEx.h"
#include "module/ProteusData.h"
#include "module/ProteusEvents.h"
#include "module/ReplyMatcher.h"
#include "module/SetupParameters.h"
#include "module/SimmData.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

class AutoRestoreSetupAndPreset;
class KeyMapData;
class OleProps;
class ParameterCache;
class SetupBuffer;
class StackedProgress;
class WaitGuard;
class XMLDocument;
class XMLElement;

class Proteus : public MidiPort, public ProteusData, public ModuleLink {
public:
    // The types of the dump classes, under the names the callers know.
    /// A preset document's edit of one record (ParameterElements::ParameterEditor).
    using ParameterEditor = std::function<bool(ParamRecord*)>;
    using AutoRestoreSetupAndPreset = ::AutoRestoreSetupAndPreset;
    using SetupParameters = ::SetupParameters;

    /// The link's view of the data model: this connection's own.
    ProteusData& Data() override { return *this; }
    unsigned GetTimeout() const override { return MidiPort::GetTimeout(); }
    bool IsInputOpen() const override { return MidiPort::IsInputOpen(); }
    bool IsOutputOpen() const override { return MidiPort::IsOutputOpen(); }

    /// One pending reply: in the queue from AddExpectedResponse to
    /// RemoveExpectedResponse (for AwaitReply, as long as the wait and, when
    /// it gives up, the question whether the module is still there).
    using _ExpectedResponse = ReplyMatcher::_ExpectedResponse;

    /// The device port on backend (null: CurrentMidiBackend()), not connected,
    /// device id 0, WriteDelay 0, SysExDelay 500 ms; every other service is
    /// the process-wide one.
    explicit Proteus(std::shared_ptr<MidiBackend> backend = nullptr);
    /// The same over the services given (connection/ConnectionServices.h): the
    /// connection keeps a copy, and its port, its waits and the dump classes
    /// use those services only.
    explicit Proteus(const ConnectionServices& services);

    /// The services this connection uses (the backend is the one its port was made on).
    const ConnectionServices& GetServices() const { return m_services; }
    const LinkServices& GetLinkServices() const override { return m_linkServices; }
    /// The presenter of this connection's messages (null: the installed one).
    MessagePresenter* Presenter() const { return m_services.presenter.get(); }
    ~Proteus() override;

    // ---- Port and pacing ------------------------------------------------------------

    /// Keeps the device id and the pacing values and opens the port pair;
    /// timeoutMs is also the response time-out of every wait. What
    /// MidiPort::OpenPort returns.
    bool OpenPort(int inputDevice, int outputDevice, int deviceId, unsigned timeoutMs, int writeDelay, int sysExDelay,
                  bool skipScreenDump);
    /// The same through MidiPort::OpenPortInBackground: the caller does not
    /// wait for the MIDI system; done is told whether the pair opened.
    void OpenPortInBackground(int inputDevice, int outputDevice, int deviceId, unsigned timeoutMs, int writeDelay,
                              int sysExDelay, bool skipScreenDump, std::function<void(bool opened)> done = {});

    /// The device id every message carries. It may be outside 0..127 when a
    /// setting says so; then every module message is refused.
    int GetDeviceId() const override { return m_deviceId; }
    int GetWriteDelay() const { return m_writeDelay; }
    /// New pacing values for the open connection: the next operation uses them.
    void SetDelays(int writeDelay, int sysExDelay)
    {
        m_writeDelay = writeDelay;
        m_sysExDelay = sysExDelay;
    }
    /// The pause after every wait that ended with a reply or a time-out.
    int GetSysExDelay() const { return m_sysExDelay; }
    bool GetSkipScreenDump() const { return m_skipScreenDump; }
    /// From the connect notification to the disconnect.
    bool IsConnected() const override { return m_connected; }

    // ---- Sending and waiting -------------------------------------------------------

    /// The test every request passes before it builds a message: connected,
    /// both port directions open, and no other exchange waiting. False means
    /// fail at once without sending; only the last cause is logged (request
    /// names the refused operation).
    bool ReadyToSend(const QString& request) override;

    /// Sends one message. An invalid message (a byte that would not fit in
    /// SysEx) is refused and logged, never sent. False when refused or when
    /// the port does not take it; the caller logs its own failure.
    bool SendSysEx(const SysExMessage& message) override;

    /// Sends raw bytes as one message after checking that they are one whole
    /// SysEx message (F0, data bytes, F7); anything else is refused and
    /// logged, never sent. False when refused or the port does not take it.
    bool SendSysEx(std::span<const std::uint8_t> message) override;

    /// Sends request (through SendSysEx) and waits for the reply it expects
    /// (AwaitReply). NotSent when the send failed; nothing is waited then.
    /// While connecting, a request the sequence has had a reply to already
    /// (and nothing sent since could change) gets that reply without being
    /// sent again (connection/ConnectAnswers.h); so it is while one display
    /// runs (Display). While the program is ending nothing is sent and the
    /// outcome is PortClosed, as for a module that went away.
    ReplyResult Exchange(const SysExMessage& request, const ExpectedReply& expected) override;
    ReplyResult Exchange(std::span<const std::uint8_t> request, const ExpectedReply& expected);

    /// One display of the module's values for the life of the object (the main
    /// panel's first display at the connect, a popup being opened): a request
    /// asked again in it with nothing sent since that could change the answer
    /// gets the reply it had, without being sent. A value changed on the
    /// module's front panel between two reads of one display is shown as
    /// first read. Displays may nest: what they had is forgotten when the
    /// outermost ends. proteus may be null (then it does nothing).
    class Display {
    public:
        explicit Display(Proteus* proteus);
        ~Display();
        Display(const Display&) = delete;
        Display& operator=(const Display&) = delete;

    private:
        Proteus* m_proteus;
    };
    /// Waits for the next reply to a request already sent (a dump stream sends
    /// several replies to one request) and tells how the wait ended. sent: the
    /// request, for the trace and the time-out line. The reply is the first
    /// message that matches expected (its header and key); a message with the
    /// header but another key is logged and dropped, and the wait goes on. It
    /// waits the port's time-out (at least 10000 ms with a long wait), returns
    /// at once when another wait runs or the program is ending, lets SysExDelay
    /// pass after a reply or a time-out, and never resends. Its trace line
    /// and its wait guard are named "Proteus::WaitForResponse".
    ReplyResult AwaitReply(std::span<const std::uint8_t> sent, const ExpectedReply& expected) override;
    /// PortClosed while the program is ending (an exchange is not begun then).
    static std::optional<ReplyResult> EndingOutcome();

    /// AwaitReply in the older form, which the program no longer calls (the
    /// log's "Proteus::WaitForResponse" lines come from AwaitReply): waits for
    /// the reply to a request already sent. header: the first bytes
    /// of the reply (device id included); what follows them, up to capacity
    /// bytes, goes to destination. sent: the request, for the trace and the
    /// time-out line. True when a reply or a module error for commandId (or an
    /// input error) came: *ok true only for a reply. False on time-out (the
    /// port's time-out, at least 10000 ms with longWait) or when the port's
    /// pump ends, and at once when another wait is running. *received (may be
    /// null): how many bytes the reply put into destination. After a reply or
    /// a time-out, SysExDelay passes before it returns. Never resends.
    /// key (may be empty): the bytes that follow the header in the reply to
    /// this request only, such as the parameter id a value reply names. A
    /// message with the header but another key answers some other request (a
    /// reply that came after its own wait timed out, or one the module sent
    /// unasked): it is logged and dropped, and the wait goes on. The key
    /// bytes are kept in destination like the rest of the reply.
    bool WaitForResponse(int commandId, const std::uint8_t* sent, unsigned sentLength, const std::uint8_t* header,
                         unsigned headerLength, bool* ok, std::uint8_t* destination, unsigned capacity, bool longWait,
                         unsigned* received = nullptr, std::span<const std::uint8_t> key = {});

    // -- Reply matching (ReplyMatcher): the queue of pending replies, oldest first;
    // -- every received message goes to the oldest entry it answers.

    /// Matches one received message (never read past end) against the pending
    /// replies; returns the position just after it. While a device scan
    /// collects replies, the scan takes every message instead.
    const std::uint8_t* CheckResponse(const std::uint8_t* message, const std::uint8_t* end);
    /// Matches every message of received data in order (several messages may
    /// share one buffer).
    void CheckReceivedData(const std::uint8_t* data, const std::uint8_t* end);
    /// Appends a pending reply (AwaitReply does this for its own wait).
    TPtr<_ExpectedResponse> AddExpectedResponse(int commandId, const std::uint8_t* header, unsigned headerLength,
                                                std::uint8_t* destination, unsigned capacity,
                                                std::span<const std::uint8_t> key = {})
    {
        return m_replies.Add(commandId, header, headerLength, destination, capacity, key);
    }
    void RemoveExpectedResponse(const TPtr<_ExpectedResponse>& entry) { m_replies.Remove(entry); }
    std::size_t PendingResponseCount() const { return m_replies.PendingCount(); }
    bool SuppressingWarnings() const override { return m_replies.SuppressingWarnings(); }
    void SetSuppressWarnings(bool suppress) override { m_replies.SetSuppressWarnings(suppress); }
    /// KeepEveryReply's switch; false also drops the replies held back.
    void SetKeepEveryReply(bool keep) override { m_replies.SetKeepEveryReply(keep); }
    bool IsKeepingEveryReply() const override { return m_replies.IsKeepingEveryReply(); }
    /// Whether time-outs and module errors go unlogged: the flag, or the setting TestUI.
    bool ResponseWarningsSuppressed() const { return m_replies.WarningsSuppressed(); }

    // MidiEvents
    /// Matches every SysEx buffer the input queued, message by message.
    void OnIncomingMessage() override;
    /// The input reported a bad SysEx: every pending reply ends as answered
    /// with an error.
    void OnIncomingError() override;
    /// Tells every listener (OnSysExSent).
    void OnSent(const void* data, unsigned length) override;

    // ---- Listeners --------------------------------------------------------------------

    /// Registers a listener (no effect when it is registered already). Proteus
    /// neither owns nor deletes listeners: each removes itself before it goes.
    void AddListener(ProteusEvents* listener);
    void RemoveListener(ProteusEvents* listener);

    // Walks over the listeners, in address order. A listener removed during the
    // walk is not called after its removal; one added is called from the next walk.
    void NotifyDeviceConnected();
    /// Asks each listener in turn; the first false stops the asking and refuses.
    /// True when all agree or there is no listener.
    bool NotifyParameterChanging(ParamRecord* record);
    void NotifyDeviceDisconnected();
    void NotifyWaiting() override;
    void NotifyBeginProgress(int lower, int upper, const QString& text) override;
    void NotifyProgressText(const QString& text) override;
    void NotifyProgressStep() override;
    void NotifyEndProgress() override;
    void NotifyProgressSucceeded() override;
    void NotifySysExSent(const std::uint8_t* data, unsigned length);
    void NotifyShortMessageSent(const std::uint8_t packed[4]);

    // ==== Parameter protocol; ports, identity and hardware configuration ================
    // (ParameterAccess in src/connection/ParameterAccess.cpp, src/connection/ProteusPorts.cpp)
    //
    // A request asks the module and blocks until the reply (Exchange, AwaitReply); an
    // edit goes out as one message without a reply. Every reply is checked for
    // the bytes its reader needs: a reply cut short counts as an error reply and
    // changes nothing. A record of id 0 (the DUMMY_PARAMETER that FindParameter
    // hands out for an unknown id) never reaches the module.
    //
    // While the setting TestUI is on, a value or range request that got no reply
    // or an error still counts as answered (the record keeps what it had), and a
    // failed edit still counts as sent, so the user interface runs without a module.

    // -- Parameter protocol (ParameterAccess): records, ranges, values and edits,
    // -- the listeners' veto and the distribution of every change.

    /// The part itself, for code that uses nothing of the connection but the
    /// parameter protocol (the members below are its one-line forwards).
    ParameterAccess& Parameters() { return m_parameters; }

    /// The record of a parameter: the fixed records of the connection
    /// (BEAT_LAYER_SELECT, MULTIMODE_BASIC_CHANNEL, PRESET_SELECT, LAYER_SELECT,
    /// MULTIMODE_PRESET, SETUP_RELOAD_NOTIFIER, ANY_PARAMETER), then the eight
    /// table caches in order master, master arp, multimode, arp pattern, beat,
    /// preset, preset arp, layer. Never null: an unknown id is logged and gets
    /// the DUMMY_PARAMETER record (id 0), reset to its defaults on every lookup.
    ParamRecord* FindParameter(int id) override { return m_parameters.FindParameter(id); }

    /// Range, default and read-only flag from the min/max cache (asked of the
    /// module when the cache has no range the module answered for the id), then
    /// the value starts from the default (or the minimum, when the default lies
    /// outside the range) and is asked of the module (ParameterRequest).
    /// MULTIMODE_PRESET comes from the setup edit buffer; other ids of 9000 and
    /// above are true with the record untouched. False when either step fails;
    /// a failed range request is not remembered as a range.
    bool ParameterRequestWithMinMax(ParamRecord* record) { return m_parameters.ParameterRequestWithMinMax(record); }
    /// Range, default and read-only flag from fixed rules or the module, without
    /// the cache. When record is the min/max cache's own record and the range
    /// came from the module or a fixed rule, the range counts as known.
    bool ParameterRequestWithMinMaxNoCache(ParamRecord* record) override
    {
        return m_parameters.ParameterRequestWithMinMaxNoCache(record);
    }
    /// The value (and, for a parameter with a ROM-id partner, the SIMM id) from
    /// the module. On failure the record is left as it was. Without
    /// CAP_16_CONTROLLERS, 411-414 and 967-970 read 0 without traffic; while a
    /// beat layer (above 15) is selected, 164-166 read their default.
    bool ParameterRequest(ParamRecord* record) override { return m_parameters.ParameterRequest(record); }
    /// Sends the record's value: its ROM-id partner first, then the edit, then
    /// tells every listener (DistributeParameterChanged). Ids in the confirm set
    /// (ANY_PARAMETER, MULTIMODE_BASIC_CHANNEL, MULTIMODE_PRESET, PRESET_KBD_TUNE)
    /// are first offered to the listeners, who may refuse (false, nothing sent).
    /// MASTER_MIDI_ID asks the user (string 151) and moves the connection to the
    /// new device id (0 ... 127; any other value is refused). SHORT_MIDI_MSG sends
    /// the short message it carries on the record's channel (the default field;
    /// 16-31 through the alternate port) and tells the listeners
    /// (OnShortMessageSent): true when a port took it; no veto, no distribution.
    bool ParameterEdit(ParamRecord* record) override { return m_parameters.ParameterEdit(record); }
    /// ParameterEdit without offering the change to the listeners first: for
    /// a change that is not the user's and takes nothing from any editor (the
    /// connect making the module's channel the panel's).
    bool ParameterEditUnasked(ParamRecord* record) { return m_parameters.ParameterEditUnasked(record); }
    /// Asks every listener's OnParameterChanging in turn; the first false refuses.
    bool AllowParameterChange(ParamRecord* record) { return m_parameters.AllowParameterChange(record); }
    /// Once the connection is ready: the held record of the id takes the change,
    /// MULTIMODE_PRESET selects the preset, the setup buffer stores it, and every
    /// listener hears OnParameterChanged. Nothing is sent to the module.
    void DistributeParameterChanged(ParamRecord* record) { m_parameters.DistributeParameterChanged(record); }

    /// One value request (F0 18 0F dd 55 02 01 id F7; reply 55 01 02 id value).
    bool LowLevelParameterRequest(ParamRecord* record) { return m_parameters.LowLevelParameterRequest(record); }
    /// One range request (F0 18 0F dd 55 04 id F7; reply 55 03 id min max default ro).
    bool LowLevelParameterMinMaxRequest(ParamRecord* record)
    {
        return m_parameters.LowLevelParameterMinMaxRequest(record);
    }
    /// One edit (F0 18 0F dd 55 01 02 id value F7), not waiting for a reply. An
    /// edit of LAYER_SELECT that went out makes its value the current layer.
    bool LowLevelParameterEdit(ParamRecord* record) { return m_parameters.LowLevelParameterEdit(record); }

    /// Selects preset presetNumber of ROM romId on the basic channel by bank
    /// select (CC 0, CC 32) and program change, switching the channel's enable
    /// and program-change reception on for the moment when they are off; then
    /// pauses WriteDelay. Channels 16-31 go through the alternate port (nothing
    /// is sent without one). A ROM id outside 0 ... 127 or a number outside
    /// 0 ... 16383 cannot travel in bank select: refused and logged, nothing sent.
    /// True when the three messages were sent.
    bool SelectPreset(int romId, int presetNumber) { return m_parameters.SelectPreset(romId, presetNumber); }
    /// The MULTIMODE_PRESET of channel as the setup buffer holds it.
    bool GetChannelPreset(int channel, int& romId, int& presetNumber) override
    {
        return m_parameters.GetChannelPreset(channel, romId, presetNumber);
    }
    /// Makes record the SHORT_MIDI_MSG pseudo-parameter carrying packed (status,
    /// first data byte, second data byte, unused) for channel.
    static void MakeShortMidiMsgParameter(int channel, const std::uint8_t packed[4], ParamRecord* record)
    {
        ParameterAccess::MakeShortMidiMsgParameter(channel, packed, record);
    }
    /// Sends packed on the basic channel as a SHORT_MIDI_MSG edit (the MIDI thru
    /// of the controller port): channel messages take the channel, system
    /// messages go as they are.
    bool SendShortMidiMessage(const std::uint8_t packed[4]) { return m_parameters.SendShortMidiMessage(packed); }

    /// Whether the min/max cache holds a range for id that the module (or a
    /// fixed rule) gave. Code that fills the cache's ranges by other means (the
    /// configuration cache) marks them with SetRangeKnown.
    bool ModuleHasParameter(ParameterId id) const override { return m_parameters.ModuleHasParameter(id); }
    bool IsRangeKnown(ParameterId id) const override { return m_parameters.IsRangeKnown(id); }
    void SetRangeKnown(ParameterId id, bool known) override { m_parameters.SetRangeKnown(id, known); }

    /// The value of the last LAYER_SELECT edit sent: 0-3 a preset layer, 0-23
    /// a beat layer chosen through BEAT_LAYER_SELECT (above 15 only beat layers).
    int GetCurrentLayer() const override { return m_parameters.GetCurrentLayer(); }
    void HoldDisplay(bool hold) override { m_parameters.HoldDisplay(hold); }

    // -- The connection's own: device id, readiness, capabilities, ports, identity.

    /// Moves the connection to device id (every later message carries it),
    /// updates the MASTER_MIDI_ID record and stores the setting DeviceId. An id
    /// outside 0 ... 127 is refused (logged, nothing changes).
    bool SetDeviceId(int id) override;

    /// Set by the connect sequence once it has finished; before that,
    /// DistributeParameterChanged does nothing.
    bool IsReady() const { return m_ready; }
    void SetReady(bool ready) { m_ready = ready; }

    /// The capability flags (module/Capabilities.h) of the connected module.
    std::uint32_t GetCapabilities() const override { return m_capabilities; }
    void SetCapabilities(std::uint32_t flags) { m_capabilities = flags; }

    /// The document's alternate port (controller in, the module's B input out),
    /// which carries channels 16-31; null when there is none. Set by the
    /// document, which keeps it alive as long as it is set.
    MidiPort* GetAlternatePort() const { return m_alternatePort; }
    void SetAlternatePort(MidiPort* port) { m_alternatePort = port; }

    /// The setup edit buffer the parameter protocol reads MULTIMODE_PRESET from
    /// and stores distributed changes in; null: none.
    SetupParameters* GetSetupParameters() const { return m_setupParameters; }
    void SetSetupParameters(SetupParameters* setup) { m_setupParameters = setup; }

    /// Closes the port pair and lets the disconnect be processed before it
    /// returns: pumps until the connection is marked disconnected, the pump ends
    /// or 500 ms have passed. Always true.
    bool ClosePort();
    /// The last connect sequence found the module on open ports and gave it
    /// up, or the module stopped answering (each closing the ports); cleared
    /// by the next OpenPort.
    bool ConnectGivenUp() const { return m_connectSequence.GivenUp() || m_silence.Lost(); }
    /// The module stopped answering (or its port was reported gone) and its
    /// ports were closed; cleared by the next OpenPort.
    bool ModuleGone() const { return m_silence.Lost(); }
    /// The MIDI identity (Device Enquiry F0 7E dd 06 01 F7): manufacturer,
    /// family, family member (model) and the 4-character revision. Outputs are
    /// cleared first and stay so on failure (not ready, send failed, time-out,
    /// module error, reply too short).
    bool GetDeviceDetails(int& maker, int& family, int& member, QString& revision);
    /// The ROM SIMMs (F0 18 0F dd 55 0A F7): one slot per SIMM record (SIMM id,
    /// presets, instruments), then the user bank (SIMM id 0, the user preset
    /// count). Only the records within the first 29 bytes of the reply are read;
    /// a reply that ends before its records do is an error. count is 0 on failure.
    bool GetHardwareConfiguration(int& count, std::array<SimmSlot, HardwareConfig::kMaxSimms>& simmSlots) override;

private:
    // The port that carries channel: the device port for 0-15, the alternate port above.
    MidiPort* PortForChannel(int channel);

    bool m_ready = false;
    std::uint32_t m_capabilities = 0;
    MidiPort* m_alternatePort = nullptr;
    SetupParameters* m_setupParameters = nullptr;
    // What the parameter protocol asks of this connection.
    class ParameterModule final : public ParameterAccess::Module {
    public:
        explicit ParameterModule(Proteus& owner) : m_owner(owner) {}
        ProteusData& Data() override;
        bool IsReady() const override;
        SetupParameters* GetSetupParameters() const override;
        void UpdateBeatDataFromChange(const ParamRecord* record) override;
        MessagePresenter* Presenter() const override;
        MidiPort* PortForChannel(int channel) override;
        int GetWriteDelay() const override;
        const PortServices& Services() const override;

    private:
        Proteus& m_owner;
    };
    ParameterModule m_parameterModule{*this};
    // The listeners, which the parameter protocol tells of its changes itself.
    ModuleListeners m_listeners;
    ParameterAccess m_parameters{*this, m_listeners, m_parameterModule};

public:
    // ==== End of the parameter protocol, ports and identity ===============================

    // ==== Device scan and module commands ===============================================
    // The scan in DeviceScanner (src/connection/DeviceScanner.cpp), names in
    // src/connection/ObjectNames.cpp, the other commands in ModuleCommandSender
    // (src/connection/ModuleCommandSender.cpp). Each returns false, with one log
    // line, when it fails; none retries. Replies are checked for the bytes their
    // reader needs: a short reply (or one with a status byte inside) is an error reply.

    // -- Device scan (DeviceScanner): while it collects identity replies, every
    // -- received message is the scan's instead of being matched.

    /// Finds every Proteus-family module on the port: broadcasts a Device
    /// Enquiry, collects identity replies for the whole response time-out
    /// (from anything but E-mu Proteus modules they are ignored), then asks
    /// each module found for its hardware configuration. devices: (device id,
    /// signature) in device-id order. Two modules with one device id: duplicate
    /// set, true, devices empty and no configuration asked. False (devices
    /// empty) when the port is not ready, a send fails, a configuration reply
    /// is missing, refused or short, or an identity reply was cut short.
    bool ScanDevices(std::vector<std::pair<int, ScannedDevice>>& devices, bool& duplicate)
    {
        return m_scanner.Scan(devices, duplicate);
    }
    /// While a scan collects replies, CheckResponse hands every message here
    /// instead of matching it. Returns the position after the message.
    const std::uint8_t* OnScanReply(const std::uint8_t* message, const std::uint8_t* end)
    {
        return m_scanner.OnReply(message, end);
    }
    bool IsScanning() const { return m_scanner.IsScanning(); }
    /// The connected module's signature, from the identity and hardware
    /// configuration it reported. Always true.
    bool GetDeviceSignature(ScannedDevice& signature) const;

    // -- Module commands (ModuleCommandSender): single commands, each false with
    // -- one log line when it fails; none retries.

    // ---- Front panel and display ----------------------------------------------------------

    /// A front-panel session for its lifetime: construction sends the open
    /// message (after the ready-to-send test), Close or destruction the close
    /// message, so a session is closed on every way out, failures included.
    class FrontPanelSession : public ModuleCommandSender::FrontPanelSession {
    public:
        /// openFailure / closeFailure: the log lines of a failed open or close.
        FrontPanelSession(Proteus& owner, const QString& openFailure, const QString& closeFailure);
    };

    /// Presses and releases a front-panel button; each message must come back
    /// as the module's echo (a module error counts as an answer).
    bool ClickButton(int button) { return m_commands.ClickButton(button); }
    /// Plays the audition note: button 4 inside a session of its own.
    bool PlayAudition() { return m_commands.PlayAudition(); }
    /// Brings the display to the channel screen ("C01", with a letter after
    /// it on a 32-channel module, or a "Bank" screen), pressing button 1 up to
    /// four times. True at once without CAP_LCD_INTERROGATION.
    bool CheckMode() { return m_commands.CheckMode(); }
    /// Reads count - 1 characters (count includes the terminator and is cut to
    /// the display's width from column) of the display's second row (row 1)
    /// or first row (any other row). User-defined characters 0-7 show their
    /// table entries. text is changed only on success.
    bool ScreenDump(QString& text, int count, int row, unsigned column)
    {
        return m_commands.ScreenDump(text, count, row, column);
    }
    /// The first preset named exactly name, searching the banks the display's
    /// bank field points at ("User " the user bank, other text the ROMs, none
    /// or no display every bank) in the hardware configuration's order, by the
    /// cached names. romId and presetNumber start at 0.
    bool FindPreset(const QString& name, int& romId, int& presetNumber)
    {
        return m_commands.FindPreset(name, romId, presetNumber);
    }

    // ---- Object names ---------------------------------------------------------------------

    /// The name of an object of ObjectKind kind: a ROM arp through the arp
    /// dump, everything else through the name request. name is emptied first.
    bool GetObjectName(int kind, int romId, int index, bool& ok, QString& name) override;
    /// The name request: ok and true with the 16-character name less its
    /// trailing blanks. With the setting TestUI on, a request that was not
    /// sent, not answered or refused counts as answered: true, ok false, no name.
    bool LowLevelNameRequest(int kind, int romId, int index, bool& ok, QString& name);
    /// A ROM arp's 12-character name from its arp dump.
    bool GetArpName(int romId, int arp, bool& ok, QString& name);

    // ---- Arp pattern ----------------------------------------------------------------------

    /// The current arp pattern through its parameters: the 12 name characters,
    /// then each of the 32 steps, selected by an edit of ARP_PATTERN_STEP_SELECT
    /// (which the listeners hear of), with its four values. One progress of 44
    /// steps ("Arp Parameters"). False at the first value that cannot be read
    /// or step that cannot be selected; data then holds only what was read before.
    bool ReadArpData(ArpPatternData& data) { return m_commands.ReadArpData(data); }

    // ---- Copy, randomise, tuning ------------------------------------------------------------

    /// A preset copy command 0x20-0x2A. The layer commands (0x25 and up) send
    /// the 17-byte form with both layers; the others the four-argument form.
    bool CopyPreset(int command, int sourceRomId, int sourcePreset, int sourceLayer, int destinationPreset,
                    int destinationLayer)
    {
        return m_commands.CopyPreset(command, sourceRomId, sourcePreset, sourceLayer, destinationPreset,
                                     destinationLayer);
    }
    /// A preset copy command 0x20-0x24; destination -1 is the edit buffer.
    /// WriteDelay passes after a copy into a stored preset.
    bool CopyPreset(int command, int sourceRomId, int sourcePreset, int destinationPreset)
    {
        return m_commands.CopyPreset(command, sourceRomId, sourcePreset, destinationPreset);
    }
    bool CopyArp(int destinationArp, int sourceRomId, int sourceArp)
    {
        return m_commands.CopyArp(destinationArp, sourceRomId, sourceArp);
    }
    /// Copies a setup; destination -1 loads it into the edit buffer, which may
    /// move the module to another device id: then the module is looked for
    /// by a device scan and its signature, and the device id follows it (a
    /// message box tells why when it cannot be found for certain).
    bool CopySetup(int source, int destination) override { return m_commands.CopySetup(source, destination); }
    bool RandomiseEditBuffer() { return m_commands.RandomiseEditBuffer(); }
    /// MIDI Tuning Standard single-note changes of tuning program tuning,
    /// in order, in messages of at most 127 changes (one message for none).
    /// Key and semitone are clamped to 0..127, the fine bytes keep their low 7
    /// bits. False when a message is refused or not sent; the messages before it went out.
    bool SendSingleNoteTuningChanges(int tuning, const std::vector<SingleNoteTuningChange>& changes)
    {
        return m_commands.SendSingleNoteTuningChanges(tuning, changes);
    }

    /// The most changes one single-note tuning message carries.
    static constexpr int kMaxTuningChangesPerMessage = ModuleCommandSender::kMaxTuningChangesPerMessage;

private:
    // What the device scan asks of this connection.
    class DeviceScannerPort final : public DeviceScanner::Port {
    public:
        explicit DeviceScannerPort(Proteus& owner) : m_owner(owner) {}
        ReplyResult ExchangeMayGoUnanswered(const SysExMessage& request, const ExpectedReply& expected) override;
        bool PumpMessages() override;
        bool DispatchArrived() override;
        void NotifyWaiting() override;
        const PortServices& Services() const override;
        unsigned GetTimeout() const override;
        int SwapDeviceId(int id) override;

    private:
        Proteus& m_owner;
    };
    DeviceScannerPort m_scannerPort{*this};
    DeviceScanner m_scanner{*this, m_scannerPort};
    // What the module commands ask of this connection.
    class CommandModule final : public ModuleCommandSender::Module {
    public:
        explicit CommandModule(Proteus& owner) : m_owner(owner) {}
        int GetWriteDelay() const override;
        bool GetSkipScreenDump() const override;
        const PortServices& Services() const override;
        MessagePresenter* Presenter() const override;
        ParamRecord* FindParameter(int id) override;
        bool ParameterRequest(ParamRecord* record) override;
        bool ParameterRequestMayGoUnanswered(ParamRecord* record) override;
        bool ParameterEdit(ParamRecord* record) override;
        bool ScanDevices(std::vector<std::pair<int, ScannedDevice>>& devices, bool& duplicate) override;
        bool GetDeviceSignature(ScannedDevice& signature) const override;
        ProteusData& Data() override;
        ModuleLink* Link() override;

    private:
        Proteus& m_owner;
    };
    CommandModule m_commandModule{*this};
    ModuleCommandSender m_commands{*this, m_commandModule};

public:
    // ==== End of device scan and module commands =========================================

    // ==== Connect sequence, beat data cache, key-map collection ==========================
    // The sequence in ConnectSequence (src/connection/ConnectSequence.cpp), the beat data in
    // BeatCache (src/connection/BeatCache.cpp), the key maps and their cache file
    // (KeymapCache.xml in the data folder) in src/dump/KeymapCollection.cpp.
    //
    // The connect sequence runs inside the connect notification: identity,
    // capabilities, ROM configuration, names, every parameter's range and value,
    // the setup edit buffer and the beat data; only then is the connection
    // ready and the listeners told. A disconnect that arrives while it runs (it
    // is dispatched from inside the sequence's waits) ends it: no listener hears
    // "connected" afterwards, and the SIMM name caches it had begun are dropped,
    // so the next connect learns them again instead of keeping half of them.

    /// The connect notification: runs the connect sequence; on a failure the
    /// port pair is closed.
    void OnConnect() override;
    /// The disconnect notification: listeners hear OnDeviceDisconnected, then
    /// the ready and connected flags are cleared.
    void OnDisconnect() override;
    /// Identity, capability probe and ROM configuration into HardwareConfig and
    /// the SIMM map. A missing identity reply or a module that is no E-mu
    /// Proteus closes the ports and tells the user.
    bool IdentifyDevice();
    /// The user bank's names and the range and value of every parameter group.
    /// A record that fails is logged by its request and counted; the rest of
    /// its group and the other groups still run, and the connect tells the
    /// user how many could not be read once the connection is ready.
    bool LoadUserData();
    /// Range and value of every record of collection, in id order, one
    /// progress step each; a record that fails keeps what it had and the
    /// others are still asked. False when any failed (unless TestUI is on).
    bool RetrieveParameters(StackedProgress& progress, ParameterCache& collection);

    // -- Beat data cache (BeatCache): filled by the connect, kept current by
    // -- every distributed change; read without asking the module.
    using BeatLayerRow = BeatCache::BeatLayerRow;
    using BeatData = BeatCache::BeatData;
    const BeatData& GetBeatData() const { return m_beatCache.Data(); }
    void UpdateBeatDataCache() { m_beatCache.Update(); }
    bool DownloadBeatData(int channel, int& romId, int& presetNumber, QString& presetName, int& riffSimm,
                          int& riffNumber, QString& riffName)
    {
        return m_beatCache.Download(channel, romId, presetNumber, presetName, riffSimm, riffNumber, riffName);
    }
    void UpdateBeatDataFromChange(const ParamRecord* record) { m_beatCache.UpdateFromChange(record); }

    // Key-map collection (dump/KeymapCollection.h; the rest of it is called
    // on the class, as in KeymapCollection(proteus).CollectKeymapData(...)).
    bool DownloadRiffData(int simmId, int preset, int& riffSimm, int& riffNumber, QString& riffName);

private:
    // What an open keeps for the connection it opens: the device id, the
    // pacing values; a connect given up and a run of silence are forgotten.
    void KeepPortSettings(int deviceId, int writeDelay, int sysExDelay, bool skipScreenDump);

    // The connection went away while the sequence ran.
    /// The connect stops: the ports went away, or the program is ending.
    bool ConnectAborted() const { return !IsConnected() || ProgramEnding(); }

    // What the connect sequence asks of this connection.
    class ConnectSequenceModule final : public ConnectSequence::Module {
    public:
        explicit ConnectSequenceModule(Proteus& owner) : m_owner(owner) {}
        bool IsReady() const override;
        bool IdentifyDevice() override;
        void LoadAllParameters() override;
        bool LoadCacheConfiguration() override;
        bool RequestWithRange(int id, QString& name) override;
        bool LoadUserData() override;
        void LoadSetupBuffer() override;
        void UpdateBeatDataCache() override;
        void MakeReady() override;
        void ForgetSimm(int simmId) override;
        void ClosePort() override;
        bool MidiSystemLost() override;
        void Warn(const QString& text) override;
        void TraceAnsweredEarlier(std::span<const std::uint8_t> request) override;

    private:
        Proteus& m_owner;
    };
    ConnectSequenceModule m_connectSequenceModule{*this};
    ConnectSequence m_connectSequence{*this, m_connectSequenceModule};

    // A module that goes away (ModuleLoss.cpp): each ended wait is noted; a
    // run of unanswered requests is checked with one identity request.
    // gaveUp: the entry of the wait that ended, still in the queue.
    void NoteExchangeEnded(const ReplyResult& result, const TPtr<_ExpectedResponse>& gaveUp);
    bool ModuleAnswersIdentity(const TPtr<_ExpectedResponse>& gaveUp);
    // What a done entry's wait came to.
    static ExchangeOutcome Outcome(const _ExpectedResponse& entry);
    // One pass of a module wait (pump, events, listeners, repaint); false
    // when nothing more can come (the port is going, or the module was
    // found gone meanwhile).
    bool WaitPass(WaitGuard& guard, std::chrono::milliseconds most);
    // Whether the MIDI system itself went away (MidiPort::MidiSystemSince),
    // asked when the module stopped answering or a port was lost: while
    // that is still undecided, a module wait goes on.
    bool MidiSystemLost();
    // Closes the ports and tells the user, once per opening; systemLost: the
    // MIDI system itself went away, not only the module.
    void ModuleLost(const QString& why, bool systemLost = false);
    SilenceWatch m_silence;

    // What the beat cache asks of this connection.
    class BeatCacheModule final : public BeatCache::Module {
    public:
        explicit BeatCacheModule(Proteus& owner) : m_owner(owner) {}
        ParamRecord* FindParameter(int id) override;
        bool ParameterRequest(ParamRecord* record) override;
        bool ParameterEdit(ParamRecord* record) override;
        bool GetChannelPreset(int channel, int& romId, int& presetNumber) override;
        bool DownloadRiffData(int simmId, int preset, int& riffSimm, int& riffNumber, QString& riffName) override;
        int GetCurrentLayer() const override;
        QString PresetName(int romId, int presetNumber) override;
        ModuleLink* ProgressOwner() override;

    private:
        Proteus& m_owner;
    };
    BeatCacheModule m_beatCacheModule{*this};
    BeatCache m_beatCache{*this, m_beatCacheModule};
    // What the dumps remember between operations.
    LinkState m_linkState;

public:
    // ==== end of the connect sequence, beat data cache, key-map collection ===============

    // ==== Dumps, files, caches, edit-buffer save and backup ==================================
    // The connection's own names for the dump operations. Each hands the call to
    // the dump class that does the work, over this connection's link
    // (src/connection/ProteusDumps.cpp); the classes' headers say what each does.
    // Their checks and probes without a name of their own here are called on the
    // class, as in SetupArpTuningDumps::CheckArpUpload(blocks).

    // dump/DumpHandshake.h, dump/PresetTransfer.h, dump/BankMapDump.h, dump/DumpFiles.h
    bool DownloadPreset(int subRequest, int romId, int preset, int layer, bool showProgress, ByteBlockList& blocks);
    bool _DownloadPreset(int subRequest, int romId, int preset, int layer, bool showProgress, ByteBlockList& blocks);
    bool UploadPreset(bool renumber, int preset, int layer, ByteBlockList& blocks);
    bool DownloadBankMap(ByteBlockList& blocks);
    bool GetBankMap(std::int16_t values[256]);
    bool SetBankMap(const std::int16_t values[256]);
    bool ReadSysExFile(const QString& path, ByteBlockList& blocks, OleProps& properties);
    bool WriteSysExFile(const QString& path, const ByteBlockList& blocks, const OleProps& properties);
    bool ReportDumpFailure(const QString& operation, const QString& reason);
    bool WriteOleProps(const QString& path, const OleProps& properties);
    bool SendHandshake(int code);
    static TPtr<_ByteBlock> ConvertBlocksToBlock(const ByteBlockList& blocks);
    bool DownloadShortPreset(int subRequest, int romId, int preset, int layer, ByteBlockList& blocks);
    bool UploadShortPreset(int preset, int layer, TPtr<_ByteBlock> block);
    bool UploadBankMap(ByteBlockList& blocks);
    bool ReadOleProps(const QString& path, OleProps& properties);

    // dump/SetupArpTuningDumps.h, dump/FxBankExport.h
    bool DownloadSetup(ByteBlockList& blocks);
    bool UploadSetup(ByteBlockList& blocks, bool writeDeviceId);
    bool DownloadArp(int romId, int arp, ByteBlockList& blocks);
    bool UploadArp(int arp, ByteBlockList& blocks);
    bool DownloadTuning(int tuning, ByteBlockList& blocks);
    bool UploadTuning(int tuning, ByteBlockList& blocks);
    bool CreateFXSysexBank(ByteBlockList& blocks);

    // dump/RomDataCache.h, dump/ConfigurationCache.h, dump/ParameterElements.h
    int GetRomObjectCount(int kind, int simmId, bool* complete = nullptr);
    bool LoadSimmNames(StackedProgress& progress, const SimmSlot& slot);
    bool IsObjectPresent(int kind, int simmId, int index);
    bool LoadObjectNames(StackedProgress& progress, const TPtr<_SimmData>& simm, int kind, int simmId, int count);
    bool LoadAllSimmNames();
    void RefreshMinMaxCache();
    bool LoadCacheConfiguration();
    bool CreateCacheConfiguration();
    QString GetCacheConfigurationPath();
    int GetSimmChecksum() const;
    bool WriteObjectNames(const TPtr<_SimmData>& simm, int kind, XMLElement& simmElement, QStringView elementName);
    int CountObjectElements(const XMLElement& simmElement, QStringView elementName);
    bool ReadObjectNames(const TPtr<_SimmData>& simm, int kind, const XMLElement& simmElement, QStringView elementName);
    bool WriteParameterElements(const ParameterCache& records, XMLElement& parent, bool minMax);
    bool ReadParameterElements(StackedProgress& progress, const ParameterEditor& editor, ParameterCache& records,
                               const XMLElement& parent, bool minMax);

    // dump/EditBufferSave.h, dump/InstrumentDefinition.h, dump/Backup.h
    bool SaveEditBuffer(int preset);
    bool DumpPreset(int counts[10], TPtr<_ByteBlock>& payload);
    bool AltSaveEditBuffer(int preset);
    /// The edit buffer as a preset XML document, and back (see PresetDocument.h).
    bool SavePresetDocument(const QString& path, const OleProps& properties);
    bool LoadPresetDocument(const ParameterEditor& editor, const QString& path, OleProps& properties);
    bool WriteInstrumentDefinitionFile(const QString& path, const QString& deviceName, bool uniqueOnly,
                                       bool includeNoCategory, bool insertKeyMaps, bool beatsTriggers);
    bool BackupModule(const QString& folder, bool backup, bool setups, bool presets, bool arps, bool tunings,
                      bool bankMap);

    /// The link's memory between dump calls (module/ModuleLink.h): among it how
    /// many dump failures ReportDumpFailure has reported so far, which tells a
    /// caller whether a failed step has told the user why.
    DumpState& GetDumpState() override { return m_linkState.dump; }
    const DumpState& GetDumpState() const override { return m_linkState.dump; }
    bool ConnectHasReadSimms() const override { return m_connectSequence.HasReadSimms(); }
    bool LearnPresetLayoutAgain() override;
    ProbedNames* NamesProbedByConnect() override { return m_connectSequence.NamesProbed(); }

    // ==== Capability probe (src/connection/CapabilityProbe.cpp), module information, the setup buffer

    /// The capability flags: from the setting Capabilities when it holds
    /// CAP_TESTED and was found on this module, otherwise by asking the module
    /// (one request of each kind, warnings suppressed, progress 0 ... 7) and
    /// storing the result in the setting. The module is told apart by the
    /// identity in hardwareConfig and the ROM SIMMs of simms (its hardware
    /// configuration), stored beside the flags as "CapabilitiesModule"; flags
    /// stored without that name count as this module's unless the ROMHash of
    /// the configuration cache names other ROMs. The module's preset layout
    /// (the section counts its section dumps of the edit buffer carry, which
    /// give the length of its section dumps, and the number of layers of the
    /// edit buffer's header) is found by the same probe and kept beside the
    /// flags as "CapabilitiesPresetLayout"; flags taken from the setting bring
    /// it back, and flags stored without one have it found now. Always true.
    bool CheckCapabilities(std::span<const SimmSlot> simms = {});

    /// The plain-text report of the module (name, revision, SIMM slots), the
    /// program's version, the settings and the MIDI devices the backend
    /// offers (module/ModuleInfo.h). Sends nothing; never fails.
    QString GetModuleInfo() override;

    /// The number of module error replies that ended a wait. A request that
    /// failed without raising it got no clear answer: a time-out, a broken
    /// input, a short reply, or nothing sent.
    std::uint64_t GetModuleErrorCount() const override { return m_replies.ModuleErrorCount(); }

    /// The multisetup held for the setup editor (created with the connection,
    /// registered as its SetupParameters). Never null.
    SetupBuffer* GetSetupBuffer() const { return m_setupBuffer.get(); }

private:
    struct SetupBufferDeleter {
        void operator()(SetupBuffer* buffer) const;
    };
    // Creates the buffer and registers it as the setup parameters (after
    // m_setupParameters has been initialised: this section comes later).
    SetupBuffer* CreateSetupBuffer();

    std::unique_ptr<SetupBuffer, SetupBufferDeleter> m_setupBuffer{CreateSetupBuffer()};

    // The module's preset layout as its own section dumps of the edit buffer
    // count it, with the number of layers of known (a header's counts or a
    // layout held); empty when a section dump did not come whole.
    PresetLayout PresetLayoutFromSections(const PresetLayout& known);
    // The module's layout: the counts of its edit buffer's header, checked
    // against those of its section dumps of the edit buffer when it gives
    // them, which are the module's own.
    PresetLayout CheckedPresetLayout(const PresetLayout& header, bool sectionDumps);
    // The same, the edit buffer's whole dump asked now; empty when it does not come.
    PresetLayout FindPresetLayout(bool sectionDumps);
    // Keeps layout as the module's, for this connect and beside the capabilities.
    void KeepPresetLayout(const PresetLayout& layout);

public:
    // ==== end of dumps, files, caches, edit-buffer save and backup ============================

protected:
    /// Set by the connect sequence at the connect notification, cleared at the disconnect.
    void SetConnected(bool connected) { m_connected = connected; }
    /// Every listener hears OnObjectNameChanged.
    void UserObjectNameChanged(ObjectKind kind, int index) override;

private:
    // The level-9 trace of a message (its first nine bytes at most).
    static void TraceMessage(const char16_t* caller, const std::uint8_t* data, std::size_t length)
    {
        ReplyMatcher::TraceMessage(caller, data, length);
    }

    ConnectionServices m_services;
    LinkServices m_linkServices;
    bool m_connected = false;
    int m_deviceId = 0;
    int m_writeDelay = 0;
    int m_sysExDelay = 500;
    bool m_skipScreenDump = false;
    ReplyMatcher m_replies;
    // Matches the replies the matcher held back again, before a wait pumps.
    void ReplayHeldBack();
    // The replies the running display has had (Display), and how deep displays nest.
    ConnectAnswers m_displayAnswers;
    int m_displays = 0;
    // The reply an identical request had earlier in the running connect or
    // display (traced); null when none.
    const ReplyResult* AnsweredEarlier(std::span<const std::uint8_t> request, const ExpectedReply& expected);
    // Keeps a reply for the rest of the running connect or display.
    void KeepAnswer(std::span<const std::uint8_t> request, const ExpectedReply& expected, const ReplyResult& result);
};
