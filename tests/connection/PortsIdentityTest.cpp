// Closing the port pair, the identity (Device Enquiry) and the hardware
// configuration against the simulated module, byte for byte, in virtual time.
#include "support/ProteusSimFixture.h"

#include <gtest/gtest.h>

using proteustest::ProteusSimTest;
using proteustest::SimOptions;
using sim::Fault;
using sim::Hex;

namespace {

// Fixture over the simulated module; each helper restarts or reads the same simulator the base
// class owns, so every table row below begins from a fresh start.
class PortsIdentity : public ProteusSimTest {
protected:
    // Builds a SimOptions from only a profile and a device id and restarts the simulator with it;
    // every other option keeps its default.
    void StartWith(const char* profileJson, int deviceId = 0)
    {
        SimOptions options;
        options.profileJson = profileJson;
        options.deviceId = deviceId;
        Start(options);
    }

    // Returns the messages the code under test sent to the module, so each test can compare them
    // byte for byte with the expected requests.
    std::vector<QByteArray> Sent()
    {
        return ToModule();
    }
};

// Holds the three SimmSlot fields these tests check, so whole lists can be compared with == in a
// single EXPECT_EQ.
struct Slot {
    int simmId, presets, instruments;
    bool operator==(const Slot&) const = default;
};

// Lets gtest print a Slot as {id, presets, instruments} when a comparison fails, instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Slot& s)
{
    return out << "{" << s.simmId << ", " << s.presets << ", " << s.instruments << "}";
}

} // namespace

