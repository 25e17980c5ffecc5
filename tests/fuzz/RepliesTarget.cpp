// The module's replies spoiled between the simulated module and the editor
// (a data byte changed, cut short, lengthened, doubled, another device id, a
// status byte inside, a pulled cable, silence, a stray message, a reply that
// comes after its request's time-out, a well-formed module message that
// answers something else) over the main operations: the connect sequence,
// value requests and a preset download. Whatever arrives, a value the editor
// takes is the module's own unless the spoiling could not be seen (a changed
// data byte, a stray message of random bytes); a late reply or a message
// answering another request, parameter or device is never taken for the
// answer. A dump it takes (a whole preset by either protocol, a preset
// section, a setup, an arp, a tuning, the bank map) is the one a clean
// download gives, every message with the length its kind defines; and once
// the spoiling stops, the next request gets the module's value again (unless
// the cable was pulled).
#include "FuzzSession.h"

#include "dump/ByteBlock.h"
#include "module/ParameterIds.h"
#include "module/ReplyKinds.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

namespace {

// Master values the full profile holds (one value each, whatever the channel).
const int kParameters[] = {MASTER_TRANSPOSE, MASTER_TUNE, MASTER_MIDI_ID};

// The command bytes of the replies the operations draw (value, range, names,
// preset dump, the handshakes), and 0x7E06xx identity.
const int kRoutes[] = {sim::kAnyRoute, 0x01, 0x02, 0x04, 0x0C, 0x0F, 0x10, 0x11, 0x7F, 0x7E0601};

struct Armed {
    bool unseen = false; // a spoiling the editor cannot tell from a real answer
    bool cable = false;  // the connection is pulled
};

/// A fault to arm, and for a stray module message (built without the module
/// at hand) how far its device id lies from the module's; -1: none to set.
struct Planned {
    sim::Fault fault;
    int deviceShift = -1;
};

/// F0 18 0F dd 55 command data F7, the device id set when the fault is armed.
QByteArray ModuleMessage(int command, const QByteArray& data)
{
    QByteArray m("\xF0\x18\x0F\x00\x55", 5);
    m.append(char(command));
    m.append(data);
    m.append(char(0xF7));
    return m;
}

void Put14(QByteArray& data, int value)
{
    data.append(char(value & 0x7F));
    data.append(char((value >> 7) & 0x7F));
}

/// A parameter id none of the operations checks.
int OtherParameter(int id)
{
    while (std::find(std::begin(kParameters), std::end(kParameters), id) != std::end(kParameters))
        id = (id + 1) & 0x3FFF;
    return id;
}

/// A well-formed message the module could send that answers another question
/// than the one the editor waits for: the value of another parameter, the
/// value of a checked one from a module under another device id, or a range
/// where a value is awaited. The editor must never take it for its answer.
Planned MakeStray(FuzzedDataProvider& in)
{
    QByteArray data;
    int shift = 0;
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: // F0 18 0F dd 55 01 02 id(2) value(2) F7 for a parameter not asked for
        data.append(char(0x02));
        Put14(data, OtherParameter(in.ConsumeIntegralInRange(0, 0x3FFF)));
        Put14(data, in.ConsumeIntegralInRange(0, 0x3FFF));
        break;
    case 1: // the same from another module on the line
        data.append(char(0x02));
        Put14(data, kParameters[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kParameters) - 1)]);
        Put14(data, in.ConsumeIntegralInRange(0, 0x3FFF));
        shift = in.ConsumeIntegralInRange(1, 0x7F);
        break;
    default: // F0 18 0F dd 55 03 id(2) min(2) max(2) default(2) ro F7 for a checked parameter
        Put14(data, kParameters[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kParameters) - 1)]);
        for (int k = 0; k < 3; ++k)
            Put14(data, in.ConsumeIntegralInRange(0, 0x3FFF));
        data.append(char(in.ConsumeIntegralInRange(0, 1)));
        return {sim::Fault::Unsolicited(ModuleMessage(0x03, data)), 0};
    }
    return {sim::Fault::Unsolicited(ModuleMessage(0x01, data)), shift};
}

