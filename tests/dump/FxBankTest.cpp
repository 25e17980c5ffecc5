// The FX bank: the messages built from the values the connection holds, with
// and without controllers M-P, and a value that cannot travel.
#include "DumpMessages.h"
#include "FakeLink.h"

#include "dump/FxBankExport.h"
#include "module/ParamRecord.h"

using dumptest::Blocks;
using dumptest::FakeLinkTest;
using sim::Hex;

namespace {

// Fixture whose link holds the values that the expected messages below are written from.
class FxBank : public FakeLinkTest {
protected:
    // Sets the channel, the sixteen effect values, the controller assignments including the four
    // for M-P, and one value outside the bank. Each constant below repeats these numbers.
    void SetValues()
    {
        link.FindParameter(MULTIMODE_FX_CTRL_CHANNEL)->value = -3;
        for (int i = 0; i < 16; ++i)
            link.FindParameter(1153 + i)->value = i + 1;
        for (int id = 915; id <= 922; ++id)
            link.FindParameter(id)->value = id - 895; // 20 ... 27
        // Id 923 is never set, and kControllers jumps from 922 straight to 924.
        for (int id = 924; id <= 927; ++id)
            link.FindParameter(id)->value = id - 894; // 30 ... 33
        link.FindParameter(PRESET_KBD_TUNE)->value = 99;  // not part of the bank
        for (int id = 967; id <= 970; ++id)
            link.FindParameter(id)->value = -1;
    }
};

const char kChannel[] = "F0 18 0F 00 55 01 02 0B 01 7D 7F F7"; // 139 = value of 140 (-3)
// The values 1 to 16 set on ids 1153 onward appear in order as the pairs 01 00 to 10 00.
const char kEffects[] = "F0 18 0F 00 55 10 13 7F 7F 10 00"
                        "01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00"
                        "09 00 0A 00 0B 00 0C 00 0D 00 0E 00 0F 00 10 00"
                        "00 00 F7";
// Each controller travels as an id and then a value, two bytes each. For example, 13 07 is 19 + 7
// × 128 = 915, followed by 14 00 = 20.
const char kControllers[] = "F0 18 0F 00 55 01 18"
                            "13 07 14 00 14 07 15 00 15 07 16 00 16 07 17 00"
                            "17 07 18 00 18 07 19 00 19 07 1A 00 1A 07 1B 00"
                            "1C 07 1E 00 1D 07 1F 00 1E 07 20 00 1F 07 21 00 F7";
const char kControllersMtoP[] = "F0 18 0F 00 55 01 08 47 07 7F 7F 48 07 7F 7F 49 07 7F 7F 4A 07 7F 7F F7";

} // namespace

TEST_F(FxBank, BuildsTheEffectsMessagesFromTheHeldValues)
{
    struct Row {
        const char* name;
        bool sixteenControllers;
        std::vector<const char*> messages;
    };
    const Row rows[] = {
        {"12 controllers", false, {kChannel, kEffects, kControllers}},
        {"16 controllers", true, {kChannel, kEffects, kControllers, kControllersMtoP}},
    };
    SetValues();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without CAP_16_CONTROLLERS the M-P message is left out, so only three blocks are
        // expected.
        link.capabilities = row.sixteenControllers ? dumptest::kAllCapabilities
                                                   : dumptest::kAllCapabilities & ~CAP_16_CONTROLLERS;
        // The list starts with one unrelated block to show that the export appends to the list
        // rather than replacing it.
        ByteBlockList blocks = Blocks({Hex("F0 01 F7")});
        const std::size_t sent = ToModule().size();
        ASSERT_TRUE(FxBankExport(link).CreateFXSysexBank(blocks));
        ASSERT_EQ(blocks.size(), row.messages.size() + 1);
        EXPECT_EQ(dumptest::Bytes(blocks, 0), Hex("F0 01 F7")) << "appended after what the list held";
        for (std::size_t i = 0; i < row.messages.size(); ++i)
            EXPECT_EQ(dumptest::Bytes(blocks, i + 1), Hex(row.messages[i])) << i;
        // Building the bank sends nothing to the module.
        EXPECT_EQ(ToModule().size(), sent);
    }

    // A value that cannot travel in 14 bits: no bank at all.
    link.FindParameter(1160)->value = 9000;
    // 9000 is past 8191, the largest signed 14-bit value, so the export fails and the empty list
    // stays empty.
    ByteBlockList blocks;
    EXPECT_FALSE(FxBankExport(link).CreateFXSysexBank(blocks));
    EXPECT_TRUE(blocks.empty());
}
