// The connect sequence against the simulated module in virtual time: first
// and second connects, refused modules, TestUI, lost connections, beat data.
#include "support/ProteusSimFixture.h"
#include "support/ConnectSupport.h"

#include "core/GlobalResources.h"
#include "core/ProgramEnd.h"
#include "core/Settings.h"
#include "dump/ConfigurationCache.h"
#include "module/ParameterIds.h"
#include "sim/DumpHandlers.h"
#include "sim/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <optional>

using namespace proteustest;

namespace {

// A lossy line: the share of the name requests lost, and seeds that lose
// names whose second asks come, and one whose second ask is lost too.
constexpr double kLossyShare = 0.005;
constexpr std::uint32_t kSecondAsksCome = 3;
constexpr std::uint32_t kASecondAskLost = 25;

class ConnectTest : public ProteusSimTest {
public:
    using ProteusSimTest::AddFault;

protected:
    void SetUp() override {}

    // Connects to the module of profileJson with the whole connect sequence;
    // sameSettings keeps the settings of the last connect (another module on
    // the same ports), otherwise the module's capabilities are known.
    void Connect(const QByteArray& profileJson, std::function<void(TestProteus&)> extra = {}, bool sameSettings = false)
    {
        SimOptions options;
        options.profileJson = profileJson;
        options.runConnectSequence = true;
        options.keepSettings = sameSettings;
        options.beforeOpen = [this, extra, sameSettings](TestProteus& p) {
            // A data folder of its own for every connect: the configuration cache starts cold.
            resources.reset();
            folder = std::make_unique<QTemporaryDir>();
            resources = std::make_unique<GlobalResources>();
            DataLocations l;
            l.documentsFolder = folder->filePath(QStringLiteral("docs"));
            l.programFolder = folder->filePath(QStringLiteral("bin"));
            resources->SetDataLocations(l);
            listener = std::make_unique<RecordingListener>();
            p.AddListener(listener.get());
            if (!sameSettings)
                GetGlobalConfigurations().SetDword(Capabilities, CapabilitiesOf(module->profile()));
            if (extra)
                extra(p);
        };
        Start(options);
    }

    void TearDown() override
    {
        if (proteus && listener)
            proteus->RemoveListener(listener.get());
        Stop();
        listener.reset();
        resources.reset();
    }

    int Count(const QString& call) const { return int(listener->calls.count(call)); }

    std::unique_ptr<RecordingListener> listener;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<GlobalResources> resources;
};

TEST_F(ConnectTest, FirstConnectOfEveryFamilyMemberReachesConnected)
{
    for (const char* name : {"full", "minimal", "noLcd", "audity", "mid"}) {
        SCOPED_TRACE(name);
        Connect(QByteArray(R"({"base": ")") + name + R"("})");
        const sim::Profile& p = module->profile();
        ASSERT_TRUE(proteus->IsReady()) << TranscriptText().left(2000).toStdString();
        EXPECT_EQ(Count(QStringLiteral("connected")), 1);
        EXPECT_EQ(proteus->hardwareConfig.familyMember, p.identity.member);
        EXPECT_EQ(proteus->hardwareConfig.GetRevision(), QString::fromLatin1(p.identity.revision).trimmed());

        const std::vector<QByteArray> sent = ToModule();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], sim::Hex("F0 7E 00 06 01 F7"));           // identity first
        EXPECT_EQ(sent[1], sim::Hex("F0 18 0F 00 55 0A F7"));        // then the ROM configuration

        // Every ROM SIMM and the user bank, with the module's names.
        EXPECT_EQ(proteus->hardwareConfig.GetSimmCount(), int(p.simms.size()) + 1);
        for (const auto& simm : p.simms) {
            const _SimmData* data = proteus->FindSimmData(simm.id);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->GetCount(OBJECT_PRESET), simm.presets);
            EXPECT_EQ(data->GetName(OBJECT_PRESET, 1),
                      QString::fromLatin1(module->objectName(sim::ObjectKind::Preset, simm.id, 1).value()).trimmed());
        }
        const _SimmData* user = proteus->FindSimmData(0);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->GetName(OBJECT_PRESET, 0),
                  QString::fromLatin1(module->objectName(sim::ObjectKind::Preset, 0, 0).value()).trimmed());

        // Arp and beat groups only on modules that have them; every arp count 0 otherwise.
        const bool arps = p.has(QStringLiteral("arpsAndBeats"));
        EXPECT_EQ(CountRequests(sent, sim::Hex("F0 18 0F 00 55 02 01 14 02")) > 0, arps); // BEAT_TRIGGER_KEY 160
        if (!arps) {
            for (const SimmSlot& slot : proteus->hardwareConfig.GetSimms())
                EXPECT_EQ(slot.arps, 0);
        }

        // Every setting was read: the user hears of no missing one.
        EXPECT_TRUE(env->presenter->texts.filter(QStringLiteral("settings could not be read")).isEmpty());

        // The connection ends with the basic channel distributed and beat layer 0 selected.
        EXPECT_EQ(listener->calls.last(), QStringLiteral("changed"));
        EXPECT_EQ(proteus->GetCurrentLayer(), 0);
    }
}

TEST_F(ConnectTest, SecondConnectAsksNoRangeAgain)
{
    Connect(R"({"base": "full"})");
    ASSERT_TRUE(proteus->IsReady());
    const std::vector<QByteArray> first = ToModule();
    const int firstRanges = CountRequests(first, sim::Hex("F0 18 0F 00 55 04"));
    EXPECT_GT(firstRanges, 400);

    proteus->ClosePort();
    EXPECT_FALSE(proteus->IsConnected());
    EXPECT_EQ(Count(QStringLiteral("disconnected")), 1);
    ASSERT_TRUE(proteus->OpenPort(0, 0, 0, 1000, 0, 0, false));
    for (int i = 0; i < 100 && !proteus->IsReady(); ++i)
        proteus->PumpMessages();
    ASSERT_TRUE(proteus->IsReady());
    EXPECT_EQ(Count(QStringLiteral("connected")), 2);

    const std::vector<QByteArray> all = ToModule();
    const std::vector<QByteArray> second(all.begin() + std::ptrdiff_t(first.size()), all.end());
    EXPECT_EQ(CountRequests(second, sim::Hex("F0 18 0F 00 55 04")), 0);    // ranges cached
    EXPECT_GT(CountRequests(second, sim::Hex("F0 18 0F 00 55 02 01")), 400); // values asked again
}

