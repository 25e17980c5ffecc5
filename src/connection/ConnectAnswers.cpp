#include "connection/ConnectAnswers.h"

#include "module/ModuleSysEx.h"
#include "module/ParameterIds.h"
#include "module/WireFields.h"

#include <iterator>
#include <limits>

namespace {

// The number in field; kMissing when the message ends before it.
constexpr int kMissing = std::numeric_limits<int>::min();

int Value14At(std::span<const std::uint8_t> m, Value14Field field)
{
    return field.End() < m.size() ? field.From(m) : kMissing;
}

// The parameter a value request (02 01 id) or a range request (04 id) names; kMissing for other messages.
int RequestedParameter(std::span<const std::uint8_t> m)
{
    if (!IsModuleMessage(m))
        return -1;
    if (m[kSysExCommandOffset] == CMD_PARAMETER_REQUEST)
        return Value14At(m, modulerequest::kValueRequestId);
    if (m[kSysExCommandOffset] == CMD_PARAMETER_MINMAX_REQUEST)
        return Value14At(m, modulerequest::kRangeRequestId);
    return kMissing;
}

// What the layer selection moves: the layer parameters, and those of the beat
// layer it also selects (its trigger, and the part settings of the first 16).
bool FollowsLayerSelection(int id)
{
    return (id >= LAYER_INSTRUMENT && id <= LAYER_CORD23_AMT) || id == BEAT_TRIGGER_KEY || id == BEAT_TRIGGER_LATCH
        || id == BEATS_VELOCITY || id == BEATS_XPOSE || id == BEATS_GROUP;
}

// What the MIDI channel selection moves: the selected channel's own values.
bool FollowsChannelSelection(int id)
{
    return id > MULTIMODE_CHANNEL_SELECT && id <= MULTIMODE_RECV_PROG_CHANGE;
}

// What the arp pattern's step selection moves: the step's own values.
bool FollowsStepSelection(int id)
{
    return id >= ARP_STEP_KEY_OFFSET && id <= ARP_STEP_REPEAT;
}

// Whether m asks for a dump of the edit buffer (preset -1), or of another preset.
bool IsEditBufferDump(std::span<const std::uint8_t> m)
{
    return IsModuleMessage(m, CMD_PRESET_DUMP_REQUEST) && Value14At(m, modulerequest::kPresetRequestNumber) == -1;
}
bool IsOtherPresetDump(std::span<const std::uint8_t> m)
{
    return IsModuleMessage(m, CMD_PRESET_DUMP_REQUEST) && !IsEditBufferDump(m);
}

// Whether the edit buffer holds the parameter: the preset's own values and
// those of its layers (the layer selection itself is the editor's).
bool HeldByEditBuffer(int id)
{
    return id >= PRESET_NAME_CHAR_0 && id <= LAYER_CORD23_AMT;
}

// Whether a request's answer may change when the module's edit buffer is left
// pointing at another preset: the values and ranges the edit buffer holds,
// the edit buffer's own dumps, and the screen, which may show anything.
bool FollowsEditBuffer(std::span<const std::uint8_t> request)
{
    if (IsModuleMessage(request, CMD_PRESET_DUMP_REQUEST))
        return IsEditBufferDump(request);
    if (IsModuleMessage(request, CMD_SCREEN_DUMP_REQUEST))
        return true;
    return HeldByEditBuffer(RequestedParameter(request));
}

// The requests whose answers an edit changes when it only selects what
// others address (the layer, the MIDI channel, the arp pattern's step); null
// for any other message, which may change anything.
using Moved = bool (*)(std::span<const std::uint8_t> request);
Moved MovedBy(std::span<const std::uint8_t> m)
{
    if (!IsModuleMessage(m, CMD_PARAMETER_EDIT))
        return nullptr;
    switch (Value14At(m, modulerequest::kEditId)) {
    case LAYER_SELECT:
        return [](std::span<const std::uint8_t> r) { return FollowsLayerSelection(RequestedParameter(r)); };
    case MULTIMODE_CHANNEL_SELECT:
        return [](std::span<const std::uint8_t> r) { return FollowsChannelSelection(RequestedParameter(r)); };
    case ARP_PATTERN_STEP_SELECT:
        return [](std::span<const std::uint8_t> r) { return FollowsStepSelection(RequestedParameter(r)); };
    default:
        return nullptr;
    }
}

} // namespace

void ConnectAnswers::Start()
{
    m_answers.clear();
    m_setAside.clear();
    m_editBufferMoved = false;
    m_active = true;
}

void ConnectAnswers::Stop()
{
    m_answers.clear();
    m_setAside.clear();
    m_editBufferMoved = false;
    m_active = false;
}

