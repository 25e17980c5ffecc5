// The module's side of the preset and bank map dumps (see DumpHandlers.h).
#include "sim/DumpHandlers.h"

#include "sim/Module.h"
#include "sim/SysExHex.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

namespace sim {

namespace {

constexpr int kCmdPresetDump = 0x10;
constexpr int kCmdPresetDumpRequest = 0x11;
constexpr int kCmdBankMap = 0x16;
constexpr int kCmdBankMapRequest = 0x17;
constexpr int kEof = 0x7B;
constexpr int kWait = 0x7C;
constexpr int kCancel = 0x7D;
constexpr int kNak = 0x7E;
constexpr int kAck = 0x7F;

// Sizes the module itself checks.
constexpr int kHeaderSize = 36;     // F0 18 0F dd 55 10 01 pp pp c c c c n*20 rr rr F7
constexpr int kPacketOverhead = 11; // F0 18 0F dd 55 10 02 kk kk ... cs F7
constexpr int kBankMapSize = 519;

QByteArray WithDeviceId(QByteArray message, int deviceId)
{
    if (message.size() > 3)
        message[3] = char(deviceId & 0x7F);
    return message;
}

QByteArray WithSubCode(QByteArray message, int sub)
{
    if (message.size() > 6)
        message[6] = char(sub);
    return message;
}

int HeaderByteCount(const QByteArray& header)
{
    int count = 0;
    for (int i = 3; i >= 0; --i)
        count = (count << 7) | (uchar(header[9 + i]) & 0x7F);
    return count;
}

constexpr int kPacketHead = 9;      // F0 18 0F dd 55 10 02 kk kk
constexpr int kCountsAt = 13;       // ten 14-bit section counts in the header
constexpr int kSectionCounts = 10;
constexpr int kPresetSections = 4;  // counts 1-4; count 5 is the number of layers
constexpr int kLayerSections = 5;   // counts 6-10, once per layer

// The data bytes of a whole preset's packets joined, and where each message's
// part begins in them (the header's part is empty).
struct JoinedPayload {
    QByteArray bytes;
    std::vector<int> starts;
};

JoinedPayload JoinPayload(const std::vector<QByteArray>& messages)
{
    JoinedPayload p;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        p.starts.push_back(int(p.bytes.size()));
        if (i > 0 && messages[i].size() >= kPacketOverhead)
            p.bytes.append(messages[i].mid(kPacketHead, messages[i].size() - kPacketOverhead));
    }
    return p;
}

int SlotValue(const QByteArray& payload, const PresetSlot& slot)
{
    return slot.width == 1 ? uchar(payload[slot.offset]) : Module::Get14(payload, slot.offset);
}

void PutSlotValue(QByteArray& payload, const PresetSlot& slot, int value)
{
    if (slot.width == 1) {
        payload[slot.offset] = char(value & 0x7F);
        return;
    }
    QByteArray pair;
    Module::Put14(pair, value);
    payload[slot.offset] = pair[0];
    payload[slot.offset + 1] = pair[1];
}

// The ten counts of a whole preset's header; nullopt without a header or
// with a negative count.
std::optional<std::vector<int>> HeaderCounts(const std::vector<QByteArray>& messages)
{
    if (messages.empty() || messages.front().size() < kHeaderSize)
        return std::nullopt;
    std::vector<int> counts;
    for (int i = 0; i < kSectionCounts; ++i) {
        counts.push_back(Module::Get14(messages.front(), kCountsAt + 2 * i));
        if (counts.back() < 0)
            return std::nullopt;
    }
    return counts;
}

// The slots of a payload of size bytes laid out by counts: the name's bytes,
// the four preset sections, then each layer's five sections; only those that
// lie wholly inside the payload.
std::vector<PresetSlot> SlotsFor(const DumpState& d, const std::vector<int>& counts, int size)
{
    std::vector<PresetSlot> out;
    int at = 0;
    auto add = [&](int width, int id, int layer, int section, int index) {
        if (at + width <= size)
            out.push_back({at, width, id, layer, section, index});
        at += width;
    };
    auto section = [&](const std::vector<std::vector<int>>& sections, int s, int count, int layer) {
        const std::vector<int> none;
        const std::vector<int>& ids = s < int(sections.size()) ? sections[std::size_t(s)] : none;
        for (int i = 0; i < count && at < size; ++i)
            add(2, i < int(ids.size()) ? ids[std::size_t(i)] : kUnmodelled, layer, s, i);
    };
    for (std::size_t i = 0; i < d.nameIds.size(); ++i)
        add(1, d.nameIds[i], -1, -1, int(i));
    for (int s = 0; s < kPresetSections; ++s)
        section(d.presetSections, s, counts[std::size_t(s)], -1);
    for (int layer = 0; layer < counts[kPresetSections] && at < size; ++layer)
        for (int s = 0; s < kLayerSections; ++s)
            section(d.layerSections, s, counts[std::size_t(kPresetSections + 1 + s)], layer);
    return out;
}

// The payload bytes a whole preset of counts carries.
int PayloadSize(const DumpState& d, const std::vector<int>& counts)
{
    int presetValues = 0;
    int layerValues = 0;
    for (int s = 0; s < kPresetSections; ++s)
        presetValues += counts[std::size_t(s)];
    for (int s = 0; s < kLayerSections; ++s)
        layerValues += counts[std::size_t(kPresetSections + 1 + s)];
    return int(d.nameIds.size()) + 2 * (presetValues + counts[kPresetSections] * layerValues);
}

// messages with payload as their packets' data: a packet whose data changed
// gets its checksum anew, every other byte stays as it was.
std::vector<QByteArray> WithPayload(std::vector<QByteArray> messages, const QByteArray& payload)
{
    const JoinedPayload joined = JoinPayload(messages);
    if (payload == joined.bytes)
        return messages;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        QByteArray& packet = messages[i];
        if (packet.size() < kPacketOverhead)
            continue;
        const int length = int(packet.size()) - kPacketOverhead;
        const QByteArray data = payload.mid(joined.starts[i], length);
        if (data == packet.mid(kPacketHead, length))
            continue;
        packet.replace(kPacketHead, length, data);
        packet[packet.size() - 2] = char(PacketChecksum(packet));
    }
    return messages;
}

