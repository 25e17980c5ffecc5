// The multisetup buffer: validation by the dump's own counts, values read and
// written through them (the real 16-channel capture, a small dump with beat
// blocks), the refusals, and loading, saving, files, restore and store against
// the simulated module.
#include "DumpTestSupport.h"

#include "dump/OleProps.h"
#include "dump/SetupBuffer.h"
#include "module/ParamRecord.h"

using dumptest::Blocks;
using dumptest::Bytes;
using dumptest::Capture;
using dumptest::DumpSimTest;
using dumptest::kAllCapabilities;
using dumptest::SmallDump;
using proteustest::RecordingListener;
using sim::Fault;
using sim::Hex;

namespace {

// Builds a record named "P<id>" for the id, with the given value and SIMM id. Tests pass marker
// values so they can tell whether a call wrote the record.
ParamRecord Record(ParameterId id, int value = 0, int romId = 0)
{
    ParamRecord r(QStringLiteral("P%1").arg(id), id, value);
    r.romId = romId;
    return r;
}

// The helpers work on the connection's own setup buffer. Hold reports whether SetDump took the
// dump, and Held returns an empty array when no dump is held.
class SetupBufferTest : public DumpSimTest {
protected:
    SetupBuffer& Buffer() { return *proteus->GetSetupBuffer(); }
    bool Hold(const QByteArray& dump) { return Buffer().SetDump(MakeByteBlock(dump)); }
    QByteArray Held() { return Buffer().GetDump() ? Buffer().GetDump()->ToByteArray() : QByteArray(); }
    // Goes through the connection's low-level edit and asserts that the current layer followed,
    // since beat trigger and part reads pick their block by that layer.
    void SelectLayer(int layer)
    {
        ParamRecord select = Record(LAYER_SELECT, layer);
        ASSERT_TRUE(proteus->LowLevelParameterEdit(&select));
        ASSERT_EQ(proteus->GetCurrentLayer(), layer);
    }
};

} // namespace


