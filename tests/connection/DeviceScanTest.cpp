// The device scan over several simulated modules on one port (a MIDI merger),
// and a setup copy into the edit buffer that moves the module to another device
// id, which the connection then finds again by its signature.
#include "core/MainWindowRepaint.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "sim/Bus.h"
#include "support/ProteusSimFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using proteustest::ProteusSimTest;
using proteustest::TestProteus;
using sim::Fault;
using sim::Hex;

namespace {

// Route that the identity-reply faults attach to: silencing, delaying, truncating or breaking it
// acts only on a module's answer to the scan's first message.
constexpr int kIdentityRoute = sim::kRouteIdentityRequest;
// The request each scan sends first, to every device at once; every row's expected transcript
// starts with it.
const char kBroadcast[] = "F0 7E 7F 06 01 F7";

QString HwRequest(int deviceId)
{
    // The device id goes in as one raw byte between a fixed prefix and suffix, so it must fit a
    // MIDI data byte. For example, HwRequest(5) yields the request with 05 as its fourth byte. The
    // hex text compares directly with the lines from Sent().
    return sim::ToHex(Hex("F0 18 0F") + char(deviceId) + Hex("55 0A F7"));
}

// One simulated module on the bus. StartBus applies its faults in order, then calls setUp on the
// module, all before the connection opens.
struct BusModule {
    QByteArray profile;
    int deviceId;
    std::vector<Fault> faults = {};
    std::function<void(sim::Module&)> setUp = {};
};

// Several modules behind one port pair; the connection talks to device id 0 unless told.
class DeviceScan : public ProteusSimTest {
protected:
    // The connection is stopped before the bus is dropped, because the loopback link was built on
    // a reference to *bus.
    void TearDown() override
    {
        Stop();
        bus.reset();
    }

    // Rebuilds the whole setup, so each table row starts from nothing. The old connection and bus
    // go first. Then each module is parsed from its JSON profile and given its device id, faults
    // and setUp hook. Then the loopback link runs over the bus, and the connection opens on the
    // given device id. It is pumped until the connection reports itself connected.
    void StartBus(const std::vector<BusModule>& modules, int deviceId = 0)
    {
        Stop();
        bus.reset();
        env = std::make_unique<miditest::TestEnvironment>();
        bus = std::make_unique<sim::Bus>();
        for (const BusModule& m : modules) {
            QString error;
            std::optional<sim::Profile> profile = sim::Profile::fromJson(m.profile, &error);
            // A profile that fails to parse stops the setup and prints the parser's error text.
            ASSERT_TRUE(profile) << error.toStdString();
            sim::Module& added = bus->add(std::make_unique<sim::Module>(*profile));
            added.setDeviceId(m.deviceId);
            for (const Fault& f : m.faults)
                added.addFault(f);
            if (m.setUp)
                m.setUp(added);
        }
        backend = std::make_shared<LoopbackBackend>();
        link = std::make_shared<sim::VirtualLoopback>(*bus, backend, backend->AddDevice(QStringLiteral("Proteus")));
        link->start();
        // NowMs and every time-out then run on the link's virtual clock, so a 1000 ms wait costs
        // no real time.
        platform::SetCurrentClock(link);
        proteus = std::make_unique<TestProteus>(backend);
        // The 1000 here is the response time-out that a scan waits out in full; the scan test
        // checks at least that much virtual time passes.
        ASSERT_TRUE(proteus->OpenPort(0, 0, deviceId, 1000, 0, 0, false));
        // A bounded number of pumps, so a module that never answers fails the next assertion
        // instead of hanging the test.
        for (int i = 0; i < 100 && !proteus->IsConnected(); ++i)
            proteus->PumpMessages();
        ASSERT_TRUE(proteus->IsConnected());
    }

    QStringList Sent(std::size_t from = 0)
    {
        // Passing an earlier ToModule().size() as `from` leaves only the messages sent after that
        // point.
        const std::vector<QByteArray> all = ToModule();
        QStringList out;
        for (std::size_t i = from; i < all.size(); ++i)
            out << sim::ToHex(all[i]);
        return out;
    }