// A whole preset in the closed-loop form: header (its byte count set to the
// payload's size) and the payload cut into packets of the profile's size,
// numbered from 1, each with its checksum.
std::vector<QByteArray> WholePreset(const Module& m, const DumpState& d, QByteArray header, const QByteArray& payload)
{
    for (int i = 0; i < 4; ++i)
        header[9 + i] = char((payload.size() >> (7 * i)) & 0x7F);
    std::vector<QByteArray> out{header};
    for (int at = 0, number = 1; at < payload.size(); at += d.packetPayload, ++number) {
        QByteArray p;
        p.append(char(0x02));
        Module::Put14(p, number);
        p.append(payload.mid(at, d.packetPayload));
        QByteArray framed = m.frame(kCmdPresetDump, p);
        framed.insert(framed.size() - 1, char(0)); // checksum place
        framed[framed.size() - 2] = char(PacketChecksum(framed));
        out.push_back(framed);
    }
    return out;
}

// The default the profile gives a slot's parameter; 0 for a slot no
// parameter of the module holds.
int DefaultOf(const Module& m, int id)
{
    const ParameterDef* param = id == kUnmodelled ? nullptr : m.profile().parameter(id);
    return param ? param->defaultValue : 0;
}

// The values a whole preset carries, found by parameter (a layer's on its
// layer) or, for a slot no parameter holds, by its place in its section:
// what a preset of another layout has in common with the module's own.
class CarriedValues {
public:
    CarriedValues(const DumpState& d, const std::vector<QByteArray>& messages)
    {
        const std::optional<std::vector<int>> counts = HeaderCounts(messages);
        if (!counts)
            return;
        const QByteArray payload = JoinPayload(messages).bytes;
        for (const PresetSlot& slot : SlotsFor(d, *counts, int(payload.size()))) {
            const int value = SlotValue(payload, slot);
            if (slot.id != kUnmodelled)
                byId_.emplace(std::pair{slot.id, slot.layer}, value);
            byPlace_.emplace(std::array{slot.layer, slot.section, slot.index}, value);
        }
    }
    std::optional<int> find(const PresetSlot& slot) const
    {
        if (slot.id != kUnmodelled) {
            const auto it = byId_.find({slot.id, slot.layer});
            return it == byId_.end() ? std::nullopt : std::optional<int>(it->second);
        }
        const auto it = byPlace_.find({slot.layer, slot.section, slot.index});
        return it == byPlace_.end() ? std::nullopt : std::optional<int>(it->second);
    }

private:
    std::map<std::pair<int, int>, int> byId_;
    std::map<std::array<int, 3>, int> byPlace_;
};

// A preset the module has but nobody stored: a header with the profile's
// counts, a name, and a payload that differs from preset to preset, with the
// key-map values of "keymapSections" in their parameters' slots, in packets
// with real checksums.
std::vector<QByteArray> GeneratePreset(const Module& m, const DumpState& d, int simmId, int preset)
{
    QByteArray payload = QStringLiteral("SIM %1:%2").arg(simmId).arg(preset).leftJustified(16, ' ').toLatin1();
    for (int i = int(payload.size()); i < d.generatedPayload; ++i)
        payload.append(char((i * 31 + (preset & 0x7F) * 7 + simmId) & 0x7F));
    payload.truncate(d.generatedPayload);
    if (d.sectionCounts.size() == std::size_t(kSectionCounts))
        for (const PresetSlot& slot : SlotsFor(d, d.sectionCounts, int(payload.size())))
            if (const std::optional<int> value = KeymapValue(m, slot.id, slot.layer, preset, simmId))
                PutSlotValue(payload, slot, *value);

    QByteArray h;
    h.append(char(0x01));
    Module::Put14(h, preset);
    h.append(QByteArray(4, 0)); // the byte count
    for (int c : d.sectionCounts)
        Module::Put14(h, c);
    Module::Put14(h, simmId);
    return WholePreset(m, d, m.frame(kCmdPresetDump, h), payload);
}

