// The parameter protocol: finding the record of a parameter, asking the
// module for ranges (once, then from the min/max cache) and values, sending
// edits after the listeners agreed, the parameters that travel with a ROM-id
// partner, preset selection by bank select and program change, and the short
// messages of the keyboard and the MIDI thru.
#include "connection/ParameterAccess.h"

#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "midi/MidiMessages.h"
#include "midi/MidiPort.h"
#include "midi/PortServices.h"
#include "module/Capabilities.h"
#include "module/ModuleLink.h"
#include "module/ModuleSysEx.h"
#include "module/ProteusData.h"
#include "module/ReplyBytes.h"
#include "module/ReplyKinds.h"
#include "module/WireFields.h"
#include "platform/Clock.h"

#include <algorithm>
#include <utility>

namespace {

constexpr ParameterId kFirstPseudoParameter = 9000;

// The string-table question asked before the device id changes.
constexpr unsigned kStringConfirmDeviceIdChange = 151;

// What follows the reply headers F0 18 0F dd 55 01 02 (value) and
// F0 18 0F dd 55 03 (range), up to the F7.
constexpr unsigned kValueReplyLength = unsigned(kParameterValueReplyLength) - 7 - 1;  // id(2) value(2)
constexpr unsigned kRangeReplyLength = unsigned(kParameterRangeReplyLength) - 6 - 1;  // id(2) min(2) max(2) default(2) ro(1)
static_assert(kValueReplyLength == 4 && kRangeReplyLength == 9);

// The sub-command byte of a value request and of an edit (and of its reply).
constexpr int kValueRequestSubCommand = 0x01;
constexpr int kEditSubCommand = 0x02;

// Controllers M-P exist only with CAP_16_CONTROLLERS.
bool IsSixteenControllerParameter(ParameterId id)
{
    return (id >= MASTER_MIDI_M_CONTROL && id <= MASTER_MIDI_P_CONTROL) || (id >= PRESET_CTRL_M && id <= PRESET_CTRL_P);
}

// The beat-part parameters, which beat layers 16-23 do not have.
bool IsBeatPartParameter(ParameterId id)
{
    return id == BEATS_VELOCITY || id == BEATS_XPOSE || id == BEATS_GROUP;
}

// A value as the traces show it after its number.
char16_t TraceCharacter(int value)
{
    return value >= 32 && value <= 255 && value != 127 ? char16_t(value) : u' ';
}

struct FixedRange {
    ParameterId id;
    int minimum;
    int maximum;
    int defaultValue;
};

// Ranges the module does not give (selectors and the editor's own views of a value).
constexpr FixedRange kFixedRanges[] = {
    {PRESET_SELECT, -1, 511, -1},
    {LAYER_SELECT, -1, 3, 0},
    {ARP_PATTERN_SELECT, 0, 299, 0},
    {ARP_PATTERN_STEP_SELECT, 0, 32, 0},
    {MASTER_ARP_PATTERN_SPEED, -2, 2, 0},
    {PRESET_ARP_PATTERN_SPEED, -2, 2, 0},
    {PRESET_RIFF, -1, 511, 0},
};

// Ranges the module reports in a way the editor shows differently; the
// module's default stays.
constexpr FixedRange kRangeOverrides[] = {
    {MASTER_FX_B_DELAY, -25, 127, 0},
    {PRESET_FX_B_DELAY, -25, 127, 0},
    {PRESET_TEMPO_OFFSET, -1, 1, 0},
    {LAYER_TRANSPOSE, -36, 36, 0},
};

ParamRecord FixedRecord(const char16_t* name, ParameterId id, int maximum)
{
    ParamRecord r(QString::fromUtf16(name), id, 0);
    r.maximum = maximum;
    r.readOnly = false;
    return r;
}

} // namespace

// ---- Construction of the fixed state ----------------------------------------------------

