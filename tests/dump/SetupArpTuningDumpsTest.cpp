// The setup, arp and tuning dumps against the simulated module: module -> file
// -> module round trips, the real captures, the setup's device id found through
// its section counts, and what every fault and every damaged block ends in.
#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "DumpTestSupport.h"

#include "connection/Proteus.h"
#include "dump/OleProps.h"
#include "dump/SetupArpTuningDumps.h"

#include <functional>

using dumptest::Blocks;
using dumptest::Bytes;
using dumptest::Capture;
using dumptest::DumpSimTest;
using sim::Fault;
using sim::Hex;

namespace {

using Transfer = std::function<bool(Proteus&, ByteBlockList&)>;

// Adds nothing to DumpSimTest, so every test below runs against the same simulated module,
// connection and message-box capture.
class Dumps : public DumpSimTest {};

} // namespace

// ---- Round trips ----------------------------------------------------------------------------

TEST_F(Dumps, EachDumpRoundTripsModuleFileModule)
{
    // Each row pairs a module profile and a connection device id with a download, the matching
    // upload, and a disturbance applied in between.
    struct Row {
        const char* name;
        const char* profile;
        int deviceId;
        Transfer download;
        Transfer upload;
        std::function<void(sim::Module&)> disturb; // what the upload must undo
    };
    // The rows cover three setup layouts (full, a2k, mid), one user arp and one user tuning, with
    // device ids 3, 0, 0x41, 0 and 5.
    const Row rows[] = {
        {"setup, 32 channels", R"({"base": "full"})", 3, [](Proteus& p, ByteBlockList& b) { return p.DownloadSetup(b); },
         [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).UploadSetup(b, true); },
         [](sim::Module& m) {
             // Three changes at once, one of them indexed by {4}. A single change that lands in
             // the dump is enough for the inequality check after the disturbance.
             m.setParameterValueAt(131, {4}, 12);
             m.setParameterValue(257, 200);
             m.setParameterValue(142, 'Z');
         }},
        {"setup, the real 16-channel layout", R"({"base": "a2k"})", 0,
         [](Proteus& p, ByteBlockList& b) { return p.DownloadSetup(b); },
         [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).UploadSetup(b, false); },
         [](sim::Module& m) { m.setParameterValue(399, 11); }},
        {"setup, 24 master values", R"({"base": "mid"})", 0x41,
         [](Proteus& p, ByteBlockList& b) { return p.DownloadSetup(b); },
         [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).UploadSetup(b, true); },
         [](sim::Module& m) { m.setParameterValue(641, 1); }},
        {"user arp", R"({"base": "mid"})", 0, [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).DownloadArp(0, 7, b); },
         [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).UploadArp(7, b); },
         [](sim::Module& m) { m.state().arps[{0, 7}] = m.state().arps.at({14, 0}); }},
        {"user tuning", R"({"base": "full"})", 5, [](Proteus& p, ByteBlockList& b) { return p.DownloadTuning(3, b); },
         [](Proteus& p, ByteBlockList& b) { return p.UploadTuning(3, b); },
         [](sim::Module& m) { m.state().tunings[3] = QByteArray(400, 0x11); }},
    };
    // Each row starts over from its own profile and device id, so what one row uploads does not
    // carry into the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartOn(row.profile, row.deviceId);
        const QString path = PathOf("Dump.sysex");
        ByteBlockList fromModule;
        // The download must yield exactly one block; the byte comparisons further down flatten the
        // list with Bytes().
        ASSERT_TRUE(row.download(*proteus, fromModule));
        ASSERT_EQ(fromModule.size(), 1u);
        // The file is written with empty OleProps. Only the sysex blocks matter for the round
        // trip.
        ASSERT_TRUE(proteus->WriteSysExFile(path, fromModule, OleProps()));

        // The disturbance changes the module only after the file holds the first download.
        OnModule(row.disturb);
        ByteBlockList again;
        ASSERT_TRUE(row.download(*proteus, again));
        // Without this check, an upload that did nothing would still pass, because the module
        // would already match the file.
        ASSERT_NE(Bytes(again), Bytes(fromModule)) << "the disturbance changed nothing";

        ByteBlockList fromFile;
        OleProps props;
        // Reading the file back must give the same bytes that were written, before any of them are
        // uploaded.
        ASSERT_TRUE(proteus->ReadSysExFile(path, fromFile, props));
        EXPECT_EQ(Bytes(fromFile), Bytes(fromModule));
        ASSERT_TRUE(row.upload(*proteus, fromFile));
        ByteBlockList back;
        ASSERT_TRUE(row.download(*proteus, back));
        // The transcript goes into the failure message, so a mismatch shows what was sent and
        // received.
        EXPECT_EQ(Bytes(back), Bytes(fromModule)) << TranscriptText().toStdString();
        // A successful round trip raises no message box at all.
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    }
}