TEST_F(ConnectTest, FirstConnectAsksForNothingItAlreadyHas)
{
    // The cache build needs the SIMM list and the names the object counts already
    // read: both come from earlier in the same connect, not from the module again.
    for (const char* name : {"full", "audity"}) {
        SCOPED_TRACE(name);
        Connect(QByteArray(R"({"base": ")") + name + R"("})");
        ASSERT_TRUE(proteus->IsReady());
        const std::vector<QByteArray> sent = ToModule();
        EXPECT_EQ(CountRequests(sent, sim::Hex("F0 18 0F 00 55 0A F7")), 1);
        std::map<QByteArray, int> nameRequests;
        for (const QByteArray& m : sent)
            if (m.startsWith(sim::Hex("F0 18 0F 00 55 0C")))
                ++nameRequests[m];
        ASSERT_FALSE(nameRequests.empty());
        for (const auto& [request, times] : nameRequests)
            EXPECT_EQ(times, 1) << request.toHex(' ').toStdString();
    }
}

TEST_F(ConnectTest, RefusedModulesCloseThePortsAndTellTheUser)
{
    struct Row {
        const char* name;
        QByteArray profile;
        std::function<void(ConnectTest&)> fault;
        const char* message;
    };
    const Row rows[] = {
        {"no identity reply", R"({"base": "full"})",
         [](ConnectTest& t) { t.AddFault(sim::Fault::Silence().on(sim::kRouteIdentityRequest)); },
         "Device not responding"},
        {"family 515", R"({"base": "full", "identity": {"family": 515}})", {}, "Device is not a Emu Proteus"},
        {"another maker", R"({"base": "full", "identity": {"manufacturer": 65}})", {},
         "Device is not a Emu Proteus"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(row.profile, [&](TestProteus&) {
            if (row.fault)
                row.fault(*this);
        });
        EXPECT_FALSE(proteus->IsConnected());
        EXPECT_FALSE(proteus->IsReady());
        EXPECT_EQ(Count(QStringLiteral("connected")), 0);
        EXPECT_TRUE(env->presenter->texts.contains(QString::fromUtf8(row.message))) << env->presenter->texts.join(u'|').toStdString();
        // Nothing after the identity request, asked once more when it went unanswered.
        EXPECT_EQ(ToModule(), std::vector<QByteArray>(row.fault ? 2 : 1, sim::Hex("F0 7E 00 06 01 F7")));
    }
}

// A connection lost at any point of the sequence: the listeners never hear
// "connected", and no SIMM keeps a half-learned name cache.
TEST_F(ConnectTest, DisconnectDuringTheSequenceEndsItCleanly)
{
    struct Row {
        const char* name;
        sim::Fault fault;
        bool testUI;
    };
    const Row rows[] = {
        {"at the ROM configuration", sim::Fault::Disconnect().on(0x0A), false},
        {"while loading names", sim::Fault::Disconnect().on(0x0C).nth(40), false},
        {"while loading values", sim::Fault::Disconnect().on(0x02).nth(300), false},
        {"while loading beat layers", sim::Fault::Disconnect().on(0x02).forSubject(BEAT_TRIGGER_LATCH).nth(3), false},
        {"while loading values, TestUI on", sim::Fault::Disconnect().on(0x02).nth(300), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(R"({"base": "full"})", [&](TestProteus&) {
            GetGlobalConfigurations().SetDword(TestUI, row.testUI ? 1 : 0);
            AddFault(row.fault);
        });
        EXPECT_FALSE(proteus->IsConnected());
        EXPECT_FALSE(proteus->IsReady());
        EXPECT_EQ(Count(QStringLiteral("connected")), 0) << listener->calls.join(u' ').right(300).toStdString();
        EXPECT_TRUE(proteus->simmMap.empty());
        EXPECT_EQ(proteus->GetBeatData().riffName, QString());
        EXPECT_TRUE(Log().Contains(QStringLiteral("MIDI port disconnected")));
        GetGlobalConfigurations().SetDword(TestUI, 0);
    }
}

// One value that does not come: the rest of its group is still read, and the
// user hears that the connection holds defaults the module may not have.
TEST_F(ConnectTest, AValueThatFailsLeavesTheRestOfItsGroupReadAndTellsTheUser)
{
    const std::vector<int> controllers = {392, 393, 394, 395, 396, 397, 398, 399, 400, 401, 402, 403};
    Connect(R"({"base": "full"})", [&](TestProteus&) {
        for (int id : controllers)
            module->setParameterValue(id, id - 380); // none of them their default
        AddFault(sim::Fault::Silence().on(CMD_PARAMETER_REQUEST).forSubject(391).limit(1));
    });
    ASSERT_TRUE(proteus->IsReady());
    EXPECT_EQ(Count(QStringLiteral("connected")), 1);
    for (int id : controllers)
        EXPECT_EQ(proteus->FindParameter(id)->value, id - 380) << id;
    EXPECT_TRUE(Log().Contains(QStringLiteral("No response to Parameter Request")));
    const QStringList told = env->presenter->texts.filter(QStringLiteral("1 of the module's settings could not be read"));
    ASSERT_EQ(told.size(), 1) << env->presenter->texts.join(u'\n').toStdString();
    EXPECT_TRUE(Log().Contains(told[0]));

    // Everything answered: no such box.
    Connect(R"({"base": "full"})");
    ASSERT_TRUE(proteus->IsReady());
    EXPECT_TRUE(env->presenter->texts.filter(QStringLiteral("could not be read")).isEmpty());
}

// A request the connect cannot go on without whose reply the line lost is
// asked once more: the connect goes on and nobody is told anything.
TEST_F(ConnectTest, ARequestTheConnectNeedsThatWasLostIsAskedOnceMore)
{
    struct Row {
        const char* name;
        sim::Fault fault;
        QByteArray request;
    };
    const Row rows[] = {
        {"the layer", sim::Fault::Silence().on(CMD_PARAMETER_REQUEST).forSubject(LAYER_SELECT).limit(1),
         sim::Hex("F0 18 0F 00 55 02 01 02 07 F7")},
        {"the basic channel",
         sim::Fault::Silence().on(CMD_PARAMETER_REQUEST).forSubject(MULTIMODE_BASIC_CHANNEL).limit(1),
         sim::Hex("F0 18 0F 00 55 02 01 0B 01 F7")},
        {"the identity", sim::Fault::Silence().on(sim::kRouteIdentityRequest).limit(1), sim::Hex("F0 7E 00 06 01 F7")},
        {"the ROM configuration", sim::Fault::Silence().on(CMD_HARDWARE_CONFIG_REQUEST).limit(1),
         sim::Hex("F0 18 0F 00 55 0A F7")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(R"({"base": "full"})", [&](TestProteus&) { AddFault(row.fault); });
        ASSERT_TRUE(proteus->IsReady()) << env->presenter->texts.join(u'\n').toStdString();
        EXPECT_FALSE(proteus->ConnectGivenUp());
        EXPECT_EQ(env->presenter->texts.filter(QStringLiteral("first time")), env->presenter->texts)
            << env->presenter->texts.join(u'\n').toStdString();
        EXPECT_EQ(CountRequests(ToModule(), row.request), 2);
        EXPECT_TRUE(Log().Contains(QStringLiteral("Asking once more for")));
    }
}

// A range reply that comes after its request gave up answers no later request:
// the ranges the connect keeps (and writes to the configuration cache) are the
// module's own.
TEST_F(ConnectTest, ALateRangeReplyShiftsNoRange)
{
    Connect(R"({"base": "full"})", [&](TestProteus&) {
        AddFault(sim::Fault::Late(sim::Millis(1200)).on(CMD_PARAMETER_MINMAX_REQUEST).nth(5));
    });
    ASSERT_TRUE(proteus->IsReady());
    int compared = 0;
    for (int id = 257; id <= 528; ++id) {
        const sim::ParameterDef* def = module->profile().parameter(id);
        const ParamRecord* cached = proteus->AllParameters.Find(id);
        if (!def || !cached || def->scope != QStringLiteral("global") || id == 523) // 523: a range of our own
            continue;
        SCOPED_TRACE(id);
        if (cached->minimum == 0 && cached->maximum == 0 && def->maximum != 0)
            continue; // the one whose reply came late
        EXPECT_EQ(cached->minimum, def->minimum);
        EXPECT_EQ(cached->maximum, def->maximum);
        EXPECT_EQ(cached->defaultValue, def->defaultValue);
        ++compared;
    }
    EXPECT_GT(compared, 40);
    EXPECT_TRUE(Log().Contains(QStringLiteral("Ignored a reply that answers no waiting request")));
}

TEST_F(ConnectTest, TestUIRunsTheWholeSequenceWithoutAModule)
{
    Connect(R"({"base": "full"})", [&](TestProteus&) {
        GetGlobalConfigurations().SetDword(TestUI, 1);
        AddFault(sim::Fault::Silence());
    });
    EXPECT_TRUE(proteus->IsReady());
    EXPECT_EQ(Count(QStringLiteral("connected")), 1);
    EXPECT_EQ(proteus->hardwareConfig.manufacturer, 0x18);
    EXPECT_EQ(proteus->hardwareConfig.family, 516);
    EXPECT_EQ(proteus->hardwareConfig.familyMember, 3);
    EXPECT_EQ(proteus->hardwareConfig.GetRevision(), QStringLiteral("2.26"));
    const _SimmData* user = proteus->FindSimmData(0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetCount(OBJECT_PRESET), 512);
    EXPECT_EQ(user->GetCount(OBJECT_ARP), 100);
    EXPECT_EQ(user->GetCount(OBJECT_SETUP), 64);
    EXPECT_EQ(user->GetName(OBJECT_SETUP, 63), QStringLiteral("User Setup"));
    // Nothing refuses the missing module (the setup buffer may say that its
    // stand-in file for the module's setup is missing).
    EXPECT_FALSE(env->presenter->texts.contains(QStringLiteral("Device not responding")));
    EXPECT_FALSE(env->presenter->texts.contains(QStringLiteral("Device is not a Emu Proteus")));
    GetGlobalConfigurations().SetDword(TestUI, 0);
}

TEST_F(ConnectTest, SimulatedFamilyMemberSetsMemberAndRevision)
{
    struct Row {
        int simulate;
        const char* revision;
    };
    for (const Row& row : {Row{18, "1.07"}, Row{14, "2.00"}, Row{7, "2.26"}}) {
        SCOPED_TRACE(row.simulate);
        Connect(R"({"base": "full"})",
                [&](TestProteus&) { GetGlobalConfigurations().SetDword(Simulate, std::uint32_t(row.simulate)); });
        EXPECT_TRUE(proteus->IsReady());
        EXPECT_EQ(proteus->hardwareConfig.familyMember, row.simulate);
        EXPECT_EQ(proteus->hardwareConfig.GetRevision(), QString::fromUtf8(row.revision));
        GetGlobalConfigurations().SetDword(Simulate, 0);
    }
}

TEST_F(ConnectTest, BeatLayersAreSteppedAndLayerZeroSelectedAgain)
{
    Connect(R"({"base": "full"})");
    ASSERT_TRUE(proteus->IsReady());
    // LAYER_SELECT (898 = 02 07) edits: 0 for the user data, then beat layers 0-23, then 0.
    std::vector<int> layers;
    for (const QByteArray& m : ToModule())
        if (m.startsWith(sim::Hex("F0 18 0F 00 55 01 02 02 07")) && m.size() == 12)
            layers.push_back(Get14Signed(m, 9));
    std::vector<int> expected{0};
    for (int i = 0; i < 24; ++i)
        expected.push_back(i);
    expected.push_back(0);
    EXPECT_EQ(layers, expected);
    const Proteus::BeatData& beats = proteus->GetBeatData();
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(beats.layers[size_t(i)].triggerKey, module->parameterValueAt(BEAT_TRIGGER_KEY, {i}).value_or(-1));
        if (i > 15) {
            EXPECT_EQ(beats.layers[size_t(i)].velocity, 0);
        }
    }
    EXPECT_EQ(beats.triggerOffset, proteus->FindParameter(BEATS_TRIGGER_OFFSET)->value);
}

// Every field of the beat data, for comparing two of them whole.
QStringList BeatFields(const Proteus::BeatData& d)
{
    QStringList out{QStringLiteral("channel %1 trigger %2 offset %3").arg(d.beatChannel).arg(d.triggerChannel).arg(d.triggerOffset),
                    QStringLiteral("preset %1:%2 %3 riff %4:%5 %6")
                        .arg(d.romId).arg(d.presetNumber).arg(d.presetName)
                        .arg(d.riffSimm).arg(d.riffNumber).arg(d.riffName)};
    for (std::size_t i = 0; i < d.layers.size(); ++i) {
        const Proteus::BeatLayerRow& r = d.layers[i];
        out << QStringLiteral("layer %1: key %2 latch %3 velocity %4 transpose %5 group %6")
                   .arg(i).arg(r.triggerKey).arg(r.latch).arg(r.velocity).arg(r.transpose).arg(r.group);
    }
    return out;
}

TEST_F(ConnectTest, BeatDataFollowsTheChangesOfItsParameters)
{
    Connect(R"({"base": "full"})", [&](TestProteus&) {
        for (int layer = 0; layer < 16; ++layer) {
            module->setParameterValueAt(BEATS_VELOCITY, {layer}, layer + 1);
            module->setParameterValueAt(BEATS_XPOSE, {layer}, -(layer + 1));
            module->setParameterValueAt(BEATS_GROUP, {layer}, layer % 4 + 1);
        }
    });
    ASSERT_TRUE(proteus->IsReady());
    // The connect put each beat part into its own field.
    for (int layer = 0; layer < 16; ++layer) {
        SCOPED_TRACE(layer);
        const Proteus::BeatLayerRow& row = proteus->GetBeatData().layers[size_t(layer)];
        EXPECT_EQ(row.velocity, layer + 1);
        EXPECT_EQ(row.transpose, -(layer + 1));
        EXPECT_EQ(row.group, layer % 4 + 1);
    }

    auto edit = [&](int id, int value, int romId = 0) {
        ParamRecord record = *proteus->FindParameter(id);
        record.previousValue = record.value;
        record.value = value;
        record.romId = romId;
        return proteus->ParameterEdit(&record);
    };

    // With beat layer 7 selected, an edit changes its one field of row 7.
    ASSERT_TRUE(edit(BEAT_LAYER_SELECT, 7));
    using Field = std::function<int&(Proteus::BeatData&)>;
    struct Row {
        int id;
        int value;
        Field field;
    } rows[] = {
        {BEAT_TRIGGER_KEY, 70, [](Proteus::BeatData& d) -> int& { return d.layers[7].triggerKey; }},
        {BEAT_TRIGGER_LATCH, 1, [](Proteus::BeatData& d) -> int& { return d.layers[7].latch; }},
        {BEATS_VELOCITY, 50, [](Proteus::BeatData& d) -> int& { return d.layers[7].velocity; }},
        {BEATS_XPOSE, 12, [](Proteus::BeatData& d) -> int& { return d.layers[7].transpose; }},
        {BEATS_GROUP, 3, [](Proteus::BeatData& d) -> int& { return d.layers[7].group; }},
        {BEATS_TRIGGER_CHANNEL, 4, [](Proteus::BeatData& d) -> int& { return d.triggerChannel; }},
        {BEATS_TRIGGER_OFFSET, -5, [](Proteus::BeatData& d) -> int& { return d.triggerOffset; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Proteus::BeatData expected = proteus->GetBeatData();
        row.field(expected) = row.value;
        ASSERT_TRUE(edit(row.id, row.value));
        EXPECT_EQ(BeatFields(proteus->GetBeatData()), BeatFields(expected));
    }

    // A preset change on the beat channel reloads its preset and riff; on
    // another channel it changes nothing. The beat channel here is 9.
    ASSERT_EQ(proteus->GetBeatData().beatChannel, 9);
    auto presetDumpRequests = [&] { return CountRequests(ToModule(), sim::Hex("F0 18 0F 00 55 11")); };
    ASSERT_TRUE(edit(MULTIMODE_BASIC_CHANNEL, 9));
    ASSERT_TRUE(edit(MULTIMODE_PRESET, 12, 4));
    Proteus::BeatData reloaded = proteus->GetBeatData();
    EXPECT_EQ(reloaded.romId, 4);
    EXPECT_EQ(reloaded.presetNumber, 12);
    EXPECT_EQ(reloaded.presetName, proteus->GetSimmObjectName(OBJECT_PRESET, 4, 12));
    EXPECT_FALSE(reloaded.presetName.isEmpty());
    EXPECT_EQ(reloaded.riffName, proteus->GetSimmObjectName(OBJECT_RIFF, reloaded.riffSimm, reloaded.riffNumber));

    ASSERT_TRUE(edit(MULTIMODE_BASIC_CHANNEL, 5));
    const int requests = presetDumpRequests();
    ASSERT_TRUE(edit(MULTIMODE_PRESET, 20, 4));
    EXPECT_EQ(presetDumpRequests(), requests);
    EXPECT_EQ(BeatFields(proteus->GetBeatData()), BeatFields(reloaded));

    // A riff that cannot be read leaves the preset and riff as they were, on a
    // change and on a whole refresh.
    ASSERT_TRUE(edit(MULTIMODE_BASIC_CHANNEL, 9));
    AddFault(sim::Fault::Silence().on(0x11));
    ASSERT_TRUE(edit(MULTIMODE_PRESET, 30, 4));
    EXPECT_EQ(BeatFields(proteus->GetBeatData()), BeatFields(reloaded));
    proteus->UpdateBeatDataCache();
    EXPECT_EQ(BeatFields(proteus->GetBeatData()).mid(0, 2), BeatFields(reloaded).mid(0, 2));

    // Without preset section dumps the riff cannot be known.
    proteus->SetCapabilities(proteus->GetCapabilities() & ~CAP_SYSEX_DUMPS);
    ASSERT_TRUE(edit(MULTIMODE_PRESET, 40, 4));
    EXPECT_EQ(proteus->GetBeatData().presetNumber, 40);
    EXPECT_EQ(proteus->GetBeatData().riffName, QStringLiteral("BTS-Unknown"));
    EXPECT_EQ(proteus->GetBeatData().riffNumber, reloaded.riffNumber);
}

} // namespace

TEST_F(ConnectTest, ModulesThatLackFeaturesConnectColdAndWarmWithoutAnError)
{
    for (const char* name : {"minimal", "mid", "audity", "a2k"}) {
        SCOPED_TRACE(name);
        // Nothing known yet: the capability probe runs and the configuration cache is built.
        Connect(QByteArray(R"({"base": ")") + name + R"("})", [this](TestProteus&) {
            GetGlobalConfigurations().SetDword(Capabilities, 0);
            Log().SetLevel(kLogError); // only error lines are kept
            Log().Clear();
        });
        ASSERT_TRUE(proteus->IsReady());
        EXPECT_EQ(proteus->GetCapabilities(), CapabilitiesOf(module->profile()) | CAP_LCD_INTERROGATION);
        EXPECT_TRUE(Log().Lines().isEmpty()) << "cold: " << Log().Lines().join(u'\n').toStdString();

        proteus->ClosePort();
        ASSERT_TRUE(proteus->OpenPort(0, 0, 0, 1000, 0, 0, false));
        for (int i = 0; i < 100 && !proteus->IsReady(); ++i)
            proteus->PumpMessages();
        ASSERT_TRUE(proteus->IsReady());
        EXPECT_TRUE(Log().Lines().isEmpty()) << "warm: " << Log().Lines().join(u'\n').toStdString();
    }
}

TEST_F(ConnectTest, NoRequestIsSentTwiceInAConnect)
{
    // Whatever a connect asks, it asks once: the capability probe's answers
    // serve the loading after it, and a parameter read as another's SIMM id
    // is not read again. Handshakes of a dump transfer are not requests.
    auto repeats = [this](std::size_t from) {
        link->settle();
        QStringList lines;
        link->withDevice([&](sim::Device& d) {
            for (const sim::TranscriptEntry& e : static_cast<sim::Module&>(d).repeatedRequests(from))
                lines << sim::DumpLine(e);
        });
        return lines;
    };
    for (const char* name : {"minimal", "full"}) {
        SCOPED_TRACE(name);
        Connect(QByteArray(R"({"base": ")") + name + R"("})",
                [](TestProteus&) { GetGlobalConfigurations().SetDword(Capabilities, 0); });
        ASSERT_TRUE(proteus->IsReady());
        EXPECT_EQ(repeats(0), QStringList()) << "cold";

        proteus->ClosePort();
        const std::size_t warm = link->withDevice([](sim::Device& d) { return d.transcript().size(); });
        ASSERT_TRUE(proteus->OpenPort(0, 0, 0, 1000, 0, 0, false));
        for (int i = 0; i < 100 && !proteus->IsReady(); ++i)
            proteus->PumpMessages();
        ASSERT_TRUE(proteus->IsReady());
        EXPECT_EQ(repeats(warm), QStringList()) << "warm";
    }
}

// Another module on the same ports and settings: the capabilities stored for
// the first one are not its own, so it is asked again, connects, and a module
// without arps is never asked for them. The same module again is not asked.
// Its preset layout is its own, with no box (the a2k profile's and audity's
// differ: 52/18 and 56/19).
TEST_F(ConnectTest, AnotherModuleOnTheSameSettingsIsProbedAgain)
{
    const QByteArray probeRequest = sim::Hex("F0 7E 00 08 00 0C F7"); // tuning 12: only the probe asks it
    struct Row {
        const char* name;
        QByteArray first;
        QByteArray profile;
    };
    const Row rows[] = {
        {"a module without arps", R"({"base": "full"})", R"({"base": "minimal"})"},
        {"the same model with other ROMs", R"({"base": "full"})",
         R"({"base": "full", "simms": [{"id": 4, "name": "Composer", "tag": "CMP", "presets": 512,
             "instruments": 1024, "arps": 200, "demos": 4, "riffs": 192}]})"},
        {"another module with the same ROMs", R"({"base": "a2k"})", R"({"base": "audity"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(row.first);
        ASSERT_TRUE(proteus->IsReady());
        EXPECT_EQ(CountRequests(ToModule(), probeRequest), 0); // known: not asked

        Connect(row.profile, {}, true);
        ASSERT_TRUE(proteus->IsReady()) << Log().Lines().join(u'\n').right(2000).toStdString();
        EXPECT_EQ(proteus->GetCapabilities(), CapabilitiesOf(module->profile()) | CAP_LCD_INTERROGATION);
        EXPECT_EQ(GetGlobalConfigurations().GetDword(Capabilities), proteus->GetCapabilities());
        if (proteus->HasCapability(CAP_SYSEX_DUMPS)) {
            EXPECT_EQ(proteus->GetDumpState().presetLayout, sim::Dumps(*module).sectionCounts);
        }
        EXPECT_EQ(env->presenter->texts.filter(QStringLiteral("Failed")), QStringList());
        const std::vector<QByteArray> sent = ToModule();
        EXPECT_EQ(CountRequests(sent, probeRequest), 1);
        if (!module->profile().has(QStringLiteral("arpsAndBeats"))) {
            EXPECT_EQ(CountRequests(sent, sim::Hex("F0 18 0F 00 55 02 01 01 08")), 0); // PRESET_ARP_STATUS
            EXPECT_EQ(CountRequests(sent, sim::Hex("F0 18 0F 00 55 0C 03")), 0);       // arp names
            EXPECT_EQ(CountRequests(sent, sim::Hex("F0 18 0F 00 55 19")), 0);          // arp dumps
        }
        EXPECT_TRUE(env->presenter->texts.filter(QStringLiteral("connection to the module was closed")).isEmpty());

        // The same module once more: what was found on it is kept.
        Connect(row.profile, {}, true);
        ASSERT_TRUE(proteus->IsReady());
        EXPECT_EQ(CountRequests(ToModule(), probeRequest), 0);
        EXPECT_EQ(proteus->GetCapabilities(), CapabilitiesOf(module->profile()) | CAP_LCD_INTERROGATION);
    }
}

// A module with arps and beats: every connect, cold or warm, with the
// module's layout stored or not, reads the beat channel's riff from the
// preset's joined sections and shows nothing; a layout not stored is found
// by the connect. The riffs here come from a ROM that has them: full's beat
// ROM, and on "a2k" its own ROM given riffs.
TEST_F(ConnectTest, EveryConnectReachesTheBeatChannelsRiffWithoutABox)
{
    const struct {
        const char* name;
        QByteArray profile;
        int riffSimm;
        const char* riffName; ///< %1 the riff's number
    } modules[] = {
        {"full", R"({"base": "full"})", 67, "BTS-Riff %1"},
        {"a2k",
         R"({"base": "a2k", "keymapSections": {"riffSimm": 3}, "simms": [{"id": 3, "name": "Audity", "tag": "AUD",
             "presets": 1024, "instruments": 512, "arps": 100, "demos": 1, "riffs": 64}]})",
         3, "AUD Riff %1"},
        // No capture fixes the place of the name in 0x10: a module may send it before the counts.
        {"full, the name before the counts", R"({"base": "full", "dumps": {"sectionNameFirst": true}})", 67,
         "BTS-Riff %1"},
        {"a2k, the name before the counts",
         R"({"base": "a2k", "dumps": {"sectionNameFirst": true}, "keymapSections": {"riffSimm": 3},
             "simms": [{"id": 3, "name": "Audity", "tag": "AUD", "presets": 1024, "instruments": 512, "arps": 100,
             "demos": 1, "riffs": 64}]})",
         3, "AUD Riff %1"},
    };
    const struct {
        const char* name;
        bool probe;
        bool sameSettings;
    } steps[] = {
        {"cold: the probe finds the layout", true, false},
        {"warm, the layout stored", false, true},
        {"warm, the capabilities stored without a layout: it is found", false, false},
    };
    for (const auto& m : modules) {
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << m.name << ", " << step.name);
            Connect(m.profile, [&](TestProteus&) {
                if (step.probe)
                    GetGlobalConfigurations().SetDword(Capabilities, 0);
            }, step.sameSettings);
            ASSERT_TRUE(proteus->IsReady());
            EXPECT_EQ(proteus->GetDumpState().presetLayout, sim::Dumps(*module).sectionCounts);
            // Only the notice that the ROM configuration is read the first time.
            EXPECT_EQ(env->presenter->texts.filter(QStringLiteral("first time")), env->presenter->texts)
                << env->presenter->texts.join(u'\n').toStdString();
            const Proteus::BeatData& beats = proteus->GetBeatData();
            EXPECT_EQ(beats.riffSimm, m.riffSimm);
            EXPECT_EQ(beats.riffNumber, beats.presetNumber % 16);
            EXPECT_EQ(beats.riffName,
                      QString::fromLatin1(m.riffName).arg(beats.riffNumber, 3, 10, QLatin1Char('0')));
        }
    }
}

