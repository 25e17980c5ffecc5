// Module SysEx framing, 14-bit numbers and MIDI message lengths.
#include "module/ModuleSysEx.h"
#include "sim/SysExHex.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using sim::Hex;

namespace {

// Turns a hex text into a vector exactly as long as its bytes, so the functions under test get no
// slack past the end.
std::vector<std::uint8_t> Bytes(const char* hex)
{
    const QByteArray b = Hex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// Copies Length() bytes from Data() so that a built message can be compared with Hex text.
QByteArray ToBytes(const SysExMessage& m)
{
    return QByteArray(reinterpret_cast<const char*>(m.Data()), qsizetype(m.Length()));
}

} // namespace

// Numbers travel as 14-bit two's complement split into two 7-bit bytes, low part first. So 128 is
// 0x080, giving "00 01"; -1 is 0x3FFF, giving "7F 7F"; and -8192 is 0x2000, giving "00 40". The
// range is -8192 to 8191.
TEST(SysExValue14, EncodesTheRepresentableRangeAndRefusesTheRest)
{
    struct Row {
        const char* name;
        int value;
        std::optional<const char*> bytes; // nullopt: refused
    } rows[] = {
        {"zero", 0, "00 00"},
        {"largest 7-bit", 127, "7F 00"},
        {"carry into the high byte", 128, "00 01"},
        {"largest", 8191, "7F 3F"},
        {"minus one", -1, "7F 7F"},
        {"smallest", -8192, "00 40"},
        {"one above the range", 8192, std::nullopt},
        {"one below the range", -8193, std::nullopt},
        {"far out", 100000, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 0xEE marks both bytes, so a refused value can be seen to have written nothing.
        std::uint8_t out[2] = {0xEE, 0xEE};
        const bool fits = SysExValue14::Encode(row.value, out);
        ASSERT_EQ(fits, row.bytes.has_value());
        if (!fits) {
            EXPECT_EQ(out[0], 0xEE); // nothing written
            EXPECT_EQ(out[1], 0xEE);
            continue;
        }
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), 2), Hex(*row.bytes));
        EXPECT_LT(out[0], 0x80);
        EXPECT_LT(out[1], 0x80);
        // Decoding must give back the original value, sign included.
        EXPECT_EQ(SysExValue14::Decode(out[0], out[1]), row.value);
    }
}

