#pragma once
// ModuleLink: what the code above the module protocol (the dumps, files,
// caches and backup) may ask of one module connection. The connection
// (Proteus, in the connection layer) implements it; the dump classes take a
// ModuleLink& and never see the connection itself, so the layers depend
// one way only: connection -> dump -> module.
//
// Every request goes through the checking send (SendSysEx, Exchange); a
// reply is awaited with Exchange or AwaitReply (module/ModuleExchange.h).
// Those, the device id and the capabilities are the channel's
// (module/ModuleChannel.h), which the link extends.

#include "module/HardwareConfig.h"
#include "module/LinkServices.h"
#include "module/ModuleChannel.h"
#include "module/ModuleExchange.h"
#include "module/ModuleSysEx.h"
#include "module/ParameterIds.h"
#include "module/ReplyKinds.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

class ParamRecord;
class ProteusData;

class ModuleLink : public ModuleChannel {
public:
    ~ModuleLink() override = default;

    /// One real-time controller of the module: the master parameter holding the
    /// MIDI controller number assigned to it, its letter and label, and whether
    /// it exists only on modules with CAP_16_CONTROLLERS (1) or on all (0).
    struct RealTimeControllerRow {
        ParameterId id;
        const char16_t* letter;
        const char16_t* label;
        int needs16Controllers;
    };

    /// Silences the warning lines of requests that are expected to fail, for
    /// its lifetime. There is no nesting count: the end of an inner guard
    /// clears the flag for the outer one too.
    class SuppressWarningMessages {
    public:
        explicit SuppressWarningMessages(ModuleLink* owner);
        virtual ~SuppressWarningMessages();
        SuppressWarningMessages(const SuppressWarningMessages&) = delete;
        SuppressWarningMessages& operator=(const SuppressWarningMessages&) = delete;

    private:
        ModuleLink* m_owner;
    };

    /// For its lifetime no reply overwrites another: one that finds its wait
    /// answered already (a streaming dump, a WAIT and an ACK that arrive
    /// together) is kept for the next wait, in arrival order. What is still
    /// kept when the outermost guard ends is dropped.
    class KeepEveryReply {
    public:
        explicit KeepEveryReply(ModuleLink* owner);
        ~KeepEveryReply();
        KeepEveryReply(const KeepEveryReply&) = delete;
        KeepEveryReply& operator=(const KeepEveryReply&) = delete;

    private:
        ModuleLink* m_owner;
        bool m_previous;
    };

    /// Holds what the listeners show while it lives: a job that walks the
    /// module's layers (a save) leaves the editors on the layer the user
    /// chose, and they show the values of that layer again when it ends.
    class DisplayHold {
    public:
        explicit DisplayHold(ModuleLink* owner) : m_owner(owner) { m_owner->HoldDisplay(true); }
        ~DisplayHold() { m_owner->HoldDisplay(false); }
        DisplayHold(const DisplayHold&) = delete;
        DisplayHold& operator=(const DisplayHold&) = delete;

    private:
        ModuleLink* m_owner;
    };

    /// Bank select MSB (the ROM id, low byte), LSB (number / 128) and program
    /// (number % 128) that choose a preset. No range check: see SelectPreset.
    struct PresetSelect {
        int msb = 0;
        int lsb = 0;
        int program = 0;
    };
    static PresetSelect SplitPresetNumber(int romId, int presetNumber);

    /// The hidden parameter that carries the SIMM id of record's value (for
    /// example LAYER_INST_ROM_ID 1439 for LAYER_INSTRUMENT 1409) and its name;
    /// -1 and "UNKNOWN_COMMAND" when record has none (or is null).
    static int GetRomIdParameter(const ParamRecord* record, QString* name);

    /// What the dumps, files and caches remember between the calls on one
    /// connection (a dump class keeps nothing of its own).
    struct DumpState {
        /// How many dump failures have been reported so far.
        std::uint64_t dumpFailures = 0;
        /// The object the operation in progress transfers, named in its
        /// failure messages (for example "Setup 12"); empty when the
        /// operation's own text is enough.
        QString dumpSubject;
        /// Why the last upload that reports its refusals only in the log (the
        /// bank map's) refused; empty when none has.
        QString lastUploadRefusal;
        /// {SIMM id, kind} of the counts whose probe got no clear answer (and
        /// were not stored); a later probe that is answered takes its entry out.
        std::set<std::pair<int, int>> unansweredCounts;
        /// The last configuration cache build loaded the names but wrote no
        /// file, since a count or a name of the ROMs it would hold was not answered.
        bool cacheLeftUnwritten = false;
        /// Object names left as they were so far because their request got no
        /// answer, and how many of the last ones in a row did.
        int namesNotAnswered = 0;
        int namesMissedInARow = 0;
        /// The module's preset layout, which gives the length of its section
        /// dumps: the counts its own section dumps of the edit buffer carry
        /// (and the number of layers its header gives), as the capability
        /// probe found them (kept beside the capabilities). Emptied at every
        /// connect; empty while none of this module is known.
        PresetLayout presetLayout;
        /// This connect has learned the layout again after it refused a
        /// section dump that was whole by its own counts (LearnPresetLayoutAgain).
        bool presetLayoutLearnedAgain = false;
    };
    virtual DumpState& GetDumpState() = 0;
    virtual const DumpState& GetDumpState() const = 0;