// A whole preset as the module keeps it. The module's memory has one layout,
// its own counts, whatever model wrote a dump. No capture shows what a module
// does with a preset of another layout; the simulated one does what a module
// with a fixed memory layout most plausibly does: it keeps its own counts,
// takes each value by its parameter (a slot no parameter holds by its place
// in its section) and gives the rest their defaults. A dump in its own
// layout is kept byte for byte.
std::vector<QByteArray> InModuleLayout(const Module& m, const DumpState& d, const std::vector<QByteArray>& messages)
{
    if (d.sectionCounts.size() != std::size_t(kSectionCounts) || messages.empty()
        || messages.front().size() != kHeaderSize || HeaderCounts(messages) == d.sectionCounts)
        return messages;
    const CarriedValues carried(d, messages);
    QByteArray payload(PayloadSize(d, d.sectionCounts), 0);
    for (const PresetSlot& slot : SlotsFor(d, d.sectionCounts, int(payload.size())))
        PutSlotValue(payload, slot, carried.find(slot).value_or(DefaultOf(m, slot.id)));
    QByteArray header = messages.front();
    for (int i = 0; i < kSectionCounts; ++i) {
        QByteArray pair;
        Module::Put14(pair, d.sectionCounts[std::size_t(i)]);
        header.replace(kCountsAt + 2 * i, 2, pair);
    }
    return WholePreset(m, d, header, payload);
}

QByteArray Handshake(const Module& m, const DumpState& d, int code, int packet)
{
    QByteArray data;
    if (d.numberedHandshakes && (code == kAck || code == kNak))
        Module::Put14(data, packet);
    return m.frame(code, data);
}

// ---- downloads ---------------------------------------------------------------------------

DumpFault* Firing(DumpState& d, int packet, std::initializer_list<DumpFaultKind> kinds)
{
    for (DumpFault& f : d.faults)
        if (f.packet == packet && f.times != 0 && std::find(kinds.begin(), kinds.end(), f.kind) != kinds.end()) {
            if (f.times > 0)
                --f.times;
            return &f;
        }
    return nullptr;
}

QByteArray WithChecksum(QByteArray packet, int checksum)
{
    if (packet.size() >= kPacketOverhead)
        packet[packet.size() - 2] = char(checksum);
    return packet;
}

// What goes out where message `due` of `messages` is due; false when the dump ends with it.
bool EmitDue(Module& m, DumpState& d, Exchange& ex, const std::vector<QByteArray>& messages, int due, bool closedLoop)
{
    const int count = int(messages.size());
    if (due >= count) {
        if (closedLoop && Firing(d, due, {DumpFaultKind::NoEof})) {
            ex.note = QStringLiteral("fault: no EOF");
            return false;
        }
        if (closedLoop || d.openLoopEof)
            ex.replies.push_back(m.frame(kEof, {}));
        return false;
    }
    const DumpFault* f = Firing(d, due,
                                {DumpFaultKind::WrongChecksum, DumpFaultKind::Checksum7F, DumpFaultKind::RepeatPacket,
                                 DumpFaultKind::SkipPacket, DumpFaultKind::EarlyEof, DumpFaultKind::Cancel});
    if (!f) {
        ex.replies.push_back(messages[due]);
        return true;
    }
    switch (f->kind) {
    case DumpFaultKind::EarlyEof:
        ex.note = QStringLiteral("fault: early EOF at packet %1").arg(due);
        ex.replies.push_back(m.frame(kEof, {}));
        return false;
    case DumpFaultKind::Cancel:
        ex.note = QStringLiteral("fault: CANCEL at packet %1").arg(due);
        ex.replies.push_back(m.frame(kCancel, {}));
        return false;
    case DumpFaultKind::SkipPacket:
        ex.note = QStringLiteral("fault: packet %1 skipped").arg(due);
        if (due + 1 < count)
            ex.replies.push_back(messages[due + 1]);
        return true;
    case DumpFaultKind::RepeatPacket:
        ex.note = QStringLiteral("fault: packet %1 repeated").arg(due - 1);
        ex.replies.push_back(messages[std::max(0, due - 1)]);
        return true;
    case DumpFaultKind::WrongChecksum: {
        const int right = PacketChecksum(messages[due]);
        int wrong = (right + 1) & 0x7F;
        if (wrong == 0x7F)
            wrong = (right + 2) & 0x7F;
        ex.note = QStringLiteral("fault: wrong checksum in packet %1").arg(due);
        ex.replies.push_back(WithChecksum(messages[due], wrong));
        return true;
    }
    case DumpFaultKind::Checksum7F:
        ex.note = QStringLiteral("fault: checksum 7F in packet %1").arg(due);
        ex.replies.push_back(WithChecksum(messages[due], 0x7F));
        return true;
    case DumpFaultKind::NoEof:
        break;
    }
    ex.replies.push_back(messages[due]);
    return true;
}

std::optional<std::vector<int>> PlaceOf(const Module& m, int id, int layer);

// The counts a section dump carries, one for each section it joins, as the
// module's own layout gives them (0x10 the four preset sections, 0x11-0x14
// one each; 0x20 the five layer sections, 0x21-0x25 one each), whatever
// preset it holds; empty for another sub-request.
std::vector<int> SectionCounts(const DumpState& d, int sub)
{
    if (d.sectionCounts.size() != 10)
        return {};
    const auto counts = [&](int first, int n) {
        return std::vector<int>(d.sectionCounts.begin() + first, d.sectionCounts.begin() + first + n);
    };
    if (sub == 0x10)
        return counts(0, 4);
    if (sub >= 0x11 && sub <= 0x14)
        return counts(sub - 0x11, 1);
    if (sub == 0x20)
        return counts(5, 5);
    if (sub >= 0x21 && sub <= 0x25)
        return counts(5 + sub - 0x21, 1);
    return {};
}

int Sum(const std::vector<int>& counts)
{
    int n = 0;
    for (int c : counts)
        n += c;
    return n;
}

