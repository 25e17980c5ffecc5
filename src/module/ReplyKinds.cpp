#include "module/ReplyKinds.h"

#include "core/Format.h"
#include "module/ModuleSysEx.h"
#include "module/WireFields.h"

#include <QStringList>

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

constexpr std::size_t kPresetCountsOffset = 13;

// Preset section (presetsection in WireFields.h): F0 18 0F dd 55 10 sub, then
// preset(2) [layer(2)], its counts, [the name,] the values and a trailing pair.
constexpr std::size_t kSectionHeadLength = presetsection::kSubRequest.End();

// Setup dump (module/WireFields.h): a module with fewer than 32 channels may
// keep room for 32 in its dump (then no beat blocks follow).
constexpr std::int64_t kSetupChannelRoom = 32;

// The 14-bit number at offset, or nullopt when the message does not hold it.
std::optional<int> Value14(std::span<const std::uint8_t> m, std::size_t offset)
{
    int value = 0;
    if (!SysExValue14::Read(m, offset, value))
        return std::nullopt;
    return value;
}

// Whole messages only: no length at all beyond what a size_t holds.
std::size_t Length(std::int64_t n)
{
    return n > 0 ? std::size_t(n) : 0;
}

// Where a setup dump's per-channel blocks end (H), and where room for 32
// channels would end; nullopt when a count is missing or negative.
struct SetupFixedPart {
    std::int64_t end = 0;
    std::int64_t room = 0;
};
std::optional<SetupFixedPart> SetupFixedEnd(std::span<const std::uint8_t> m)
{
    std::int64_t values = 0;
    for (int s = 0; s < setupdump::kSections; ++s) {
        const std::optional<int> n = Value14(m, setupdump::kSectionCounts[std::size_t(s)].at);
        if (!n || *n < 0)
            return std::nullopt;
        values += *n;
    }
    const std::optional<int> channels = Value14(m, setupdump::kChannels.at);
    const std::optional<int> perChannel = Value14(m, setupdump::kPerChannel.at);
    if (!channels || !perChannel || *channels < 0 || *perChannel < 0)
        return std::nullopt;
    SetupFixedPart f;
    f.end = std::int64_t(kSetupHeaderLength) + 2 * (values + std::int64_t(*channels) * *perChannel);
    f.room = *channels < kSetupChannelRoom ? f.end + 2 * (kSetupChannelRoom - *channels) * *perChannel : f.end;
    return f;
}

std::size_t SetupDumpLength(std::span<const std::uint8_t> m)
{
    const std::optional<SetupFixedPart> fixed = SetupFixedEnd(m);
    if (!fixed)
        return 0;
    const std::int64_t last = std::int64_t(m.size()) - 1; // where the F7 is
    // The optional beat blocks, triggers then parts: two counts each, then
    // their values. Bytes after a block that cannot hold the next one's
    // counts are a tail no dump has.
    std::int64_t end = fixed->end;
    bool counted = true;
    for (int block = 0; block < 2 && end + 4 <= last; ++block) {
        const std::optional<int> count = Value14(m, std::size_t(end));
        const std::optional<int> each = Value14(m, std::size_t(end) + 2);
        if (!count || !each || *count < 0 || *each < 0) {
            counted = false;
            break;
        }
        end += 4 + 2 * std::int64_t(*count) * *each;
    }
    if (counted && end == last)
        return Length(end + 1);
    // A module with fewer channels than the family's most may keep room for
    // all of them, whatever the room holds.
    if (fixed->room != fixed->end && fixed->room == last)
        return Length(last + 1);
    return counted ? Length(end + 1) : 0;
}

std::size_t ArpDumpLength(std::span<const std::uint8_t> m)
{
    const std::optional<int> steps = Value14(m, arpdump::kSteps.at);
    const std::optional<int> perStep = Value14(m, arpdump::kValuesPerStep.at);
    if (!steps || !perStep || *steps < 0 || *perStep < 0)
        return 0;
    return arpdump::Length(std::size_t(*steps) * std::size_t(*perStep));
}

// The sub-request of a section message; -1 when it is too short to hold one.
int SectionSubRequest(std::span<const std::uint8_t> m)
{
    return m.size() > kSectionHeadLength ? presetsection::kSubRequest.From(m) : -1;
}