// ---- The real captures ------------------------------------------------------------------------

TEST_F(Dumps, RealCapturesDownloadAndUploadByteExact)
{
    const QByteArray setup = Capture("a2k-setup.syx");
    const QByteArray arp = Capture("xl7-arp-0000.syx");
    // Sizes of the two captures: 757 bytes for the a2k setup and 285 for the arp.
    ASSERT_EQ(setup.size(), 757);
    ASSERT_EQ(arp.size(), 285);

    // The module that holds them hands them over as they are.
    StartOn(R"({"base": "a2k"})");
    ByteBlockList blocks;
    ASSERT_TRUE(proteus->DownloadSetup(blocks));
    // The a2k module's setup download is compared byte for byte with its capture.
    EXPECT_EQ(Bytes(blocks), setup);
    StartOn(R"({"base": "mid"})");
    blocks.clear();
    // Arp 14/0 is the one the round trip copies into user arp 0/7.
    ASSERT_TRUE(SetupArpTuningDumps(*proteus).DownloadArp(14, 0, blocks));
    EXPECT_EQ(Bytes(blocks), arp);

    // Uploads send them unchanged but for the bytes the upload rewrites.
    for (bool writeDeviceId : {true, false}) {
        SCOPED_TRACE(writeDeviceId);
        StartOn(R"({"base": "full"})");
        ByteBlockList file = Blocks({setup});
        ASSERT_TRUE(SetupArpTuningDumps(*proteus).UploadSetup(file, writeDeviceId));
        EXPECT_EQ(LastSent(), setup);
        EXPECT_EQ(proteus->GetDeviceId(), 0);
    }
    StartOn(R"({"base": "mid"})");
    // Target 12 is written as the 14-bit value low byte first: 12 becomes 0C 00. Target 0 leaves
    // bytes 6-7 as 00 00.
    for (int target : {0, 12}) {
        SCOPED_TRACE(target);
        ByteBlockList file = Blocks({arp});
        ASSERT_TRUE(SetupArpTuningDumps(*proteus).UploadArp(target, file));
        // The arp number in bytes 6-7, 0 in the field after the 32 x 4 table (bytes 282-283).
        QByteArray expected = arp;
        expected.replace(6, 2, Hex(target == 0 ? "00 00" : "0C 00"));
        expected.replace(282, 2, Hex("00 00"));
        EXPECT_EQ(LastSent(), expected);
    }
}

// ---- The setup's device id ----------------------------------------------------------------------