// The slot of every value of a section dump, in order: the sections it
// joins one after the other, slot i of each holding the i-th id of its list
// in the edit buffer's layout (kUnmodelled past the list's end or where the
// list has no parameter), on layer for a layer section.
std::vector<PresetSlot> SectionSlots(const DumpState& d, int sub, int layer)
{
    const std::vector<int> counts = SectionCounts(d, sub);
    const bool layerSection = sub >= 0x20;
    const int first = sub == 0x10 || sub == 0x20 ? 0 : sub - (layerSection ? 0x21 : 0x11);
    const std::vector<std::vector<int>>& lists = layerSection ? d.layerSections : d.presetSections;
    std::vector<PresetSlot> out;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        const std::size_t list = std::size_t(first) + s;
        for (int i = 0; i < counts[s]; ++i) {
            PresetSlot slot;
            slot.id = list < lists.size() && std::size_t(i) < lists[list].size() ? lists[list][std::size_t(i)]
                                                                                 : kUnmodelled;
            slot.layer = layerSection ? layer : -1;
            slot.section = int(list);
            slot.index = i;
            out.push_back(slot);
        }
    }
    return out;
}

// Whether a section dump carries the preset's name: the preset's general
// section and the four joined.
bool HasName(int sub) { return sub == 0x10 || sub == 0x11; }

// The one message of a section dump. The module's preset FX section of the
// edit buffer is, byte by byte:
//   "F0 18 0F dd 55 10 13 7F 7F 10 00, the values of parameters 1153-1168
//    in order, 00 00, F7 | 46", where "10 00 is the count 16 of the values
//    that follow"
// and the family's published SysEx reference sizes every section dump, in
// data bytes after the sub-code, at the counts 52/18/16/20 and 31/3/10/42/72:
//   0x10 240, 0x11 126, 0x13 38, 0x14 46, 0x20 332, 0x21 70, 0x22 14, 0x23 28,
//   0x24 92, 0x25 152 (its 0x12 figure, 38, fits no arp count of a real
//   preset; 0x12 is built like 0x13). So, with the counts first:
//   0x10  F0 18 0F dd 55 10 10 preset(2) 4 counts(2) name(16) values(2 each) 00 00 F7   2 + 8 + 16 + 2 x 106 + 2
//   0x11  F0 18 0F dd 55 10 11 preset(2) count(2) name(16) values(2 each) 00 00 F7      2 + 2 + 16 + 2 x 52 + 2
//   0x12-0x14  F0 18 0F dd 55 10 sub preset(2) count(2) values(2 each) 00 00 F7         2 + 2 + 2 x 20 + 2
//   0x20  F0 18 0F dd 55 10 20 preset(2) layer(2) 5 counts(2) values(2 each) 00 00 F7  2 + 2 + 10 + 2 x 158 + 2
//   0x21-0x25  F0 18 0F dd 55 10 sub preset(2) layer(2) count(2) values(2 each) 00 00 F7   2 + 2 + 2 + 2 x 31 + 2
// No capture fixes whether the name of 0x10 and 0x11 stands before the
// counts or after them (the sizes and the values' start, byte 33 of 0x10,
// are the same either way): "sectionNameFirst" puts it directly after the
// preset, before the counts. The counts are the module's own; the values
// are cut from the preset's one store (its whole dump, in the module's
// layout), each by its parameter, and the name is the one that dump carries.
QByteArray SectionDump(Module& m, const DumpState& d, int sub, int preset, int layer,
                       const std::vector<QByteArray>& stored)
{
    const CarriedValues carried(d, stored);
    QByteArray data;
    data.append(char(sub));
    Module::Put14(data, preset);
    if (sub >= 0x20)
        Module::Put14(data, layer);
    const QByteArray name = JoinPayload(stored).bytes.left(int(d.nameIds.size())).leftJustified(16, ' ', true);
    if (HasName(sub) && d.sectionNameFirst)
        data.append(name);
    for (int c : SectionCounts(d, sub))
        Module::Put14(data, c);
    if (HasName(sub) && !d.sectionNameFirst)
        data.append(name);
    for (const PresetSlot& slot : SectionSlots(d, sub, layer))
        Module::Put14(data, carried.find(slot).value_or(DefaultOf(m, slot.id)));
    data.append(char(0));
    data.append(char(0));
    return m.frame(kCmdPresetDump, data);
}