// The section counts of the module's own edit buffer, which give the length
// of its section dumps, are found by the capability probe (or by the first
// connect of capabilities stored without them) and kept beside the
// capabilities: a later connect knows them without a whole-preset dump, and
// every connect starts without the last module's.
TEST_F(ConnectTest, TheModulesSectionLayoutIsFoundByTheProbeAndKnownOnTheNextConnect)
{
    const QByteArray wholePresetRequest = sim::Hex("F0 18 0F 00 55 11 02");
    const PresetLayout full{56, 19, 16, 20, 4, 31, 3, 10, 42, 72};
    struct Step {
        const char* name;
        QByteArray profile;
        bool probe; ///< the settings' capabilities are cleared first
        PresetLayout layout;
        int wholePresetRequests;
    };
    const Step steps[] = {
        {"capabilities stored without a layout", R"({"base": "full"})", false, full, 1},
        {"the next connect", R"({"base": "full"})", false, full, 0},
        {"the probe", R"({"base": "full"})", true, full, 1},
        {"the next connect after it", R"({"base": "full"})", false, full, 0},
        {"a module that dumps no presets", R"({"base": "minimal"})", false, {}, 1},
    };
    bool first = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Connect(step.profile, [&](TestProteus&) {
            if (step.probe)
                GetGlobalConfigurations().SetDword(Capabilities, 0);
        }, !std::exchange(first, false));
        ASSERT_TRUE(proteus->IsReady());
        EXPECT_EQ(proteus->GetDumpState().presetLayout, step.layout);
        EXPECT_EQ(CountRequests(ToModule(), wholePresetRequest), step.wholePresetRequests);
        // A section of the edit buffer comes whole, in the module's layout.
        if (proteus->HasCapability(CAP_SYSEX_DUMPS)) {
            ByteBlockList blocks;
            EXPECT_TRUE(proteus->_DownloadPreset(0x11, 0, -1, 0, false, blocks));
        }
    }
}