TEST_F(Dumps, SetupDeviceIdIsFoundThroughTheSectionCounts)
{
    // The real capture: S1 holds 11 values, so the device id is the 14-bit value
    // at 62-63; bytes 80-81 are the first footswitch's controller (64).
    struct Row {
        const char* name;
        // Only byte 62, the low byte, is set. For example, 5 becomes 05 00 at 62-63.
        int idInDump;        // written at 62-63 of the capture
        bool writeDeviceId;
        int idAfter;         // the module's and the connection's
        // The two bytes expected at 62-63 of the sent message, as hex.
        const char* sentAt62;
        bool waited;         // one response time-out for the module to settle
    };
    // With writeDeviceId true the field goes out as 00 00 and the id stays 0. With false, the
    // dump's 5 is sent and both module and connection take it.
    const Row rows[] = {
        {"the module keeps its id", 5, true, 0, "00 00", false},
        {"the module takes the dump's id", 5, false, 5, "05 00", true},
        {"a footswitch controller is no device id", 0, false, 0, "00 00", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartOn(R"({"base": "full"})");
        QByteArray dump = Capture("a2k-setup.syx");
        dump[3] = 0x22; // saved from a module of another device id
        dump[62] = char(row.idInDump);
        ByteBlockList blocks = Blocks({dump});
        // Timing the upload shows whether the settle wait was taken.
        const std::int64_t start = NowMs();
        ASSERT_TRUE(SetupArpTuningDumps(*proteus).UploadSetup(blocks, row.writeDeviceId));
        const std::int64_t elapsed = NowMs() - start;
        const QByteArray sent = LastSent();
        // Byte 3 is rewritten to the connection's current id, 0, whatever the dump held (0x22
        // here).
        EXPECT_EQ(sent.mid(3, 1), Hex("00"));
        EXPECT_EQ(sent.mid(62, 2), Hex(row.sentAt62));
        // The footswitch controller at 80-81 is sent unchanged in every row.
        EXPECT_EQ(sent.mid(80, 2), Hex("40 00"));
        EXPECT_EQ(OnModule([](sim::Module& m) { return m.deviceId(); }), row.idAfter);
        // The 64 from bytes 80-81 arrives in the module's parameter 399.
        EXPECT_EQ(OnModule([](sim::Module& m) { return m.parameterValue(399); }), 64);
        EXPECT_EQ(proteus->GetDeviceId(), row.idAfter);
        // The one-second wait happens only in the row where the id changes.
        EXPECT_EQ(elapsed >= 1000, row.waited) << elapsed;
        // The connection still reaches the module.
        ByteBlockList back;
        // After an id change, the connection must address the module by its new id for this
        // download to succeed.
        EXPECT_TRUE(proteus->DownloadSetup(back));
    }

    // The simulated 32-channel module puts 19 values in S1: its device id is at 78-79.
    StartOn(R"({"base": "full", "deviceId": 9})", 9);
    ByteBlockList blocks;
    ASSERT_TRUE(proteus->DownloadSetup(blocks));
    QByteArray dump = Bytes(blocks);
    // Eight more values in S1 than the capture's 11 move the id by 16 bytes: 62 + 8 × 2 = 78.
    ASSERT_EQ(dump.mid(78, 2), Hex("09 00"));
    dump[78] = 12;
    blocks = Blocks({dump});
    // With writeDeviceId false, the 12 written at 78 is taken by both the connection and the
    // module.
    ASSERT_TRUE(SetupArpTuningDumps(*proteus).UploadSetup(blocks, false));
    EXPECT_EQ(proteus->GetDeviceId(), 12);
    EXPECT_EQ(OnModule([](sim::Module& m) { return m.deviceId(); }), 12);
}

// ---- Faults while downloading ---------------------------------------------------------------------

TEST_F(Dumps, DownloadFaultsEndInAReportedFailureAndNothingStored)
{
    struct Kind {
        const char* name;
        // The request route the fault is attached to: 0x1D for setup, 0x19 for arp, and the
        // universal 7E/08/00 route for tuning.
        int route;
        Transfer download;
        const char* noReply;       // the box for a time-out
        const char* moduleError;   // the box for a module error
        // The box expected when a message is cut short but still ends in F7.
        const char* truncatedWithEnd;
    };
    const Kind kinds[] = {
        {"setup", 0x1D, [](Proteus& p, ByteBlockList& b) { return p.DownloadSetup(b); },
         "Failed to dump setup with failed to get dump request response",
         "Failed to reading sysex data with Failed to recive the incoming dump",
         "Failed to dump setup with a setup dump shorter than its section counts"},
        {"arp", 0x19, [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).DownloadArp(0, 3, b); },
         "Failed to dump arp with failed to get dump request response",
         "Failed to reading sysex data with Failed to receive the incoming dump",
         "Failed to dump arp with an arp dump shorter than its step counts"},
        // A universal request has no command byte: the module's error names none
        // the wait could match, so it ends in the time-out.
        {"tuning", sim::UniversalRoute(0x7E, 0x08, 0x00), [](Proteus& p, ByteBlockList& b) { return p.DownloadTuning(2, b); },
         "Failed to dump tuning with failed to get dump request response",
         "Failed to dump tuning with failed to get dump request response",
         "Failed to dump tuning with a tuning dump of 101 bytes instead of 408"},
    };
    // Every dump kind is run against each of the five faults, with a fresh module for each pair.
    for (const Kind& kind : kinds) {
        struct FaultRow {
            const char* name;
            Fault fault;
            const char* box;
        };
        const FaultRow faults[] = {
            {"module error", Fault::ModuleError(7), kind.moduleError},
            {"silence", Fault::Silence(), kind.noReply},
            {"disconnect", Fault::Disconnect(), kind.noReply},
            // The MIDI input never completes a message without its F7: nothing arrives.
            {"cut short without F7", Fault::Truncate(100), kind.noReply},
            {"cut short with F7", Fault::Truncate(100, true), kind.truncatedWithEnd},
        };
        for (const FaultRow& f : faults) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QLatin1String(kind.name), QLatin1String(f.name)).toStdString());
            StartOn(R"({"base": "full"})");
            Fault fault = f.fault;
            // The fault applies only to this kind's request route.
            AddFault(fault.on(kind.route));
            // What a save does: the file is written only from a dump that came whole.
            const QString path = PathOf("Kept.sysex");
            // The file holds known content before the download, so an overwrite would show.
            ASSERT_TRUE(dumptest::WriteFile(path, "old dump"));
            ByteBlockList blocks;
            // The && means the file is written only when the download returned true.
            const bool saved = kind.download(*proteus, blocks) && proteus->WriteSysExFile(path, blocks, OleProps());
            EXPECT_FALSE(saved);
            // A failed download leaves the list empty and nothing partial stored.
            EXPECT_TRUE(blocks.empty());
            EXPECT_EQ(dumptest::ReadFile(path), QByteArray("old dump"));
            // A port reported closed is a module gone: the user hears that once, then the dump's own failure.
            QStringList boxes = Boxes();
            if (f.fault.kind == sim::FaultKind::Disconnect) {
                // removeAll returns how many boxes it removed, so this checks that the
                // module-stopped box appeared exactly once and takes it out.
                EXPECT_EQ(boxes.removeAll(LoadResourceString(kModuleStoppedAnswering)), 1);
            }
            // Whatever the fault, exactly one box is left: the dump's own failure.
            ASSERT_EQ(boxes.size(), 1) << Boxes().join(u'\n').toStdString();
            EXPECT_EQ(boxes.front(), QLatin1String(f.box));
        }
    }
}