    /// Learns the module's preset layout again from its own section dumps of
    /// the edit buffer, keeping the number of layers of the layout held, and
    /// keeps it beside the capabilities; false, the layout as it was, when the
    /// module gave none. For a section dump the layout held refused though its
    /// own counts give its length.
    virtual bool LearnPresetLayoutAgain() = 0;

    /// Names a connect's object counts found, by {kind, SIMM id, index}, as received.
    using ProbedNames = std::map<std::array<int, 3>, QString>;

    // ---- The connect sequence --------------------------------------------------------

    /// A connect sequence is running and has read the hardware configuration:
    /// its later steps use that instead of asking again.
    virtual bool ConnectHasReadSimms() const = 0;
    /// The names the running connect's object counts found, so loading the
    /// names does not ask for them again; null when no connect is running.
    virtual ProbedNames* NamesProbedByConnect() = 0;

    // ---- Services ----------------------------------------------------------------------

    /// The clock, settings store, presenter, file-property store and layer
    /// chooser of this connection. The default: every one the process-wide service.
    virtual const LinkServices& GetLinkServices() const;

    // ---- The data model --------------------------------------------------------------

    /// What the editor knows about the connected module (names, parameter caches).
    virtual ProteusData& Data() = 0;

    // ---- Port state and sending (and the channel's: module/ModuleChannel.h) ----------

    /// The response time-out of every wait, in milliseconds.
    virtual unsigned GetTimeout() const = 0;
    virtual bool IsInputOpen() const = 0;
    virtual bool IsOutputOpen() const = 0;
    /// KeepEveryReply's switch: false also drops the replies held back.
    virtual void SetKeepEveryReply(bool keep) = 0;
    virtual bool IsKeepingEveryReply() const = 0;
    /// SuppressWarningMessages's switch (its flag is the channel's SuppressingWarnings).
    virtual void SetSuppressWarnings(bool suppress) = 0;
    /// The number of module error replies that ended a wait.
    virtual std::uint64_t GetModuleErrorCount() const = 0;

    // ---- Progress --------------------------------------------------------------------------

    virtual void NotifyWaiting() = 0;
    virtual void NotifyBeginProgress(int lower, int upper, const QString& text) = 0;
    virtual void NotifyProgressText(const QString& text) = 0;
    virtual void NotifyProgressStep() = 0;
    virtual void NotifyEndProgress() = 0;
    /// The operation begun last ended well (its OnEndProgress follows).
    virtual void NotifyProgressSucceeded() {}

    // ---- Parameters ----------------------------------------------------------------------

    /// The record of a parameter; never null (an unknown id gets the dummy record).
    virtual ParamRecord* FindParameter(int id) = 0;
    /// The value (and SIMM id) from the module.
    virtual bool ParameterRequest(ParamRecord* record) = 0;
    /// Range, default and read-only flag from fixed rules or the module, without the cache.
    virtual bool ParameterRequestWithMinMaxNoCache(ParamRecord* record) = 0;
    /// Sends the record's value and tells every listener.
    virtual bool ParameterEdit(ParamRecord* record) = 0;
    /// Whether the connected module has the parameter at all: controllers M-P
    /// (411-414, 967-970) exist only with CAP_16_CONTROLLERS. The requests
    /// answer those of a module without them with 0 and send nothing.
    virtual bool ModuleHasParameter(ParameterId id) const = 0;
    /// Whether the min/max cache holds a range for id that the module (or a fixed rule) gave.
    virtual bool IsRangeKnown(ParameterId id) const = 0;
    virtual void SetRangeKnown(ParameterId id, bool known) = 0;
    /// The MULTIMODE_PRESET of channel as the setup buffer holds it.
    virtual bool GetChannelPreset(int channel, int& romId, int& presetNumber) = 0;
    /// The value of the last LAYER_SELECT edit sent.
    virtual int GetCurrentLayer() const = 0;
    /// DisplayHold's switch: while held, the listeners are not told of
    /// parameter changes; at the end they are told once of each record that
    /// changed meanwhile, with its value then.
    virtual void HoldDisplay(bool hold) = 0;
    /// The 19 real-time controllers A ... P, FS1 ... FS3, in the panel's order.
    static const std::vector<RealTimeControllerRow>& GetRealTimeControllers();

    // ---- Module commands -------------------------------------------------------------------

    /// The name of an object of ObjectKind kind.
    virtual bool GetObjectName(int kind, int romId, int index, bool& ok, QString& name) = 0;
    /// The ROM SIMMs of the module.
    virtual bool GetHardwareConfiguration(int& count, std::array<SimmSlot, HardwareConfig::kMaxSimms>& simmSlots) = 0;
    /// Copies a setup; destination -1 loads it into the edit buffer.
    virtual bool CopySetup(int source, int destination) = 0;
    /// The plain-text report of the module, the program and the MIDI devices
    /// the latest listing found; made at once, waiting for no MIDI system.
    virtual QString GetModuleInfo() = 0;
};
