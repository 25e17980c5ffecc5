// Reading the module's messages at their named offsets, and the table of
// module models.
#include "module/ModuleExchange.h"
#include "module/ModuleModels.h"
#include "module/NameLists.h"
#include "module/WireFields.h"
#include "sim/DumpHandlers.h"
#include "sim/SysExHex.h"

#include <QDir>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using sim::Hex;

namespace {

std::vector<std::uint8_t> Bytes(const char* hex)
{
    const QByteArray b = Hex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

} // namespace

TEST(IdentityReply, ReadsTheFieldsAfterTheHeaderAndTellsAProteusFromOtherDevices)
{
    struct Row {
        const char* name;
        const char* message;
        int manufacturer;
        int family;
        int member;
        const char* revision;
        bool proteus;
    } rows[] = {
        {"Proteus 2000", "F0 7E 00 06 02 18 04 04 03 00 32 2E 32 36 F7", 0x18, 516, 3, "2.26", true},
        {"member above 127", "F0 7E 10 06 02 18 04 04 01 01 31 2E 30 37 F7", 0x18, 516, 129, "1.07", true},
        {"another maker", "F0 7E 00 06 02 41 04 04 03 00 32 2E 32 36 F7", 0x41, 516, 3, "2.26", false},
        {"another E-mu family", "F0 7E 00 06 02 18 05 04 03 00 32 2E 32 36 F7", 0x18, 517, 3, "2.26", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> m = Bytes(row.message);
        ASSERT_EQ(m.size(), kIdentityHeaderLength + identityreply::kLength + 1);
        const IdentityReply identity = IdentityReply::Read(m.data() + kIdentityHeaderLength);
        EXPECT_EQ(identity.manufacturer, row.manufacturer);
        EXPECT_EQ(identity.family, row.family);
        EXPECT_EQ(identity.member, row.member);
        EXPECT_EQ(identity.revision, QString::fromLatin1(row.revision));
        EXPECT_EQ(identity.IsProteus(), row.proteus);
    }
}

TEST(WireFields, HardwareConfigurationRecordsAndNegativeNumbers)
{
    // After F0 18 0F dd 55 09: unused, 512 user presets, two SIMMs of 8-byte
    // records (id, presets, instruments, two more bytes), F7.
    const std::vector<std::uint8_t> reply = Bytes("00 00 04 02 08"
                                                  " 03 00 00 04 5A 02 00 00"
                                                  " 0D 00 00 02 7F 7F 00 00 F7");
    using namespace hardwareconfig;
    EXPECT_EQ(kUserPresets.From(reply), 512);
    EXPECT_EQ(kSimmCount.From(reply), 2);
    ASSERT_EQ(kRecordLength.From(reply), 8);
    const std::uint8_t* second = reply.data() + kRecordsAt + 8;
    EXPECT_EQ(kSimmId.From(reply.data() + kRecordsAt), 3);
    EXPECT_EQ(kPresets.From(reply.data() + kRecordsAt), 512);
    EXPECT_EQ(kInstruments.From(reply.data() + kRecordsAt), 346);
    EXPECT_EQ(kSimmId.From(second), 13);
    EXPECT_EQ(kPresets.From(second), 256);
    EXPECT_EQ(kInstruments.From(second), -1);

    // A module error about the identity request (command -1) names -1, as
    // the request's own command id.
    const std::vector<std::uint8_t> error = Bytes("F0 18 0F 00 55 70 7F 7F 02 00 F7");
    EXPECT_EQ(moduleerror::kCommand.From(error), kIdentityCommandId);
    EXPECT_EQ(moduleerror::kSubCode.From(error), 2);
    EXPECT_EQ(moduleerror::kSubCode.End() + 1, kModuleErrorLength);
}

TEST(TuningDumpLayout, TheHeaderStartsADumpAndOtherMessagesDoNot)
{
    const std::vector<std::uint8_t> header = tuningdump::Header(0x10, 11);
    EXPECT_EQ(header, Bytes("F0 7E 10 08 01 0B"));
    EXPECT_TRUE(tuningdump::IsStart(header));
    struct Row {
        const char* name;
        const char* message;
    } refused[] = {
        {"the request", "F0 7E 10 08 00 0B F7"},
        {"a real-time single-note change", "F0 7F 10 08 02 0B 01 F7"},
        {"an identity reply", "F0 7E 10 06 02 18 04 04 03 00 F7"},
        {"no program byte", "F0 7E 10 08 01"},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(tuningdump::IsStart(Bytes(row.message)));
    }
}

TEST(ArpDumpLayout, ReadsARealCaptureWhereItsCountsPutTheFields)
{
    const std::vector<QByteArray> messages =
        sim::ReadSyxMessages(QDir(sim::CapturesFolder()).filePath(QStringLiteral("xl7-arp-0000.syx")));
    ASSERT_EQ(messages.size(), 1u);
    const std::vector<std::uint8_t> m(messages[0].begin(), messages[0].end());
    EXPECT_EQ(arpdump::kArp.From(m), 0);
    EXPECT_EQ(arpdump::kSteps.From(m), 32);
    EXPECT_EQ(arpdump::kValuesPerStep.From(m), 4);
    EXPECT_EQ(arpdump::kName.From(m.data()), QStringLiteral("LILY        "));
    // The first step's values, and the ROM id after the 128 values of the table.
    EXPECT_EQ(arpdump::kTable.From(m), 0);
    EXPECT_EQ(arpdump::kTable[2].From(m), 10);
    EXPECT_EQ(arpdump::RomId(32 * 4).From(m), 14);
    EXPECT_EQ(arpdump::Length(32 * 4), m.size());
}

TEST(ModuleModels, EveryModelIsANamedModuleListedOnce)
{
    SetFunctionNameStore({});
    RegisterAllNameLists();
    std::set<int> members;
    for (const ModuleModel& model : kModuleModels) {
        SCOPED_TRACE(model.member);
        EXPECT_TRUE(members.insert(model.member).second);
        EXPECT_FALSE(LookUpName(GetModuleNameList(), model.member).isEmpty());
        EXPECT_EQ(QString::fromUtf16(model.revision).size(), 4);
    }
    // A model the table does not list: 32 channels, a readable display, 2.26.
    const ModuleModel other = ModelOf(3);
    EXPECT_EQ(other.member, 3);
    EXPECT_FALSE(other.sixteenChannels);
    EXPECT_TRUE(other.lcdInterrogation);
    EXPECT_EQ(QString::fromUtf16(other.revision), QStringLiteral("2.26"));
}
