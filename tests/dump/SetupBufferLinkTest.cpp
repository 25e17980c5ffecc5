// The multisetup buffer's validation by the dump's own counts, on a scripted
// link: the dump is given to the buffer, nothing goes to a module.
#include "DumpMessages.h"
#include "FakeLink.h"

#include "dump/SetupBuffer.h"

using dumptest::kAllCapabilities;
using dumptest::SmallDump;
using sim::Hex;

namespace {

/// A capture file's bytes.
QByteArray Capture(const char* name)
{
    QByteArray bytes;
    for (const QByteArray& message : dumptest::Capture(QString::fromLatin1(name)))
        bytes += message;
    return bytes;
}

class SetupBufferOnLink : public dumptest::FakeLinkTest {
protected:
    void SetUp() override { link.capabilities = kAllCapabilities; }
};

} // namespace

TEST_F(SetupBufferOnLink, ValidatesByTheDumpsOwnCounts)
{
    const QByteArray small = SmallDump();
    // The row cuts below are offsets into this 87-byte dump, so its size is checked first: if
    // SmallDump changed, every cut would land somewhere else.
    ASSERT_EQ(small.size(), 87);
    struct Row {
        const char* name;
        QByteArray dump;
        bool valid;
        int triggers;
        int parts;
        const char* log;
    };
    // The cuts follow the dump's own layout: the first 50 bytes are the fixed part, so cutting
    // after 49 puts the closing F7 inside the last channel value. The triggers end at 70 and the
    // parts fill the rest up to the final F7. Writing 7F 7F into a count makes that count read as
    // negative.
    const Row rows[] = {
        {"whole", small, true, 4, 2, nullptr},
        {"fixed part and F7 only", small.left(50) + Hex("F7"), true, 0, 0,
         "Downloaded setup buffer has no beat triggers or parts"},
        {"triggers without parts", small.left(70) + Hex("F7"), true, 4, 0, "Downloaded setup buffer has no beat parts"},
        {"the real capture", Capture("a2k-setup.syx"), true, 0, 0, nullptr},
        {"empty", QByteArray(), false, 0, 0, "Downloaded setup buffer is empty (buf_start:0x"},
        {"19 bytes", small.left(18) + Hex("F7"), false, 0, 0,
         "Downloaded setup buffer is smaller that the minimum header size"},
        {"another command", QByteArray(small).replace(5, 1, Hex("1D")), false, 0, 0,
         "Downloaded setup buffer has invalid prefix bytes"},
        {"the F7 inside the last channel value", small.left(49) + Hex("F7"), false, 0, 0,
         "Downloaded setup buffer is smaller than header byte counts indicate"},
        {"triggers cut short", small.left(66) + Hex("F7"), false, 0, 0,
         "Downloaded setup buffer is smaller than header byte counts + triggers indicate"},
        {"parts cut short", small.left(84) + Hex("F7"), false, 0, 0,
         "Downloaded setup buffer is smaller than header byte counts + triggers + beats indicate"},
        {"negative master count", QByteArray(small).replace(6, 2, Hex("7F 7F")), false, 0, 0,
         "Downloaded setup buffer has a negative count"},
        {"negative part count", QByteArray(small).replace(70, 2, Hex("7F 7F")), false, 0, 0,
         "Downloaded setup buffer has a negative count"},
    };
    // Each row starts from a fresh link and a buffer that already holds the real capture, so a
    // refused row can be checked to leave that capture in place.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        Log().SetLevel(4);
        SetupBuffer buffer(&link);
        ASSERT_TRUE(buffer.SetDump(MakeByteBlock(Capture("a2k-setup.syx"))));
        Log().Clear();
        // SetDump's result must equal the row's verdict. The error text is only looked for on
        // refused rows, because the sparse rows that are accepted warn later, from Validate.
        EXPECT_EQ(buffer.SetDump(MakeByteBlock(row.dump)), row.valid);
        if (row.log && !row.valid) {
            EXPECT_TRUE(Log().Contains(QLatin1String(row.log))) << row.log;
        }
        // A dump that does not hold together is never taken: the one held stays.
        EXPECT_EQ(buffer.GetDump()->ToByteArray(), row.valid ? row.dump : Capture("a2k-setup.syx"));
        // The -1 starting values prove that Validate writes both counts, even when they are zero.
        int triggers = -1;
        int parts = -1;
        Log().Clear();
        // Validate checks whatever is held. That is the row's dump when it was taken, and
        // otherwise the capture, which has no triggers or parts, so it passes either way.
        EXPECT_TRUE(buffer.Validate(&triggers, &parts));
        EXPECT_EQ(triggers, row.valid ? row.triggers : 0);
        EXPECT_EQ(parts, row.valid ? row.parts : 0);
        if (row.log && row.valid) {
            EXPECT_TRUE(Log().Contains(QLatin1String(row.log))) << row.log;
        }
    }
}