// A module whose edit buffer holds a preset of another model (loaded from
// its file), the header of its whole dump that model's: the layout is the
// module's own, which its section dumps count; the connect shows no box and
// names the beat channel's riff, also at the next start. A layout of
// another model stored for the module is learned again once (and logged).
TEST_F(ConnectTest, TheLayoutIsTheModulesOwnWhateverItsEditBufferHoldsOrTheSettingsKept)
{
    const QString a2kLayout = QStringLiteral("52 18 16 20 4 31 3 10 42 72");
    const QString fullLayout = QStringLiteral("56 19 16 20 4 31 3 10 42 72");
    const QByteArray a2kWithRiffs =
        R"({"base": "a2k", "keymapSections": {"riffSimm": 3}, "simms": [{"id": 3, "name": "Audity", "tag": "AUD",
            "presets": 1024, "instruments": 512, "arps": 100, "demos": 1, "riffs": 64}]})";
    struct Row {
        const char* name;
        QByteArray profile;
        const char* editBuffer; ///< a capture of another layout the edit buffer's whole dump is; null: its own
        bool probe;             ///< the capabilities are found anew
        QString stored;         ///< the layout stored beside the capabilities beforehand
        const char* riffName;
    };
    const Row rows[] = {
        {"full holding an a2k preset, probed", R"({"base": "full"})", "a2k-user-preset-0000.syx", true, {},
         "BTS-Riff %1"},
        {"a2k holding a full preset, probed", a2kWithRiffs, "cs-rom4-preset-0000.syx", true, {}, "AUD Riff %1"},
        {"full holding an a2k preset, no layout stored", R"({"base": "full"})", "a2k-user-preset-0000.syx", false,
         {}, "BTS-Riff %1"},
        {"full with the a2k's layout stored", R"({"base": "full"})", nullptr, false, a2kLayout, "BTS-Riff %1"},
        {"a2k with full's layout stored", a2kWithRiffs, nullptr, false, fullLayout, "AUD Riff %1"},
    };
    const QString learnedAgain = QStringLiteral("its layout is learned again");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(row.profile, [&](TestProteus&) {
            if (row.probe)
                GetGlobalConfigurations().SetDword(Capabilities, 0);
            if (!row.stored.isEmpty())
                GetGlobalConfigurations().WriteString(QStringLiteral("CapabilitiesPresetLayout"), row.stored);
            if (row.editBuffer) {
                std::vector<QByteArray> capture =
                    sim::ReadSyxMessages(QDir(sim::CapturesFolder()).filePath(QLatin1String(row.editBuffer)));
                for (std::size_t i = 0; i < capture.size(); ++i)
                    capture[i][6] = char(i == 0 ? 0x01 : 0x02);
                sim::Dumps(*module).presets[{0, -1}] = capture;
            }
        });
        const PresetLayout own = sim::Dumps(*module).sectionCounts;
        qsizetype learnedBefore = 0; // the log goes on over the next start
        for (const bool nextStart : {false, true}) {
            SCOPED_TRACE(nextStart ? "the next start" : "the first connect");
            if (nextStart) {
                learnedBefore = Log().Lines().filter(learnedAgain).size();
                Connect(row.profile, {}, true);
            }
            ASSERT_TRUE(proteus->IsReady());
            EXPECT_EQ(proteus->GetDumpState().presetLayout, own);
            EXPECT_EQ(env->presenter->texts.filter(QStringLiteral("first time")), env->presenter->texts)
                << env->presenter->texts.join(u'\n').toStdString();
            const Proteus::BeatData& beats = proteus->GetBeatData();
            EXPECT_EQ(beats.riffName, QString::fromLatin1(row.riffName).arg(beats.riffNumber, 3, 10, QLatin1Char('0')));
            EXPECT_EQ(Log().Lines().filter(learnedAgain).size() - learnedBefore,
                      !row.stored.isEmpty() && !nextStart ? 1 : 0);
        }
    }
}