ParameterCache ParameterAccess::MakeFixedParameters()
{
    ParameterCache fixed;
    fixed.InsertOrOverwrite(FixedRecord(u"ANY_PARAMETER", ANY_PARAMETER, 1));
    fixed.InsertOrOverwrite(FixedRecord(u"MULTIMODE_BASIC_CHANNEL", MULTIMODE_BASIC_CHANNEL, 31));
    fixed.InsertOrOverwrite(FixedRecord(u"PRESET_SELECT", PRESET_SELECT, 511));
    fixed.InsertOrOverwrite(FixedRecord(u"LAYER_SELECT", LAYER_SELECT, 3));
    fixed.InsertOrOverwrite(FixedRecord(u"MULTIMODE_PRESET", MULTIMODE_PRESET, 4095));
    fixed.InsertOrOverwrite(FixedRecord(u"BEAT_LAYER_SELECT", BEAT_LAYER_SELECT, 23));
    fixed.InsertOrOverwrite(FixedRecord(u"SETUP_RELOAD_NOTIFIER", SETUP_RELOAD_NOTIFIER, 1));
    return fixed;
}

ParameterCache ParameterAccess::MakeConfirmSet()
{
    ParameterCache confirm;
    const ParameterCache fixed = MakeFixedParameters();
    for (ParameterId id : {ANY_PARAMETER, MULTIMODE_BASIC_CHANNEL, MULTIMODE_PRESET})
        confirm.InsertOrOverwrite(*fixed.Find(id));
    confirm.InsertOrOverwrite(ParamRecord(FindParameterTableRow(PRESET_KBD_TUNE)));
    return confirm;
}

// ---- Finding records --------------------------------------------------------------------

ParamRecord* ParameterAccess::LookUpParameter(int id)
{
    if (ParamRecord* fixed = m_fixedParameters.Find(id))
        return fixed;
    bool found = false;
    ParamRecord& record = m_module.Data().FindTableParameter(id, &found);
    return found ? &record : nullptr;
}

ParamRecord* ParameterAccess::FindParameter(int id)
{
    if (ParamRecord* record = LookUpParameter(id))
        return record;
    TLOG(kLogError, u"Failed to find parameter 0x%x in any parameter cache - please report this problem", id);
    return &DummyParameter();
}

bool ParameterAccess::RefuseUnknownParameter(const ParamRecord* record)
{
    if (!record)
        return true;
    // Id 0 is the placeholder for a parameter that does not exist; sending it
    // would make the module read or write whatever it keeps as parameter 0.
    if (record->id > 0)
        return false;
    TLOG(kLogError, u"Failed to find parameter 0x%x in any parameter cache - please report this problem", record->id);
    return true;
}

void ParameterAccess::SetRangeKnown(ParameterId id, bool known)
{
    if (known)
        m_knownRanges.insert(id);
    else
        m_knownRanges.erase(id);
}

// ---- The three messages -----------------------------------------------------------------

ParameterAccess::Answer ParameterAccess::AskParameter(ParamRecord* record, const ParameterQuery& query,
                                                     std::uint8_t* reply)
{
    if (RefuseUnknownParameter(record))
        return Answer::Failed;
    TLOG(kLogFlow, u"%s(%s)", query.trace, record->name);
    if (!m_channel.ReadyToSend(QString::fromUtf16(query.caller)))
        return Answer::Failed;

    const int deviceId = m_channel.GetDeviceId();
    ModuleSysExMessage request(deviceId, query.command);
    if (query.subCommand >= 0)
        request.AddByte(query.subCommand);
    request.AddValue14(record->id);
    std::vector<std::uint8_t> header =
        query.replySubCommand >= 0 ? ModuleReplyHeader(deviceId, query.replyCommand, std::uint8_t(query.replySubCommand))
                                   : ModuleReplyHeader(deviceId, query.replyCommand);

    const bool quiet = m_channel.SuppressingWarnings();
    // Value and range replies name their parameter right after the header:
    // only the reply for the parameter asked ends this wait.
    std::uint8_t key[2] = {};
    SysExValue14::Encode(record->id, key); // the request carries the id the same way
    const ReplyResult result = m_channel.Exchange(request, {query.command, std::move(header), query.replyLength, key});
    if (result.NotSent()) {
        if (!quiet)
            TLOG(kLogError, query.sendFailed, record->name);
        return Answer::Failed;
    }
    bool ok = result.Replied();
    // A reply one byte short still fills the destination when its F7 is taken
    // in as the last byte; that byte must not be read as data.
    if (ok && ReplyDataBytes(result.Data(), result.Size()) < query.replyLength) {
        TLOG(kLogFlow, u"%s - reply too short (%d of %d bytes)", query.caller, result.Size(), query.replyLength);
        ok = false;
    }
    if (ok) {
        std::copy(result.bytes.begin(), result.bytes.end(), reply);
        return Answer::Replied;
    }
    if (TestUIOn())
        return Answer::Assumed;
    if (!quiet)
        TLOG(kLogError, result.Answered() ? query.errorReply : query.noReply, record->name);
    return Answer::Failed;
}