ConnectAnswers::Key ConnectAnswers::MakeKey(std::span<const std::uint8_t> request, const ExpectedReply& expected)
{
    return {std::vector<std::uint8_t>(request.begin(), request.end()), expected.header, expected.capacity};
}

const ReplyResult* ConnectAnswers::Find(std::span<const std::uint8_t> request, const ExpectedReply& expected) const
{
    if (!m_active || m_answers.empty())
        return nullptr;
    const auto it = m_answers.find(MakeKey(request, expected));
    return it == m_answers.end() ? nullptr : &it->second;
}

void ConnectAnswers::Keep(std::span<const std::uint8_t> request, const ExpectedReply& expected, const ReplyResult& result)
{
    // What the edit buffer answers while it points at another preset is that preset's.
    if (m_active && result.Replied() && OnlyAsks(request) && !(m_editBufferMoved && FollowsEditBuffer(request)))
        m_answers[MakeKey(request, expected)] = result;
}

bool ConnectAnswers::OnlyAsks(std::span<const std::uint8_t> m)
{
    // The identity request and the tuning dump request, each with more than its header.
    if (m.size() > universal::kHeaderLength
        && (universal::Is(m, kUniversalNonRealTime, kGeneralInformation, kIdentityRequest)
            || universal::Is(m, kUniversalNonRealTime, kMidiTuningStandard, kTuningBulkDumpRequest)))
        return true;
    if (!IsModuleMessage(m))
        return false;
    switch (m[kSysExCommandOffset]) {
    case CMD_PARAMETER_REQUEST:
    case CMD_PARAMETER_MINMAX_REQUEST:
    case CMD_HARDWARE_CONFIG_REQUEST:
    case CMD_NAME_REQUEST:
    case CMD_BANK_MAP_DUMP_REQUEST:
    case CMD_ARP_DUMP_REQUEST:
    case CMD_SCREEN_DUMP_REQUEST:
    case CMD_SETUP_DUMP_REQUEST:
    case HANDSHAKE_EOF:
    case HANDSHAKE_WAIT:
    case HANDSHAKE_CANCEL:
    case HANDSHAKE_NAK:
    case HANDSHAKE_ACK:
        return true;
    case CMD_PRESET_DUMP_REQUEST:
        // Of the edit buffer (preset -1) only: a dump of another preset
        // leaves the edit buffer pointing at it.
        return Value14At(m, modulerequest::kPresetRequestNumber) == -1;
    default:
        return false;
    }
}

bool ConnectAnswers::WritesKeptValue(std::span<const std::uint8_t> m) const
{
    if (!IsModuleMessage(m, CMD_PARAMETER_EDIT))
        return false;
    const int id = Value14At(m, modulerequest::kEditId), value = Value14At(m, modulerequest::kEditValue);
    if (id == kMissing || value == kMissing)
        return false;
    for (const auto& [key, result] : m_answers) {
        const std::vector<std::uint8_t>& request = std::get<0>(key);
        if (RequestedParameter(request) != id || request[kSysExCommandOffset] != CMD_PARAMETER_REQUEST)
            continue;
        return result.Size() >= parametervalue::kValue.End() && parametervalue::kId.From(result.Data()) == id
            && parametervalue::kValue.From(result.Data()) == value;
    }
    return false;
}

void ConnectAnswers::Sent(std::span<const std::uint8_t> message)
{
    if (!m_active)
        return;
    if (IsOtherPresetDump(message)) {
        // It only reads, but leaves the edit buffer pointing at that preset:
        // the master, MIDI channel, beat and arp pattern values, the setup,
        // the names, the other ranges and other presets' dumps stay.
        if (!m_editBufferMoved) {
            for (auto it = m_answers.begin(); it != m_answers.end();) {
                const auto next = std::next(it);
                if (FollowsEditBuffer(std::get<0>(it->first)))
                    m_setAside.insert(m_answers.extract(it));
                it = next;
            }
            m_editBufferMoved = true;
        }
        return;
    }
    if (IsEditBufferDump(message) && m_editBufferMoved) {
        // The edit buffer's own dump brings it back to what it held.
        m_answers.merge(m_setAside);
        m_setAside.clear();
        m_editBufferMoved = false;
    }
    if (m_answers.empty() && m_setAside.empty())
        return;
    if (OnlyAsks(message) || WritesKeptValue(message))
        return;
    const auto moved = MovedBy(message);
    if (!moved) {
        m_answers.clear();
        m_setAside.clear();
        return;
    }
    // The selection itself changed as well as what it addresses.
    const int selection = Value14At(message, modulerequest::kEditId);
    const auto erase = [moved, selection](const auto& entry) {
        const std::vector<std::uint8_t>& request = std::get<0>(entry.first);
        return RequestedParameter(request) == selection || moved(request);
    };
    std::erase_if(m_answers, erase);
    std::erase_if(m_setAside, erase);
}