// The device id is the third byte of the Device Enquiry: id 0 gives F0 7E 00 06 01 F7 and id 5
// gives F0 7E 05 06 01 F7. Maker 0x18 and family 516 are expected from both profiles, while member
// and revision follow the profile.
TEST_F(PortsIdentity, IdentityIsAskedUnderTheDeviceId)
{
    struct Row {
        const char* name;
        const char* profile;
        int deviceId;
        const char* sent;
        int member;
        const char* revision;
    } rows[] = {
        {"device id 0", R"({"base": "full"})", 0, "F0 7E 00 06 01 F7", 3, "2.26"},
        {"device id 5, another model", R"({"base": "minimal"})", 5, "F0 7E 05 06 01 F7", 21, "1.00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartWith(row.profile, row.deviceId);
        // Starting at -1 makes any output the call leaves unset show up as a mismatch.
        int maker = -1, family = -1, member = -1;
        QString revision;
        // On failure, the whole transcript is printed, so the exchange with the module can be read
        // from the test log.
        EXPECT_TRUE(proteus->GetDeviceDetails(maker, family, member, revision)) << TranscriptText().toStdString();
        EXPECT_EQ(Sent(), std::vector<QByteArray>{Hex(row.sent)});
        EXPECT_EQ(maker, 0x18);
        EXPECT_EQ(family, 516);
        EXPECT_EQ(member, row.member);
        EXPECT_EQ(revision, QString::fromUtf8(row.revision));
    }
}

// Each expected list holds the ROM records in reply order and then one user-bank entry with simmId
// 0 and no instruments.
TEST_F(PortsIdentity, HardwareConfigurationListsTheRomsThenTheUserBank)
{
    const char* fiveSimms = R"({"base": "full", "simms": [
        {"id": 4, "name": "A", "tag": "A", "presets": 512, "instruments": 1024, "arps": 0, "demos": 0, "riffs": 0},
        {"id": 9, "name": "B", "tag": "B", "presets": 256, "instruments": 640, "arps": 0, "demos": 0, "riffs": 0},
        {"id": 18, "name": "C", "tag": "C", "presets": 640, "instruments": 512, "arps": 0, "demos": 0, "riffs": 0},
        {"id": 67, "name": "D", "tag": "D", "presets": 128, "instruments": 384, "arps": 0, "demos": 0, "riffs": 0},
        {"id": 70, "name": "E", "tag": "E", "presets": 64, "instruments": 32, "arps": 0, "demos": 0, "riffs": 0}]})";
    // Asks the simulator for 12-byte records in place of the profile's usual length, so fewer
    // records fit in the bytes that are read.
    const char* longRecords = R"({"base": "noLcd", "hardwareConfig": {"unusedByte": 2, "recordLength": 12}})";
    struct Row {
        const char* name;
        const char* profile;
        std::vector<Slot> simms;
    } rows[] = {
        {"three ROMs", R"({"base": "full"})", {{4, 512, 1024}, {9, 256, 640}, {67, 128, 384}, {0, 512, 0}}},
        {"records of 12 bytes", R"({"base": "audity"})", {{3, 1024, 512}, {0, 256, 0}}},
        {"five ROMs: only four records lie inside the 29 bytes kept", fiveSimms,
         {{4, 512, 1024}, {9, 256, 640}, {18, 640, 512}, {67, 128, 384}, {0, 512, 0}}},
        {"three records of 12 bytes: two lie inside", longRecords, {{4, 512, 1024}, {18, 640, 512}, {0, 512, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartWith(row.profile);
        int count = -1;
        // Value-initialised, so slots the call does not fill stay zero.
        std::array<SimmSlot, HardwareConfig::kMaxSimms> simms{};
        EXPECT_TRUE(proteus->GetHardwareConfiguration(count, simms)) << TranscriptText().toStdString();
        // The request is the same seven bytes for every profile; only the reply differs.
        EXPECT_EQ(Sent(), std::vector<QByteArray>{Hex("F0 18 0F 00 55 0A F7")});
        std::vector<Slot> got;
        // Only the first count entries are read, so stale or zero slots beyond it never enter the
        // comparison.
        for (int i = 0; i < count; ++i)
            got.push_back({simms[i].simmId, simms[i].presets, simms[i].instruments});
        EXPECT_EQ(got, row.simms);
    }
}

// Every failure must reset the outputs, log its reason, and send either one request or none.
TEST_F(PortsIdentity, FailedRequestsClearTheirOutputsAndSayWhy)
{
    struct Row {
        const char* name;
        bool identity; // else the hardware configuration
        std::vector<Fault> faults;
        int deviceId;
        const char* logLine;
        bool sent;
    } rows[] = {
        {"identity: time-out", true, {Fault::Silence()}, 0, "No response to send Device Enquiry", true},
        {"identity: module error", true, {Fault::ModuleError(1)}, 0, "Error received for Device Enquiry", true},
        // Nine bytes still arrive after the header, the last one the F7.
        {"identity: reply one byte short", true, {Fault::Truncate(13, true)}, 0, "Error received for Device Enquiry",
         true},
        {"identity: a device id that cannot travel", true, {}, 200, "Failed to send Device Enquiry", false},
        {"hardware: time-out", false, {Fault::Silence()}, 0, "No response to Hardware Configuration Request", true},
        {"hardware: module error", false, {Fault::ModuleError(1)}, 0,
         "Error received for Hardware Configuration Enquiry", true},
        {"hardware: reply ends inside its second record", false, {Fault::Truncate(17, true)}, 0,
         "Error received for Hardware Configuration Enquiry", true},
        {"hardware: reply ends before its counts", false, {Fault::Truncate(9, true)}, 0,
         "Error received for Hardware Configuration Enquiry", true},
        {"hardware: a device id that cannot travel", false, {}, 200, "Failed to send Hardware Configuration Request",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SimOptions options;
        Start(options);
        // A nonzero deviceId row reopens the port under id 200 with no faults. The request then
        // fails at sending, because a SysEx data byte cannot go above 0x7F.
        if (row.deviceId) {
            // The setting held an id no message can carry.
            ASSERT_TRUE(proteus->OpenPort(0, 0, row.deviceId, 1000, 0, 0, false));
            // Pumps messages at most 100 times, until the connection reports itself, so the
            // failure comes from the id and not from a port that is still opening.
            for (int i = 0; i < 100 && !proteus->IsConnectNotified(); ++i)
                proteus->PumpMessages();
        }
        for (const Fault& f : row.faults)
            AddFault(Fault(f).on(row.identity ? sim::kRouteIdentityRequest : CMD_HARDWARE_CONFIG_REQUEST));
        bool ok = true;
        if (row.identity) {
            // Starting from nonzero values and "x" proves that the failed call cleared them.
            int maker = 1, family = 1, member = 1;
            QString revision = QStringLiteral("x");
            ok = proteus->GetDeviceDetails(maker, family, member, revision);
            EXPECT_EQ(maker, 0);
            EXPECT_EQ(family, 0);
            EXPECT_EQ(member, 0);
            EXPECT_TRUE(revision.isEmpty());
        } else {
            int count = 7;
            std::array<SimmSlot, HardwareConfig::kMaxSimms> simms{};
            ok = proteus->GetHardwareConfiguration(count, simms);
            EXPECT_EQ(count, 0);
        }
        EXPECT_FALSE(ok) << TranscriptText().toStdString();
        EXPECT_TRUE(Log().Contains(QString::fromUtf8(row.logLine)));
        // The count tells apart failing before sending (0 messages) from failing on the reply (1
        // message).
        EXPECT_EQ(Sent().size(), row.sent ? 1u : 0u);
    }
}

// With the connection marked down, both requests fail before sending anything or writing any log
// line naming them.
TEST_F(PortsIdentity, NothingIsAskedWhileNotConnected)
{
    proteus->SetConnected(false);
    int maker = 0, family = 0, member = 0, count = 0;
    QString revision;
    std::array<SimmSlot, HardwareConfig::kMaxSimms> simms{};
    EXPECT_FALSE(proteus->GetDeviceDetails(maker, family, member, revision));
    EXPECT_FALSE(proteus->GetHardwareConfiguration(count, simms));
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Log().Contains(QStringLiteral("Device Enquiry")));
    EXPECT_FALSE(Log().Contains(QStringLiteral("Hardware Configuration")));
}

TEST_F(PortsIdentity, ClosePortWaitsAtMostHalfASecondForTheDisconnect)
{
    struct Row {
        const char* name;
        bool connected;
        std::int64_t from, to; // virtual milliseconds: from < elapsed <= to
    } rows[] = {
        // This connection never marks itself disconnected: the wait runs out.
        {"no disconnect arrives", true, 499, 600},
        {"already disconnected", false, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start({});
        proteus->SetConnected(row.connected);
        // Ignoring the disconnect keeps the connection marked up, so ClosePort must wait out its
        // full limit.
        proteus->ignoreDisconnect = row.connected;
        // NowMs reads virtual time, so the half-second wait takes no real time.
        const std::int64_t start = NowMs();
        EXPECT_TRUE(proteus->ClosePort());
        const std::int64_t elapsed = NowMs() - start;
        EXPECT_GT(elapsed, row.from);
        EXPECT_LE(elapsed, row.to);
        // Both ports end closed whether or not the wait ran out.
        EXPECT_FALSE(proteus->IsInputOpen());
        EXPECT_FALSE(proteus->IsOutputOpen());
    }
}