bool ParameterAccess::LowLevelParameterRequest(ParamRecord* record)
{
    return RequestValue(record) != Answer::Failed;
}

ParameterAccess::Answer ParameterAccess::RequestValue(ParamRecord* record)
{
    static constexpr ParameterQuery kValue{u"Proteus::RequestValue",
                                           u"Proteus::LowLevelParameterRequest",
                                           u"Failed to send Parameter Request %s",
                                           u"Error received for ParameterRequest %s",
                                           u"No response to Parameter Request %s",
                                           CMD_PARAMETER_REQUEST,
                                           kValueRequestSubCommand,
                                           CMD_PARAMETER_EDIT,
                                           kEditSubCommand,
                                           kValueReplyLength};
    std::uint8_t reply[kValueReplyLength] = {};
    const Answer answer = AskParameter(record, kValue, reply);
    if (answer != Answer::Replied)
        return answer;
    record->previousValue = record->value;
    record->value = parametervalue::kValue.From(reply);
    TLOG(kLogFlow, u"%s(%d) has value %d(%c)", record->name, record->id, record->value, TraceCharacter(record->value));
    return Answer::Replied;
}

bool ParameterAccess::LowLevelParameterMinMaxRequest(ParamRecord* record)
{
    return RequestRange(record) != Answer::Failed;
}

ParameterAccess::Answer ParameterAccess::RequestRange(ParamRecord* record)
{
    static constexpr ParameterQuery kRange{u"Proteus::RequestRange",
                                           u"Proteus::LowLevelParameterMinMaxRequest",
                                           u"Failed to send Parameter Min/Max Request %s",
                                           u"Error received for Parameter Min/Max Request %s",
                                           u"No response received for Parameter Min/Max Request %s",
                                           CMD_PARAMETER_MINMAX_REQUEST,
                                           -1,
                                           CMD_PARAMETER_MINMAX,
                                           -1,
                                           kRangeReplyLength};
    std::uint8_t reply[kRangeReplyLength] = {};
    const Answer answer = AskParameter(record, kRange, reply);
    if (answer != Answer::Replied)
        return answer;
    record->minimum = parameterrange::kMinimum.From(reply);
    record->maximum = parameterrange::kMaximum.From(reply);
    record->defaultValue = parameterrange::kDefault.From(reply);
    record->readOnly = parameterrange::kReadOnly.From(reply) == 1;
    return Answer::Replied;
}