void DumpRequest(Module& m, Exchange& ex)
{
    DumpState& d = Dumps(m);
    const Profile& p = m.profile();
    const QByteArray& q = ex.request;
    const int sub = q.size() > 6 ? uchar(q[6]) : -1;
    const bool whole = sub == 0x02 || sub == 0x04;
    const bool section = (sub >= 0x10 && sub <= 0x14) || (sub >= 0x20 && sub <= 0x25);
    const int expectedSize = sub >= 0x20 ? 14 : 12;
    if ((!whole && !section) || q.size() != expectedSize) {
        m.refuse(ex, kCmdPresetDumpRequest, p.errorSubCodes.malformed, p.policies.malformed, QStringLiteral("format"));
        return;
    }
    const char* capability = sub == 0x02 ? "presetDumps" : sub == 0x04 ? "openLoopDumps" : "sectionDumps";
    if (!p.has(QString::fromLatin1(capability))) {
        m.refuse(ex, kCmdPresetDumpRequest, p.errorSubCodes.unknownCommand, p.policies.unknownCommand,
                 QStringLiteral("no %1").arg(QString::fromLatin1(capability)));
        return;
    }
    const int preset = Module::Get14(q, 7);
    const int layer = sub >= 0x20 ? Module::Get14(q, 9) : 0;
    const int simmId = Module::Get14(q, sub >= 0x20 ? 11 : 9);
    std::vector<QByteArray> stored = StoredPreset(m, simmId, preset);
    if (stored.empty()) {
        m.refuse(ex, kCmdPresetDumpRequest,
                 p.raw.value(QStringLiteral("errorSubCodes")).toObject().value(QStringLiteral("noSuchObject")).toInt(),
                 Refusal::ErrorReply, QStringLiteral("no preset %1 on SIMM %2").arg(preset).arg(simmId));
        return;
    }
    if (section) {
        ex.replies.push_back(SectionDump(m, d, sub, preset, layer, stored));
        return;
    }
    for (QByteArray& message : stored)
        message = WithDeviceId(message, m.deviceId());
    if (sub == 0x02) {
        d.download = {};
        d.download.active = EmitDue(m, d, ex, stored, 0, true);
        d.download.messages = std::move(stored);
        d.download.lastMicros = m.now().count();
        return;
    }
    // Open loop: the whole stream leaves at once, at wire rate; handshakes change nothing.
    d.download = {};
    for (QByteArray& message : stored)
        message = WithSubCode(message, &message == &stored.front() ? 0x03 : 0x04);
    for (int due = 0; EmitDue(m, d, ex, stored, due, false); ++due) {
    }
}

bool DownloadAlive(Module& m, DumpState& d, Exchange& ex)
{
    if (!d.download.active) {
        ex.note = QStringLiteral("ignored: no dump running");
        return false;
    }
    if (m.now().count() - d.download.lastMicros > d.graceMicros) {
        d.download.active = false;
        ex.note = QStringLiteral("ignored: the dump was dropped after the host fell silent");
        return false;
    }
    return true;
}

// ---- the edit buffer's values -------------------------------------------------------------

// Where a slot's value is kept among the module's values: a preset value in
// the one place of a global parameter, a layer value on its layer; nothing
// for a parameter the module lacks or keeps elsewhere.
std::optional<std::vector<int>> PlaceOf(const Module& m, int id, int layer)
{
    const ParameterDef* param = m.profile().parameter(id);
    if (!param)
        return std::nullopt;
    const auto scope = m.profile().scopes.find(param->scope);
    const std::vector<ScopeSelector> none;
    const std::vector<ScopeSelector>& selectors = scope == m.profile().scopes.end() ? none : scope->second;
    if (layer < 0)
        return selectors.empty() ? std::optional<std::vector<int>>(std::vector<int>{}) : std::nullopt;
    if (param->scope == QLatin1String("layer") && selectors.size() == 1 && layer < selectors.front().count)
        return std::vector<int>{layer};
    return std::nullopt;
}

// An upload the edit buffer took: every modelled value it carries becomes the
// parameter's value (a layer's on that layer).
void TakeEditBufferValues(Module& m, const std::vector<QByteArray>& messages)
{
    const QByteArray payload = JoinPayload(messages).bytes;
    for (const PresetSlot& slot : PresetDumpSlots(m, messages)) {
        if (slot.id == kUnmodelled)
            continue;
        if (const auto place = PlaceOf(m, slot.id, slot.layer))
            m.setParameterValueAt(slot.id, *place, SlotValue(payload, slot));
    }
}

// A user preset stored by an upload answers name requests with the name
// its dump carries (the characters at the head of the payload).
void TakeStoredName(Module& m, int preset, const std::vector<QByteArray>& messages)
{
    const DumpState& d = Dumps(m);
    const QByteArray payload = JoinPayload(messages).bytes;
    QByteArray name;
    for (const PresetSlot& slot : PresetDumpSlots(m, messages))
        for (std::size_t i = 0; i < d.nameIds.size(); ++i)
            if (slot.layer == -1 && slot.id == d.nameIds[i] && slot.offset == int(i))
                name.append(char(SlotValue(payload, slot)));
    if (!name.isEmpty())
        m.state().names[{int(ObjectKind::Preset), 0, preset}] = name.leftJustified(16, ' ', true);
}

// The edit buffer's messages with the current values written into their
// slots; a packet whose data changed gets its checksum anew, every other byte
// stays as it was.
std::vector<QByteArray> WithCurrentValues(Module& m, std::vector<QByteArray> messages)
{
    QByteArray payload = JoinPayload(messages).bytes;
    for (const PresetSlot& slot : PresetDumpSlots(m, messages)) {
        if (slot.id == kUnmodelled)
            continue;
        const auto place = PlaceOf(m, slot.id, slot.layer);
        const std::optional<int> value = place ? m.parameterValueAt(slot.id, *place) : std::nullopt;
        if (value)
            PutSlotValue(payload, slot, *value);
    }
    return WithPayload(std::move(messages), payload);
}

// ---- uploads -----------------------------------------------------------------------------

