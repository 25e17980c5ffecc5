// Reading the module's messages at their named offsets, and the table of
// module models.
#include "module/ModuleExchange.h"
#include "module/ModuleModels.h"
#include "module/NameLists.h"
#include "module/WireFields.h"
#include "sim/SysExHex.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using sim::Hex;

namespace {

// Parses the spaced hex through sim::Hex and copies it into a byte vector, because the field
// readers below take std::uint8_t data.
std::vector<std::uint8_t> Bytes(const char* hex)
{
    const QByteArray b = Hex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

} // namespace

// Family and member are read as 14-bit numbers, low 7 bits first. For example, 04 04 gives 4 +
// 4·128 = 516, and member 01 01 gives 129. The revision is the four ASCII bytes that follow.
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
        // The whole message must be exactly the header, the reply's fields and the closing F7,
        // which is 15 bytes in every row.
        ASSERT_EQ(m.size(), kIdentityHeaderLength + identityreply::kLength + 1);
        const IdentityReply identity = IdentityReply::Read(m.data() + kIdentityHeaderLength);
        EXPECT_EQ(identity.manufacturer, row.manufacturer);
        EXPECT_EQ(identity.family, row.family);
        EXPECT_EQ(identity.member, row.member);
        EXPECT_EQ(identity.revision, QString::fromLatin1(row.revision));
        // The rows show that the maker 0x41 or the family 517 alone is enough to make IsProteus
        // false.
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
    // The fields read from this slice itself. User presets are the pair 00 04 at bytes 1 and 2, so
    // 0 + 4·128 = 512.
    EXPECT_EQ(kUserPresets.From(reply), 512);
    EXPECT_EQ(kSimmCount.From(reply), 2);
    ASSERT_EQ(kRecordLength.From(reply), 8);
    // Each record is kRecordLength bytes, so the second record starts 8 bytes after kRecordsAt.
    const std::uint8_t* second = reply.data() + kRecordsAt + 8;
    EXPECT_EQ(kSimmId.From(reply.data() + kRecordsAt), 3);
    EXPECT_EQ(kPresets.From(reply.data() + kRecordsAt), 512);
    // The instrument pair 5A 02 gives 90 + 2·128 = 346.
    EXPECT_EQ(kInstruments.From(reply.data() + kRecordsAt), 346);
    EXPECT_EQ(kSimmId.From(second), 13);
    EXPECT_EQ(kPresets.From(second), 256);
    // The pair 7F 7F, which is 0x3FFF, reads as a signed 14-bit value, so it gives -1 rather than
    // 16383.
    EXPECT_EQ(kInstruments.From(second), -1);

    // A module error about the identity request (command -1) names -1, as
    // the request's own command id.
    const std::vector<std::uint8_t> error = Bytes("F0 18 0F 00 55 70 7F 7F 02 00 F7");
    // The command pair 7F 7F is read signed as -1, which is the id used for the identity request.
    EXPECT_EQ(moduleerror::kCommand.From(error), kIdentityCommandId);
    EXPECT_EQ(moduleerror::kSubCode.From(error), 2);
    // The sub-code is the last field, so its end plus one byte for the F7 is the full error
    // length.
    EXPECT_EQ(moduleerror::kSubCode.End() + 1, kModuleErrorLength);
}

TEST(TuningDumpLayout, TheHeaderStartsADumpAndOtherMessagesDoNot)
{
    // The device id 0x10 and the program 11 (0x0B) take the last two header bytes after the
    // universal non-real-time tuning ids.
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
        // A message counts as a start only with the non-real-time 7E, sub-ids 08 01 and a program
        // byte present.
        EXPECT_FALSE(tuningdump::IsStart(Bytes(row.message)));
    }
}

