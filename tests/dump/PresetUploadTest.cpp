// Preset upload and the round trip module -> file -> module against the
// simulated module, with the real captures.
#include "DumpSimTest.h"

#include "dump/LayerChooser.h"
#include "connection/Proteus.h"
#include "dump/OleProps.h"

#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace dumptest {
namespace {

using sim::UploadAnswer;

// Cancel is the byte 7D after 55, EOF is 7B; an upload that completes ends in one EOF and no
// cancel.
constexpr char kCancel[] = "F0 18 0F 00 55 7D F7";
constexpr char kEof[] = "F0 18 0F 00 55 7B F7";

class PresetUploadTest : public DumpSimTest {
protected:
    /// Messages the host sent with the whole-preset sub-code sub.
    int SentWithSub(int sub)
    {
        int n = 0;
        for (const QByteArray& m : ToModule())
            n += m.size() > 6 && m[5] == 0x10 && m[6] == char(sub) ? 1 : 0;
        return n;
    }
    Messages LastAccepted()
    {
        // The last complete upload the simulated module accepted, or nothing when it accepted
        // none.
        return OnDumps([](sim::DumpState& d) { return d.acceptedUploads.empty() ? Messages() : d.acceptedUploads.back(); });
    }

    // Files written here are removed with the fixture.
    QTemporaryDir dir;
};

// ROM -1 marks the capture that exists only as a file; the tests that download first skip it.
const struct CaptureRow {
    const char* capture;
    int rom;
    int preset;
    const char* module; ///< one of the capture's layout, which keeps it as it is
} kCaptures[] = {
    {"a2k-user-preset-0000.syx", 0, 0, sim::kA2kLayoutProfile},
    {"p2k-init-open-loop.syx", 0, 1, sim::kP2kLayoutProfile},
    {"cs-rom4-preset-0000.syx", 4, 0, sim::kFullLayoutProfile},
    {"cs-rom4-preset-0512-numbered-edit-buffer.syx", -1, -1, sim::kFullLayoutProfile}, // only from the file
};

TEST_F(PresetUploadTest, RoundTripModuleFileModuleIsByteExact)
{
    for (const CaptureRow& row : kCaptures) {
        // This capture has no place on the module to download it from.
        if (row.rom < 0)
            continue;
        SCOPED_TRACE(row.capture);
        StartDumps({.profileJson = row.module});
        const Messages capture = ClosedLoop(Capture(QString::fromLatin1(row.capture)));
        ByteBlockList downloaded;
        // A closed-loop download, so the file gets the closed-loop form.
        ASSERT_TRUE(proteus->DownloadPreset(2, row.rom, row.preset, 0, false, downloaded));

        const QString path = dir.filePath(QStringLiteral("Preset.sysex"));
        OleProps written;
        written.title = QStringLiteral("Preset title");
        written.comments = QStringLiteral("A comment");
        ASSERT_TRUE(proteus->WriteSysExFile(path, downloaded, written));
        ByteBlockList read;
        OleProps props;
        ASSERT_TRUE(proteus->ReadSysExFile(path, read, props));
        // The file keeps the messages exactly, in the closed-loop form, whichever protocol the
        // capture was made with.
        EXPECT_EQ(ToMessages(read), capture);
        // The title and comments come back from the file with the dump.
        EXPECT_EQ(props.title, written.title);
        EXPECT_EQ(props.comments, written.comments);

        // Back into the slot its header names (user preset 0 for all three).
        ASSERT_TRUE(proteus->UploadPreset(false, 0, 0, read)) << TranscriptText().toStdString();
        // The module accepted exactly the bytes it had sent.
        EXPECT_EQ(LastAccepted(), capture);
        // One EOF closes the upload; no cancel means no block was given up on.
        EXPECT_EQ(SentCount(kEof), 1);
        EXPECT_EQ(SentCount(kCancel), 0);
        ByteBlockList again;
        // A second download of the slot shows the upload stored the preset unchanged.
        ASSERT_TRUE(proteus->DownloadPreset(2, 0, 0, 0, false, again));
        EXPECT_EQ(ToMessages(again), capture);
        EXPECT_TRUE(Boxes().isEmpty());
    }
}

TEST_F(PresetUploadTest, EveryCaptureFileUploadsClosedLoopRenumberedAndUnderTheCurrentId)
{
    for (const CaptureRow& row : kCaptures) {
        SCOPED_TRACE(row.capture);
        // Device id 5, so every message must be re-addressed from the id in the file.
        StartDumps({.profileJson = row.module, .deviceId = 5});
        ByteBlockList blocks;
        OleProps props;
        ASSERT_TRUE(proteus->ReadSysExFile(QDir(sim::CapturesFolder()).filePath(QString::fromLatin1(row.capture)),
                                           blocks, props));
        // Renumbered to preset 300, ROM 0.
        ASSERT_TRUE(proteus->UploadPreset(true, 300, 0, blocks)) << TranscriptText().toStdString();
        // Closed-loop sub-codes, this module's id, preset 300 (2C 02) and the field at 33-34 cleared.
        Messages expected = WithByte(ClosedLoop(Capture(QString::fromLatin1(row.capture))), 3, 5);
        // 300 in two 7-bit bytes: 300 - 2 × 128 = 44, so 2C and then 02.
        expected[0][7] = char(0x2C);
        expected[0][8] = char(0x02);
        expected[0][33] = 0;
        expected[0][34] = 0;
        EXPECT_EQ(LastAccepted(), expected);
        // The list keeps the bytes as they were sent.
        EXPECT_EQ(ToMessages(blocks), expected);
        // The simulated module keeps it under ROM 0, preset 300.
        EXPECT_EQ(OnDumps([](sim::DumpState& d) { return d.presets.at({0, 300}); }), expected);
    }
}

TEST_F(PresetUploadTest, AFileWhosePresetHeaderIsLongerThanItsLayoutIsRefused)
{
    const Messages capture = Capture(QStringLiteral("a2k-user-preset-0000.syx"));
    for (const int extra : {1, 80, 200}) {
        SCOPED_TRACE(extra);
        StartDumps({});
        Messages longer = capture;
        // The extra bytes go in before the header's F7, so the header stays one well-formed
        // message, just longer.
        longer[0].insert(longer[0].size() - 1, QByteArray(extra, 0x01));
        const QString path = dir.filePath(QStringLiteral("Longer.sysex"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            for (const QByteArray& m : longer)
                ASSERT_EQ(file.write(m), m.size());
        }
        ByteBlockList blocks;
        OleProps props;
        ASSERT_TRUE(proteus->ReadSysExFile(path, blocks, props));
        // The count before the upload, to show the refusal sends nothing.
        const std::size_t sent = ToModule().size();
        // Refused before any message leaves, since the header is not the 36 bytes of the layout.
        EXPECT_FALSE(proteus->UploadPreset(false, 0, 0, blocks));
        EXPECT_EQ(ToModule().size(), sent) << "nothing goes out";
        EXPECT_EQ(ToMessages(blocks), longer) << "the dump is not trimmed";
        // One box, naming the header's length: 37, 116 and 236 bytes for the three extras.
        EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Failed to upload preset with a preset header of %1 bytes instead of 36")
                                           .arg(36 + extra)});
    }
}