void Answer(Module& m, DumpState& d, Exchange& ex, bool sound, int packet, bool* taken)
{
    UploadAnswer a;
    if (!d.uploadAnswers.empty()) {
        a = d.uploadAnswers.front();
        d.uploadAnswers.pop_front();
    }
    *taken = false;
    auto verdict = [&] {
        ex.replies.push_back(Handshake(m, d, sound ? kAck : kNak, packet));
        *taken = sound;
    };
    switch (a.kind) {
    case UploadAnswer::Verdict:
        verdict();
        break;
    case UploadAnswer::Ack:
        ex.replies.push_back(Handshake(m, d, kAck, packet));
        *taken = true;
        break;
    case UploadAnswer::Nak:
        ex.replies.push_back(Handshake(m, d, kNak, packet));
        break;
    case UploadAnswer::Cancel:
        ex.replies.push_back(m.frame(kCancel, {}));
        d.upload.active = false;
        break;
    case UploadAnswer::Wait:
        for (int i = 0; i < a.count; ++i)
            ex.replies.push_back(m.frame(kWait, {}));
        verdict();
        break;
    case UploadAnswer::Echo:
        ex.replies.push_back(ex.request);
        break;
    case UploadAnswer::Other:
        ex.replies.push_back(m.frame(a.code, {}));
        break;
    case UploadAnswer::Silence:
        ex.note = QStringLiteral("fault: no answer");
        break;
    }
}

// A section the host sends, in the counts-first form (its counts the
// module's own), goes into the preset's one store: each value into its slot
// of the preset's whole dump, the name (0x10, 0x11) into the name's bytes.
// Into the edit buffer (preset -1) its values set the parameters.
void TakeSection(Module& m, DumpState& d, Exchange& ex, int sub)
{
    const QByteArray& q = ex.request;
    const bool layerSection = sub >= 0x20;
    const std::vector<int> counts = SectionCounts(d, sub);
    const int countsAt = layerSection ? 11 : 9;
    const int nameAt = countsAt + 2 * int(counts.size());
    const int valuesAt = nameAt + (HasName(sub) ? 16 : 0);
    const int size = valuesAt + 2 * Sum(counts) + 2 + 1;
    bool counted = !counts.empty();
    for (std::size_t i = 0; i < counts.size(); ++i)
        counted = counted && Module::Get14(q, countsAt + 2 * int(i)) == counts[i];
    if (!counted || q.size() != size) {
        ex.note = QStringLiteral("ignored: section 0x%1 of %2 bytes").arg(sub, 2, 16, QLatin1Char('0')).arg(q.size());
        return;
    }
    const int preset = Module::Get14(q, 7);
    const int layer = layerSection ? Module::Get14(q, 9) : -1;
    std::vector<QByteArray> stored = StoredPreset(m, 0, preset);
    if (stored.empty() || (layerSection && layer < 0)) {
        ex.note = QStringLiteral("ignored: section 0x%1 of preset %2, layer %3")
                      .arg(sub, 2, 16, QLatin1Char('0'))
                      .arg(preset)
                      .arg(layer);
        return;
    }
    // The stored dump is in the module's layout: its slots and the section's
    // are found by the same parameter, or by the same place.
    const std::vector<PresetSlot> storedSlots = PresetDumpSlots(m, stored);
    QByteArray payload = JoinPayload(stored).bytes;
    const std::vector<PresetSlot> taken = SectionSlots(d, sub, layer);
    for (std::size_t i = 0; i < taken.size(); ++i)
        for (const PresetSlot& slot : storedSlots)
            if (slot.width == 2 && slot.layer == taken[i].layer && slot.section == taken[i].section
                && slot.index == taken[i].index)
                PutSlotValue(payload, slot, Module::Get14(q, valuesAt + 2 * int(i)));
    for (const PresetSlot& slot : storedSlots)
        if (HasName(sub) && slot.width == 1 && slot.index < 16)
            PutSlotValue(payload, slot, uchar(q[nameAt + slot.index]));
    stored = WithPayload(std::move(stored), payload);
    d.presets[{0, preset}] = stored;
    if (preset == -1)
        TakeEditBufferValues(m, stored);
    else if (HasName(sub))
        TakeStoredName(m, preset, stored);
    ex.note = QStringLiteral("section 0x%1 stored").arg(sub, 2, 16, QLatin1Char('0'));
}

void PresetUpload(Module& m, Exchange& ex)
{
    DumpState& d = Dumps(m);
    const Profile& p = m.profile();
    const QByteArray& q = ex.request;
    const int sub = q.size() > 6 ? uchar(q[6]) : -1;
    if (sub >= 0x10 && sub <= 0x25) {
        d.sectionUploads.push_back(q);
        TakeSection(m, d, ex, sub);
        return;
    }
    // Modules whose own preset dumps fail still take a whole preset from the host.
    if (!p.has(QStringLiteral("presetUploads"))) {
        m.refuse(ex, kCmdPresetDump, p.errorSubCodes.unknownCommand, p.policies.unknownCommand,
                 QStringLiteral("no presetUploads"));
        return;
    }
    bool taken = false;
    if (sub == 0x01) {
        const bool sound = q.size() == kHeaderSize;
        d.upload = {};
        d.upload.target = Module::Get14(q, 7);
        Answer(m, d, ex, sound, 0, &taken);
        d.upload.active = taken;
        if (taken)
            d.upload.messages.push_back(q);
        return;
    }
    if (sub == 0x02) {
        if (!d.upload.active) {
            ex.note = QStringLiteral("ignored: no upload running");
            return;
        }
        const int number = Module::Get14(q, 7);
        const int checksum = q.size() >= kPacketOverhead ? uchar(q[q.size() - 2]) : -1;
        const bool sound = q.size() >= kPacketOverhead && number == d.upload.nextPacket
            && (checksum == 0x7F || checksum == PacketChecksum(q));
        Answer(m, d, ex, sound, number, &taken);
        if (taken) {
            d.upload.messages.push_back(q);
            ++d.upload.nextPacket;
        }
        return;
    }
    m.refuse(ex, kCmdPresetDump, p.errorSubCodes.malformed, p.policies.malformed, QStringLiteral("sub-code"));
}

