// The device scan's reading of identity replies on its own, fed hand-made
// messages: which replies count as a module found, and which make the scan
// unsure of what is on the port.
#include "connection/DeviceScanner.h"

#include "ChannelStub.h"

#include "midi/MidiTestSupport.h"
#include "sim/SysExHex.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The reading of replies never reaches the port.
class NoPort final : public DeviceScanner::Port {
public:
    // Every exchange comes back empty and nothing is ever pumped, so the test can feed replies
    // only through OnReply.
    ReplyResult ExchangeMayGoUnanswered(const SysExMessage&, const ExpectedReply&) override { return {}; }
    bool PumpMessages() override { return false; }
    bool DispatchArrived() override { return false; }
    void NotifyWaiting() override {}
    const PortServices& Services() const override { return services; }
    unsigned GetTimeout() const override { return 0; }
    // Hands the id back unchanged, so no device id change on the port shows in these results.
    int SwapDeviceId(int id) override { return id; }
    PortServices services;
};

TEST(DeviceScannerReplies, OnlyWholeProteusIdentityRepliesAreModulesFound)
{
    struct Row {
        const char* name;
        const char* message;
        // The rows differ from the first one in one byte at a time, either the maker or the
        // family, so each exclusion is tested alone.
        int foundId;      // -1: nothing found
        int model;
        const char* revision;
        bool broken;
    };
    const Row rows[] = {
        {"a Proteus module", "F0 7E 05 06 02 18 04 04 03 00 32 2E 32 36 F7", 5, 3, "2.26", false},
        {"another maker's module", "F0 7E 05 06 02 41 04 04 03 00 32 2E 32 36 F7", -1, 0, "", false},
        {"another E-mu family", "F0 7E 05 06 02 18 05 04 03 00 32 2E 32 36 F7", -1, 0, "", false},
        {"a Proteus reply cut inside its revision", "F0 7E 05 06 02 18 04 04 03 00 32 2E F7", -1, 0, "", true},
        {"a reply cut before its family tells nothing", "F0 7E 05 06 02 18 F7", -1, 0, "", true},
        {"not an identity reply", "F0 18 0F 00 55 01 02 01 02 60 00 F7", -1, 0, "", false},
    };
    miditest::TestEnvironment env;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelStub channel;
        // Replies are still read with the channel marked not connected, which shows that reading
        // does not depend on the channel.
        channel.connected = false;
        NoPort port;
        // A new scanner per row, so nothing found in one row can show up in the next.
        DeviceScanner scanner(channel, port);
        const QByteArray b = sim::Hex(row.message);
        const std::vector<std::uint8_t> message(b.begin(), b.end());
        const std::uint8_t* end = message.data() + message.size();
        // Every message, found or not, is taken up to its end, including the non-identity one.
        EXPECT_EQ(scanner.OnReply(message.data(), end), end);
        // Only Proteus identity replies cut short count as broken; replies from other makers or
        // families and other messages are ignored without that mark.
        EXPECT_EQ(scanner.ReplyBroken(), row.broken);
        if (row.foundId < 0) {
            EXPECT_TRUE(scanner.Found().empty());
            continue;
        }
        // Found devices are keyed by the device id byte of the reply, here 05.
        ASSERT_EQ(scanner.Found().count(row.foundId), 1u);
        const ScannedDevice& device = scanner.Found().find(row.foundId)->second;
        EXPECT_EQ(device.familyMember, row.model);
        EXPECT_EQ(device.revision, QString::fromUtf8(row.revision));
    }
}

} // namespace