// The counts a section message carries, one for each section it joins;
// nullopt when it does not hold them.
std::optional<std::vector<int>> SectionCountFields(std::span<const std::uint8_t> m)
{
    const int sub = SectionSubRequest(m);
    if (sub < 0)
        return std::nullopt;
    std::vector<int> counts;
    for (int i = 0; i < presetsection::Counts(sub); ++i) {
        const std::optional<int> n = Value14(m, presetsection::Count(sub)[std::size_t(i)].at);
        if (!n)
            return std::nullopt;
        counts.push_back(*n);
    }
    return counts;
}

// How many values the section of message has: the module's layout says so
// when it is known, the message's own counts when not; -1 when a count is
// missing or negative.
int SectionValueCount(std::span<const std::uint8_t> m, const PresetLayout& layout)
{
    const std::optional<std::vector<int>> fields = SectionCountFields(m);
    std::vector<int> counts = SectionCountsByLayout(SectionSubRequest(m), layout);
    if (counts.empty() && fields)
        counts = *fields;
    if (counts.empty() || std::any_of(counts.begin(), counts.end(), [](int n) { return n < 0; }))
        return -1;
    return std::accumulate(counts.begin(), counts.end(), 0);
}

bool IsCounted(ReplyKind kind)
{
    return kind == ReplyKind::PresetSection || kind == ReplyKind::ArpDump || kind == ReplyKind::SetupDump;
}

bool SevenBitData(std::span<const std::uint8_t> m)
{
    return m.size() < 2 || std::all_of(m.begin() + 1, m.end() - 1, [](std::uint8_t b) { return b < 0x80; });
}

// A 0x10 or 0x11 message read with its name directly after the preset and
// its counts after the name, in the files' form: the counts moved in front of
// the name. Empty when the message cannot hold the name and the counts.
std::vector<std::uint8_t> NameMovedBehindCounts(std::span<const std::uint8_t> m)
{
    const int sub = SectionSubRequest(m);
    if (sub < 0 || !presetsection::HasName(sub))
        return {};
    const std::size_t nameAt = presetsection::Count(sub).at; // where the files have the counts
    const std::size_t countBytes = 2 * std::size_t(presetsection::Counts(sub));
    if (m.size() < presetsection::Values(sub).at)
        return {};
    std::vector<std::uint8_t> moved(m.begin(), m.end());
    const auto counts = m.begin() + std::ptrdiff_t(nameAt + presetsection::kNameLength);
    std::copy(counts, counts + std::ptrdiff_t(countBytes), moved.begin() + std::ptrdiff_t(nameAt));
    std::copy(m.begin() + std::ptrdiff_t(nameAt), m.begin() + std::ptrdiff_t(nameAt + presetsection::kNameLength),
              moved.begin() + std::ptrdiff_t(nameAt + countBytes));
    return moved;
}

} // namespace

QString CountsText(const std::vector<int>& counts)
{
    QStringList parts;
    for (int n : counts)
        parts << QString::number(n);
    return parts.join(u'/');
}

std::vector<int> SectionCountsOf(std::span<const std::uint8_t> message)
{
    return SectionCountFields(message).value_or(std::vector<int>{});
}

std::vector<int> SectionCountsByLayout(int sub, const PresetLayout& layout)
{
    if (layout.size() != std::size_t(kPresetLayoutCounts) || !presetsection::IsKnownSection(sub))
        return {};
    // The layout's counts: the preset's four sections, the number of
    // layers, then a layer's five sections.
    const std::size_t first = sub == PRESET_SECTION_PARAMETERS ? 0
        : sub == LAYER_SECTION_PARAMETERS                      ? 5
        : presetsection::IsLayerSection(sub)                   ? std::size_t(5 + sub - LAYER_SECTION_GENERAL)
                                                               : std::size_t(sub - PRESET_SECTION_GENERAL);
    const auto begin = layout.begin() + std::ptrdiff_t(first);
    return {begin, begin + presetsection::Counts(sub)};
}

PresetLayout PresetLayoutOf(std::span<const std::uint8_t> header)
{
    PresetLayout layout;
    for (int i = 0; i < kPresetLayoutCounts; ++i) {
        const std::optional<int> n = Value14(header, kPresetCountsOffset + 2 * std::size_t(i));
        if (!n || *n < 0 || kPresetCountsOffset + 2 * std::size_t(i) + 2 >= header.size())
            return {};
        layout.push_back(*n);
    }
    return layout;
}

int PresetSectionValues(int subRequest, const PresetLayout& layout)
{
    const std::vector<int> counts = SectionCountsByLayout(subRequest, layout);
    return counts.empty() ? -1 : std::accumulate(counts.begin(), counts.end(), 0);
}