// A connect the sequence gives up closes the ports and tells the user once
// why, whatever failed on the way; the connection says it was given up.
TEST_F(ConnectTest, AConnectGivenUpTellsTheUserOnceWhy)
{
    struct Row {
        const char* name;
        sim::Fault fault;
        const char* reason;
    };
    const Row rows[] = {
        {"no basic channel", sim::Fault::Silence().on(CMD_PARAMETER_REQUEST).forSubject(MULTIMODE_BASIC_CHANNEL),
         "the module did not answer the request for MULTIMODE_BASIC_CHANNEL"},
        {"no ROM configuration", sim::Fault::Silence().on(0x0A), "the module did not tell its ROM configuration"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(R"({"base": "full"})", [&](TestProteus&) { AddFault(row.fault); });
        EXPECT_FALSE(proteus->IsConnected());
        EXPECT_FALSE(proteus->IsReady());
        EXPECT_TRUE(proteus->ConnectGivenUp());
        EXPECT_EQ(Count(QStringLiteral("connected")), 0);
        const QStringList told = env->presenter->texts.filter(QStringLiteral("connection to the module was closed"));
        ASSERT_EQ(told.size(), 1) << env->presenter->texts.join(u'\n').toStdString();
        EXPECT_TRUE(told[0].contains(QLatin1String(row.reason))) << told[0].toStdString();
        EXPECT_TRUE(Log().Contains(told[0]));
    }

    // The refusals that tell the user themselves get no second message.
    Connect(R"({"base": "full", "identity": {"family": 515}})");
    EXPECT_TRUE(env->presenter->texts.filter(QStringLiteral("connection to the module was closed")).isEmpty());
}

// A name reply that comes after its request gave up is dropped: it answers
// no later request. At the end of the name load the name is asked once more
// and comes: the connect goes on with every name, nobody is told anything,
// and the configuration cache is written.
TEST_F(ConnectTest, ANameThatComesLateIsAskedOnceMoreAtTheEndOfTheLoad)
{
    // Where preset 7 of ROM 4 and preset 5 of the user bank come among the
    // name requests of a first connect.
    Connect(R"({"base": "full"})");
    ASSERT_TRUE(proteus->IsReady());
    const QByteArray namePrefix = sim::Hex("F0 18 0F 00 55 0C");
    const QByteArray romPreset7 = sim::Hex("F0 18 0F 00 55 0C 01 07 00 04 00 F7");
    const QByteArray userPreset5 = sim::Hex("F0 18 0F 00 55 0C 01 05 00 00 00 F7");
    int ordinal = 0;
    int romOrdinal = 0;
    int userOrdinal = 0;
    for (const QByteArray& m : ToModule()) {
        if (m.startsWith(namePrefix))
            ++ordinal;
        if (m == romPreset7)
            romOrdinal = ordinal;
        if (m == userPreset5)
            userOrdinal = ordinal;
    }
    ASSERT_GT(romOrdinal, 0);
    ASSERT_GT(userOrdinal, romOrdinal);

    struct Row {
        const char* name;
        int nth;
        const QByteArray& request;
        int simm;
        int index;
    };
    const Row rows[] = {{"a ROM preset name", romOrdinal, romPreset7, 4, 7},
                        {"a user preset name", userOrdinal, userPreset5, 0, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(R"({"base": "full"})",
                [&](TestProteus&) { AddFault(sim::Fault::Late(sim::Millis(1200)).on(0x0C).nth(row.nth)); });
        ASSERT_TRUE(proteus->IsReady()) << env->presenter->texts.join(u'\n').toStdString();
        EXPECT_TRUE(Log().Contains(QStringLiteral("Ignored a reply that answers no waiting request")));
        EXPECT_EQ(CountRequests(ToModule(), row.request), 2);
        EXPECT_TRUE(env->presenter->texts.filter(QStringLiteral("did not come")).isEmpty())
            << env->presenter->texts.join(u'\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(ConfigurationCacheFile(*proteus).GetCacheConfigurationPath()));
        EXPECT_EQ(proteus->FindSimmData(row.simm)->GetName(OBJECT_PRESET, row.index),
                  QString::fromLatin1(module->objectName(sim::ObjectKind::Preset, row.simm, row.index).value())
                      .trimmed());
    }
}

// On a line that loses a share of the messages, each name that did not come
// is asked once more at the end of the load. When every second ask comes,
// the configuration cache is written in one connect; when one is lost too,
// its name stays blank, the cache is not written, and the user is told once.
TEST_F(ConnectTest, NamesLostOnALossyLineAreAskedOnceMore)
{
    struct Row {
        const char* name;
        std::uint32_t seed;
        bool cacheWritten;
    };
    const Row rows[] = {{"every second ask comes", kSecondAsksCome, true},
                        {"a second ask is lost", kASecondAskLost, false}};
    const QByteArray namePrefix = sim::Hex("F0 18 0F 00 55 0C");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Connect(R"({"base": "full"})",
                [&](TestProteus&) { AddFault(sim::Fault::Drop(kLossyShare, row.seed).on(0x0C)); });
        ASSERT_TRUE(proteus->IsReady()) << env->presenter->texts.join(u'\n').toStdString();
        // Names were lost, and asked for again.
        std::map<QByteArray, int> asked;
        for (const QByteArray& m : ToModule())
            if (m.startsWith(namePrefix))
                ++asked[m];
        EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& a) { return a.second == 2; }));
        EXPECT_TRUE(std::none_of(asked.begin(), asked.end(), [](const auto& a) { return a.second > 2; }));
        EXPECT_EQ(QFileInfo::exists(ConfigurationCacheFile(*proteus).GetCacheConfigurationPath()), row.cacheWritten);
        const QStringList told = env->presenter->texts.filter(QStringLiteral("configuration cache"));
        if (row.cacheWritten) {
            EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
            EXPECT_TRUE(told[0].startsWith(QStringLiteral("1 of the module's object names did not come")))
                << told[0].toStdString();
        }
    }
}