TEST_F(Dumps, DownloadedDumpsOfAnotherLengthThanTheirCountsAreRefused)
{
    struct Row {
        const char* name;
        const char* profile;
        int route;
        Transfer download;
        int extra;   // bytes inserted before the F7; 0: cut short instead
        int cutTo;   // bytes kept before the F7, counted back from the end
        // The noun phrase the box must use before "of N bytes".
        const char* object;
    };
    const Transfer setup = [](Proteus& p, ByteBlockList& b) { return p.DownloadSetup(b); };
    // Arp 0/3 is downloaded. Setup and arp reuse these transfers across their rows.
    const Transfer arp = [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).DownloadArp(0, 3, b); };
    // The 32-channel module's dump ends with 16 beat parts of 3 values (100 bytes).
    const Row rows[] = {
        {"setup, one byte more", R"({"base": "full"})", 0x1D, setup, 1, 0, "a setup dump"},
        {"setup, 41 bytes more", R"({"base": "full"})", 0x1D, setup, 41, 0, "a setup dump"},
        {"setup, 30 bytes more", R"({"base": "full"})", 0x1D, setup, 30, 0, "a setup dump"},
        {"setup, two bytes of the beat parts left", R"({"base": "full"})", 0x1D, setup, 0, 98, "a setup dump"},
        // The real 16-channel dump, with room for 32 channels.
        {"16-channel setup, one byte more", R"({"base": "a2k"})", 0x1D, setup, 1, 0, "a setup dump"},
        {"16-channel setup, 4 bytes more", R"({"base": "a2k"})", 0x1D, setup, 4, 0, "a setup dump"},
        {"arp, one byte more", R"({"base": "full"})", 0x19, arp, 1, 0, "an arp dump"},
        {"arp, 116 bytes more", R"({"base": "full"})", 0x19, arp, 116, 0, "an arp dump"},
    };
    // A clean download first gives the true length, which the spoiled length is worked out from.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartOn(row.profile);
        ByteBlockList clean;
        ASSERT_TRUE(row.download(*proteus, clean));
        const int length = int(Bytes(clean).size());
        // Over-long rows add their extra bytes to the clean length. Cut rows subtract cutTo:
        // cutting 98 from the 100 bytes of beat parts leaves 2 of them.
        const int spoiled = row.extra > 0 ? length + row.extra : length - row.cutTo;
        // Truncate(spoiled - 1, true) keeps spoiled - 1 bytes and appends F7, so the message that
        // arrives is exactly spoiled bytes long.
        AddFault((row.extra > 0 ? Fault::OverLong(row.extra) : Fault::Truncate(spoiled - 1, true)).on(row.route));
        ByteBlockList blocks;
        EXPECT_FALSE(row.download(*proteus, blocks));
        EXPECT_TRUE(blocks.empty());
        ASSERT_EQ(Boxes().size(), 1) << Boxes().join(u'\n').toStdString();
        const QString box = Boxes().front();
        // The box must name the received length, such as "a setup dump of N bytes".
        EXPECT_TRUE(box.contains(QStringLiteral("%1 of %2 bytes").arg(QLatin1String(row.object)).arg(spoiled)))
            << box.toStdString();
        // The length the counts give is checked only for over-long dumps on the full profile.
        if (row.extra > 0 && QByteArray(row.profile).contains("full")) {
            EXPECT_TRUE(box.endsWith(QStringLiteral("where its counts give %1").arg(length))) << box.toStdString();
        }
    }
}