TEST(WireFields, UniversalHeadersOfAnyDevice)
{
    struct Row {
        const char* name;
        const char* message;
        bool identityReply;
    } rows[] = {
        {"an identity reply", "F0 7E 10 06 02 18 04 04 03 00 F7", true},
        {"an identity reply to all devices", "F0 7E 7F 06 02 F7", true},
        {"the header alone", "F0 7E 00 06 02", true},
        {"an identity request", "F0 7E 10 06 01 F7", false},
        {"a real-time message", "F0 7F 10 06 02 F7", false},
        {"a tuning dump", "F0 7E 10 08 01 0B", false},
        {"a module message", "F0 18 0F 00 55 06 02 F7", false},
        {"no start byte", "00 7E 10 06 02 F7", false},
        {"cut before its second id", "F0 7E 10 06", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The device byte is not checked, so 10, 00 and 7F all match. A message cut off before its
        // second sub-id is refused, but the header alone with no F7 is accepted.
        EXPECT_EQ(universal::Is(Bytes(row.message), kUniversalNonRealTime, kGeneralInformation, kIdentityReply),
                  row.identityReply);
    }
    EXPECT_EQ(universal::kDeviceId.From(Bytes("F0 7E 10 06 02 F7")), 0x10);
}

TEST(WireFields, NumbersWrittenReadBackAndOnesThatDoNotFitWriteNothing)
{
    std::vector<std::uint8_t> m = Bytes("F0 11 22 33 44 F7");
    // The field covers bytes 2 and 3 of m and writes them low 7 bits first. For example, 128 is
    // written as 00 01.
    const Value14Field field{2};
    // Each Put must change only its own two bytes, so the checks below look at the bytes on either
    // side.
    for (int value : {0, 1, 127, 128, 8191, -1, -8192}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(field.Put(m, value));
        EXPECT_EQ(field.From(m), value);
        EXPECT_EQ(m.front(), 0xF0);
        EXPECT_EQ(m[1], 0x11);
        EXPECT_EQ(m[4], 0x44);
    }
    ASSERT_TRUE(field.Put(m, -1));
    EXPECT_EQ(m, Bytes("F0 11 7F 7F 44 F7"));
    // Values outside the signed 14-bit range -8192..8191 return false and leave m as it was, as
    // the last check confirms.
    EXPECT_FALSE(field.Put(m, 8192));
    EXPECT_FALSE(field.Put(m, -8193));
    EXPECT_EQ(m, Bytes("F0 11 7F 7F 44 F7"));
}

TEST(TuningDumpLayout, EntriesGiveTheSemitoneAndTheFineOffsetHighByteFirst)
{
    // Each key has a 3-byte entry: the semitone, then the fine offset high byte, then the low
    // byte.
    std::vector<std::uint8_t> dump(tuningdump::kSize, 0);
    // Key 0 and key 127, the first and the last entry before the checksum.
    const std::size_t first = tuningdump::kEntriesOffset;
    const std::size_t last = tuningdump::kChecksumOffset - 3;
    const std::vector<std::uint8_t> key0 = Bytes("3C 01 02");
    const std::vector<std::uint8_t> key127 = Bytes("7F 7F 7F");
    std::copy(key0.begin(), key0.end(), dump.begin() + std::ptrdiff_t(first));
    std::copy(key127.begin(), key127.end(), dump.begin() + std::ptrdiff_t(last));
    using namespace tuningdump;
    EXPECT_EQ(Semitone(0).From(dump), 60);
    EXPECT_EQ(FineHigh(0).From(dump), 1);
    EXPECT_EQ(FineLow(0).From(dump), 2);
    // The fine offset is the high byte shifted by 7 plus the low byte, so 1·128 + 2 = 130.
    EXPECT_EQ(Fine(0).From(dump), 130);
    EXPECT_EQ(Semitone(127).From(dump), 127);
    // Unlike the signed fields above, the fine offset is read unsigned, so 7F 7F gives 16383.
    EXPECT_EQ(Fine(127).From(dump), 16383);
    // The entry for key 127 ends exactly where the checksum begins.
    EXPECT_EQ(Fine(127).End(), kChecksumOffset);
}

TEST(ModuleModels, EveryModelIsANamedModuleListedOnce)
{
    // The name store is emptied and then refilled so that LookUpName sees only the registered
    // lists.
    SetFunctionNameStore({});
    RegisterAllNameLists();
    std::set<int> members;
    for (const ModuleModel& model : kModuleModels) {
        SCOPED_TRACE(model.member);
        EXPECT_TRUE(members.insert(model.member).second);
        EXPECT_FALSE(LookUpName(GetModuleNameList(), model.member).isEmpty());
        // Each revision is a UTF-16 string of four characters, in the same form as "2.26".
        EXPECT_EQ(QString::fromUtf16(model.revision).size(), 4);
    }
    // A model the table does not list: 32 channels, a readable display, 2.26.
    const ModuleModel other = ModelOf(3);
    EXPECT_EQ(other.member, 3);
    EXPECT_FALSE(other.sixteenChannels);
    EXPECT_TRUE(other.lcdInterrogation);
    EXPECT_EQ(QString::fromUtf16(other.revision), QStringLiteral("2.26"));
}