TEST_F(SetupBufferTest, ReadsValuesWhereTheCountsPutThem)
{
    struct Row {
        const char* name;
        ParameterId id;
        int channel;
        bool result;
        int value;
        // Channel -1 marks setup-wide parameters; any other value picks a channel block.
        int romId; // -1: the row has no SIMM id, romId untouched
    };
    // The real capture: S1 11 values at 36, S2 22 at 58, S3 16 at 102, S4 20 at
    // 134, S5 3 at 174, 16 channels x 9 from 180.
    const Row real[] = {
        {"tempo, S1 first", 257, -1, true, 120, -1},
        {"device id, S2 third (62-63)", MASTER_MIDI_ID, -1, true, 0, -1},
        {"FS1 controller (80-81)", 399, -1, true, 64, -1},
        {"L controller, S2 last", 409, -1, true, 83, -1},
        {"M controller, past S2's 22 values", MASTER_MIDI_M_CONTROL, -1, true, 0, -1},
        {"FX A decay, S3", 514, -1, true, 40, -1},
        {"arp status, S4 first", MASTER_ARP_STATUS, -1, true, 1, -1},
        {"arp pattern and its SIMM id, S4 values 2 and 19", 643, -1, true, 0, 0},
        {"beat riff and its SIMM id, past S1's 11 values", 278, -1, true, 0, 0},
        {"tempo control channel, S5", 141, -1, true, 15, -1},
        {"name character 8", 150, -1, true, 'u', -1},
        {"channel 0 volume", 131, 0, true, 127, -1},
        {"channel 0 output, 7F 7F", 133, 0, true, -1, -1},
        {"channel 15 preset", MULTIMODE_PRESET, 15, true, 15, 0},
        {"channel 16 of 16", 131, 16, false, 0, -1},
        {"channel -1", MULTIMODE_PRESET, -1, false, 0, -1},
        {"no beat triggers", 160, -1, false, 0, -1},
        {"no beat parts", 164, -1, false, 0, -1},
        {"not a setup parameter", 1409, 0, false, 0, -1},
    };
    // The capture has 16 channels and a 16-character name padded with spaces.
    ASSERT_TRUE(Hold(Capture("a2k-setup.syx")));
    EXPECT_EQ(Buffer().GetChannelCount(), 16);
    EXPECT_EQ(Buffer().GetSetupName(), QStringLiteral("User Setup      "));
    for (const Row& row : real) {
        SCOPED_TRACE(row.name);
        // 4242 and 77 are markers. A failed read must leave value and romId untouched. A
        // successful read moves the old value into previousValue, and it writes romId only for
        // parameters that carry a SIMM id.
        ParamRecord r = Record(row.id, 4242, 77);
        EXPECT_EQ(Buffer().GetParameter(row.channel, &r), row.result);
        EXPECT_EQ(r.value, row.result ? row.value : 4242);
        EXPECT_EQ(r.previousValue, row.result ? 4242 : 0);
        EXPECT_EQ(r.romId, row.result && row.romId >= 0 ? row.romId : 77);
    }

    // Beat triggers and parts by the connection's current layer.
    ASSERT_TRUE(Hold(SmallDump()));
    struct Beat {
        int layer;
        ParameterId id;
        bool result;
        int value;
    };
    // The small dump has 4 triggers and 2 parts, and the layer indexes into them. Layer 4 for
    // trigger 160 and layer 2 for part 164 fall past those counts, so they fail. Layer 0 reads
    // 0x24 and layer 3 reads 0x27 from different trigger blocks.
    const Beat beats[] = {
        {0, 160, true, 0x24}, {3, 160, true, 0x27}, {3, 161, true, 0}, {4, 160, false, 0},
        {1, 165, true, 1},    {0, 165, true, -1},   {1, 166, true, 3}, {2, 164, false, 0},
    };
    for (const Beat& b : beats) {
        SCOPED_TRACE(testing::Message() << "layer " << b.layer << " id " << b.id);
        SelectLayer(b.layer);
        ParamRecord r = Record(b.id, 4242);
        EXPECT_EQ(Buffer().GetParameter(-1, &r), b.result);
        EXPECT_EQ(r.value, b.result ? b.value : 4242);
    }
    // Channel 1 of the small dump holds a single value, so the preset reads -1 and romId is reset
    // to 0 instead of keeping 9.
    ParamRecord preset = Record(MULTIMODE_PRESET, 0, 9);
    ASSERT_TRUE(Buffer().GetParameter(1, &preset));
    EXPECT_EQ(preset.value, -1);
    EXPECT_EQ(preset.romId, 0) << "a channel of one value has no room for the SIMM id";
}

TEST_F(SetupBufferTest, WritesValuesIntoTheDumpOnly)
{
    const QByteArray real = Capture("a2k-setup.syx");
    struct Row {
        const char* name;
        ParamRecord record;
        int channel;
        bool result;
        std::vector<std::pair<int, const char*>> changes; // offset, bytes
    };
    // Offsets are into the real capture. Each channel is 9 two-byte values from 180, so channel 2
    // starts at 180+2x18=216 and its SIMM id is the ninth value, at 232. Values are written as two
    // 7-bit bytes, low first: 300 = 2x128+44 gives 2C 02, and -5 gives 16384-5 = 127x128+123, that
    // is 7B 7F. 9000 is past the top of that signed range and is refused. A name character keeps
    // only its low byte, 0x141 becoming 41, and 0xE9 is refused.
    const Row rows[] = {
        {"channel 1 volume", Record(131, 100), 1, true, {{200, "64 00"}}},
        {"channel 2 preset and SIMM", Record(MULTIMODE_PRESET, 300, 4), 2, true, {{216, "2C 02"}, {232, "04 00"}}},
        {"negative pan", Record(132, -5), 0, true, {{184, "7B 7F"}}},
        {"arp pattern and its SIMM id", Record(643, 5, 14), -1, true, {{138, "05 00"}, {172, "0E 00"}}},
        {"beat riff past S1's values: ignored", Record(278, 5, 14), -1, true, {}},
        {"device id", Record(MASTER_MIDI_ID, 9), -1, true, {{62, "09 00"}}},
        {"name character, low byte", Record(142, 0x141), -1, true, {{20, "41"}}},
        {"name character of 8 bits", Record(142, 0xE9), -1, false, {}},
        {"past S2's values: ignored", Record(MASTER_MIDI_M_CONTROL, 5), -1, true, {}},
        {"a value that does not fit", Record(257, 9000), -1, false, {}},
        {"channel 16 of 16", Record(131, 1), 16, false, {}},
        {"not a setup parameter", Record(1409, 1), 0, false, {}},
    };
    // Each row starts from a fresh copy of the capture, so one row's writes never show up in the
    // next row's comparison.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Hold(real));
        ParamRecord r = row.record;
        // SetParameter changes only the held bytes. The expected array is the capture with just
        // the row's pairs replaced, so any other byte that moved fails the row.
        EXPECT_EQ(Buffer().SetParameter(row.channel, &r), row.result);
        QByteArray expected = real;
        for (const auto& [at, hex] : row.changes)
            expected.replace(at, Hex(hex).size(), Hex(hex));
        EXPECT_EQ(Held(), expected);
    }
    // Nothing held: nothing to write, nothing to read.
    Buffer().OnDisconnect();
    ParamRecord r = Record(131, 3);
    EXPECT_FALSE(Buffer().SetParameter(0, &r));
    EXPECT_FALSE(Buffer().GetParameter(0, &r));
    EXPECT_EQ(r.value, 3);
    EXPECT_EQ(Buffer().GetSetupName(), QString());
}

