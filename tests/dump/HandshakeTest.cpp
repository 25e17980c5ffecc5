// Dump handshakes on the wire and the flattening of a preset dump.
#include "DumpMessages.h"
#include "FakeLink.h"

#include "dump/DumpHandshake.h"
#include "dump/PresetDumpFormat.h"

namespace dumptest {
namespace {

class HandshakeTest : public FakeLinkTest {};

TEST_F(HandshakeTest, EachCodeGoesOutAsSevenBytesWithTheCurrentDeviceId)
{
    // A nonzero id shows that the fourth byte of each message comes from the link when it is sent.
    link.deviceId = 0x21;
    const struct {
        int code;
        const char* wire;
    } rows[] = {
        {HANDSHAKE_EOF, "F0 18 0F 21 55 7B F7"},    {HANDSHAKE_WAIT, "F0 18 0F 21 55 7C F7"},
        {HANDSHAKE_CANCEL, "F0 18 0F 21 55 7D F7"}, {HANDSHAKE_NAK, "F0 18 0F 21 55 7E F7"},
        {HANDSHAKE_ACK, "F0 18 0F 21 55 7F F7"},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(DumpHandshake(link).SendHandshake(row.code));
    const Messages sent = ToModule();
    // Each call sends exactly one message, so the recorded list lines up with the rows in order.
    ASSERT_EQ(sent.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(sent[i], sim::Hex(rows[i].wire)) << rows[i].wire;
}

TEST_F(HandshakeTest, ClosedPortFailsAndLogsTheCodeInDecimal)
{
    link.outputOpen = false;
    // 125 is 0x7D, the CANCEL byte, logged in decimal. Nothing reaches the closed port.
    EXPECT_FALSE(DumpHandshake(link).SendHandshake(HANDSHAKE_CANCEL));
    EXPECT_TRUE(Log().Contains(QStringLiteral("Failed to send handshake request 125")));
    EXPECT_TRUE(ToModule().empty());
}

// With device id 5, the rows accept a seven-byte message and a nine-byte one carrying a packet
// number. They refuse eight or ten bytes, a missing F7, another device and a code outside the
// handshake set.
TEST(ParseHandshake, AcceptsTheShortFormAndTheFormWithAPacketNumber)
{
    const struct {
        const char* name;
        const char* bytes;
        int code;
        int packet;
    } rows[] = {
        {"short ACK", "F0 18 0F 05 55 7F F7", HANDSHAKE_ACK, -1},
        {"short EOF", "F0 18 0F 05 55 7B F7", HANDSHAKE_EOF, -1},
        {"numbered NAK", "F0 18 0F 05 55 7E 03 01 F7", HANDSHAKE_NAK, 131},
        {"numbered ACK 0", "F0 18 0F 05 55 7F 00 00 F7", HANDSHAKE_ACK, 0},
        {"other device", "F0 18 0F 06 55 7F F7", -1, -1},
        {"not a handshake code", "F0 18 0F 05 55 10 F7", -1, -1},
        {"one number byte", "F0 18 0F 05 55 7F 03 F7", -1, -1},
        {"no end", "F0 18 0F 05 55 7F 00", -1, -1},
        {"longer message", "F0 18 0F 05 55 7F 01 02 03 F7", -1, -1},
        {"empty", "", -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray b = sim::Hex(row.bytes);
        // Starting at 99 shows that the packet is written on every call, and is -1 when there is
        // no number or the message is refused.
        int packet = 99;
        EXPECT_EQ(DumpHandshake::ParseHandshake({reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())},
                                          5, &packet),
                  row.code);
        // The pair 03 01 reads as 3 + 1 × 128 = 131.
        EXPECT_EQ(packet, row.packet);
    }
}

TEST(ConvertBlocksToBlock, JoinsTheHeaderAndEveryPayloadOfARealDump)
{
    for (const char* name : {"a2k-user-preset-0000.syx", "cs-rom4-preset-0000.syx"}) {
        SCOPED_TRACE(name);
        const Messages dump = Capture(QString::fromLatin1(name));
        ASSERT_GT(dump.size(), 2u);
        // The expected bytes are the header without its F7, then each packet minus its first nine
        // and last two bytes, then a single F7.
        QByteArray expected = dump[0].chopped(1);
        for (std::size_t i = 1; i < dump.size(); ++i)
            expected += dump[i].mid(9, dump[i].size() - 11);
        expected += char(0xF7);

        const TPtr<_ByteBlock> flat = DumpHandshake::ConvertBlocksToBlock(ToBlocks(dump));
        ASSERT_TRUE(flat);
        EXPECT_EQ(flat->ToByteArray(), expected);
        // Header without F7, the payload the header announces, one F7.
        const long announced = PresetHeaderByteCount(ToBlocks(dump).front()->Bytes());
        // The header gives 35 bytes once its F7 is cut. The payload must match the count the
        // header announces.
        EXPECT_EQ(long(flat->Size()), 35 + announced + 1);
    }
}

TEST(ConvertBlocksToBlock, RefusesBlocksTooShortForWhatIsCutFromThem)
{
    const Messages dump = Capture(QStringLiteral("a2k-user-preset-0000.syx"));
    ASSERT_GT(dump.size(), 2u);
    const struct {
        const char* name;
        Messages blocks;
    } rows[] = {
        {"empty list", {}},
        {"short header", {dump[0].left(20), dump[1]}},
        {"ten-byte packet", {dump[0], dump[1], sim::Hex("F0 18 0F 00 55 10 02 02 00 F7")}},
    };
    // A 20-byte header and a ten-byte packet are shorter than what is cut from them; the packet
    // alone loses 9 + 2 = 11 bytes. In each case no block results.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(DumpHandshake::ConvertBlocksToBlock(ToBlocks(row.blocks)));
    }
    // The smallest packet has an empty payload.
    const TPtr<_ByteBlock> flat =
        DumpHandshake::ConvertBlocksToBlock(ToBlocks({dump[0], sim::Hex("F0 18 0F 00 55 10 02 01 00 7F F7")}));
    ASSERT_TRUE(flat);
    // An eleven-byte packet leaves no payload, so the result is the header rebuilt byte for byte.
    EXPECT_EQ(flat->ToByteArray(), dump[0]);
}

} // namespace
} // namespace dumptest