    /// The connected module's identity and ROMs as the "full" profile reports them.
    void KnowFullModule(const QString& revision = QStringLiteral("2.26"))
    {
        // The signature a scan reports is the family member, the revision and the ids of the SIMM
        // slots. For example, the slots below give {4, 9, 67, 0}, the first value of each pair.
        // CopySetup compares scanned devices against this, so a revision no module reports (such
        // as "2.26" against "9.99") matches nothing.
        proteus->hardwareConfig.familyMember = 3;
        proteus->hardwareConfig.SetRevision(revision);
        const SimmSlot banks[] = {{4, 512}, {9, 256}, {67, 128}, {0, 512}};
        proteus->hardwareConfig.SetSimms(banks);
    }

    // Owned by the fixture and rebuilt by StartBus; the loopback reads the modules through it.
    std::unique_ptr<sim::Bus> bus;
};

using Devices = std::vector<std::pair<int, ScannedDevice>>;

TEST_F(DeviceScan, FindsEveryProteusModuleAndItsSignature)
{
    // One scan scenario: the modules on the bus, the scan's return value and duplicate flag, the
    // devices it lists by id, the messages it sends and an optional log line.
    struct Row {
        const char* name;
        std::vector<BusModule> modules;
        bool result;
        bool duplicate;
        Devices devices;
        QStringList sent;
        const char* logLine = nullptr;
    } rows[] = {
        {"two modules; other makers and families are not listed",
         {{R"({"base": "full"})", 0},
          {R"({"base": "noLcd"})", 5},
          {R"({"base": "full", "identity": {"manufacturer": 65}})", 9},
          {R"({"base": "full", "identity": {"family": 100}})", 11}},
         true, false,
         {{0, {3, QStringLiteral("2.26"), {4, 9, 67, 0}}}, {5, {15, QStringLiteral("1.11"), {4, 18, 67, 0}}}},
         {sim::ToHex(Hex(kBroadcast)), HwRequest(0), HwRequest(5)}},
        {"12-byte SIMM records are read by their length", {{R"({"base": "audity"})", 2}}, true, false,
         {{2, {2, QStringLiteral("1.02"), {3, 0}}}}, {sim::ToHex(Hex(kBroadcast)), HwRequest(2)}},
        {"nobody answers", {{R"({"base": "full"})", 0, {Fault::Silence().on(kIdentityRoute)}}}, true, false, {},
         {sim::ToHex(Hex(kBroadcast))}},
        {"two modules with one device id: no configuration is asked",
         {{R"({"base": "full"})", 3}, {R"({"base": "minimal"})", 3}}, true, true, {}, {sim::ToHex(Hex(kBroadcast))},
         "Several devices answered with device id 3"},
        {"a configuration that never comes",
         {{R"({"base": "full"})", 0}, {R"({"base": "noLcd"})", 5, {Fault::Silence().on(CMD_HARDWARE_CONFIG_REQUEST)}}},
         false, false, {}, {sim::ToHex(Hex(kBroadcast)), HwRequest(0), HwRequest(5)},
         "No response to Hardware Configuration Request for Signature"},
        {"a configuration refused under the module's own id",
         {{R"({"base": "full"})", 0}, {R"({"base": "noLcd"})", 5, {Fault::ModuleError(3).on(CMD_HARDWARE_CONFIG_REQUEST)}}},
         false, false, {}, {sim::ToHex(Hex(kBroadcast)), HwRequest(0), HwRequest(5)},
         "Error received for Hardware Configuration Enquiry for Signature"},
        {"a configuration cut inside its SIMM records",
         {{R"({"base": "full"})", 0, {Fault::Truncate(12, true).on(CMD_HARDWARE_CONFIG_REQUEST)}}}, false, false, {},
         {sim::ToHex(Hex(kBroadcast)), HwRequest(0)},
         "Short reply to Hardware Configuration Request for Signature from device 0: 6 data bytes where 7 are needed"},
        {"an identity reply cut before the revision",
         {{R"({"base": "full"})", 0}, {R"({"base": "noLcd"})", 5, {Fault::Truncate(11, true).on(kIdentityRoute)}}},
         false, false, {}, {sim::ToHex(Hex(kBroadcast))},
         "Short identity reply from device 5: 11 data bytes where 14 are needed"},
        {"an identity reply broken into an input error",
         {{R"({"base": "full"})", 0}, {R"({"base": "noLcd"})", 5, {Fault::InputError().on(kIdentityRoute)}}},
         false, false, {}, {sim::ToHex(Hex(kBroadcast))},
         "Broken reply during the device scan: a module may have been missed"},
    };
    // Each row gets a fresh bus and connection from StartBus, so faults and device ids never carry
    // over from one row to the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartBus(row.modules);
        // Seeded with a stray entry, so an expected empty list proves the scan clears its output
        // instead of appending to it.
        Devices devices = {{99, {}}};
        // Starts as the opposite of the expected value, so the scan must write the flag in both
        // directions.
        bool duplicate = !row.duplicate;
        const std::int64_t start = NowMs();
        EXPECT_EQ(proteus->ScanDevices(devices, duplicate), row.result);
        // Every row takes the full time-out, even when all replies come at once, because the scan
        // cannot know whether more modules will answer.
        EXPECT_GE(NowMs() - start, 1000); // the collection lasts the whole response time-out
        EXPECT_EQ(duplicate, row.duplicate);
        EXPECT_EQ(devices, row.devices);
        EXPECT_EQ(Sent(), row.sent) << TranscriptText().toStdString();
        if (row.logLine) {
            EXPECT_TRUE(Log().Contains(QString::fromUtf8(row.logLine))) << row.logLine;
        }
        // The connection is itself again: its own device id, replies matched as usual.
        EXPECT_FALSE(proteus->IsScanning());
        // The scan addresses each found id in turn (HwRequest(5) goes out under device 5), so
        // afterwards the connection's own id must be back to 0.
        EXPECT_EQ(proteus->GetDeviceId(), 0);
        EXPECT_EQ(proteus->PendingResponseCount(), 0u);
    }
}