TEST_F(Dumps, DownloadsTakeOnlyTheirOwnReply)
{
    // A front-panel knob move sent just before the reply carries F0 18 0F dd 55
    // like the dump; a module error for the request is answered as a failure.
    const QByteArray knob = Hex("F0 18 0F 00 55 01 02 04 03 05 00 F7");
    struct Row {
        const char* name;
        int route;
        Transfer download;
        const char* command; // byte 5 of the stored block
    };
    const Row rows[] = {
        {"setup", 0x1D, [](Proteus& p, ByteBlockList& b) { return p.DownloadSetup(b); }, "1C"},
        {"arp", 0x19, [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).DownloadArp(0, 1, b); }, "18"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartOn(R"({"base": "full"})");
        // The unsolicited message is injected on the request's route, ahead of the real reply.
        AddFault(Fault::Unsolicited(knob).on(row.route));
        ByteBlockList blocks;
        ASSERT_TRUE(row.download(*proteus, blocks));
        // Only one block is stored; the knob message is not added beside the dump.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(Bytes(blocks).mid(5, 1), Hex(row.command));
    }

    // A dump of another tuning is not the one asked for.
    StartOn(R"({"base": "full"})");
    // A well-formed 408-byte tuning dump (6 + 400 + 2) numbered 5, injected while tuning 4 is
    // requested.
    const QByteArray otherTuning = Hex("F0 7E 00 08 01 05") + QByteArray(400, 0x20) + Hex("7F F7");
    AddFault(Fault::Unsolicited(otherTuning).on(sim::UniversalRoute(0x7E, 0x08, 0x00)));
    ByteBlockList tuning;
    ASSERT_TRUE(proteus->DownloadTuning(4, tuning));
    // Byte 5 holds the tuning number, so 04 shows the stored dump is the one asked for.
    EXPECT_EQ(Bytes(tuning).left(6), Hex("F0 7E 00 08 01 04"));
}