TEST(SysExValue14, ReadsOnlyInsideTheData)
{
    const std::vector<std::uint8_t> data = Bytes("05 7F 7F 00 40");
    int v = 42;
    // Read takes the two bytes at the given offset: at 1 they are 7F 7F, so -1; at 3 they are 00
    // 40, so -8192.
    EXPECT_TRUE(SysExValue14::Read(data, 1, v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(SysExValue14::Read(data, 3, v));
    EXPECT_EQ(v, -8192);
    v = 42;
    // At offset 4 only one byte remains, and at 9 none, so both reads fail and leave v as it was.
    EXPECT_FALSE(SysExValue14::Read(data, 4, v)); // one byte left
    EXPECT_FALSE(SysExValue14::Read(data, 9, v));
    EXPECT_EQ(v, 42);
    // The top bit is no part of the number.
    EXPECT_EQ(SysExValue14::Decode(0x81, 0x80), 1);
}

TEST(ModuleSysExMessage, FramesTheCommandAndRefusesWhatWouldCorruptIt)
{
    // The frame is F0 18 0F, the device id, 55, the command, the data, then F7. Here the command
    // comes out as 02, and 257, which is 2×128+1, comes out as "01 02".
    ModuleSysExMessage request(5, CMD_PARAMETER_REQUEST);
    request.AddByte(1).AddValue14(257);
    EXPECT_TRUE(request.IsValid());
    EXPECT_EQ(ToBytes(request), Hex("F0 18 0F 05 55 02 01 01 02 F7"));

    // 388 is 3×128+4, giving "04 03", and -1 gives "7F 7F"; the edit command comes out as 01.
    ModuleSysExMessage edit(0x7F, CMD_PARAMETER_EDIT);
    edit.AddByte(2).AddValue14(388).AddValue14(-1);
    EXPECT_EQ(ToBytes(edit), Hex("F0 18 0F 7F 55 01 02 04 03 7F 7F F7"));

    struct Row {
        const char* name;
        int deviceId;
        int command;
        int byte;
        int value;
    } refused[] = {
        {"device id above 127", 128, CMD_PARAMETER_REQUEST, 1, 0},
        {"negative device id", -1, CMD_PARAMETER_REQUEST, 1, 0},
        {"command with the top bit", 0, 0x80, 1, 0},
        {"data byte with the top bit", 0, CMD_PARAMETER_REQUEST, 0x80, 0},
        {"number above 8191", 0, CMD_PARAMETER_REQUEST, 1, 8192},
        {"number below -8192", 0, CMD_PARAMETER_REQUEST, 1, -8193},
    };
    // Each bad id, command, byte or number marks the message invalid with an error text, and a
    // later good byte does not clear that state.
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        ModuleSysExMessage m(row.deviceId, row.command);
        m.AddByte(row.byte).AddValue14(row.value);
        EXPECT_FALSE(m.IsValid());
        EXPECT_FALSE(m.Error().isEmpty());
        m.AddByte(1); // stays invalid
        EXPECT_FALSE(m.IsValid());
        // Whatever was built, no byte between F0 and F7 has its top bit set.
        for (unsigned i = 1; i + 1 < m.Length(); ++i)
            EXPECT_LT(m.Data()[i], 0x80) << i;
    }
}

// Lengths come from the status byte and are clipped at the end of the data. SysEx runs to its F7
// inclusive, or to the end if there is none. Note on and pitch wheel take 3 bytes, program change
// 2, F1 and F3 take 2, F2 takes 3 and F8 takes 1. A stray data byte or F7 counts as 1.
TEST(GetMessageLength, MeasuresEachMessageWithinTheReceivedData)
{
    struct Row {
        const char* name;
        const char* data;
        int length;
    } rows[] = {
        {"SysEx up to its F7", "F0 01 02 F7 90 3C 40", 4},
        {"SysEx without F7 runs to the end", "F0 18 0F 00 55 01", 6},
        {"note on", "90 3C 40 F0", 3},
        {"program change", "C0 05 90", 2},
        {"pitch wheel", "E0 00 40", 3},
        {"F1 takes two bytes", "F1 05 F8", 2},
        {"song position", "F2 01 02", 3},
        {"song select", "F3 01", 2},
        {"clock", "F8 F8", 1},
        {"stray data byte alone", "05 06", 1},
        {"stray F7 alone", "F7 F0", 1},
        {"note on cut short by the end", "90 3C", 2},
        {"F1 cut short by the end", "F1", 1},
        {"nothing", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Exactly as long as the data, so a read past it is caught.
        const std::vector<std::uint8_t> data = Bytes(row.data);
        const std::uint8_t* begin = data.data();
        EXPECT_EQ(GetMessageLength(begin, begin + data.size()), row.length);
    }
}

TEST(IsModuleErrorReply, NeedsTheWholeErrorHeadAndTheDeviceId)
{
    // The reply carries 70 where a command goes, after the F0 18 0F head, device 5 and 55.
    const std::vector<std::uint8_t> error = Bytes("F0 18 0F 05 55 70 02 00 01 00 F7");
    EXPECT_TRUE(IsModuleErrorReply(error.data(), error.size(), 5));
    EXPECT_FALSE(IsModuleErrorReply(error.data(), error.size(), 6));
    // Nine bytes drop the last byte the check looks at, so the shortened reply is refused even
    // with the right device.
    EXPECT_FALSE(IsModuleErrorReply(error.data(), 9, 5)); // sub-code cut off
    const std::vector<std::uint8_t> reply = Bytes("F0 18 0F 05 55 01 02 00 01 00 F7");
    // The same shape with 01 in place of 70 is not taken as an error reply.
    EXPECT_FALSE(IsModuleErrorReply(reply.data(), reply.size(), 5));
}

// Any device id in the fourth byte is accepted. What must match is F0, the maker byte 18, the
// product byte 0F, the designator 55 and a present command byte; no F7 is needed.
TEST(IsModuleMessage, TakesTheModuleFramingOfAnyDeviceAndNothingElse)
{
    struct Row {
        const char* name;
        const char* bytes;
        bool module;
        bool setupDump; // with CMD_SETUP_DUMP as its command
    };
    const Row rows[] = {
        {"a setup dump request of device 0", "F0 18 0F 00 55 1D F7", true, false},
        {"a handshake of device 127", "F0 18 0F 7F 55 7F F7", true, false},
        {"a setup dump's head", "F0 18 0F 05 55 1C 0B 00", true, true},
        {"the head without its command byte", "F0 18 0F 00 55", false, false},
        {"the maker alone", "F0 18", false, false},
        {"another maker's message", "F0 41 0F 00 55 1C F7", false, false},
        {"another product of the maker", "F0 18 04 00 55 1C F7", false, false},
        {"another designator", "F0 18 0F 00 56 1C F7", false, false},
        {"no SysEx start", "F1 18 0F 00 55 1C F7", false, false},
        {"the universal identity request", "F0 7E 7F 06 01 F7", false, false},
        {"the universal identity reply", "F0 7E 00 06 02 18 04 02 00 00 30 31 30 30 F7", false, false},
        {"empty", "", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Exactly as long as the bytes, so a read past them is caught.
        const std::vector<std::uint8_t> m = Bytes(row.bytes);
        EXPECT_EQ(IsModuleMessage(m), row.module);
        // With a command given, the byte after 55 must equal it: only the row with 1C passes for
        // CMD_SETUP_DUMP, and 1D does not.
        EXPECT_EQ(IsModuleMessage(m, CMD_SETUP_DUMP), row.setupDump);
    }
}
