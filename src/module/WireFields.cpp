/*
 * Holds the out-of-line field readers and builders: text decoding, the identity reply, the
 * universal-header test, and the tuning dump's header and start test.
 */
#include "module/WireFields.h"

#include "core/Codepage.h"

QString TextField::From(const std::uint8_t* bytes) const
{
    // Decodes exactly length bytes from at, with no terminator needed.
    return AnsiToWide(bytes + at, length);
}

IdentityReply IdentityReply::Read(const std::uint8_t* data)
{
    using namespace identityreply;
    return {kMaker.From(data), kFamily.From(data), kMember.From(data), kRevision.From(data)};
}

namespace universal {

bool Is(std::span<const std::uint8_t> m, std::uint8_t kind, std::uint8_t sub1, std::uint8_t sub2)
{
    // The length is checked first so every byte read stays inside m; the device byte is not
    // compared.
    return m.size() >= kHeaderLength && m[0] == SYSEX_START && kKind.From(m) == kind && kSubId1.From(m) == sub1
        && kSubId2.From(m) == sub2;
}

} // namespace universal

namespace tuningdump {

std::vector<std::uint8_t> Header(int deviceId, int program)
{
    return {SYSEX_START,     kUniversalNonRealTime, std::uint8_t(deviceId), kMidiTuningStandard,
            kTuningBulkDump, std::uint8_t(program)};
}

bool IsStart(std::span<const std::uint8_t> m)
{
    // At least six bytes are needed, F0 through the program byte.
    return m.size() > kProgramOffset && universal::Is(m, kUniversalNonRealTime, kMidiTuningStandard, kTuningBulkDump);
}

} // namespace tuningdump