Planned MakeFault(FuzzedDataProvider& in, Armed& armed)
{
    Planned planned;
    sim::Fault& f = planned.fault;
    switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0: { // a data byte changed
        f = sim::Fault::HighDataByte(in.ConsumeIntegralInRange(1, 300), in.ConsumeIntegralInRange(0, 0x7F));
        armed.unseen = true;
        break;
    }
    case 1: f = sim::Fault::HighDataByte(in.ConsumeIntegralInRange(1, 300), in.ConsumeIntegralInRange(0x80, 0xFF)); break;
    case 2: f = sim::Fault::Truncate(in.ConsumeIntegralInRange(0, 300), in.ConsumeBool()); break;
    case 3: f = sim::Fault::OverLong(in.ConsumeIntegralInRange(1, 300)); break;
    case 4: f = sim::Fault::Doubled(); break;
    case 5: f = sim::Fault::WrongDeviceId(in.ConsumeIntegralInRange(1, 0x7F)); break;
    case 6:
        f = sim::Fault::Disconnect();
        armed.cable = true;
        break;
    case 7: f = sim::Fault::Silence(); break;
    case 8: f = sim::Fault::ModuleError(in.ConsumeIntegralInRange(0, 0x7F)); break;
    case 9: {
        const std::string bytes = in.ConsumeRandomLengthString(64);
        f = sim::Fault::Unsolicited(QByteArray(bytes.data(), qsizetype(bytes.size())));
        armed.unseen = true;
        break;
    }
    case 10: // the replies leave late, often after the request's time-out (1 s)
        f = sim::Fault::Late(sim::Millis(in.ConsumeIntegralInRange(100, 2500)));
        break;
    default:
        planned = MakeStray(in);
        break;
    }
    f.on(kRoutes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRoutes) - 1)]);
    f.nth(in.ConsumeIntegralInRange(0, 8));
    if (in.ConsumeBool())
        f.limit(in.ConsumeIntegralInRange(1, 3));
    return planned;
}

void Arm(sim::Module& m, const std::vector<Planned>& faults)
{
    for (Planned p : faults) {
        if (p.deviceShift >= 0)
            p.fault.bytes[3] = char((m.deviceId() + p.deviceShift) & 0x7F);
        m.addFault(p.fault);
    }
}

// A value request; when the editor takes a value and nothing unseen was
// armed, it is the module's.
bool CheckValue(fuzz::SimSession& s, int id, bool unseen)
{
    ParamRecord* record = s.proteus->FindParameter(id);
    if (!record || record->id != id)
        return true;
    const bool ok = s.proteus->ParameterRequest(record);
    if (ok && !unseen) {
        const std::optional<int> held = s.OnModule([&](sim::Module& m) { return m.parameterValue(id); });
        FUZZ_CHECK(held && record->value == *held);
    }
    return ok;
}

QList<QByteArray> Messages(const ByteBlockList& blocks)
{
    QList<QByteArray> out;
    for (const TPtr<_ByteBlock>& b : blocks)
        out << (b ? b->ToByteArray() : QByteArray());
    return out;
}

/// The dumps a download operation draws; the faults armed on the preset dump
/// request (0x11) go to the request of the dump at hand.
struct DumpKind {
    int route;
    std::function<bool(Proteus&, ByteBlockList&)> download;
    bool needsLayout = false; ///< a section's length comes from the module's preset layout
};

std::span<const std::uint8_t> Span(const QByteArray& m)
{
    return {reinterpret_cast<const std::uint8_t*>(m.constData()), std::size_t(m.size())};
}

