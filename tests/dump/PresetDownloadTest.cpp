// Preset download against the simulated module: whole presets by both
// protocols from the real captures, the faults a module or a line can make,
// and sections.
#include "DumpSimTest.h"

#include "connection/Proteus.h"
#include "core/StringIds.h"
#include "core/MessageBox.h"
#include "module/ReplyKinds.h"

#include <map>

namespace dumptest {
namespace {

using sim::DumpFault;
using sim::DumpFaultKind;

// The closed-loop whole-preset request (sub-code 02) for user preset 0: the preset number as two
// 7-bit bytes, then the ROM as two, as the section request in SectionIsOneMessageWithoutHandshake
// also shows.
constexpr char kClosedRequestUser0[] = "F0 18 0F 00 55 11 02 00 00 00 00 F7";
// Handshakes are told apart by the byte after 55: 7F here, 7E for the NAK and 7D for the cancel;
// SentCount counts each one the editor sent.
constexpr char kAck[] = "F0 18 0F 00 55 7F F7";
constexpr char kNak[] = "F0 18 0F 00 55 7E F7";
constexpr char kCancel[] = "F0 18 0F 00 55 7D F7";
// The follow-up the editor sends after dumping a preset the basic channel does not play: sub-code
// 22 for the edit buffer (preset 7F 7F, the 14-bit form of -1), layer 0, ROM 0.
constexpr char kEditBufferLayer[] = "F0 18 0F 00 55 11 22 7F 7F 00 00 00 00 F7";

class PresetDownloadTest : public DumpSimTest {
protected:
    // Always layer 0 and no progress reporting, so the whole-preset tests only choose protocol,
    // ROM and preset.
    bool Download(int sub, int rom, int preset, ByteBlockList& blocks)
    {
        return proteus->DownloadPreset(sub, rom, preset, 0, false, blocks);
    }
};

TEST_F(PresetDownloadTest, RealCapturesComeBackByteForByteInBothProtocols)
{
    // The module serves the captures in the closed-loop form it keeps; an
    // open-loop request streams the same messages with sub-codes 03 and 04.
    // Each module keeps its presets in its own layout: each capture comes
    // from one whose layout is the capture's.
    const struct {
        const char* capture;
        int rom;
        int preset;
        const char* profile;
    } rows[] = {
        {"a2k-user-preset-0000.syx", 0, 0, sim::kA2kLayoutProfile}, // packets of 244
        {"p2k-init-open-loop.syx", 0, 1, sim::kP2kLayoutProfile},   // saved from an open-loop dump
        {"cs-rom4-preset-0000.syx", 4, 0, sim::kFullLayoutProfile}, // packets of 242
    };
    // Sub-code 2 runs the closed-loop protocol and 4 the open-loop one; each capture goes through
    // both.
    for (const int sub : {2, 4}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(QStringLiteral("%1 sub %2").arg(QLatin1String(row.capture)).arg(sub).toStdString());
            // A fresh simulated module for each row, so the ACK and NAK counts below hold this
            // download's traffic only.
            StartDumps({.profileJson = row.profile, .sysExDelay = 500}); // real pacing: several packets arrive in one pause
            const Messages capture = Capture(QString::fromLatin1(row.capture));
            ASSERT_FALSE(capture.empty());
            ByteBlockList blocks;
            ASSERT_TRUE(Download(sub, row.rom, row.preset, blocks)) << TranscriptText().toStdString();
            // The blocks come back in the form of the protocol asked for, so the capture is turned
            // into that form before comparing.
            EXPECT_EQ(ToMessages(blocks), sub == 2 ? ClosedLoop(capture) : OpenLoop(capture));
            EXPECT_TRUE(Boxes().isEmpty());
            // Closed loop answers every message, header included; open loop none.
            EXPECT_EQ(SentCount(kAck), sub == 2 ? int(capture.size()) : 0);
            // A clean download never refuses a packet or gives up.
            EXPECT_EQ(SentCount(kNak) + SentCount(kCancel), 0);
        }
    }
}

TEST_F(PresetDownloadTest, ConversationOnTheWire)
{
    ByteBlockList blocks;
    // Uses the fixture's own module, so the expected conversation assumes the a2k capture's seven
    // packets.
    ASSERT_TRUE(Download(2, 0, 0, blocks));
    const Messages sent = ToModule();
    Messages expected{sim::Hex(kClosedRequestUser0)};
    for (int i = 0; i < 8; ++i) // header and seven packets
        expected.push_back(sim::Hex(kAck));
    // Another preset than the basic channel's was dumped: the edit buffer is asked for again.
    expected.push_back(sim::Hex(kEditBufferLayer));
    EXPECT_EQ(sent, expected);

    // Asking for the edit buffer itself needs no follow-up.
    StartDumps({});
    ByteBlockList edit;
    // Preset -1 asks for the edit buffer, sent as 7F 7F, the two 7-bit halves of -1 in 14 bits.
    ASSERT_TRUE(Download(2, 0, -1, edit));
    EXPECT_EQ(ToModule().front(), sim::Hex("F0 18 0F 00 55 11 02 7F 7F 00 00 F7"));
    EXPECT_EQ(SentCount(kEditBufferLayer), 0);
}

TEST_F(PresetDownloadTest, ClosedLoopFaults)
{
    const Messages capture = ClosedLoop(Capture(QStringLiteral("a2k-user-preset-0000.syx")));
    // Header plus seven packets of 244 data bytes; the early-EOF row's 488 are the two packets
    // before packet 3.
    ASSERT_EQ(capture.size(), 8u);
    // The third number of a dump fault is how many times in a row it repeats: one packet bad three
    // times gives three NAKs and then a cancel, while two bad copies of two different packets give
    // four NAKs and still succeed, since the count is per packet.
    const struct {
        const char* name;
        std::vector<DumpFault> dumpFaults;
        std::vector<sim::Fault> lineFaults;
        bool ok;
        int naks;
        int cancels;
        const char* reason; // the box's text, when it fails
    } rows[] = {
        {"wrong checksum, resent", {{DumpFaultKind::WrongChecksum, 2}}, {}, true, 1, 0, nullptr},
        {"repeated packet", {{DumpFaultKind::RepeatPacket, 3}}, {}, true, 1, 0, nullptr},
        {"skipped packet", {{DumpFaultKind::SkipPacket, 2}}, {}, true, 1, 0, nullptr},
        {"two bad, a good one, two bad",
         {{DumpFaultKind::WrongChecksum, 2, 2}, {DumpFaultKind::WrongChecksum, 3, 2}}, {}, true, 4, 0, nullptr},
        {"three bad in a row", {{DumpFaultKind::WrongChecksum, 2, 3}}, {}, false, 3, 1,
         "Failed to dump preset with invalid dump response"},
        {"early EOF", {{DumpFaultKind::EarlyEof, 3}}, {}, false, 0, 0,
         "Failed to dump preset with 488 data bytes received where the header announced 1492"},
        {"EOF missing", {{DumpFaultKind::NoEof, 8}}, {}, false, 0, 1,
         "Failed to dump preset with failed to get dump request response"},
        {"module cancels", {{DumpFaultKind::Cancel, 4}}, {}, false, 0, 1,
         "Failed to dump preset with invalid dump response code"},
        {"silence after an ACK", {}, {sim::Fault::Silence().on(0x7F).nth(3)}, false, 0, 1,
         "Failed to dump preset with failed to get dump request response"},
        {"module error for the request", {}, {sim::Fault::ModuleError(9).on(0x11)}, false, 0, 1,
         "Failed to dump preset with invalid dump response"},
        {"header cut short", {}, {sim::Fault::Truncate(20, true).on(0x11)}, false, 0, 1,
         "Failed to dump preset with a preset header of 21 bytes instead of 36"},
        {"packet cut short", {}, {sim::Fault::Truncate(10, true).on(0x7F).nth(2)}, true, 1, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartDumps({.profileJson = sim::kA2kLayoutProfile});
        OnDumps([&](sim::DumpState& d) { d.faults = row.dumpFaults; });
        for (const sim::Fault& f : row.lineFaults)
            AddFault(f);
        // The list starts with an entry of its own: a successful download appends after it, and a
        // failed one must leave it alone.
        ByteBlockList blocks{MakeByteBlock(QByteArray("kept"))};
        const bool ok = proteus->_DownloadPreset(2, 0, 0, 0, false, blocks);
        EXPECT_EQ(ok, row.ok) << TranscriptText().toStdString();
        if (row.ok) {
            Messages expected{QByteArray("kept")};
            expected.insert(expected.end(), capture.begin(), capture.end());
            EXPECT_EQ(ToMessages(blocks), expected);
            EXPECT_TRUE(Boxes().isEmpty());
        } else {
            // A failed download adds nothing to what the caller held.
            EXPECT_EQ(ToMessages(blocks), Messages{QByteArray("kept")});
            // Each failure puts up exactly one box, whose text names the reason.
            EXPECT_EQ(Boxes(), QStringList{QString::fromLatin1(row.reason)});
        }
        // The counts cover what the editor sent in this row only, because StartDumps began a new
        // module at the top of the loop.
        EXPECT_EQ(SentCount(kNak), row.naks);
        EXPECT_EQ(SentCount(kCancel), row.cancels);
    }
}

/// A multisetup buffer that knows one thing: the preset every channel plays.
class FixedChannelPreset : public Proteus::SetupParameters {
public:
    // The parameter id is ignored, so whatever parameter the editor reads for the basic channel,
    // it gets this ROM and preset.
    FixedChannelPreset(int rom, int preset) : m_rom(rom), m_preset(preset) {}
    bool GetParameter(int, ParamRecord* record) override
    {
        record->romId = m_rom;
        record->value = m_preset;
        return true;
    }
    // Changes are dropped; the test only needs reads.
    void OnParameterChanged(ParamRecord*) override {}

private:
    int m_rom;
    int m_preset;
};

TEST_F(PresetDownloadTest, EditBufferIsAskedForOnlyWhenTheBasicChannelPlaysAnotherPreset)
{
    const struct {
        const char* name;
        int channelRom;
        int channelPreset;
        int followUps;
    } rows[] = {
        {"the basic channel plays the dumped preset", 0, 0, 0},
        {"same number, another ROM", 4, 0, 1},
        {"same ROM, another number", 0, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartDumps({});
        // Only the basic channel's ROM and preset decide whether the edit buffer is asked for
        // again: a match on both gives no follow-up, and a difference in either gives one.
        FixedChannelPreset setup(row.channelRom, row.channelPreset);
        proteus->SetSetupParameters(&setup);
        ByteBlockList blocks;
        EXPECT_TRUE(Download(2, 0, 0, blocks));
        // The buffer is a local of this iteration, so the pointer is cleared before that object is
        // destroyed.
        proteus->SetSetupParameters(nullptr);
        EXPECT_EQ(SentCount(kEditBufferLayer), row.followUps);
    }
}

TEST_F(PresetDownloadTest, ChecksumSevenFIsAcceptedWhateverTheSum)
{
    StartDumps({.profileJson = sim::kA2kLayoutProfile});
    // Packet 3 arrives with 7F where its checksum belongs.
    OnDumps([](sim::DumpState& d) { d.faults = {{DumpFaultKind::Checksum7F, 3}}; });
    ByteBlockList blocks;
    ASSERT_TRUE(proteus->_DownloadPreset(2, 0, 0, 0, false, blocks));
    Messages expected = ClosedLoop(Capture(QStringLiteral("a2k-user-preset-0000.syx")));
    // Makes sure the capture's real checksum there is not already 7F; otherwise the test would
    // prove nothing.
    ASSERT_NE(uchar(expected[3][expected[3].size() - 2]), 0x7F);
    // The checksum is the byte before the closing F7; the editor keeps the packet as it arrived,
    // 7F included.
    expected[3][expected[3].size() - 2] = char(0x7F);
    EXPECT_EQ(ToMessages(blocks), expected);
    EXPECT_EQ(SentCount(kNak), 0);
}

TEST_F(PresetDownloadTest, DisconnectMidDumpFailsAndKeepsNothing)
{
    // The connection is lost on the third ACK, mid-dump.
    AddFault(sim::Fault::Disconnect().on(0x7F).nth(3));
    ByteBlockList blocks;
    EXPECT_FALSE(proteus->_DownloadPreset(2, 0, 0, 0, false, blocks));
    EXPECT_TRUE(blocks.empty());
    // A port reported closed is a module gone: the user hears that once, then the dump's own failure.
    QStringList boxes = Boxes();
    // removeAll returns how many it removed, so this checks the stopped-answering box came exactly
    // once.
    EXPECT_EQ(boxes.removeAll(LoadResourceString(kModuleStoppedAnswering)), 1);
    ASSERT_EQ(boxes.size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.front().startsWith(QStringLiteral("Failed to dump preset with")));
}

TEST_F(PresetDownloadTest, OpenLoopEndsOnTheAnnouncedByteCount)
{
    // 488 bytes are two full packets: the stream has no short last packet.
    const struct {
        const char* name;
        bool eof;
    } rows[] = {{"no EOF", false}, {"EOF after the stream", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A generated 488-byte payload, with or without an EOF after the open-loop stream.
        StartDumps({.profileJson = QByteArray(R"({"base": "full", "dumps": {"generatedPayload": 488, "openLoopEof": )")
                        + (row.eof ? "true" : "false") + "}}"});
        ByteBlockList first;
        ASSERT_TRUE(proteus->_DownloadPreset(4, 0, 7, 0, false, first)) << TranscriptText().toStdString();
        // The header and two packets; 244 data bytes each gives the whole 488, so the announced
        // count ends the dump.
        ASSERT_EQ(first.size(), 3u);
        // 255 bytes a packet: nine before the payload (F0 18 0F dd 55 10 sub kk kk), 244 data
        // bytes, checksum and F7.
        EXPECT_EQ(first[1]->Size(), 255u);
        EXPECT_EQ(first[2]->Size(), 255u);
        // An EOF that follows is not taken for the end of the next dump.
        ByteBlockList second;
        // A second dump straight after the first: with an EOF trailing the first stream, it must
        // not end this one before its packets.
        ASSERT_TRUE(proteus->_DownloadPreset(4, 0, 8, 0, false, second)) << TranscriptText().toStdString();
        EXPECT_EQ(second.size(), 3u);
        // Presets 7 and 8 are generated differently, so equal messages would mean the first dump's
        // data was taken for the second's.
        EXPECT_NE(ToMessages(first), ToMessages(second));
        EXPECT_TRUE(Boxes().isEmpty());
    }
}

TEST_F(PresetDownloadTest, OpenLoopBadPacketEndsInCancelBecauseTheStreamGoesOn)
{
    // In open loop the module keeps streaming, so the editor cannot have packet 2 sent again.
    OnDumps([](sim::DumpState& d) { d.faults = {{DumpFaultKind::WrongChecksum, 2}}; });
    ByteBlockList blocks;
    EXPECT_FALSE(proteus->_DownloadPreset(4, 0, 0, 0, false, blocks));
    // Three NAKs of the bad packet, then the cancel that stops the stream.
    EXPECT_EQ(SentCount(kNak), 3);
    EXPECT_EQ(SentCount(kCancel), 1);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Failed to dump preset with invalid dump response")});
    EXPECT_TRUE(blocks.empty());
}


TEST_F(PresetDownloadTest, SectionIsOneMessageWithoutHandshake)
{
    ByteBlockList blocks;
    // Sub-code 21, ROM 4, preset 3, layer 2: a section is asked for with no ACKs around it.
    ASSERT_TRUE(proteus->_DownloadPreset(0x21, 4, 3, 2, false, blocks));
    // The request carries preset, layer and ROM, each as two 7-bit bytes.
    EXPECT_EQ(ToModule(), Messages{sim::Hex("F0 18 0F 00 55 11 21 03 00 02 00 04 00 F7")});
    ASSERT_EQ(blocks.size(), 1u);
    const QByteArray got = blocks[0]->ToByteArray();
    // Preset 3, layer 2, 31 values, the trailing pair, F7.
    EXPECT_TRUE(got.startsWith(sim::Hex("F0 18 0F 00 55 10 21 03 00 02 00 1F 00")));
    EXPECT_TRUE(got.endsWith(sim::Hex("00 00 F7")));
    // 78 bytes: 13 up to the count, 31 values of two bytes (62), the trailing pair and F7.
    EXPECT_EQ(got.size(), 78);

    StartDumps({});
    ByteBlockList preset;
    ASSERT_TRUE(proteus->_DownloadPreset(0x10, 0, 5, 0, false, preset));
    // A preset-level section is asked for with one message too, and none of the handshakes.
    EXPECT_EQ(ToModule(), Messages{sim::Hex("F0 18 0F 00 55 11 10 05 00 00 00 F7")});

    StartDumps({});
    AddFault(sim::Fault::ModuleError(3).on(0x11));
    ByteBlockList refused;
    EXPECT_FALSE(proteus->_DownloadPreset(0x21, 0, 0, 0, false, refused));
    EXPECT_TRUE(refused.empty());
    // A refused section request fails through the sysex-reading box rather than the dump-preset
    // one.
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Failed to reading sysex data with Failed to recive the incoming dump")});
}


TEST_F(PresetDownloadTest, RepliesOfAnotherLengthThanTheirKindAreRefused)
{
    const struct {
        const char* name;
        int sub;
        sim::Fault fault;
        const char* box;
    } rows[] = {
        {"closed-loop header, one byte more", 2, sim::Fault::OverLong(1).on(0x11),
         "Failed to dump preset with a preset header of 37 bytes instead of 36"},
        {"closed-loop header, 80 bytes more", 2, sim::Fault::OverLong(80).on(0x11),
         "Failed to dump preset with a preset header of 116 bytes instead of 36"},
        {"open-loop header, one byte more", 4, sim::Fault::OverLong(1).on(0x11),
         "Failed to dump preset with a preset header of 37 bytes instead of 36"},
        {"open-loop header, 200 bytes more", 4, sim::Fault::OverLong(200).on(0x11),
         "Failed to dump preset with a preset header of 236 bytes instead of 36"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartDumps({});
        // limit(1) lengthens only the first request's answer, the preset header.
        AddFault(sim::Fault(row.fault).limit(1));
        ByteBlockList blocks;
        // Preset -1, the edit buffer, in both protocols; the header must be exactly 36 bytes in
        // either.
        EXPECT_FALSE(proteus->_DownloadPreset(row.sub, 0, -1, 0, false, blocks));
        EXPECT_TRUE(blocks.empty());
        EXPECT_EQ(Boxes(), QStringList{QLatin1String(row.box)});
        // The module hears the editor gave up.
        EXPECT_EQ(SentCount(kCancel), 1);
    }
}

TEST_F(PresetDownloadTest, ASectionOfAnotherLengthIsRefusedWhetherTheLayoutIsKnownOrNot)
{
    // The simulated module's layer filter section (0x22): 7 + preset, layer,
    // count + 3 values + the trailing pair + F7 = 22 bytes.
    const struct {
        const char* name;
        sim::Fault fault;
        int length; ///< of what arrives
    } rows[] = {
        {"one byte more", sim::Fault::OverLong(1), 23},
        {"two bytes more", sim::Fault::OverLong(2), 24},
        {"four bytes more", sim::Fault::OverLong(4), 26},
        {"80 bytes more", sim::Fault::OverLong(80), 102},
        {"one byte short", sim::Fault::Truncate(20, true), 21},
        // No module is known to leave the trailing pair out.
        {"without its trailing pair", sim::Fault::Truncate(19, true), 20},
        {"four bytes short", sim::Fault::Truncate(17, true), 18},
    };
    // The simulated module's layout; the layer filter section is the seventh count, 3 values.
    const PresetLayout moduleLayout{56, 19, 16, 20, 4, 31, 3, 10, 42, 72};
    for (const PresetLayout& layout : {moduleLayout, PresetLayout{}}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (layout.empty() ? ", layout unknown" : ", layout known"));
            StartDumps({});
            // Empty means the editor does not know the layout and must measure the section by the
            // count it carries.
            proteus->GetDumpState().presetLayout = layout;
            // The lengthening or cut applies to the answer of the section request, once.
            AddFault(sim::Fault(row.fault).on(0x11).limit(1));
            ByteBlockList blocks;
            // Sub-code 22 for the edit buffer, layer 0.
            EXPECT_FALSE(proteus->_DownloadPreset(0x22, 0, -1, 0, false, blocks));
            EXPECT_TRUE(blocks.empty());
            // Measured by the module's layout where it is known, else by its own count.
            EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Failed to dump preset with a preset section dump of %1 bytes "
                                                          "where %2 give 22")
                                               .arg(row.length)
                                               .arg(layout.empty() ? QStringLiteral("its counts") : QStringLiteral("the module's sections"))});
        }
    }
}