TEST_F(SetupBufferTest, AModuleWithoutSetupDumpsLeavesItEmptyWithNothingToReport)
{
    struct Row {
        const char* name;
        std::uint32_t capabilities;
        bool reported; // the empty buffer is logged as an error
    };
    const Row rows[] = {
        {"no setup dumps", kAllCapabilities & ~CAP_SETUP_DUMPS, false},
        // Setup dumps that should have come and did not: that stays an error.
        {"setup dumps, none loaded", kAllCapabilities, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartOn(R"({"base": "minimal"})");
        // The capabilities are set before OnConnect, because they decide whether an empty buffer
        // is treated as an error.
        proteus->SetCapabilities(row.capabilities);
        Buffer().OnConnect(); // the module gives no setup: nothing is held
        proteus->SetReady(true);
        Log().SetLevel(kLogError);
        Log().Clear();

        ParamRecord volume = Record(131, 33);
        // A distributed channel change with no dump held must be absorbed quietly, and the
        // connection then has no channel preset to give.
        proteus->DistributeParameterChanged(&volume);
        int romId = 0;
        int preset = 0;
        EXPECT_FALSE(proteus->GetChannelPreset(0, romId, preset));
        ParamRecord check = Record(131, 7);
        EXPECT_FALSE(Buffer().GetParameter(0, &check));
        EXPECT_EQ(check.value, 7);
        EXPECT_EQ(Buffer().GetSetupName(), QString());
        EXPECT_FALSE(Buffer().Validate(nullptr, nullptr));

        const QStringList errors = Log().Lines();
        // The "empty" error is expected only when the module claims setup dumps. Without that
        // claim the log must hold no error at all, as the next check shows.
        EXPECT_EQ(Log().Contains(QStringLiteral("Downloaded setup buffer is empty")), row.reported)
            << errors.join(u'\n').toStdString();
        if (!row.reported) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        }
    }
}