bool ParameterAccess::LowLevelParameterEdit(ParamRecord* record)
{
    if (RefuseUnknownParameter(record))
        return false;
    TLOG(kLogFlow, u"%s(%s - %d)", u"Proteus::LowLevelParameterEdit", record->name, record->value);
    if (!m_channel.ReadyToSend(QStringLiteral("Proteus::LowLevelParameterEdit")))
        return false;
    TLOG(kLogFlow, u"Setting %s(%d) to value %d(%c)", record->name, record->id, record->value,
         TraceCharacter(record->value));

    ModuleSysExMessage edit(m_channel.GetDeviceId(), CMD_PARAMETER_EDIT);
    edit.AddByte(kEditSubCommand).AddValue14(record->id).AddValue14(record->value);
    if (!m_channel.SendSysEx(edit) && !TestUIOn()) {
        if (!m_channel.SuppressingWarnings())
            TLOG(kLogError, u"Failed to send Parameter Edit %s", record->name);
        return false;
    }
    // Only a selection that reached the module moves the layer the module edits.
    if (record->id == LAYER_SELECT)
        m_currentLayer = record->value;
    return true;
}

// ---- Ranges and values ------------------------------------------------------------------

bool ParameterAccess::ModuleHasParameter(ParameterId id) const
{
    return m_channel.HasCapability(CAP_16_CONTROLLERS) || !IsSixteenControllerParameter(id);
}

ParameterAccess::Answer ParameterAccess::RequestRangeNoCache(ParamRecord* record)
{
    if (!record)
        return Answer::Failed;
    TLOG(kLogFlow, u"%s(%s)", u"Proteus::RequestRangeNoCache", record->name);
    if (record->id >= kFirstPseudoParameter)
        return Answer::Assumed;
    if (RefuseUnknownParameter(record))
        return Answer::Failed;
    // Not a range the module gave: a probe that finds the controllers later
    // must be able to ask for the real one.
    if (!ModuleHasParameter(record->id)) {
        record->minimum = 0;
        record->maximum = 0;
        return Answer::Assumed;
    }
    for (const FixedRange& fixed : kFixedRanges) {
        if (fixed.id == record->id) {
            record->minimum = fixed.minimum;
            record->maximum = fixed.maximum;
            record->defaultValue = fixed.defaultValue;
            record->readOnly = false;
            return Answer::Replied;
        }
    }
    const Answer answer = RequestRange(record);
    if (answer == Answer::Failed)
        return answer;
    for (const FixedRange& shown : kRangeOverrides) {
        if (shown.id == record->id) {
            record->minimum = shown.minimum;
            record->maximum = shown.maximum;
            record->readOnly = false;
        }
    }
    return answer;
}

bool ParameterAccess::ParameterRequestWithMinMaxNoCache(ParamRecord* record)
{
    const Answer answer = RequestRangeNoCache(record);
    if (answer == Answer::Replied && record->id < kFirstPseudoParameter && record == m_module.Data().AllParameters.Find(record->id))
        m_knownRanges.insert(record->id);
    return answer != Answer::Failed;
}

bool ParameterAccess::RequestMultimodePreset(ParamRecord* record)
{
    if (!m_module.GetSetupParameters()) {
        TLOG(kLogFlow, u"%s - no setup buffer to answer %s", u"Proteus::RequestMultimodePreset", record->name);
        return false;
    }
    return m_module.GetSetupParameters()->GetParameter(FindParameter(MULTIMODE_BASIC_CHANNEL)->value, record);
}

bool ParameterAccess::ParameterRequestWithMinMax(ParamRecord* record)
{
    if (!record)
        return false;
    TLOG(kLogFlow, u"%s(%s)", u"Proteus::ParameterRequestWithMinMax", record->name);
    if (record->id == MULTIMODE_PRESET)
        return RequestMultimodePreset(record);
    if (record->id >= kFirstPseudoParameter)
        return true;
    if (RefuseUnknownParameter(record))
        return false;

    ParamRecord* cached = m_module.Data().AllParameters.Find(record->id);
    if (!cached)
        cached = &m_module.Data().AllParameters.InsertOrOverwrite(*record);
    // A range is asked once per run, but only an answered one counts: after a
    // time-out or an error the entry keeps whatever it had, and the next use
    // asks again rather than showing 0 ... 0 read-only for the rest of the run.
    if (!IsRangeKnown(record->id) && !ParameterRequestWithMinMaxNoCache(cached))
        return false;

    *record = *cached;
    record->previousValue = record->value;
    record->value = record->defaultValue;
    if (record->value < record->minimum || record->value > record->maximum) {
        record->previousValue = record->value;
        record->value = record->minimum;
    }
    if (!ParameterRequest(record))
        return false;
    TLOG(kLogFlow, u"%s(%d) has minimum %d, maximum %d, default %d, readonly = %s, value = %d(%c), Simmid=%d", record->name,
         record->id, record->minimum, record->maximum, record->defaultValue, record->readOnly ? u"true" : u"false",
         record->value, TraceCharacter(record->value), record->romId);
    return true;
}

