#include "module/WireFields.h"

#include "core/Codepage.h"

QString TextField::From(const std::uint8_t* bytes) const
{
    return AnsiToWide(bytes + at, length);
}

IdentityReply IdentityReply::Read(const std::uint8_t* data)
{
    using namespace identityreply;
    return {kMaker.From(data), kFamily.From(data), kMember.From(data), kRevision.From(data)};
}

namespace tuningdump {

std::vector<std::uint8_t> Header(int deviceId, int program)
{
    return {SYSEX_START,     kUniversalNonRealTime, std::uint8_t(deviceId), kMidiTuningStandard,
            kTuningBulkDump, std::uint8_t(program)};
}

bool IsStart(std::span<const std::uint8_t> m)
{
    return m.size() > kProgramOffset && m[0] == SYSEX_START && m[1] == kUniversalNonRealTime
        && m[3] == kMidiTuningStandard && m[4] == kTuningBulkDump;
}

} // namespace tuningdump