// ---- Blocks an upload refuses -------------------------------------------------------------------

TEST_F(Dumps, UploadsRefuseBlocksThatDoNotHoldTogether)
{
    const QByteArray setup = Capture("a2k-setup.syx");
    const QByteArray arp = Capture("xl7-arp-0000.syx");
    QByteArray tuning;
    {
        ByteBlockList b;
        // This test calls no StartOn, so it runs on the fixture's default module.
        ASSERT_TRUE(proteus->DownloadTuning(1, b));
        tuning = Bytes(b);
    }
    // The lambda takes its bytes by value. It overwrites as many bytes as the hex holds at the
    // given offset and returns the copy, leaving the source untouched.
    auto changed = [](QByteArray bytes, int at, const char* hex) { return bytes.replace(at, Hex(hex).size(), Hex(hex)); };
    // Dumps whose counts give more than a message may hold: one beat trigger
    // of 342 values; 182 steps of 4 values.
    QByteArray tooLong = setup;
    // 400 zero bytes go in just before the F7, giving the over-long count room to point at.
    tooLong.insert(tooLong.size() - 1, QByteArray(400, '\0'));
    // 01 00 is one trigger. 56 02, low byte first, is 0x56 + 2 × 128 = 86 + 256 = 342 values.
    tooLong = changed(tooLong, 468, "01 00 56 02");
    QByteArray arpTooLong = arp;
    arpTooLong.insert(arpTooLong.size() - 1, QByteArray(1200, '\0'));
    // 36 01 is 0x36 + 1 × 128 = 54 + 128 = 182 steps.
    arpTooLong = changed(arpTooLong, 8, "36 01");

    struct Row {
        const char* name;
        ByteBlockList blocks;
        std::function<bool(Proteus&, ByteBlockList&)> upload;
        const char* box; // nullptr: refused without a box
    };
    const auto setupUpload = [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).UploadSetup(b, true); };
    const auto arpUpload = [](Proteus& p, ByteBlockList& b) { return SetupArpTuningDumps(p).UploadArp(4, b); };
    const auto tuningUpload = [](Proteus& p, ByteBlockList& b) { return p.UploadTuning(4, b); };
    // Each row is one malformed input: the box it must raise, or nullptr where it must be refused
    // silently.
    Row rows[] = {
        {"setup: 127 values per channel", Blocks({changed(setup, 18, "7F 00")}), setupUpload,
         "Failed to dump setup with a setup dump shorter than its section counts"},
        {"setup: negative master count", Blocks({changed(setup, 6, "0B 7F")}), setupUpload,
         "Failed to dump setup with a setup dump with a negative count"},
        {"setup: triggers past the end", Blocks({changed(setup, 468, "05 00 7F 00")}), setupUpload,
         "Failed to dump setup with a setup dump shorter than its beat trigger counts"},
        {"setup: no F7", Blocks({setup.left(756)}), setupUpload, "Failed to dump setup with a setup dump without its end"},
        {"setup: a byte after its blocks", Blocks({setup.left(756) + Hex("00 F7")}), setupUpload,
         "Failed to dump setup with a setup dump of 758 bytes where its counts give 477"},
        {"setup: two bytes after its beat parts", Blocks({setup.left(476) + Hex("00 00 F7")}), setupUpload,
         "Failed to dump setup with a setup dump of 479 bytes where its counts give 477"},
        {"setup: longer than a message may be", Blocks({tooLong}), setupUpload,
         "Failed to dump setup with failed to send dump data"},
        {"setup: an arp dump", Blocks({arp}), setupUpload, nullptr},
        {"setup: two messages", Blocks({setup, setup}), setupUpload, nullptr},
        {"arp: 33 steps in a 32-step table", Blocks({changed(arp, 8, "21 00")}), arpUpload,
         "Failed to upload sysex dump file with an arp dump shorter than its step counts"},
        {"arp: negative values per step", Blocks({changed(arp, 10, "7F 7F")}), arpUpload,
         "Failed to upload sysex dump file with an arp dump with a negative count"},
        {"arp: a byte after its field", Blocks({arp.left(284) + Hex("00 F7")}), arpUpload,
         "Failed to upload sysex dump file with an arp dump of 286 bytes where its counts give 285"},
        {"arp: a setup dump", Blocks({setup}), arpUpload,
         "Failed to upload sysex dump file with File is not a previously saved Proteus dump file"},
        {"arp: two messages", Blocks({arp, arp}), arpUpload, nullptr},
        {"arp: longer than a message may be", Blocks({arpTooLong}), arpUpload,
         "Failed to dump arp with failed to send arp data"},
        {"tuning: a byte short", Blocks({tuning.left(406) + Hex("F7")}), tuningUpload,
         "Failed to dump tuning with a tuning dump of 407 bytes instead of 408"},
        {"tuning: a setup dump", Blocks({setup}), tuningUpload, nullptr},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The captured box texts are cleared, so each row sees only the boxes it raised.
        env->presenter->texts.clear();
        const std::size_t before = SentCount();
        ByteBlockList blocks = row.blocks;
        const QByteArray original = Bytes(blocks);
        EXPECT_FALSE(row.upload(*proteus, blocks));
        // No row sends anything, not even the over-long ones whose box says sending failed.
        EXPECT_EQ(SentCount(), before);
        // A refused upload leaves the caller's blocks byte for byte as they were.
        EXPECT_EQ(Bytes(blocks), original);
        if (row.box)
            EXPECT_EQ(Boxes(), QStringList{QLatin1String(row.box)});
        else
            EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    }
}