bool ParameterAccess::ParameterRequest(ParamRecord* record)
{
    if (!record)
        return false;
    TLOG(kLogFlow, u"%s(%s)", u"Proteus::ParameterRequest", record->name);
    if (record->id == MULTIMODE_PRESET)
        return RequestMultimodePreset(record);
    if (record->id >= kFirstPseudoParameter)
        return true;
    if (RefuseUnknownParameter(record))
        return false;
    if (!ModuleHasParameter(record->id)) {
        record->previousValue = record->value;
        record->value = 0;
        return true;
    }

    // The SIMM id first, kept aside until the value has come too, so that a
    // failed request leaves the record as it was.
    QString partnerName;
    const int partnerId = ModuleLink::GetRomIdParameter(record, &partnerName);
    int romId = record->romId;
    if (partnerId >= 0) {
        ParamRecord partner(partnerName, partnerId, record->romId);
        if (!LowLevelParameterRequest(&partner))
            return false;
        romId = partner.value;
    }

    if (m_currentLayer > 15 && IsBeatPartParameter(record->id)) {
        record->previousValue = record->value;
        record->value = record->defaultValue;
    } else if (!LowLevelParameterRequest(record)) {
        return false;
    }
    if (partnerId >= 0) {
        record->previousRomId = record->romId;
        record->romId = romId;
    }
    return true;
}

// ---- Edits ------------------------------------------------------------------------------

bool ParameterAccess::AllowParameterChange(ParamRecord* record)
{
    if (!record)
        return false;
    TLOG(kLogFlow, u"%s(%s)", u"Proteus::AllowParameterChange", record->name);
    return m_listeners.ParameterChanging(record);
}

bool ParameterAccess::ParameterEdit(ParamRecord* record)
{
    return GuardedEdit(record, u"Proteus::ParameterEdit", true);
}

bool ParameterAccess::ParameterEditUnasked(ParamRecord* record)
{
    return GuardedEdit(record, u"Proteus::ParameterEditUnasked", false);
}

bool ParameterAccess::GuardedEdit(ParamRecord* record, const char16_t* caller, bool askListeners)
{
    if (!record)
        return false;
    TLOG(kLogFlow, u"%s(%s)", caller, record->name);
    if (record->id == SHORT_MIDI_MSG)
        return SendShortMessageRecord(record);
    if (RefuseUnknownParameter(record))
        return false;
    if (askListeners && m_confirmSet.Contains(record->id) && !AllowParameterChange(record))
        return false;
    return SendParameterEdit(record);
}

