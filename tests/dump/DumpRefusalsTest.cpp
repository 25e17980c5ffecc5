// What the dumps refuse, on a scripted link: damaged or misfit blocks and
// replies, a module without the dump's capability, no connection; and the
// real captures passing the checks a restore runs.
#include "DumpMessages.h"
#include "FakeLink.h"

#include "dump/BankMapDump.h"
#include "dump/DumpFiles.h"
#include "dump/OleProps.h"
#include "dump/PresetTransfer.h"
#include "dump/SetupArpTuningDumps.h"
#include "module/ReplyKinds.h"

#include <QDir>

#include <functional>

namespace dumptest {
namespace {

/// A module that gives every dump.
class DumpsOnLink : public FakeLinkTest {
protected:
    // Tests built on DumpsOnLink start from kAllDumps, which is CAP_TESTED plus each dump
    // capability; a row that needs a missing capability clears one bit from this set.
    void SetUp() override { link.capabilities = kAllDumps; }
};

// These three fixtures add nothing to DumpsOnLink; they only group the tests under their own names
// and share its SetUp.
class BankMapOnLink : public DumpsOnLink {};
// The bank map request as the fake link sees it; rows answer it with link.Answer, and the length
// table further down reuses it for its bank map row. Its command byte 0x17 is also the command the
// ModuleError row refuses.
constexpr char kRequest[] = "F0 18 0F 00 55 17 F7";
class PresetTransferOnLink : public DumpsOnLink {};
class UploadChecks : public DumpsOnLink {};

/// Every capability but CAP_TESTED, as during the capability probe.
class SetupArpTuningOnLink : public FakeLinkTest {
protected:
    // Unlike kAllDumps, this set lacks CAP_TESTED; tests on this fixture clear one more bit from
    // it when a row needs a capability missing.
    void SetUp() override { link.capabilities = kAllCapabilities; }
};

// BankMapMessage with 256 values is 6 header bytes, 512 value bytes and F7, so 519 bytes; each row
// changes one thing in that valid message. For example, 518 and 520 bytes are one short and one
// long.
TEST_F(BankMapOnLink, UploadRefusesAnythingButOneBankMapAndSendsNothing)
{
    const QByteArray good = BankMapMessage(0, StartMap());
    QByteArray highByte = good;
    // Byte 300 lies among the value bytes (6 to 517); 0x81 has its high bit set, so it reads as a
    // status byte inside the data.
    highByte[300] = char(0x81);
    QByteArray otherCommand = good;
    // Byte 5 is the command, 0x16 for a bank map; 0x1C is the setup dump command also seen in
    // kSmallDump.
    otherCommand[5] = 0x1C;
    const struct {
        const char* name;
        Messages blocks;
    } rows[] = {
        {"no block", {}},
        {"two blocks", {good, good}},
        {"518 bytes", {good.left(517) + char(0xF7)}},
        {"520 bytes", {good.chopped(1) + sim::Hex("00 F7")}},
        {"another command", {otherCommand}},
        {"status byte inside", {highByte}},
        {"no end", {good.chopped(1) + char(0x00)}},
    };
    // Each row begins with Restart and then expects an empty ToModule and the refusal in Log. So
    // nothing may reach the module for any of these shapes.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        ByteBlockList blocks = ToBlocks(row.blocks);
        EXPECT_FALSE(BankMapDump(link).UploadBankMap(blocks));
        EXPECT_TRUE(ToModule().empty());
        EXPECT_TRUE(Log().Contains(QStringLiteral("Bank map upload refused")));
    }
    // A value outside 14 bits is refused before anything is built.
    std::int16_t values[256] = {};
    // 9000 is above 8191, the top of the signed 14-bit range that BankMapMessage encodes
    // (negatives have 0x4000 added). SetBankMap must refuse it without sending.
    values[17] = 9000;
    EXPECT_FALSE(BankMapDump(link).SetBankMap(values));
    EXPECT_TRUE(ToModule().empty());
}

// The first two rows are complete but misfit replies and are logged as refused. A reply cut at 300
// bytes without F7 is logged the same way as silence, as no response.
TEST_F(BankMapOnLink, FailedDownloadsStoreNothing)
{
    const QByteArray good = BankMapMessage(0, StartMap());
    const struct {
        const char* name;
        Messages replies;
        const char* log;
    } rows[] = {
        {"no values (55 16 F7)", {sim::Hex("F0 18 0F 00 55 16 F7")}, "Bank map reply refused"},
        {"one value short", {good.left(516) + char(0xF7)}, "Bank map reply refused"},
        {"reply without its end", {good.left(300)}, "No response to Bank Map Request"},
        {"module error", {ModuleError(0, 0x17, 2)}, "Error received for Bank Map Request"},
        {"silence", {}, "No response to Bank Map Request"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        // Only the request in kRequest gets the row's replies; any other request goes unanswered.
        link.Answer(sim::Hex(kRequest), row.replies);
        ByteBlockList blocks;
        EXPECT_FALSE(BankMapDump(link).DownloadBankMap(blocks));
        EXPECT_TRUE(blocks.empty());
        EXPECT_TRUE(Log().Contains(QString::fromLatin1(row.log)));
        std::int16_t values[256];
        // The array is filled with 77 so that any write GetBankMap makes before failing would show
        // in the all_of check below.
        std::fill(std::begin(values), std::end(values), std::int16_t(77));
        EXPECT_FALSE(BankMapDump(link).GetBankMap(values));
        EXPECT_TRUE(std::all_of(std::begin(values), std::end(values), [](std::int16_t v) { return v == 77; }));
        EXPECT_TRUE(Boxes().isEmpty()); // bank map failures are logged only
    }
}

TEST_F(BankMapOnLink, NotConnectedSendsNothing)
{
    link.connected = false;
    ByteBlockList blocks = ToBlocks({BankMapMessage(0, StartMap())});
    EXPECT_FALSE(BankMapDump(link).DownloadBankMap(blocks));
    EXPECT_FALSE(BankMapDump(link).UploadBankMap(blocks));
    EXPECT_TRUE(ToModule().empty());
}

TEST_F(PresetTransferOnLink, DamagedDumpsAreRefusedBeforeAnythingIsSent)
{
    // `with` copies the capture and replaces one message, so each row differs from a good dump in
    // one place only.
    const Messages capture = Capture(QStringLiteral("a2k-user-preset-0000.syx"));
    auto with = [&](std::size_t index, QByteArray message) {
        Messages m = capture;
        m[index] = std::move(message);
        return m;
    };
    // Dropping the last packet leaves 1464 payload bytes against the 1492 the header announces, so
    // that packet carried 28 bytes.
    Messages noLastPacket = capture;
    noLastPacket.pop_back();
    QByteArray highByte = capture[2];
    // 0x90 has its high bit set, a status byte inside a data packet.
    highByte[100] = char(0x90);
    const struct {
        const char* name;
        Messages blocks;
        const char* box;
    } rows[] = {
        {"not a module dump", {sim::Hex("F0 7E 00 06 02 F7")},
         "Failed to upload sysex dump file with File is not a previously saved Proteus dump file"},
        {"header of 30 bytes", with(0, capture[0].left(29) + char(0xF7)),
         "Failed to upload preset with Received Invalid Sysex Dump Format for Header"},
        {"header without its end", with(0, capture[0].chopped(1)),
         "Failed to upload preset with Received Invalid Sysex Dump Format for Header"},
        {"packet of 10 bytes", with(3, sim::Hex("F0 18 0F 00 55 10 02 03 00 F7")),
         "Failed to upload preset with Received Invalid Sysex Dump Format for Data Block"},
        {"packet of another kind", with(3, WithByte({capture[3]}, 6, 0x10).front()),
         "Failed to upload preset with Received Invalid Sysex Dump Format for Data Block"},
        {"status byte inside a packet", with(2, highByte),
         "Failed to upload preset with Received Invalid Sysex Dump Format for Data Block"},
        {"payload shorter than announced", noLastPacket,
         "Failed to upload preset with 1464 data bytes in the dump where its header announces 1492"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        ByteBlockList blocks = ToBlocks(row.blocks);
        EXPECT_FALSE(PresetTransfer(link).UploadPreset(true, 9, 0, blocks));
        EXPECT_TRUE(ToModule().empty());
        // On refusal the caller's block list must come back unchanged, message for message.
        EXPECT_EQ(ToMessages(blocks), row.blocks);
        // Exactly one box is shown, with the row's text; unlike bank map failures, preset upload
        // failures are shown to the user.
        EXPECT_EQ(Boxes(), QStringList{QString::fromLatin1(row.box)});
    }
}

// Sub-codes 2 and 4 ask for whole presets, as ClosedLoop and OpenLoop put 02 and 04 at byte 6.
// Both need CAP_PRESET_DUMPS, while sub-code 0x21 needs CAP_SYSEX_DUMPS.
TEST_F(PresetTransferOnLink, WithoutTheCapabilityNothingIsSent)
{
    const struct {
        const char* name;
        int sub;
        std::uint32_t capabilities;
    } rows[] = {
        {"whole preset without 0x100", 2, kAllDumps & ~CAP_PRESET_DUMPS},
        {"open loop without 0x100", 4, kAllDumps & ~CAP_PRESET_DUMPS},
        {"section without 0x1000", 0x21, kAllDumps & ~CAP_SYSEX_DUMPS},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        link.capabilities = row.capabilities;
        ByteBlockList blocks;
        EXPECT_FALSE(PresetTransfer(link)._DownloadPreset(row.sub, 0, 0, 0, false, blocks));
        EXPECT_TRUE(ToModule().empty());
        // A missing capability refuses silently: no box and no bytes sent.
        EXPECT_TRUE(Boxes().isEmpty());
    }
}

TEST_F(PresetTransferOnLink, WhileWarningsAreSuppressedFailuresAreOnlyLogged)
{
    ByteBlockList blocks;
    {
        // No Answer is set up, so the request goes unanswered. The checks after the block run once
        // `quiet` has left scope.
        ModuleLink::SuppressWarningMessages quiet(&link); // the module stays silent
        EXPECT_FALSE(PresetTransfer(link)._DownloadPreset(2, 0, 0, 0, false, blocks));
    }
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_TRUE(Log().Contains(QStringLiteral("Failed to dump preset with failed to get dump request response")));
}

TEST_F(SetupArpTuningOnLink, DumpRepliesOfAnotherLengthThanTheirKindGivesAreRefused)
{
    // The tuning reply is 6 header bytes, 16 name bytes, 128 notes of 3 bytes and 7F F7: 6 + 16 +
    // 384 + 2 = 408 bytes.
    QByteArray tuning = sim::Hex("F0 7E 00 08 01 02") + QByteArray(16, 'T');
    for (int note = 0; note < 128; ++note)
        tuning += char(note) + QByteArray(2, 0);
    tuning += sim::Hex("7F F7");
    using Download = std::function<bool(FakeLink&, ByteBlockList&)>;
    const struct {
        const char* name;
        ReplyKind kind;
        const char* request;
        QByteArray reply;
        Download download;
    } rows[] = {
        {"setup", ReplyKind::SetupDump, "F0 18 0F 00 55 1D F7", Capture("a2k-setup.syx").front(),
         [](FakeLink& l, ByteBlockList& b) { return SetupArpTuningDumps(l).DownloadSetup(b); }},
        {"arp", ReplyKind::ArpDump, "F0 18 0F 00 55 19 03 00 00 00 F7", Capture("xl7-arp-0000.syx").front(),
         [](FakeLink& l, ByteBlockList& b) { return SetupArpTuningDumps(l).DownloadArp(0, 3, b); }},
        {"tuning", ReplyKind::TuningDump, "F0 7E 00 08 00 02 F7", tuning,
         [](FakeLink& l, ByteBlockList& b) { return SetupArpTuningDumps(l).DownloadTuning(2, b); }},
        {"bank map", ReplyKind::BankMap, kRequest, BankMapMessage(0, StartMap()),
         [](FakeLink& l, ByteBlockList& b) { return BankMapDump(l).DownloadBankMap(b); }},
    };
    for (const auto& row : rows) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(row.reply.constData());
        const qsizetype length =
            qsizetype(ExpectedReplyLength(row.kind, std::span<const std::uint8_t>(bytes, std::size_t(row.reply.size()))));
        // The unaltered reply must already have the length its kind gives. That way every delta
        // below is measured from a length the check itself accepts.
        ASSERT_EQ(length, row.reply.size()) << row.name;
        // Positive deltas lengthen the reply and negative ones shorten it. Only delta 0 may
        // succeed and yield exactly one block.
        for (const qsizetype delta : {0, 1, 2, 41, 200, -1, -2}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(row.name)).arg(delta).toStdString());
            Restart();
            link.Answer(sim::Hex(row.request), {Resized(row.reply, length + delta)});
            ByteBlockList blocks;
            EXPECT_EQ(row.download(link, blocks), delta == 0);
            EXPECT_EQ(blocks.size(), delta == 0 ? 1u : 0u);
        }
    }
}