TEST_F(PresetUploadTest, HandshakesFromTheModule)
{
    const Messages capture = Capture(QStringLiteral("a2k-user-preset-0000.syx"));
    // Answers are taken in order, one for each message the editor sends; headersSent counts the
    // first send of the header and each resend, so three NAKs and an ACK give 4.
    const struct {
        const char* name;
        std::deque<UploadAnswer> answers;
        std::vector<sim::Fault> lineFaults;
        bool numbered;
        bool ok;
        int headersSent;
        int cancels;
        const char* reason;
    } rows[] = {
        {"short ACKs", {}, {}, false, true, 1, 0, nullptr},
        {"numbered ACKs", {}, {}, true, true, 1, 0, nullptr},
        {"NAK three times, then ACK",
         {{UploadAnswer::Nak}, {UploadAnswer::Nak}, {UploadAnswer::Nak}}, {}, true, true, 4, 0, nullptr},
        {"NAK on a packet", {{UploadAnswer::Verdict}, {UploadAnswer::Nak}}, {}, false, true, 1, 0, nullptr},
        {"WAIT is waited through",
         {{UploadAnswer::Wait, 2}, {UploadAnswer::Verdict}, {UploadAnswer::Wait, 1}}, {}, true, true, 1, 0, nullptr},
        {"NAK four times",
         {{UploadAnswer::Nak}, {UploadAnswer::Nak}, {UploadAnswer::Nak}, {UploadAnswer::Nak}}, {}, true, false, 4, 1,
         "Failed to upload preset with module NAkd more than three times on a single block"},
        {"module cancels", {{UploadAnswer::Verdict}, {UploadAnswer::Cancel}}, {}, true, false, 1, 0,
         "Failed to upload preset with module cancelled upload"},
        {"the block echoed for ever",
         {{UploadAnswer::Echo}, {UploadAnswer::Echo}, {UploadAnswer::Echo}, {UploadAnswer::Echo}}, {}, true, false, 4, 1,
         "Failed to upload preset with module answered a block with no handshake"},
        // A NAK and a stray answer count together: the fourth refusal of one message ends it.
        {"NAKs and echoes together",
         {{UploadAnswer::Nak}, {UploadAnswer::Echo}, {UploadAnswer::Other}, {UploadAnswer::Echo}}, {}, true, false, 4,
         1, "Failed to upload preset with module answered a block with no handshake"},
        {"echoes, then a fourth NAK",
         {{UploadAnswer::Echo}, {UploadAnswer::Echo}, {UploadAnswer::Nak}, {UploadAnswer::Nak}}, {}, true, false, 4,
         1, "Failed to upload preset with module NAkd more than three times on a single block"},
        {"an ACK starts the count again",
         {{UploadAnswer::Echo}, {UploadAnswer::Nak}, {UploadAnswer::Nak}, {UploadAnswer::Verdict},
          {UploadAnswer::Other}, {UploadAnswer::Nak}, {UploadAnswer::Echo}},
         {}, true, true, 4, 0, nullptr},
        {"silence", {{UploadAnswer::Silence}}, {}, true, false, 1, 1,
         "Failed to upload preset with failed to wait for response"},
        {"module error", {}, {sim::Fault::ModuleError(4).on(0x10).nth(2)}, true, false, 1, 1,
         "Failed to upload preset with failed to wait for response"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The profile decides whether the module sends short or numbered ACKs.
        StartDumps({.profileJson = QByteArray(R"({"base": "full", "dumps": {"numberedHandshakes": )")
                        + (row.numbered ? "true" : "false") + "}}"});
        // Answers not given in the queue are the ordinary ACK.
        OnDumps([&](sim::DumpState& d) { d.uploadAnswers = row.answers; });
        for (const sim::Fault& f : row.lineFaults)
            AddFault(f);
        // The raw capture, not its closed-loop form: the upload converts it, and the module must
        // accept exactly the capture.
        ByteBlockList blocks = ToBlocks(capture);
        // Taken before the upload so the silence row can measure the wait.
        const std::int64_t start = NowMs();
        EXPECT_EQ(proteus->UploadPreset(false, 0, 0, blocks), row.ok) << TranscriptText().toStdString();
        // The sub-code 01 is the preset header here; packets carry another sub-code.
        EXPECT_EQ(SentWithSub(0x01), row.headersSent);
        EXPECT_EQ(SentCount(kCancel), row.cancels);
        if (row.ok) {
            EXPECT_EQ(LastAccepted(), capture);
            EXPECT_TRUE(Boxes().isEmpty());
        } else {
            EXPECT_TRUE(LastAccepted().empty());
            // A failed upload never ends with the EOF.
            EXPECT_EQ(SentCount(kEof), 0);
            EXPECT_EQ(Boxes(), QStringList{QString::fromLatin1(row.reason)});
        }
        if (row.answers.size() == 1 && row.answers.front().kind == UploadAnswer::Silence) {
            EXPECT_GE(NowMs() - start, 10000); // the long wait of an upload
        }
    }
}


TEST_F(PresetUploadTest, SectionGoesAsOneMessageWithoutWaiting)
{
    ByteBlockList section;
    // Layer 1's general section of the edit buffer, downloaded before the module starts again.
    ASSERT_TRUE(proteus->DownloadPreset(0x21, 0, -1, 1, false, section));
    const QByteArray original = section.front()->ToByteArray();
    // Device id 3, so the section goes out with byte 3 changed and nothing else.
    StartDumps({.deviceId = 3});
    const std::int64_t start = NowMs();
    ASSERT_TRUE(proteus->UploadPreset(false, 0, 0, section));
    // Under a second: a section is sent without waiting for a handshake.
    EXPECT_LT(NowMs() - start, 1000);
    QByteArray expected = original;
    // Byte 3 is the device id; the rest of the section goes as it was.
    expected[3] = 3;
    EXPECT_EQ(ToModule(), Messages{expected});
}

TEST_F(PresetUploadTest, RenumberedLayerSectionAsksForTheLayer)
{
    ByteBlockList downloaded;
    ASSERT_TRUE(proteus->DownloadPreset(0x21, 0, -1, 1, false, downloaded));
    const QByteArray original = downloaded.front()->ToByteArray();

    // No chooser answers (Cancel): nothing is sent.
    StartDumps({});
    ByteBlockList blocks = ToBlocks({original});
    // Renumbered to preset 12 with no layer given, the editor must ask which layer; with no
    // chooser set the answer is a cancel.
    EXPECT_FALSE(proteus->UploadPreset(true, 12, -1, blocks));
    EXPECT_TRUE(ToModule().empty());

    QString caption;
    // The chooser records the caption it was shown and picks layer 2.
    SetLayerChooser([&](const QString& c) -> std::optional<int> {
        caption = c;
        return 2;
    });
    EXPECT_TRUE(proteus->UploadPreset(true, 12, -1, blocks));
    SetLayerChooser(nullptr);
    EXPECT_EQ(caption, QStringLiteral("Choose Layer"));
    QByteArray expected = original;
    // Preset 12 as 0C 00, then layer 2 as 02 00.
    expected[7] = 12;
    expected[8] = 0;
    expected[9] = 2;
    expected[10] = 0;
    EXPECT_EQ(ToModule(), Messages{expected});
    // The module took it as a section upload.
    EXPECT_EQ(OnDumps([](sim::DumpState& d) { return d.sectionUploads; }), Messages{expected});
}

// The FX bank's file restores the effects: sent as it was written, or
// loaded (its section renumbered to the edit buffer it already names).
TEST_F(PresetUploadTest, TheFxBankFileUploadsAndSetsTheModulesEffects)
{
    std::map<int, int> values;
    // Sixteen values from parameter 1153 on, each between 0 and 29: (i × 3 + 2) mod 30, e.g. 2, 5,
    // 8.
    for (int i = 0; i < 16; ++i)
        values[1153 + i] = (i * 3 + 2) % 30;
    // Values from the id: 915 gives 12, 970 gives 67.
    for (int id : {915, 916, 917, 918, 919, 920, 921, 922, 924, 925, 926, 927, 967, 968, 969, 970})
        values[id] = id % 100 - 3;
    for (const auto& [id, value] : values) {
        ParamRecord* record = proteus->FindParameter(id);
        ASSERT_NE(record, nullptr) << id;
        // Set in the editor's own records, which the bank is built from.
        record->value = value;
    }
    // Controllers M-P too: four messages.
    proteus->SetCapabilities(proteus->GetCapabilities() | CAP_16_CONTROLLERS);
    ByteBlockList bank;
    ASSERT_TRUE(proteus->CreateFXSysexBank(bank));
    ASSERT_EQ(bank.size(), 4u);
    const QString path = dir.filePath(QStringLiteral("FxBank.sysex"));
    ASSERT_TRUE(proteus->WriteSysExFile(path, bank, OleProps()));
    const Messages written = ToMessages(bank);

    // Sent as written, or renumbered; the messages on the wire are the same either way.
    for (bool renumber : {false, true}) {
        SCOPED_TRACE(renumber);
        StartDumps({});
        ByteBlockList blocks;
        OleProps props;
        ASSERT_TRUE(proteus->ReadSysExFile(path, blocks, props));
        EXPECT_TRUE(proteus->UploadPreset(renumber, -1, -1, blocks));
        EXPECT_EQ(ToModule(), written);
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
        for (const auto& [id, value] : values) {
            const int asked = id;
            // The module's value for each parameter must be the one the bank carried; -999 shows a
            // parameter it does not have.
            EXPECT_EQ(OnModule([asked](sim::Module& m) { return m.parameterValue(asked).value_or(-999); }), value)
                << asked;
        }
    }
}

// A section file is checked like the module's own section dump before
// anything is sent.
TEST_F(PresetUploadTest, ASectionFileOfAnotherLengthOrCountSendsNothing)
{
    ByteBlockList downloaded;
    // Sub-code 13 of the edit buffer: 46 bytes are 7 through the sub-code, preset, count, 16
    // values of two bytes, the trailing pair and F7.
    ASSERT_TRUE(proteus->DownloadPreset(0x13, 0, -1, 0, false, downloaded));
    const QByteArray section = downloaded.front()->ToByteArray();
    ASSERT_EQ(section.size(), 46);
    QByteArray miscounted = section;
    // Byte 9 is the count's low byte: 15 where the section holds 16 values.
    miscounted[9] = 15;
    const struct {
        const char* name;
        QByteArray message;
        PresetLayout layout;
        const char* box; ///< null: sent
    } rows[] = {
        {"two bytes more", section.left(44) + sim::Hex("00 00 00 F7"), {},
         "Failed to upload preset with a preset section dump of 48 bytes where its counts give 46"},
        {"one byte short", section.left(44) + sim::Hex("F7"), {},
         "Failed to upload preset with a preset section dump of 45 bytes where its counts give 46"},
        {"a count that is not the module's", miscounted, {56, 19, 16, 20, 4, 31, 3, 10, 42, 72},
         "Failed to upload preset with a preset section dump of 46 bytes counting 15 values where the module's "
         "sections have 16"},
        {"as downloaded", section, {56, 19, 16, 20, 4, 31, 3, 10, 42, 72}, nullptr},
        // No module sends it, so no file holds it.
        {"without its trailing pair", section.left(43) + sim::Hex("F7"), {},
         "Failed to upload preset with a preset section dump of 44 bytes where its counts give 46"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartDumps({});
        // Layout given or emptied per row; rows with no layout are measured by their own count.
        proteus->GetDumpState().presetLayout = row.layout;
        ByteBlockList blocks = ToBlocks({row.message});
        // The upload succeeds just for the row without a box.
        EXPECT_EQ(proteus->UploadPreset(false, -1, -1, blocks), row.box == nullptr);
        if (row.box) {
            EXPECT_TRUE(ToModule().empty());
            EXPECT_EQ(Boxes(), QStringList{QLatin1String(row.box)});
        } else {
            EXPECT_EQ(ToModule(), Messages{row.message});
        }
    }
}

// A file holds the sections as the editor writes them, the counts before the
// name: one with the name first (as a module may send it) is refused before
// anything goes out, whether the module's layout is known or not.
TEST_F(PresetUploadTest, ASectionFileWithTheNameBeforeTheCountsSendsNothing)
{
    const PresetLayout full{56, 19, 16, 20, 4, 31, 3, 10, 42, 72};
    for (const int sub : {0x10, 0x11}) {
        for (const PresetLayout& layout : {full, PresetLayout{}}) {
            SCOPED_TRACE(testing::Message() << "sub 0x" << std::hex << sub << (layout.empty() ? ", layout unknown" : ""));
            StartDumps({});
            ByteBlockList downloaded;
            ASSERT_TRUE(proteus->DownloadPreset(sub, 0, -1, 0, false, downloaded));
            // The counts (four for 0x10, one for 0x11) moved behind the name.
            const QByteArray countsFirst = downloaded.front()->ToByteArray();
            // Eight bytes for the four counts of 0x10, two for the one of 0x11.
            const qsizetype countBytes = sub == 0x10 ? 8 : 2;
            // Nine bytes through the preset number, then the 16 name bytes, then the counts, then
            // the rest: the same bytes in another order.
            const QByteArray nameFirst =
                countsFirst.left(9) + countsFirst.mid(9 + countBytes, 16) + countsFirst.mid(9, countBytes)
                + countsFirst.mid(9 + countBytes + 16);
            // Same length, so only the order of name and counts can make it refused.
            ASSERT_EQ(nameFirst.size(), countsFirst.size());
            proteus->GetDumpState().presetLayout = layout;
            const std::size_t sent = ToModule().size();
            ByteBlockList blocks = ToBlocks({nameFirst});
            EXPECT_FALSE(proteus->UploadPreset(false, -1, -1, blocks));
            EXPECT_EQ(ToModule().size(), sent);
            ASSERT_EQ(Boxes().size(), 1);
            // Only the start of the box is checked; the part after the length differs between the
            // cases.
            EXPECT_TRUE(Boxes()[0].startsWith(QStringLiteral("Failed to upload preset with a preset section dump of %1 bytes")
                                                  .arg(nameFirst.size())))
                << Boxes()[0].toStdString();
        }
    }
}

// A joined section saved to a file goes back whole, and the module takes
// its values where they are: the edit buffer's riff, name and a layer's
// instrument and cords come back after they changed. Sizes: data bytes
// after the sub-code as the family's published reference gives them at the
// real a2k preset's counts, and the same forms at 56/19. A module that sends
// the preset's name before the counts gets the file in the files' form.
TEST_F(PresetUploadTest, AJoinedSectionFileOfEachKindIsExportedAndUploadedAgain)
{
    const struct {
        const char* profile;
        int sub;
        int layer;
        int dataBytes;
        std::vector<int> ids; ///< values it carries (a layer's on its layer)
    } rows[] = {
        {R"({"base": "a2k"})", 0x10, 0, 240, {928, 929, 1025, 1153, 1281, 1300}},
        {R"({"base": "a2k"})", 0x11, 0, 126, {915, 928, 929, 966}},
        {R"({"base": "a2k"})", 0x20, 2, 332, {1409, 1439, 1537, 1665, 1793, 1921, 1992}},
        {R"({"base": "full"})", 0x10, 0, 250, {928, 929, 970, 1025, 1043, 1153, 1281, 1300}},
        {R"({"base": "full"})", 0x11, 0, 134, {915, 928, 929, 970}},
        {R"({"base": "full"})", 0x20, 3, 332, {1409, 1439, 1537, 1665, 1793, 1921, 1992}},
        {R"({"base": "a2k", "dumps": {"sectionNameFirst": true}})", 0x10, 0, 240, {928, 929, 1025, 1153, 1281, 1300}},
        {R"({"base": "a2k", "dumps": {"sectionNameFirst": true}})", 0x11, 0, 126, {915, 928, 929, 966}},
        {R"({"base": "full", "dumps": {"sectionNameFirst": true}})", 0x10, 0, 250, {928, 929, 970, 1025, 1043, 1153}},
        {R"({"base": "full", "dumps": {"sectionNameFirst": true}})", 0x11, 0, 134, {915, 928, 929, 970}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.profile << " sub 0x" << std::hex << row.sub);
        StartDumps({.profileJson = row.profile});
        // Only sub-codes from 20 up are layer sections; -1 means the preset's own values.
        const int layer = row.sub >= 0x20 ? row.layer : -1;
        auto valueOf = [&](sim::Module& m, int id) {
            // -999 shows a parameter the module does not have where it was looked for.
            return (layer < 0 ? m.parameterValue(id) : m.parameterValueAt(id, {layer})).value_or(-999);
        };
        std::map<int, int> saved;
        OnModule([&](sim::Module& m) {
            for (int id : row.ids) {
                const std::vector<int> place = layer < 0 ? std::vector<int>{} : std::vector<int>{layer};
                // Distinct values from the id, e.g. 928 gives 3 + 4 = 7; saved keeps what the
                // module reports back.
                m.setParameterValueAt(id, place, 3 + id % 11);
                saved[id] = valueOf(m, id);
            }
            return 0;
        });
        ByteBlockList downloaded;
        // Preset sections are asked for with layer 0.
        ASSERT_TRUE(proteus->DownloadPreset(row.sub, 0, -1, std::max(layer, 0), false, downloaded));
        ASSERT_EQ(downloaded.size(), 1u);
        EXPECT_EQ(downloaded.front()->Size(), std::size_t(7 + row.dataBytes + 1));
        const QString path = dir.filePath(QStringLiteral("section.sysex"));
        ASSERT_TRUE(proteus->WriteSysExFile(path, downloaded, OleProps()));

        // The module's values change; the file brings them back.
        OnModule([&](sim::Module& m) {
            for (int id : row.ids)
                m.setParameterValueAt(id, layer < 0 ? std::vector<int>{} : std::vector<int>{layer}, 1);
            return 0;
        });
        ByteBlockList blocks;
        OleProps props;
        ASSERT_TRUE(proteus->ReadSysExFile(path, blocks, props));
        // No renumbering, the edit buffer, and the row's layer.
        ASSERT_TRUE(proteus->UploadPreset(false, -1, layer, blocks));
        // The section goes out exactly as it was downloaded, in the module's form even when that
        // module puts the name first.
        EXPECT_EQ(ToModule().back(), downloaded.front()->ToByteArray());
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
        for (int id : row.ids) {
            // Each value the section carries is back to what it was before the change.
            EXPECT_EQ(OnModule([&](sim::Module& m) { return valueOf(m, id); }), saved[id]) << id;
        }
    }
}

} // namespace
} // namespace dumptest