void CommitUpload(Module& m, Exchange& ex)
{
    DumpState& d = Dumps(m);
    if (!d.upload.active) {
        ex.note = QStringLiteral("ignored: no upload running");
        return;
    }
    d.upload.active = false;
    int payload = 0;
    for (std::size_t i = 1; i < d.upload.messages.size(); ++i)
        payload += int(d.upload.messages[i].size()) - kPacketOverhead;
    const int announced = HeaderByteCount(d.upload.messages.front());
    if (payload != announced) {
        ex.note = QStringLiteral("discarded: %1 data bytes where the header announced %2").arg(payload).arg(announced);
        return;
    }
    const std::vector<QByteArray> kept = InModuleLayout(m, d, d.upload.messages);
    d.presets[{0, d.upload.target}] = kept;
    d.acceptedUploads.push_back(d.upload.messages);
    if (d.upload.target == -1)
        TakeEditBufferValues(m, kept);
    else
        TakeStoredName(m, d.upload.target, kept);
    ex.note = QStringLiteral("stored as preset %1").arg(d.upload.target);
}

void HandshakeFromHost(Module& m, Exchange& ex)
{
    DumpState& d = Dumps(m);
    const int code = ex.route;
    if (ex.request.size() != 7 && ex.request.size() != 9) {
        ex.note = QStringLiteral("ignored: handshake of %1 bytes").arg(ex.request.size());
        return;
    }
    switch (code) {
    case kAck:
    case kNak:
        if (!DownloadAlive(m, d, ex))
            return;
        if (code == kAck)
            ++d.download.due;
        d.download.active = EmitDue(m, d, ex, d.download.messages, d.download.due, true);
        d.download.lastMicros = m.now().count();
        return;
    case kCancel:
        ex.note = d.download.active || d.upload.active ? QStringLiteral("dump cancelled")
                                                       : QStringLiteral("ignored: no dump running");
        d.download.active = false;
        d.upload.active = false;
        return;
    case kEof:
        CommitUpload(m, ex);
        return;
    default:
        ex.note = QStringLiteral("ignored: handshake from the host");
        return;
    }
}

// ---- bank map ----------------------------------------------------------------------------

void BankMapRequest(Module& m, Exchange& ex)
{
    const Profile& p = m.profile();
    if (!p.has(QStringLiteral("bankMapDumps"))) {
        m.refuse(ex, kCmdBankMapRequest, p.errorSubCodes.unknownCommand, p.policies.unknownCommand,
                 QStringLiteral("no bankMapDumps"));
        return;
    }
    if (ex.request.size() != 7) {
        m.refuse(ex, kCmdBankMapRequest, p.errorSubCodes.malformed, p.policies.malformed, QStringLiteral("format"));
        return;
    }
    QByteArray data;
    for (int v : m.state().bankMap)
        Module::Put14(data, v);
    ex.replies.push_back(m.frame(kCmdBankMap, data));
}

void BankMapUpload(Module& m, Exchange& ex)
{
    const Profile& p = m.profile();
    if (!p.has(QStringLiteral("bankMapDumps"))) {
        m.refuse(ex, kCmdBankMap, p.errorSubCodes.unknownCommand, p.policies.unknownCommand,
                 QStringLiteral("no bankMapDumps"));
        return;
    }
    if (ex.request.size() != kBankMapSize) {
        m.refuse(ex, kCmdBankMap, p.errorSubCodes.malformed, p.policies.malformed, QStringLiteral("length"));
        return;
    }
    std::vector<int>& map = m.state().bankMap;
    map.assign(256, 0);
    for (int i = 0; i < 256; ++i)
        map[std::size_t(i)] = Module::Get14(ex.request, 6 + 2 * i);
    ex.note = QStringLiteral("bank map stored");
}

int PacketNumberOf(const QByteArray& q) { return q.size() > 8 ? Module::Get14(q, 7) : -1; }

// The slots of one list of the layout: an id, "a-b" (one slot per id) or null.
std::vector<int> LayoutSlots(const QJsonArray& list)
{
    std::vector<int> out;
    for (const QJsonValue& v : list) {
        if (v.isDouble()) {
            out.push_back(v.toInt());
        } else if (v.isString()) {
            const QStringList ends = v.toString().split(QLatin1Char('-'));
            const int first = ends.value(0).toInt();
            const int last = ends.value(ends.size() > 1 ? 1 : 0).toInt();
            for (int id = first; id <= last; ++id)
                out.push_back(id);
        } else if (!v.isUndefined()) {
            out.push_back(kUnmodelled);
        }
    }
    return out;
}

} // namespace

int PacketChecksum(const QByteArray& packet)
{
    // The payload lies between the 9-byte head and the checksum byte.
    int sum = 0;
    for (int i = 9; i < packet.size() - 2; ++i)
        sum += uchar(packet[i]);
    return ~sum & 0x7F;
}

QString CapturesFolder() { return qEnvironmentVariable("TABRINE_FIXTURES"); }