/// Every message of a dump the editor took has the length its kind defines.
bool HasItsLength(const QByteArray& m, const PresetLayout& layout, bool first)
{
    if (m.size() < 7)
        return false;
    if (quint8(m[1]) == 0x7E)
        return ReplyProblem(ReplyKind::TuningDump, Span(m)).isEmpty();
    switch (quint8(m[5])) {
    case 0x10: {
        const int sub = quint8(m[6]);
        const ReplyKind kind = sub >= 0x10 ? ReplyKind::PresetSection
                             : first       ? ReplyKind::PresetHeader
                                           : ReplyKind::PresetPacket;
        return ReplyProblem(kind, Span(m), layout).isEmpty();
    }
    case 0x16: return ReplyProblem(ReplyKind::BankMap, Span(m)).isEmpty();
    case 0x18: return ReplyProblem(ReplyKind::ArpDump, Span(m)).isEmpty();
    case 0x1C: return ReplyProblem(ReplyKind::SetupDump, Span(m)).isEmpty();
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    FuzzedDataProvider in(data, size);
    const int operation = in.ConsumeIntegralInRange(0, 3);
    Armed armed;
    std::vector<Planned> faults;
    for (int n = in.ConsumeIntegralInRange(1, 3); n > 0; --n)
        faults.push_back(MakeFault(in, armed));

    const bool connect = operation == 0;
    fuzz::SetAnswer(msgbox::IdNo);
    fuzz::SimSession s(connect, [&](sim::Module& m) {
        // Values other than the defaults, so a reply read from the wrong place shows.
        FUZZ_CHECK(m.setParameterValue(MASTER_TRANSPOSE, 7));
        FUZZ_CHECK(m.setParameterValue(MASTER_TUNE, -33));
        if (connect)
            Arm(m, faults);
    });
    Proteus& p = *s.proteus;

    switch (operation) {
    case 0: // the connect sequence ran with the faults armed
        break;
    case 1:
        s.OnModule([&](sim::Module& m) { Arm(m, faults); });
        for (int id : kParameters)
            CheckValue(s, id, armed.unseen);
        break;
    case 2:
    case 3: {
        const bool closed = operation == 2;
        const int sub = closed ? 2 : 4; // closed and open loop
        const DumpKind kinds[] = {
            {0x11, [sub](Proteus& q, ByteBlockList& b) { return q.DownloadPreset(sub, 0, 0, 0, false, b); }},
            {0x11, [closed](Proteus& q, ByteBlockList& b) { return q._DownloadPreset(closed ? 0x22 : 0x21, 0, -1, 0, false, b); },
             true},
            {0x1D, [](Proteus& q, ByteBlockList& b) { return q.DownloadSetup(b); }},
            {0x19, [](Proteus& q, ByteBlockList& b) { return q.DownloadArp(0, 3, b); }},
            {sim::UniversalRoute(0x7E, 0x08, 0x00), [](Proteus& q, ByteBlockList& b) { return q.DownloadTuning(2, b); }},
            {0x17, [](Proteus& q, ByteBlockList& b) { return q.DownloadBankMap(b); }},
            // The joined sections: the preset's four with its name, a layer's five.
            {0x11, [closed](Proteus& q, ByteBlockList& b) { return q._DownloadPreset(closed ? 0x10 : 0x20, 0, -1, 1, false, b); },
             true},
        };
        const DumpKind& kind = kinds[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kinds) - 1)];
        for (Planned& planned : faults)
            if (planned.fault.route == 0x11)
                planned.fault.route = kind.route;
        if (kind.needsLayout) {
            // The edit buffer's header tells the module's layout, as the capability probe finds it.
            ByteBlockList whole;
            if (!p.DownloadPreset(2, 0, -1, 0, false, whole) || whole.empty())
                break;
            p.GetDumpState().presetLayout = PresetLayoutOf(whole.front()->Bytes());
        }
        ByteBlockList clean;
        if (!kind.download(p, clean))
            break;
        s.OnModule([&](sim::Module& m) { Arm(m, faults); });
        ByteBlockList spoiled;
        if (kind.download(p, spoiled)) {
            const PresetLayout layout = p.GetDumpState().presetLayout;
            bool first = true;
            for (const QByteArray& m : Messages(spoiled)) {
                FUZZ_CHECK(fuzz::IsCleanSysEx(m));
                FUZZ_CHECK(HasItsLength(m, layout, std::exchange(first, false)));
            }
            if (!armed.unseen)
                FUZZ_CHECK(Messages(spoiled) == Messages(clean));
        }
        break;
    }
    }

    // The spoiling stops: once the line is quiet, a request gets the module's value.
    s.OnModule([](sim::Module& m) { m.clearFaults(); });
    if (armed.cable || !p.IsConnected())
        return 0;
    s.link->SleepMs(3000);
    p.PumpMessages();
    FUZZ_CHECK(CheckValue(s, MASTER_TRANSPOSE, false));
    return 0;
}
