#pragma once
// ParameterAccess: the parameter protocol of one connection. It finds the
// record of a parameter, asks the module for ranges (once, then from the
// min/max cache) and values, sends edits after the listeners agreed, sends
// the parameters that travel with a ROM-id partner, tells the listeners of
// every change, selects presets by bank select and program change, and sends
// the short messages of the keyboard and the MIDI thru. It owns the fixed
// records, the confirm set, the ranges known and the current layer.
//
// It speaks to the module through the channel (module/ModuleChannel.h), tells
// the listeners of a change itself (module/ModuleListeners.h) and asks the
// connection for the rest through Module, so a test can run it over a
// channel and a module of its own making.

#include "module/ModuleChannel.h"
#include "module/ModuleExchange.h"
#include "module/ModuleListeners.h"
#include "module/ParamRecord.h"
#include "module/ParameterCache.h"
#include "module/ParameterIds.h"
#include "module/SetupParameters.h"

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

class MessagePresenter;
class MidiPort;
class ModuleSysExMessage;
class ProteusData;
class SysExMessage;
struct PortServices;

class ParameterAccess {
public:
    /// What the parameter protocol asks of the connection beside its channel
    /// (each as the connection's member of the same name does it).
    class Module {
    public:
        virtual ~Module() = default;
        /// The table caches, the min/max cache and the ROM-id partners.
        virtual ProteusData& Data() = 0;
        virtual bool IsReady() const = 0;
        virtual SetupParameters* GetSetupParameters() const = 0;
        virtual void UpdateBeatDataFromChange(const ParamRecord* record) = 0;
        virtual MessagePresenter* Presenter() const = 0;
        /// The port that carries channel: the device port for 0-15, the
        /// alternate port (null when there is none) above.
        virtual MidiPort* PortForChannel(int channel) = 0;
        virtual int GetWriteDelay() const = 0;
        virtual const PortServices& Services() const = 0;
    };

    ParameterAccess(ModuleChannel& channel, ModuleListeners& listeners, Module& module)
        : m_channel(channel), m_listeners(listeners), m_module(module)
    {
    }
    ParameterAccess(const ParameterAccess&) = delete;
    ParameterAccess& operator=(const ParameterAccess&) = delete;

    ParamRecord* FindParameter(int id);
    /// The record of id as FindParameter finds it, without the error line;
    /// nullptr when there is none.
    ParamRecord* LookUpParameter(int id);
    bool ParameterRequestWithMinMax(ParamRecord* record);
    bool ParameterRequestWithMinMaxNoCache(ParamRecord* record);
    bool ParameterRequest(ParamRecord* record);
    bool ParameterEdit(ParamRecord* record);
    bool ParameterEditUnasked(ParamRecord* record);
    bool AllowParameterChange(ParamRecord* record);
    void DistributeParameterChanged(ParamRecord* record);
    /// While held (holds nest), the listeners are not told of changes of the
    /// held records; when the outermost hold ends they are told once of each
    /// record changed meanwhile, in the order of first change, with its value then.
    void HoldDisplay(bool hold);
    bool LowLevelParameterRequest(ParamRecord* record);
    bool LowLevelParameterMinMaxRequest(ParamRecord* record);
    bool LowLevelParameterEdit(ParamRecord* record);
    bool SelectPreset(int romId, int presetNumber);
    bool GetChannelPreset(int channel, int& romId, int& presetNumber);
    static void MakeShortMidiMsgParameter(int channel, const std::uint8_t packed[4], ParamRecord* record);
    bool SendShortMidiMessage(const std::uint8_t packed[4]);
    bool ModuleHasParameter(ParameterId id) const;
    bool IsRangeKnown(ParameterId id) const { return m_knownRanges.count(id) != 0; }
    void SetRangeKnown(ParameterId id, bool known);
    int GetCurrentLayer() const { return m_currentLayer; }

private:
    // How a request ended: answered by the module (or by a fixed rule), counted
    // as answered without an answer (TestUI, capability rules), or failed.
    enum class Answer { Replied, Assumed, Failed };

    // Logs the look-up failure for a record of no real parameter (id 0, the
    // dummy) and says whether to refuse it.
    static bool RefuseUnknownParameter(const ParamRecord* record);
    Answer RequestValue(ParamRecord* record);
    Answer RequestRange(ParamRecord* record);
    // One kind of parameter request: the names and failure lines of its log
    // (each line filled with the record's name), the request's command and
    // sub-command (-1: none) before the parameter id, and the reply's command,
    // sub-command and length after its header.
    struct ParameterQuery {
        const char16_t* trace;  // the request's flow line
        const char16_t* caller; // the wait's name, and the short reply's line
        const char16_t* sendFailed;
        const char16_t* errorReply;
        const char16_t* noReply;
        std::uint8_t command;
        int subCommand;
        std::uint8_t replyCommand;
        int replySubCommand;
        unsigned replyLength;
    };
    // Asks the module for one parameter and waits for the reply that names
    // it; replyLength bytes after the header land in reply. A record of no
    // real parameter is refused, and a reply too short for its reader counts
    // as an error reply. Replied only for a whole reply.
    Answer AskParameter(ParamRecord* record, const ParameterQuery& query, std::uint8_t* reply);
    Answer RequestRangeNoCache(ParamRecord* record);
    bool RequestMultimodePreset(ParamRecord* record);
    bool SendShortMessageRecord(ParamRecord* record);
    // ParameterEdit and ParameterEditUnasked: a short message goes as one, a
    // record of no real parameter is refused, and with askListeners a change
    // of the confirm set waits for the listeners' agreement.
    bool GuardedEdit(ParamRecord* record, const char16_t* caller, bool askListeners);
    // ParameterEdit from its ROM-id partner on, once the listeners agreed.
    bool SendParameterEdit(ParamRecord* record);

    static ParameterCache MakeFixedParameters();
    static ParameterCache MakeConfirmSet();

    ModuleChannel& m_channel;
    ModuleListeners& m_listeners;
    Module& m_module;
    int m_currentLayer = 0;
    int m_displayHolds = 0;
    std::vector<ParamRecord*> m_heldChanges;
    ParameterCache m_fixedParameters = MakeFixedParameters();
    ParameterCache m_confirmSet = MakeConfirmSet();
    std::set<ParameterId> m_knownRanges;
};