TEST_F(SetupBufferTest, LoadsEditsAndSavesTheModulesEditBuffer)
{
    struct Row {
        const char* name;
        const char* profile;
        bool capability32;
        int channels;
        int triggers;
        int parts;
    };
    const Row rows[] = {
        {"32 channels with beats", R"({"base": "full", "deviceId": 7})", true, 32, 24, 16},
        {"the real 16-channel module", R"({"base": "a2k", "deviceId": 7})", true, 16, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both profiles use device id 7, which must still be on the module after the save below.
        StartOn(row.profile, 7);
        Log().SetLevel(4);
        // OnConnect downloads the module's setup and logs the counts it read. The 32-channel
        // profile carries 24 triggers and 16 parts, and the real one carries none.
        Buffer().OnConnect();
        EXPECT_EQ(Buffer().GetChannelCount(), row.channels);
        EXPECT_EQ(Buffer().GetTriggerCount(), row.triggers);
        EXPECT_EQ(Buffer().GetPartCount(), row.parts);
        EXPECT_TRUE(Log().Contains(QStringLiteral("Downloaded setup buffer has %1 channels, %2 triggers and %3 parts")
                                       .arg(row.channels)
                                       .arg(row.triggers)
                                       .arg(row.parts)));

        // A change distributed for the basic channel goes into the held dump.
        proteus->SetReady(true);
        // The basic channel decides which channel block a distributed channel parameter lands in,
        // here channel 5.
        proteus->FindParameter(MULTIMODE_BASIC_CHANNEL)->value = 5;
        ParamRecord volume = Record(131, 33);
        proteus->DistributeParameterChanged(&volume);
        ParamRecord check = Record(131);
        ASSERT_TRUE(Buffer().GetParameter(5, &check));
        EXPECT_EQ(check.value, 33);
        // The connection answers the channel's preset from the buffer.
        ParamRecord* preset = proteus->FindParameter(MULTIMODE_PRESET);
        // The preset request is answered from the buffer's channel 5 rather than by asking the
        // module.
        ASSERT_TRUE(proteus->ParameterRequest(preset));
        EXPECT_EQ(preset->value, 5);

        // Saving sends the held dump. A fresh download must then equal it byte for byte, and the
        // module must show the volume written into channel 5.
        ASSERT_TRUE(Buffer().SaveEditBuffer());
        ByteBlockList back;
        ASSERT_TRUE(proteus->DownloadSetup(back));
        EXPECT_EQ(Bytes(back), Held());
        EXPECT_EQ(OnModule([](sim::Module& m) { return m.parameterValueAt(131, {5}); }), 33);
        EXPECT_EQ(OnModule([](sim::Module& m) { return m.deviceId(); }), 7);
    }

    // A load that fails keeps what was held.
    const QByteArray held = Held();
    // The module stays silent on 0x1D, the setup request, so the load gets no dump and must fail
    // without touching what is held.
    AddFault(Fault::Silence().on(0x1D));
    EXPECT_FALSE(Buffer().LoadEditBuffer());
    EXPECT_EQ(Held(), held);
}

TEST_F(SetupBufferTest, FilesRestoreAndStore)
{
    StartOn(R"({"base": "a2k"})");
    RecordingListener listener;
    proteus->AddListener(&listener);
    proteus->SetReady(true);
    ASSERT_TRUE(Buffer().LoadEditBuffer());
    const QString path = PathOf("Setup.sysex");
    // SaveFile writes exactly the downloaded capture, plus a title property holding the setup name
    // without its trailing spaces.
    ASSERT_TRUE(Buffer().SaveFile(path));
    EXPECT_EQ(dumptest::ReadFile(path), Capture("a2k-setup.syx"));
    OleProps props;
    props.ReadFrom(path);
    EXPECT_EQ(props.title, QStringLiteral("User Setup"));

    // Loading sends the file's dump and holds it; every control is told to reload.
    ParamRecord volume = Record(131, 1);
    // An edit first makes the held dump differ from the file, so the load has to replace it to
    // match.
    ASSERT_TRUE(Buffer().SetParameter(0, &volume));
    listener.calls.clear();
    const std::size_t sent = SentCount();
    // Loading sends exactly one message, the file's dump, and tells the listeners the values
    // changed.
    ASSERT_TRUE(Buffer().LoadFile(path));
    EXPECT_EQ(SentCount(), sent + 1);
    EXPECT_EQ(LastSent(), Capture("a2k-setup.syx"));
    EXPECT_EQ(Held(), Capture("a2k-setup.syx"));
    EXPECT_TRUE(listener.calls.contains(QStringLiteral("changed")));

    // A damaged file is refused, by the upload and in TestUI mode alike; the held dump stays.
    QByteArray damaged = Capture("a2k-setup.syx");
    // Overwriting byte 18 makes the file fail the buffer's checks.
    damaged[18] = 0x7F;
    ASSERT_TRUE(dumptest::WriteFile(path, damaged));
    ASSERT_TRUE(Buffer().SetParameter(0, &volume));
    const QByteArray held = Held();
    // TestUI mode must not bypass the check: in both modes the load fails and the held dump stays.
    for (bool testUI : {false, true}) {
        SCOPED_TRACE(testUI);
        GetGlobalConfigurations().SetBool(TestUI, testUI);
        EXPECT_FALSE(Buffer().LoadFile(path));
        EXPECT_EQ(Held(), held);
    }
    GetGlobalConfigurations().SetBool(TestUI, false);

    // Restore recalls the stored setup, then reloads it; store copies the edit buffer.
    const std::size_t before = SentCount();
    listener.calls.clear();
    ASSERT_TRUE(Buffer().RestoreSetup(3));
    EXPECT_TRUE(listener.calls.contains(QStringLiteral("changed")));
    ASSERT_TRUE(Buffer().StoreSetup(4));
    std::vector<QByteArray> sentNow = ToModule();
    sentNow.erase(sentNow.begin(), sentNow.begin() + qsizetype(before));
    // Gives the position of the first sent message that equals the hex, counting only messages
    // sent since the restore.
    const auto at = [&](const char* hex) {
        return std::find(sentNow.begin(), sentNow.end(), Hex(hex)) - sentNow.begin();
    };
    // The restore message must go out before the setup request that reloads the buffer.
    EXPECT_LT(at("F0 18 0F 00 55 2C 03 00 7F 7F F7"), at("F0 18 0F 00 55 1D F7"));
    // Storing sends one message, and it is the last one sent.
    EXPECT_EQ(sentNow.back(), Hex("F0 18 0F 00 55 2C 7F 7F 04 00 F7"));
    ByteBlockList now;
    ASSERT_TRUE(proteus->DownloadSetup(now));
    EXPECT_EQ(Held(), Bytes(now));
    // The reload holds setup 3 itself, which has its own name.
    EXPECT_NE(Buffer().GetSetupName(), QStringLiteral("User Setup      ")) << "setup 3 has a name of its own";
    proteus->RemoveListener(&listener);
}

// A file that is not one setup dump (more than one message, none, or another
// dump) is refused with a message before anything is sent; the held dump stays,
// in TestUI mode too.
TEST_F(SetupBufferTest, AFileThatIsNotOneSetupDumpIsRefusedAndSaysSo)
{
    StartOn(R"({"base": "a2k"})");
    proteus->SetReady(true);
    ASSERT_TRUE(Buffer().LoadEditBuffer());
    const QByteArray setup = Capture("a2k-setup.syx");
    const struct {
        const char* name;
        QByteArray file;
    } rows[] = {
        {"two setups", setup + setup},
        {"a setup and an arp", setup + Capture("xl7-arp-0000.syx")},
        {"no message", QByteArray()},
        {"an arp", Capture("xl7-arp-0000.syx")},
    };
    const QString path = PathOf("Mixed.sysex");
    for (bool testUI : {false, true}) {
        GetGlobalConfigurations().SetBool(TestUI, testUI);
        for (const auto& row : rows) {
            SCOPED_TRACE(QStringLiteral("%1, TestUI %2").arg(QLatin1String(row.name)).arg(testUI).toStdString());
            // In both modes, each row edits the held dump first, so a refusal can be told apart
            // from a reload.
            ASSERT_TRUE(dumptest::WriteFile(path, row.file));
            ParamRecord volume = Record(131, 9);
            ASSERT_TRUE(Buffer().SetParameter(0, &volume));
            const QByteArray held = Held();
            const std::size_t sent = SentCount();
            env->presenter->texts.clear();
            EXPECT_FALSE(Buffer().LoadFile(path));
            EXPECT_EQ(Held(), held);
            // Nothing may be sent, and exactly one message box names the path and the rule.
            EXPECT_EQ(SentCount(), sent);
            ASSERT_EQ(Boxes().size(), 1);
            EXPECT_EQ(Boxes().front(), path + QStringLiteral(" is not a setup file: a setup file holds one setup dump "
                                                             "and nothing else."));
        }
    }
    GetGlobalConfigurations().SetBool(TestUI, false);
}