// On a loaded machine a pass of the collection can outlast the time-out
// (here the repaint takes 950 ms of it): a module whose identity reply came
// within the time-out meanwhile is found.
TEST_F(DeviceScan, AReplyWithinTheTimeOutCountsAfterASlowPass)
{
    // The module's identity reply comes after 985 ms, just inside the 1000 ms time-out. The 950 ms
    // repaint makes the virtual clock pass that time-out inside a collection pass that began
    // before the reply arrived. The reply still has to count.
    StartBus({{R"({"base": "full"})", 0, {Fault::Late(sim::Millis(985)).on(kIdentityRoute)}}});
    SetMainWindowRepaint([this] { link->SleepMs(950); });
    Devices devices;
    bool duplicate = false;
    const bool scanned = proteus->ScanDevices(devices, duplicate);
    // The hook is removed before any assertion can end the test, so later tests start without the
    // 950 ms sleep.
    SetMainWindowRepaint({});
    EXPECT_TRUE(scanned);
    ASSERT_EQ(devices.size(), 1u) << TranscriptText().toStdString();
    EXPECT_EQ(devices[0].first, 0);
    // The hardware request to device 0 shows that the late identity reply was taken as a module
    // found.
    EXPECT_EQ(Sent(), (QStringList{sim::ToHex(Hex(kBroadcast)), HwRequest(0)}));
}

TEST_F(DeviceScan, AfterAScanRepliesAreMatchedAgain)
{
    StartBus({{R"({"base": "full"})", 0}});
    Devices devices;
    bool duplicate = false;
    ASSERT_TRUE(proteus->ScanDevices(devices, duplicate));
    // The echo of a button press must be matched to its request once more, which shows the scan
    // left reply matching as it found it.
    EXPECT_TRUE(proteus->ClickButton(1));
    ScannedDevice own;
    KnowFullModule();
    EXPECT_TRUE(proteus->GetDeviceSignature(own));
    ASSERT_EQ(devices.size(), 1u);
    // Both sides follow the same form: family member, revision and SIMM ids.
    EXPECT_EQ(devices[0].second, own); // the same form as the connected module's signature
}