TEST_F(PresetDownloadTest, EverySectionComesInItsFormAtTheSizeOfTheModulesLayoutWhateverPresetItHolds)
{
    // Data bytes after the sub-code, as the family's published reference
    // gives them at the real a2k preset's counts (52/18/16/20, 31/3/10/42/72;
    // its 0x12 figure is a slip: 0x12 has the form of 0x13), and at the counts
    // 56/19 of the "full" profile. The user preset 0 the module holds is the
    // a2k capture: on "full" its sections come in the module's own layout.
    const struct {
        const char* profile;
        PresetLayout layout;
        // Data bytes per section: a preset section has preset, count and trailing pair (six bytes)
        // around its values, so 0x12 at 18 values is 6 + 36 = 42 and at 19 is 44; 0x11 adds the 16
        // name bytes (52 values give 126), 0x10 its four counts and the name (106 values give
        // 240); layer sections add the layer, e.g. 0x21 at 31 values is 8 + 62 = 70.
        std::map<int, int> dataBytes;
    } modules[] = {
        {R"({"base": "a2k"})", {52, 18, 16, 20, 4, 31, 3, 10, 42, 72},
         {{0x10, 240}, {0x11, 126}, {0x12, 42}, {0x13, 38}, {0x14, 46}, {0x20, 332}, {0x21, 70}, {0x22, 14},
          {0x23, 28}, {0x24, 92}, {0x25, 152}}},
        {R"({"base": "full"})", {56, 19, 16, 20, 4, 31, 3, 10, 42, 72},
         {{0x10, 250}, {0x11, 134}, {0x12, 44}, {0x13, 38}, {0x14, 46}, {0x20, 332}, {0x21, 70}, {0x22, 14},
          {0x23, 28}, {0x24, 92}, {0x25, 152}}},
    };
    for (const auto& module : modules) {
        StartDumps({.profileJson = module.profile});
        for (const PresetLayout& layout : {module.layout, PresetLayout{}}) {
            // The editor's layout changes, not the module's: the sizes must stay the same either
            // way.
            proteus->GetDumpState().presetLayout = layout;
            for (const auto& [sub, dataBytes] : module.dataBytes) {
                // The edit buffer and two stored presets: the size follows the layout, not which
                // preset is held.
                for (int preset : {-1, 0, 5}) {
                    SCOPED_TRACE(testing::Message() << module.profile << " sub 0x" << std::hex << sub << std::dec
                                                    << " preset " << preset << (layout.empty() ? " layout unknown" : ""));
                    ByteBlockList blocks;
                    // Layer 1 for every sub-code; preset-level sections take it too.
                    ASSERT_TRUE(proteus->_DownloadPreset(sub, 0, preset, 1, false, blocks));
                    ASSERT_EQ(blocks.size(), 1u);
                    const QByteArray m = blocks[0]->ToByteArray();
                    // Seven bytes through the sub-code, the data bytes, and F7.
                    EXPECT_EQ(m.size(), 7 + dataBytes + 1);
                    // Measured with the module's layout even when the editor's was emptied, since
                    // the reply is always in the module's form.
                    EXPECT_EQ(ExpectedReplyLength(ReplyKind::PresetSection, blocks[0]->Bytes(), module.layout),
                              std::size_t(m.size()));
                }
            }
        }
    }
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(PresetDownloadTest, ProgressCoversTheWholeDumpWhenAsked)
{
    proteustest::RecordingListener listener;
    proteus->AddListener(&listener);
    ByteBlockList blocks;
    // The true asks for progress calls to the listener.
    ASSERT_TRUE(proteus->_DownloadPreset(2, 0, 0, 0, true, blocks));
    // One begin call with this text, then a step for each of the header and seven packets, then
    // end.
    QStringList expected{QStringLiteral("begin 0 10 Dumping Preset 0:0")};
    for (int i = 0; i < 8; ++i)
        expected << QStringLiteral("step");
    expected << QStringLiteral("end");
    QStringList progress;
    // The listener also records the sysex traffic, which is left out of the comparison.
    for (const QString& call : listener.calls)
        if (!call.startsWith(QStringLiteral("sysex")))
            progress << call;
    EXPECT_EQ(progress, expected);
    // The listener is a local, so it is taken off before it goes away.
    proteus->RemoveListener(&listener);
}

} // namespace
} // namespace dumptest