std::size_t ExpectedReplyLength(ReplyKind kind, std::span<const std::uint8_t> message, const PresetLayout& layout)
{
    switch (kind) {
    case ReplyKind::ParameterValue: return kParameterValueReplyLength;
    case ReplyKind::ParameterRange: return kParameterRangeReplyLength;
    case ReplyKind::ModuleError: return kModuleErrorLength;
    case ReplyKind::Handshake: // some modules number their handshakes
        return message.size() == kHandshakeLength + 2 ? kHandshakeLength + 2 : kHandshakeLength;
    case ReplyKind::PresetHeader: return kPresetHeaderLength;
    case ReplyKind::PresetPacket: return kPresetPacketMaxLength;
    case ReplyKind::BankMap: return kBankMapLength;
    case ReplyKind::TuningDump: return kTuningDumpLength;
    case ReplyKind::ArpDump: return ArpDumpLength(message);
    case ReplyKind::SetupDump: return SetupDumpLength(message);
    case ReplyKind::PresetSection: {
        const int values = SectionValueCount(message, layout);
        return values >= 0 ? presetsection::Length(SectionSubRequest(message), values) : 0;
    }
    }
    return 0;
}

const char16_t* ReplyObjectName(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::ParameterValue: return u"a parameter value";
    case ReplyKind::ParameterRange: return u"a parameter range";
    case ReplyKind::ModuleError: return u"a module error";
    case ReplyKind::Handshake: return u"a handshake";
    case ReplyKind::PresetHeader: return u"a preset header";
    case ReplyKind::PresetPacket: return u"a preset dump packet";
    case ReplyKind::PresetSection: return u"a preset section dump";
    case ReplyKind::BankMap: return u"a bank map";
    case ReplyKind::ArpDump: return u"an arp dump";
    case ReplyKind::SetupDump: return u"a setup dump";
    case ReplyKind::TuningDump: return u"a tuning dump";
    }
    return u"a reply";
}

QString ReplyProblem(ReplyKind kind, std::span<const std::uint8_t> message, const PresetLayout& layout)
{
    const char16_t* object = ReplyObjectName(kind);
    const int size = int(message.size());
    if (message.size() < 2 || message.front() != SYSEX_START || message.back() != SYSEX_END)
        return Format(u"%s of %d bytes without its start and end", object, size);
    if (!SevenBitData(message))
        return Format(u"%s of %d bytes with a byte of 0x80 or more inside", object, size);

    if (kind == ReplyKind::PresetPacket) {
        if (message.size() < kPacketMinLength || message.size() > kPresetPacketMaxLength)
            return Format(u"%s of %d bytes where one has %d to %d", object, size, int(kPacketMinLength),
                          int(kPresetPacketMaxLength));
        return {};
    }
    const std::size_t expected = ExpectedReplyLength(kind, message, layout);
    if (expected == 0)
        return Format(u"%s of %d bytes, too short for its counts or with a negative count", object, size);
    if (kind == ReplyKind::PresetSection && message.size() == expected) {
        // Whole by the module's layout, and counting what the layout counts.
        const std::vector<int> byLayout = SectionCountsByLayout(SectionSubRequest(message), layout);
        const std::vector<int> fields = SectionCountFields(message).value_or(std::vector<int>{});
        if (!byLayout.empty() && fields != byLayout)
            return Format(u"%s of %d bytes counting %s values where the module's sections have %s", object, size,
                          CountsText(fields), CountsText(byLayout));
    }
    if (message.size() != expected) {
        // A section whose layout is known is measured by the module's counts, not its own.
        const bool byLayout = kind == ReplyKind::PresetSection
            && !SectionCountsByLayout(SectionSubRequest(message), layout).empty();
        return Format(byLayout             ? u"%s of %d bytes where the module's sections give %d"
                          : IsCounted(kind) ? u"%s of %d bytes where its counts give %d"
                                            : u"%s of %d bytes instead of %d",
                      object, size, int(expected));
    }
    return {};
}

std::optional<std::vector<std::uint8_t>> ModuleSectionInFileForm(std::span<const std::uint8_t> message,
                                                                 const PresetLayout& layout)
{
    if (ReplyProblem(ReplyKind::PresetSection, message, layout).isEmpty())
        return std::vector<std::uint8_t>(message.begin(), message.end());
    std::vector<std::uint8_t> moved = NameMovedBehindCounts(message);
    if (!moved.empty() && ReplyProblem(ReplyKind::PresetSection, moved, layout).isEmpty())
        return moved;
    return std::nullopt;
}