std::vector<QByteArray> ReadSyxMessages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return SplitSysEx(file.readAll());
}

DumpState& Dumps(Module& module) { return *module.state().dumps; }

std::vector<PresetSlot> PresetDumpSlots(Module& m, const std::vector<QByteArray>& messages)
{
    const std::optional<std::vector<int>> counts = HeaderCounts(messages);
    if (!counts)
        return {};
    return SlotsFor(Dumps(m), *counts, int(JoinPayload(messages).bytes.size()));
}

std::optional<PresetDumpValue> FindPresetDumpValue(Module& m, const std::vector<QByteArray>& messages, int id,
                                                   int layer)
{
    const JoinedPayload joined = JoinPayload(messages);
    for (const PresetSlot& slot : PresetDumpSlots(m, messages)) {
        if (slot.id != id || slot.layer != layer)
            continue;
        PresetDumpValue v;
        v.value = SlotValue(joined.bytes, slot);
        v.width = slot.width;
        for (std::size_t i = 1; i < messages.size(); ++i)
            if (joined.starts[i] <= slot.offset)
                v.message = int(i);
        v.at = kPacketHead + slot.offset - joined.starts[std::size_t(v.message)];
        return v;
    }
    return std::nullopt;
}

std::vector<QByteArray> StoredPreset(Module& m, int simmId, int preset)
{
    DumpState& d = Dumps(m);
    if (simmId == 0 && preset == -1) {
        const auto it = d.presets.find({0, -1});
        return WithCurrentValues(m, it != d.presets.end() ? it->second : GeneratePreset(m, d, 0, -1));
    }
    const auto it = d.presets.find({simmId, preset});
    if (it != d.presets.end())
        return it->second;
    const Profile& p = m.profile();
    int count = 0;
    if (simmId == 0) {
        count = p.userPresets;
    } else {
        for (const SimmDef& s : p.simms)
            if (s.id == simmId)
                count = s.presets;
    }
    if (preset < 0 || preset >= count)
        return {};
    return GeneratePreset(m, d, simmId, preset);
}

void InstallDumpHandlers(Module& module)
{
    auto state = std::make_shared<DumpState>();
    const QJsonObject o = module.profile().raw.value(QStringLiteral("dumps")).toObject();
    state->packetPayload = std::max(1, o.value(QStringLiteral("packetPayload")).toInt());
    state->openLoopEof = o.value(QStringLiteral("openLoopEof")).toBool();
    state->numberedHandshakes = o.value(QStringLiteral("numberedHandshakes")).toBool();
    state->graceMicros = std::int64_t(o.value(QStringLiteral("handshakeGraceMillis")).toInt()) * 1000;
    state->generatedPayload = o.value(QStringLiteral("generatedPayload")).toInt();
    state->sectionNameFirst = o.value(QStringLiteral("sectionNameFirst")).toBool();
    for (const QJsonValue& v : o.value(QStringLiteral("sectionCounts")).toArray())
        state->sectionCounts.push_back(v.toInt());
    const QJsonObject layout = o.value(QStringLiteral("editBufferLayout")).toObject();
    state->nameIds = LayoutSlots(QJsonArray{layout.value(QStringLiteral("name"))});
    for (const QJsonValue& v : layout.value(QStringLiteral("preset")).toArray())
        state->presetSections.push_back(LayoutSlots(v.toArray()));
    for (const QJsonValue& v : layout.value(QStringLiteral("layer")).toArray())
        state->layerSections.push_back(LayoutSlots(v.toArray()));

    const QString folder = CapturesFolder();
    for (const QJsonValue& v : o.value(QStringLiteral("storedPresets")).toArray()) {
        const QJsonObject s = v.toObject();
        std::vector<QByteArray> messages =
            ReadSyxMessages(QDir(folder).filePath(s.value(QStringLiteral("capture")).toString()));
        if (folder.isEmpty() || messages.empty())
            continue; // without the captures the preset is generated like the others
        // Kept in the closed-loop form the module sends on request, in the
        // module's own layout as an upload of it would be.
        for (std::size_t i = 0; i < messages.size(); ++i)
            messages[i] = WithSubCode(messages[i], i == 0 ? 0x01 : 0x02);
        state->presets[{s.value(QStringLiteral("simm")).toInt(), s.value(QStringLiteral("preset")).toInt()}] =
            InModuleLayout(module, *state, messages);
    }

    const QJsonObject map = o.value(QStringLiteral("bankMap")).toObject();
    std::vector<int>& bankMap = module.state().bankMap;
    bankMap.assign(256, 0);
    for (int i = 0; i < 256; ++i) {
        const QJsonValue v = map.value(i < 128 ? QStringLiteral("first") : QStringLiteral("second"));
        bankMap[std::size_t(i)] = v.isString() ? (i % 128) : v.toInt();
    }
    module.state().dumps = std::move(state);

    module.setHandler(kCmdPresetDumpRequest, DumpRequest,
                      [](const QByteArray& q) { return q.size() > 8 ? Module::Get14(q, 7) : -1; });
    module.setHandler(kCmdPresetDump, PresetUpload, PacketNumberOf);
    for (int code : {kEof, kWait, kCancel, kNak, kAck})
        module.setHandler(code, HandshakeFromHost);
    module.setHandler(kCmdBankMapRequest, BankMapRequest);
    module.setHandler(kCmdBankMap, BankMapUpload);
}

} // namespace sim
