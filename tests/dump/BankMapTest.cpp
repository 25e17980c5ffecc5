// Bank map dumps against the simulated module: raw and decoded, both ways,
// through a file, and what a short or refused reply does.
#include "DumpSimTest.h"

#include "connection/Proteus.h"
#include "dump/BankMapDump.h"
#include "dump/OleProps.h"

#include <QTemporaryDir>

namespace dumptest {
namespace {

// The exact request the module must receive for a bank map download. Tests compare what was sent
// against it byte for byte, so a change in the request format must change this string too.
constexpr char kRequest[] = "F0 18 0F 00 55 17 F7";

// Helpers that read and overwrite the simulated module's bank map directly, without any MIDI
// traffic. A test can set a known map before a download and check the module's map after an
// upload.
class BankMapTest : public DumpSimTest {
protected:
    std::vector<int> ModuleMap()
    {
        // Runs through OnModule, the fixture's way into the simulated module, and returns a copy
        // of its current map.
        return OnModule([](sim::Module& m) { return m.state().bankMap; });
    }
    void SetModuleMap(const std::vector<int>& v)
    {
        OnModule([&](sim::Module& m) { m.state().bankMap = v; });
    }
};

TEST_F(BankMapTest, DownloadKeepsTheReplyWhole)
{
    // A block already in the list must stay at the front. The download appends its reply rather
    // than replacing the list.
    ByteBlockList blocks{MakeByteBlock(QByteArray("kept"))};
    ASSERT_TRUE(proteus->DownloadBankMap(blocks));
    EXPECT_EQ(ToModule(), Messages{sim::Hex(kRequest)});
    EXPECT_EQ(ToMessages(blocks), (Messages{QByteArray("kept"), BankMapMessage(0, StartMap())}));
    // The appended block holds the whole reply message, not just the map values, and its size is
    // pinned here.
    EXPECT_EQ(blocks.back()->Size(), 519u);
}

TEST_F(BankMapTest, RoundTripModuleFileModuleIsByteExact)
{
    std::vector<int> map = StartMap();
    // The largest and smallest values a signed 14-bit field can hold, plus the last index, check
    // that encoding and decoding survive every hop.
    map[3] = 8191;
    map[130] = -8192;
    map[255] = 4;
    SetModuleMap(map);
    ByteBlockList downloaded;
    ASSERT_TRUE(proteus->DownloadBankMap(downloaded));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("BankMap.sysex"));
    ASSERT_TRUE(proteus->WriteSysExFile(path, downloaded, OleProps()));
    ByteBlockList read;
    OleProps props;
    ASSERT_TRUE(proteus->ReadSysExFile(path, read, props));
    EXPECT_EQ(ToMessages(read), ToMessages(downloaded));

    // Zeroing the module's map first means the final equality can only hold if the upload wrote
    // the map.
    SetModuleMap(std::vector<int>(256, 0));
    // Uploads the blocks read back from the file, not the downloaded ones, so the file round trip
    // is part of what is checked.
    ASSERT_TRUE(BankMapDump(*proteus).UploadBankMap(read));
    EXPECT_EQ(ToModule().back(), BankMapMessage(0, map));
    EXPECT_EQ(ModuleMap(), map);
}

TEST_F(BankMapTest, UploadGoesWithTheCurrentDeviceId)
{
    // A map saved from a module under id 0 goes to this one under id 9.
    StartDumps({.deviceId = 9});
    std::vector<int> map(256, 7);
    // The block is built from a message encoded under id 0, as if saved from another module.
    ByteBlockList blocks = ToBlocks({BankMapMessage(0, map)});
    ASSERT_TRUE(BankMapDump(*proteus).UploadBankMap(blocks));
    EXPECT_EQ(ToModule(), Messages{BankMapMessage(9, map)});
    EXPECT_EQ(ModuleMap(), map);
    // The caller's block is left as it was.
    EXPECT_EQ(ToMessages(blocks), Messages{BankMapMessage(0, map)});
}

TEST_F(BankMapTest, GetDecodesSignedValuesAndSetSendsThemBackUnchanged)
{
    std::vector<int> map = StartMap();
    map[0] = -1;     // 7F 7F
    map[200] = 300;
    SetModuleMap(map);
    std::int16_t values[256] = {};
    ASSERT_TRUE(proteus->GetBankMap(values));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(values[i], map[std::size_t(i)]) << i;
    // Built from the original map before the module is cleared, so it is what the module itself
    // sends for that map.
    const QByteArray received = BankMapMessage(0, map);

    SetModuleMap(std::vector<int>(256, 0));
    // SetBankMap re-encodes the decoded values. Equality with the received message shows the
    // decode and encode are lossless, negatives included.
    ASSERT_TRUE(proteus->SetBankMap(values));
    EXPECT_EQ(ToModule().back(), received);
    EXPECT_EQ(ModuleMap(), map);
}




} // namespace
} // namespace dumptest