bool ParameterAccess::SendParameterEdit(ParamRecord* record)
{
    const bool testUI = TestUIOn();
    if (record->id >= kFirstPseudoParameter) {
        // Of the editor's own parameters only the beat layer reaches the module,
        // as the layer selection it is.
        if (record->id == BEAT_LAYER_SELECT) {
            ParamRecord layer(*record);
            layer.name = QStringLiteral("LAYER_SELECT");
            layer.id = LAYER_SELECT;
            if (!LowLevelParameterEdit(&layer) && !testUI)
                return false;
        }
        DistributeParameterChanged(record);
        return true;
    }

    if (!ModuleHasParameter(record->id))
        return true;
    if (m_currentLayer > 15 && IsBeatPartParameter(record->id))
        return true;

    QString partnerName;
    const int partnerId = ModuleLink::GetRomIdParameter(record, &partnerName);
    if (partnerId >= 0) {
        ParamRecord partner(partnerName, partnerId, record->romId);
        if (!LowLevelParameterEdit(&partner) && !testUI)
            return false;
    }

    if (record->id == MASTER_MIDI_ID) {
        // A device id is one data byte of every message: the module could not
        // be spoken to under any other.
        if (record->value < 0 || record->value > 127) {
            TLOG(kLogError, u"Refused to set the device id to %d: a device id is 0 to 127", record->value);
            return false;
        }
        if (ShowMessageWith(m_module.Presenter(), nullptr, msgbox::YesNo, false, kStringConfirmDeviceIdChange) != msgbox::IdYes)
            return false;
        // Still under the old id: the module moves to the new one with this edit.
        if (!LowLevelParameterEdit(record) && !testUI)
            return false;
        m_channel.SetDeviceId(record->value);
    } else {
        if (!LowLevelParameterEdit(record) && !testUI)
            return false;
        if (record->id == MULTIMODE_BASIC_CHANNEL) {
            // The module edits the channel that MULTIMODE_CHANNEL_SELECT names.
            ParamRecord select(*record);
            select.name = QStringLiteral("MULTIMODE_CHANNEL_SELECT");
            select.id = MULTIMODE_CHANNEL_SELECT;
            LowLevelParameterEdit(&select);
        }
    }
    DistributeParameterChanged(record);
    return true;
}

void ParameterAccess::DistributeParameterChanged(ParamRecord* record)
{
    if (!record)
        return;
    TLOG(kLogFlow, u"%s(%s)", u"Proteus::DistributeParameterChanged", record->name);
    if (!m_module.IsReady())
        return;
    if (record->id >= 1 && record->id < kFirstPseudoParameter) {
        ParamRecord* held = LookUpParameter(record->id);
        if (held && held != record)
            held->CopyValues(*record);
    }
    if (record->id == MULTIMODE_PRESET)
        SelectPreset(record->romId, record->value);
    if (m_module.GetSetupParameters())
        m_module.GetSetupParameters()->OnParameterChanged(record);
    m_module.UpdateBeatDataFromChange(record);
    if (m_displayHolds > 0) {
        // Only a record that outlives the hold is kept to be told of later.
        ParamRecord* held = LookUpParameter(record->id);
        if (held && (held == record || record->id < kFirstPseudoParameter)) {
            if (std::find(m_heldChanges.begin(), m_heldChanges.end(), held) == m_heldChanges.end())
                m_heldChanges.push_back(held);
            return;
        }
    }
    m_listeners.ParameterChanged(record);
}

void ParameterAccess::HoldDisplay(bool hold)
{
    if (hold) {
        ++m_displayHolds;
        return;
    }
    if (m_displayHolds == 0 || --m_displayHolds > 0)
        return;
    const std::vector<ParamRecord*> changed = std::exchange(m_heldChanges, {});
    if (!m_module.IsReady())
        return;
    for (ParamRecord* record : changed)
        m_listeners.ParameterChanged(record);
}

// ---- Preset selection -------------------------------------------------------------------