TEST_F(SetupArpTuningOnLink, WithoutTheirCapabilityOrConnectionNothingIsSent)
{
    const QByteArray setup = Capture(QStringLiteral("a2k-setup.syx")).front();
    const QByteArray arp = Capture(QStringLiteral("xl7-arp-0000.syx")).front();
    struct Row {
        const char* name;
        std::uint32_t lacking;
        std::function<bool(ModuleLink&)> call;
    };
    const Row rows[] = {
        {"setup download", CAP_SETUP_DUMPS, [](ModuleLink& p) { ByteBlockList b; return SetupArpTuningDumps(p).DownloadSetup(b); }},
        {"setup upload", CAP_SETUP_DUMPS, [&](ModuleLink& p) { ByteBlockList b = Blocks({setup}); return SetupArpTuningDumps(p).UploadSetup(b, true); }},
        {"arp download", CAP_ARPS_AND_BEATS, [](ModuleLink& p) { ByteBlockList b; return SetupArpTuningDumps(p).DownloadArp(0, 0, b); }},
        {"arp upload", CAP_ARPS_AND_BEATS, [&](ModuleLink& p) { ByteBlockList b = Blocks({arp}); return SetupArpTuningDumps(p).UploadArp(0, b); }},
        {"tuning download", CAP_TUNING_DUMPS, [](ModuleLink& p) { ByteBlockList b; return SetupArpTuningDumps(p).DownloadTuning(0, b); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No Restart runs between rows, so the count before each row is the baseline that both
        // failing calls must leave unchanged.
        const std::size_t before = ToModule().size();
        // First call: connected, but lacking only the row's capability.
        link.capabilities = kAllCapabilities & ~row.lacking;
        EXPECT_FALSE(row.call(link));
        link.capabilities = kAllCapabilities;
        // Second call: all capabilities, but no connection; both flags are then set back for the
        // next row.
        link.connected = false;
        EXPECT_FALSE(row.call(link));
        link.connected = true;
        EXPECT_EQ(ToModule().size(), before);
    }
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(SetupArpTuningOnLink, WhileWarningsAreSuppressedFailuresAreLoggedNotShown)
{
    // ModuleError carries command 0x1D, the setup request, and error code 7.
    link.Arrive({ModuleError(0, 0x1D, 7)}); // for the setup request; the arp request gets nothing
    ByteBlockList blocks;
    {
        ModuleLink::SuppressWarningMessages quiet(&link);
        EXPECT_FALSE(SetupArpTuningDumps(link).DownloadSetup(blocks));
        EXPECT_FALSE(SetupArpTuningDumps(link).DownloadArp(0, 0, blocks));
        // This arp message is 13 bytes, which the upload check refuses as shorter than its header
        // before anything is sent.
        ByteBlockList bad = Blocks({sim::Hex("F0 18 0F 00 55 18 00 00 7F 7F 04 00 F7")});
        EXPECT_FALSE(SetupArpTuningDumps(link).UploadArp(0, bad));
    }
    // On failure the message prints every box that was shown, one per line.
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(Log().Contains("Failed to reading sysex data with Failed to recive the incoming dump"));
    EXPECT_TRUE(Log().Contains("Failed to dump arp with failed to get dump request response"));
    EXPECT_TRUE(Log().Contains("Failed to upload sysex dump file with an arp dump shorter than its header"));
}

TEST_F(UploadChecks, RealDumpsPassTheChecksARestoreRuns)
{
    // The files are read through DumpFiles::ReadSysExFile rather than Capture, so the editor's own
    // file reader runs before each check.
    const QDir fixtures(QStringLiteral(TABRINE_SOURCE_FIXTURES));
    // One wrapper serves the four preset rows, which all use CheckPresetUpload.
    const auto preset = [](const ByteBlockList& b) { return PresetTransfer::CheckPresetUpload(b); };
    const struct {
        const char* file;
        std::function<DumpProblem(const ByteBlockList&)> check;
    } rows[] = {
        {"a2k-setup.syx", SetupArpTuningDumps::CheckSetupUpload},
        {"xl7-arp-0000.syx", SetupArpTuningDumps::CheckArpUpload},
        {"a2k-user-preset-0000.syx", preset},
        {"cs-rom4-preset-0000.syx", preset},
        {"cs-rom4-preset-0512-numbered-edit-buffer.syx", preset},
        {"p2k-init-open-loop.syx", preset},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        ByteBlockList blocks;
        OleProps props;
        ASSERT_TRUE(DumpFiles(link).ReadSysExFile(fixtures.filePath(QLatin1String(row.file)), blocks, props));
        const DumpProblem problem = row.check(blocks);
        // A DumpProblem tests false when the check finds nothing. When it does find something, its
        // operation and reason are printed with the failure.
        EXPECT_FALSE(problem) << problem.operation.toStdString() << ": " << problem.reason.toStdString();
    }
}

} // namespace
} // namespace dumptest
