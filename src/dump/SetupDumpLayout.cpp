#include "dump/SetupDumpLayout.h"

#include "module/ModuleSysEx.h"
#include "module/ReplyKinds.h"

#include <algorithm>

namespace {

// Counts are 14-bit signed numbers; sizes are computed in 64 bits so that no
// count a damaged message may carry can overflow them.
std::int64_t Values(int count, int each) { return std::int64_t(count) * each; }

// One optional counted block at at, before the F7 at last: its count, its
// values per entry, then the entries. nullopt when its counts do not fit
// before the F7 (the block is absent); else None for a whole block, with at
// moved past it, or what is wrong with it (shorter: a block cut off).
std::optional<SetupDumpLayout::Problem> ReadCountedBlock(std::span<const std::uint8_t> dump, std::int64_t& at,
                                                         std::int64_t last, int& count, int& each,
                                                         std::size_t& offset, SetupDumpLayout::Problem shorter)
{
    if (at + 4 > last)
        return std::nullopt;
    count = ReadSetupValue(dump, std::size_t(at));
    each = ReadSetupValue(dump, std::size_t(at) + 2);
    if (count < 0 || each < 0)
        return SetupDumpLayout::Problem::NegativeCount;
    offset = std::size_t(at + 4);
    at += 4 + 2 * Values(count, each);
    return at > last ? shorter : SetupDumpLayout::Problem::None;
}

} // namespace

int ReadSetupValue(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    int value = 0;
    SysExValue14::Read(bytes, offset, value);
    return value;
}

SetupDumpLayout SetupDumpLayout::Parse(std::span<const std::uint8_t> dump)
{
    SetupDumpLayout l = ParseBlocks(dump);
    // Every block in place, the message must also end where its counts say:
    // bytes after the last block, or too few for the next block's counts,
    // belong to no setup dump.
    if (l.IsValid() && dump.size() != ExpectedReplyLength(ReplyKind::SetupDump, dump))
        l.problem = Problem::WrongLength;
    return l;
}

SetupDumpLayout SetupDumpLayout::ParseBlocks(std::span<const std::uint8_t> dump)
{
    SetupDumpLayout l;
    if (dump.empty())
        return l;
    if (dump.size() < kMinimumLength) {
        l.problem = Problem::TooShort;
        return l;
    }
    if (!IsModuleMessage(dump, CMD_SETUP_DUMP)) {
        l.problem = Problem::BadPrefix;
        return l;
    }
    if (dump.back() != SYSEX_END) {
        l.problem = Problem::NoEnd;
        return l;
    }
    // Every block must end at or before the F7.
    const std::int64_t last = std::int64_t(dump.size()) - 1;

    std::int64_t at = kHeaderLength;
    bool negative = false;
    for (int s = 0; s < kSections; ++s) {
        l.sectionValues[s] = ReadSetupValue(dump, kCountsOffset + 2 * std::size_t(s));
        negative = negative || l.sectionValues[s] < 0;
    }
    l.channels = ReadSetupValue(dump, kChannelCountOffset);
    l.perChannel = ReadSetupValue(dump, kPerChannelOffset);
    if (negative || l.channels < 0 || l.perChannel < 0) {
        l.problem = Problem::NegativeCount;
        return l;
    }
    for (int s = 0; s < kSections; ++s) {
        l.sectionOffset[s] = std::size_t(std::min(at, last));
        at += 2 * std::int64_t(l.sectionValues[s]);
    }
    l.channelOffset = std::size_t(std::min(at, last));
    at += 2 * Values(l.channels, l.perChannel);
    if (at > last) {
        l.problem = Problem::ShorterThanHeader;
        return l;
    }
    l.fixedEnd = std::size_t(at);

    // The beat triggers, then the beat parts, each present only when its two
    // counts come before the F7.
    const std::optional<Problem> triggers =
        ReadCountedBlock(dump, at, last, l.triggers, l.perTrigger, l.triggerOffset, Problem::ShorterThanTriggers);
    if (!triggers || *triggers != Problem::None) {
        l.problem = triggers.value_or(Problem::None);
        return l;
    }
    l.hasTriggers = true;
    const std::optional<Problem> parts =
        ReadCountedBlock(dump, at, last, l.parts, l.perPart, l.partOffset, Problem::ShorterThanParts);
    l.problem = parts.value_or(Problem::None);
    l.hasParts = parts == Problem::None;
    return l;
}

std::optional<std::size_t> SetupDumpLayout::DeviceIdOffset() const
{
    return SectionValue(1, int(kDeviceIdInS2 / 2));
}

std::optional<std::size_t> SetupDumpLayout::SectionValue(int section, int index) const
{
    if (!IsValid() || section < 0 || section >= kSections || index < 0 || index >= sectionValues[section])
        return std::nullopt;
    return sectionOffset[section] + 2 * std::size_t(index);
}

std::optional<std::size_t> SetupDumpLayout::ChannelValue(int channel, int index) const
{
    if (!IsValid() || channel < 0 || channel >= channels || index < 0 || index >= perChannel)
        return std::nullopt;
    return channelOffset + 2 * (std::size_t(channel) * std::size_t(perChannel) + std::size_t(index));
}

std::optional<std::size_t> SetupDumpLayout::TriggerValue(int trigger, int index) const
{
    if (!IsValid() || !hasTriggers || trigger < 0 || trigger >= triggers || index < 0 || index >= perTrigger)
        return std::nullopt;
    return triggerOffset + 2 * (std::size_t(trigger) * std::size_t(perTrigger) + std::size_t(index));
}

std::optional<std::size_t> SetupDumpLayout::PartValue(int part, int index) const
{
    if (!IsValid() || !hasParts || part < 0 || part >= parts || index < 0 || index >= perPart)
        return std::nullopt;
    return partOffset + 2 * (std::size_t(part) * std::size_t(perPart) + std::size_t(index));
}

const char16_t* SetupDumpLayout::Describe(Problem problem)
{
    switch (problem) {
    case Problem::None: return u"a valid setup dump";
    case Problem::Empty: return u"an empty setup dump";
    case Problem::TooShort: return u"a setup dump shorter than its header";
    case Problem::BadPrefix: return u"a message that is no setup dump";
    case Problem::NoEnd: return u"a setup dump without its end";
    case Problem::NegativeCount: return u"a setup dump with a negative count";
    case Problem::ShorterThanHeader: return u"a setup dump shorter than its section counts";
    case Problem::ShorterThanTriggers: return u"a setup dump shorter than its beat trigger counts";
    case Problem::ShorterThanParts: return u"a setup dump shorter than its beat part counts";
    case Problem::WrongLength: return u"a setup dump of another length than its counts give";
    }
    return u"an invalid setup dump";
}