// movesTo writes a device id into stored setup 2 of a module, so copying setup 2 into the edit
// buffer makes that module answer under the new id.
TEST_F(DeviceScan, ASetupThatMovesTheModuleIsFollowedByItsSignature)
{
    // Loading setup 2 moves "our" module (first on the bus) from device id 0 to 9.
    auto movesTo = [](int id) { return [id](sim::Module& m) { m.state().setupDeviceIds[2] = id; }; };
    // A setup copy from setup 2 to the edit buffer. Numbers travel as two 7-bit bytes, low first,
    // so 2 is "02 00" and -1 is "7F 7F".
    const QString copy = sim::ToHex(Hex("F0 18 0F 00 55 2C 02 00 7F 7F F7"));
    // The parameter request sent after each copy. In rows where it is the last message, the module
    // still answers under its id and no scan follows.
    const QString ask388 = sim::ToHex(Hex("F0 18 0F 00 55 02 01 04 03 F7"));
    // A copy that moves the module is followed by a scan, which starts with this broadcast.
    const QString broadcast = sim::ToHex(Hex(kBroadcast));
    // Each row gives the modules, the revision the connection believes in, the copy's result, the
    // device id afterwards, the messages sent and any message box.
    struct Row {
        const char* name;
        std::vector<BusModule> modules;
        QString revision;
        bool result;
        int deviceId;
        QStringList sent;
        int message; // string-table id of the message box, 0 for none
    } rows[] = {
        {"a module still answering under its id changes nothing", {{R"({"base": "full"})", 0}}, "2.26", true, 0,
         {copy, ask388}, 0},
        {"found again by its signature among others",
         {{R"({"base": "full"})", 0, {}, movesTo(9)}, {R"({"base": "noLcd"})", 3}}, "2.26", true, 9,
         {copy, ask388, broadcast, HwRequest(3), HwRequest(9)}, 0},
        {"two modules like it: the id stays",
         {{R"({"base": "full"})", 0, {}, movesTo(9)}, {R"({"base": "full"})", 4}}, "2.26", false, 0,
         {copy, ask388, broadcast, HwRequest(4), HwRequest(9)}, 160},
        {"none like it", {{R"({"base": "full"})", 0, {}, movesTo(9)}}, "9.99", false, 0,
         {copy, ask388, broadcast, HwRequest(9)}, 161},
        {"two devices with one id", {{R"({"base": "full"})", 0, {}, movesTo(3)}, {R"({"base": "noLcd"})", 3}}, "2.26",
         false, 0, {copy, ask388, broadcast}, 159},
        {"the devices cannot be told apart",
         {{R"({"base": "full"})", 0, {Fault::Truncate(9, true).on(kIdentityRoute)}, movesTo(9)}}, "2.26", false, 0,
         {copy, ask388, broadcast}, 158},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartBus(row.modules);
        // The revision set here is the signature searched for. "9.99" matches no scanned module,
        // which gives the "none like it" outcome.
        KnowFullModule(row.revision);
        EXPECT_EQ(proteus->CopySetup(2, -1), row.result);
        EXPECT_EQ(proteus->GetDeviceId(), row.deviceId);
        EXPECT_EQ(Sent(), row.sent) << TranscriptText().toStdString();
        // Message boxes are collected by the test environment's presenter, one text per box shown.
        const QStringList boxes = env->presenter->texts;
        if (row.message) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_EQ(boxes[0], LoadResourceString(unsigned(row.message)));
            // Only the first 60 characters are compared, so every box text must also have been
            // written to the log.
            EXPECT_TRUE(Log().Contains(boxes[0].left(60)));
        } else {
            EXPECT_TRUE(boxes.isEmpty());
        }
        // The device id was not asked about noisily.
        EXPECT_FALSE(Log().Contains(QStringLiteral("No response to Parameter Request")));
    }

    // Once followed, the module is addressed under its new id, also at the next start.
    StartBus({{R"({"base": "full"})", 0, {}, movesTo(9)}});
    KnowFullModule();
    ASSERT_TRUE(proteus->CopySetup(2, -1));
    // Following the module also stores the new id in the settings, which a later start reads.
    EXPECT_EQ(GetGlobalConfigurations().GetDword(DeviceId), 9u);
    EXPECT_EQ(proteus->FindParameter(MASTER_MIDI_ID)->value, 9);
    const std::size_t mark = ToModule().size();
    EXPECT_TRUE(proteus->ClickButton(1));
    // The first message after the move carries device byte 09, where the same press under id 0
    // carries 00.
    EXPECT_EQ(Sent(mark).first(), sim::ToHex(Hex("F0 18 0F 09 55 40 20 01 00 01 F7")));
}

} // namespace