// An end of the program asked for in the middle of a connect, cold or warm,
// stops it at the wait it was in: nothing more goes to the module, nobody is
// asked anything, the connection is not made ready, and the configuration
// cache is left as the end found it: not written when it was being built
// (no half cache), kept when it was whole before.
TEST_F(ConnectTest, AnEndOfTheProgramStopsTheConnectWithoutWritingACache)
{
    struct ClearEnd {
        ~ClearEnd() { ClearProgramEnd(); }
    } clearEnd;
    struct Row {
        const char* name;
        bool warm;
        const char* request; // the end comes as the nth of these is sent
        int nth;
        bool cacheBefore; // a whole cache was there when the end came
    };
    const Row rows[] = {
        {"cold, while the ROMs' objects are counted", false, "f0 18 0f 00 55 0c", 3, false},
        {"cold, while the ROMs' names are loaded", false, "f0 18 0f 00 55 0c", 400, false},
        {"cold, while the values are loaded", false, "f0 18 0f 00 55 02 01", 200, true},
        {"warm, while the values are loaded", true, "f0 18 0f 00 55 02 01", 200, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearProgramEnd();
        QString cachePath;
        auto readCache = [&]() -> std::optional<QByteArray> {
            QFile cache(cachePath);
            if (!cache.open(QIODevice::ReadOnly))
                return std::nullopt;
            return cache.readAll();
        };
        int seen = 0;
        qsizetype endAt = -1;
        qsizetype boxesAtEnd = -1;
        std::uint32_t romHashAtEnd = 0;
        std::optional<QByteArray> cacheAtEnd;
        auto endOnRequest = [&, this](const QString& call) {
            if (endAt < 0 && call.startsWith(QStringLiteral("sysex ") + QLatin1String(row.request)) && ++seen == row.nth) {
                endAt = listener->calls.size();
                boxesAtEnd = env->presenter->texts.size();
                romHashAtEnd = GetGlobalConfigurations().GetDword(ROMHash);
                cachePath = ConfigurationCacheFile(*proteus).GetCacheConfigurationPath();
                cacheAtEnd = readCache();
                RequestProgramEnd();
            }
        };
        int connectedBefore = 0;
        if (row.warm) {
            Connect(R"({"base": "full"})");
            ASSERT_TRUE(proteus->IsReady());
            proteus->ClosePort();
            connectedBefore = Count(QStringLiteral("connected"));
            listener->onCall = endOnRequest;
            ASSERT_TRUE(proteus->OpenPort(0, 0, 0, 1000, 0, 0, false));
            for (int i = 0; i < 100 && endAt < 0; ++i)
                proteus->PumpMessages();
        } else {
            Connect(R"({"base": "full"})", [&](TestProteus&) { listener->onCall = endOnRequest; });
        }
        ASSERT_GE(endAt, 0) << "the end was never asked for";
        EXPECT_FALSE(proteus->IsReady());
        EXPECT_EQ(Count(QStringLiteral("connected")), connectedBefore);
        EXPECT_TRUE(Log().Contains(QStringLiteral("The connect to the module stopped: Tabrine is ending")));
        EXPECT_TRUE(listener->calls.mid(endAt).filter(QRegularExpression(QStringLiteral("^sysex "))).isEmpty())
            << "asked the module after the end: " << listener->calls.mid(endAt).join(u'\n').left(2000).toStdString();
        EXPECT_EQ(env->presenter->texts.size(), boxesAtEnd) << env->presenter->texts.join(u'\n').toStdString();
        EXPECT_EQ(cacheAtEnd.has_value(), row.cacheBefore);
        EXPECT_EQ(readCache(), cacheAtEnd) << cachePath.toStdString();
        EXPECT_EQ(GetGlobalConfigurations().GetDword(ROMHash), romHashAtEnd);
        listener->onCall = nullptr;
    }
}