bool ParameterAccess::SelectPreset(int romId, int presetNumber)
{
    TLOG(kLogFlow, u"%s(%d, %d)", u"Proteus::SelectPreset", romId, presetNumber);
    // Bank select carries the ROM id and the number's high part in one data
    // byte each; anything larger would select another bank, not this preset.
    if (romId < 0 || romId > 127 || presetNumber < 0 || presetNumber > 127 * 128 + 127) {
        TLOG(kLogError, u"Cannot select preset %d of ROM %d by bank select and program change", presetNumber, romId);
        return false;
    }

    // The module ignores program changes on a channel that is off or does not
    // take them: switch both on for the moment.
    ParamRecord* enable = FindParameter(MULTIMODE_CHANNEL_ENABLE);
    ParamRecord* receive = FindParameter(MULTIMODE_RECV_PROG_CHANGE);
    auto set = [this](ParamRecord* r, int value) {
        r->previousValue = r->value;
        r->value = value;
        LowLevelParameterEdit(r);
    };
    const bool enabled = enable->value == 0;
    if (enabled)
        set(enable, 1);
    const bool receiving = receive->value == 0;
    if (receiving)
        set(receive, 1);

    const int channel = FindParameter(MULTIMODE_BASIC_CHANNEL)->value & 0xFF;
    const ModuleLink::PresetSelect select = ModuleLink::SplitPresetNumber(romId, presetNumber);
    bool sent = false;
    if (MidiPort* port = m_module.PortForChannel(channel)) {
        const unsigned ch = unsigned(channel) & 0x0F;
        sent = port->SendControlChange(ch, 0, unsigned(select.msb)) && port->SendControlChange(ch, 32, unsigned(select.lsb))
            && port->SendProgramChange(ch, unsigned(select.program));
    }

    if (receiving)
        set(receive, 0);
    if (enabled)
        set(enable, 0);
    if (m_module.GetWriteDelay() > 0)
        m_module.Services().Clock().SleepMs(m_module.GetWriteDelay());
    return sent;
}

bool ParameterAccess::GetChannelPreset(int channel, int& romId, int& presetNumber)
{
    if (!m_module.GetSetupParameters())
        return false;
    ParamRecord preset = *m_fixedParameters.Find(MULTIMODE_PRESET);
    if (!m_module.GetSetupParameters()->GetParameter(channel, &preset))
        return false;
    romId = preset.romId;
    presetNumber = preset.value;
    return true;
}

// ---- Short messages ---------------------------------------------------------------------

void ParameterAccess::MakeShortMidiMsgParameter(int channel, const std::uint8_t packed[4], ParamRecord* record)
{
    if (!record || !packed)
        return;
    record->name = QStringLiteral("SHORT_MIDI_MSG");
    record->id = SHORT_MIDI_MSG;
    record->previousRomId = record->romId;
    record->romId = packed[2] | (packed[3] << 8);
    record->previousValue = record->value;
    record->value = packed[0] | (packed[1] << 8);
    record->defaultValue = channel;
}

bool ParameterAccess::SendShortMidiMessage(const std::uint8_t packed[4])
{
    if (!packed)
        return false;
    ParamRecord record;
    MakeShortMidiMsgParameter(FindParameter(MULTIMODE_BASIC_CHANNEL)->value, packed, &record);
    return ParameterEdit(&record);
}

bool ParameterAccess::SendShortMessageRecord(ParamRecord* record)
{
    // This path also runs on the keyboard's timer thread: it touches only the
    // port's short-message send and the listeners, no SysEx state.
    const int channel = record->defaultValue;
    const std::uint32_t packed = (std::uint32_t(record->romId & 0xFF) << 16) | std::uint32_t(record->value & 0xFFFF);
    // Channel messages take the channel; system messages (clock, start, stop)
    // go as they are, since a channel in their low nibble would make another message.
    const std::optional<std::uint32_t> message = MidiThruMessage(packed, channel);
    const std::vector<std::uint8_t> bytes = message ? UnpackShortMessage(*message) : std::vector<std::uint8_t>{};
    bool dataBytes = !bytes.empty();
    for (std::size_t i = 1; i < bytes.size(); ++i)
        dataBytes = dataBytes && bytes[i] < 0x80;
    if (!dataBytes) {
        TLOG(kLogError, u"Cannot send short message 0x%x", packed);
        return false;
    }

    MidiPort* port = m_module.PortForChannel(channel);
    const bool sent = port && port->Send(*message);
    // The listeners echo what the user played (trackers, the controllers
    // popup) even where no port carries it, as without a module.
    const std::uint8_t echo[4] = {std::uint8_t(*message & 0xFF), std::uint8_t((*message >> 8) & 0xFF),
                                  std::uint8_t((*message >> 16) & 0xFF), 0};
    m_listeners.ShortMessageSent(echo);
    return sent;
}