TEST_F(Dumps, TuningUploadRenumbersAndMarksTheChecksum)
{
    ByteBlockList blocks;
    ASSERT_TRUE(proteus->DownloadTuning(7, blocks));
    const QByteArray downloaded = Bytes(blocks);
    // 408 bytes: a 6-byte header, 400 data bytes, the checksum at 406, and F7.
    ASSERT_EQ(downloaded.size(), 408);
    ASSERT_NE(uchar(downloaded[406]), 0x7F) << "the module's own checksum";
    ASSERT_TRUE(proteus->UploadTuning(3, blocks));
    const QByteArray sent = LastSent();
    // The upload rewrites the tuning number in byte 5 from 7 to 3.
    EXPECT_EQ(sent.left(6), Hex("F0 7E 00 08 01 03"));
    EXPECT_EQ(sent.mid(6, 400), downloaded.mid(6, 400));
    // The checksum byte is replaced by 7F, followed by the F7.
    EXPECT_EQ(sent.right(2), Hex("7F F7"));
    ByteBlockList back;
    ASSERT_TRUE(proteus->DownloadTuning(3, back));
    // The module stores the 400 data bytes under tuning 3, unchanged.
    EXPECT_EQ(Bytes(back).mid(6, 400), downloaded.mid(6, 400));
}
