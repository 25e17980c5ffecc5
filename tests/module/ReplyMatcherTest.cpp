// The reply queue on its own, fed hand-made messages: what a dump's later
// replies do while every reply is kept, how broken input ends every wait, and
// which module errors count and are logged.
#include "module/ReplyMatcher.h"

#include "core/Settings.h"
#include "midi/MidiTestSupport.h"
#include "sim/SysExHex.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const char* hex)
{
    const QByteArray b = sim::Hex(hex);
    return {b.begin(), b.end()};
}

const std::vector<std::uint8_t> kDumpHeader = Bytes("F0 18 0F 00 55");
const std::vector<std::uint8_t> kValueHeader = Bytes("F0 18 0F 00 55 01 02");

class ReplyMatching : public ::testing::Test {
protected:
    void Feed(const char* hex, int deviceId = 0)
    {
        const std::vector<std::uint8_t> data = Bytes(hex);
        matcher.MatchAll(data.data(), data.data() + data.size(), deviceId);
    }

    std::unique_ptr<miditest::TestEnvironment> env = std::make_unique<miditest::TestEnvironment>();
    ReplyMatcher matcher;
};

TEST_F(ReplyMatching, ASecondReplyToAnsweredWaitIsHeldBackOnlyWhileEveryReplyIsKept)
{
    struct Row {
        const char* name;
        bool keep;
        std::vector<std::uint8_t> kept;   // what the wait's destination holds
        std::size_t heldBack;             // replies left for the next wait
    };
    const Row rows[] = {
        {"kept: the first reply stays, the second waits", true, Bytes("10 01 F7"), 1},
        {"not kept: the second reply overwrites the first", false, Bytes("10 02 F7"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        matcher.SetKeepEveryReply(row.keep);
        std::vector<std::uint8_t> destination(3, 0);
        auto entry = matcher.Add(0x10, kDumpHeader.data(), unsigned(kDumpHeader.size()), destination.data(), 3);
        // Two packets of a stream in one buffer, as one pass of the pump delivers them.
        Feed("F0 18 0F 00 55 10 01 F7 F0 18 0F 00 55 10 02 F7");
        EXPECT_TRUE(entry->done);
        EXPECT_TRUE(entry->ok);
        EXPECT_EQ(destination, row.kept);
        matcher.Remove(entry);
        const auto held = matcher.TakeHeldBack();
        ASSERT_EQ(held.size(), row.heldBack);
        if (row.heldBack) {
            EXPECT_EQ(held.front(), Bytes("F0 18 0F 00 55 10 02 F7"));
        }
        EXPECT_TRUE(matcher.TakeHeldBack().empty());
        EXPECT_EQ(matcher.PendingCount(), 0u);
    }
}

// A wait that gave up stays in the queue while the module is asked who it
// is, older than the question's own wait: a reply both would take goes to the
// wait in progress, one that only the given-up wait takes goes to it.
TEST_F(ReplyMatching, AWaitThatGaveUpTakesOnlyWhatNoOtherWaitTakes)
{
    std::vector<std::uint8_t> late(3, 0), asked(3, 0);
    auto gaveUp = matcher.Add(0x11, kDumpHeader.data(), unsigned(kDumpHeader.size()), late.data(), 3);
    gaveUp->gaveUp = true;
    auto current = matcher.Add(0x02, kValueHeader.data(), unsigned(kValueHeader.size()), asked.data(), 3);
    Feed("F0 18 0F 00 55 01 02 05 F7");
    EXPECT_TRUE(current->done);
    EXPECT_FALSE(gaveUp->done);
    Feed("F0 18 0F 00 55 10 07 F7");
    EXPECT_TRUE(gaveUp->done && gaveUp->ok);
    EXPECT_EQ(late, Bytes("10 07 F7"));
    matcher.Remove(gaveUp);
    matcher.Remove(current);
}

TEST_F(ReplyMatching, RepliesHeldBackAreDroppedWhenKeepingEnds)
{
    matcher.SetKeepEveryReply(true);
    std::uint8_t value[2] = {};
    auto entry = matcher.Add(0x10, kDumpHeader.data(), unsigned(kDumpHeader.size()), value, 2);
    Feed("F0 18 0F 00 55 10 7F F7 F0 18 0F 00 55 10 01 F7");
    matcher.SetKeepEveryReply(false);
    EXPECT_TRUE(matcher.TakeHeldBack().empty());
    matcher.Remove(entry);
}

TEST_F(ReplyMatching, BrokenInputEndsEveryWaitWithoutData)
{
    std::uint8_t a[4] = {};
    std::uint8_t b[4] = {};
    auto first = matcher.Add(2, kValueHeader.data(), unsigned(kValueHeader.size()), a, 4);
    auto second = matcher.Add(4, kDumpHeader.data(), unsigned(kDumpHeader.size()), b, 4);
    Feed("F0 18 0F 00 55 01 02 01 02 60 00 F7");
    ASSERT_TRUE(first->ok);
    matcher.FailAllWithInputError();
    for (const auto& entry : {first, second}) {
        EXPECT_TRUE(entry->done);
        EXPECT_FALSE(entry->ok);
        EXPECT_TRUE(entry->inputError);
        EXPECT_EQ(entry->received, 0u);
    }
    EXPECT_EQ(matcher.ModuleErrorCount(), 0u);
    matcher.Remove(first);
    matcher.Remove(second);
}

TEST_F(ReplyMatching, ModuleErrorsEndTheirCommandsWaitAndAreLoggedUnlessSuppressed)
{
    struct Row {
        const char* name;
        bool suppress;
        bool testUI;
        const char* error;       // the module error that arrives
        bool ends;               // it ends the wait on command 2
        const char* logLine;     // and this line is logged (null: no error line at all)
    };
    const Row rows[] = {
        {"the waited command's error", false, false, "F0 18 0F 00 55 70 02 00 05 00 F7", true,
         "Error received for cmd 2 (sub:5)"},
        {"another command's error", false, false, "F0 18 0F 00 55 70 09 00 01 00 F7", false,
         "Error received for unexpected cmd 9 (sub:1)"},
        {"suppressed by the flag", true, false, "F0 18 0F 00 55 70 02 00 05 00 F7", true, nullptr},
        {"suppressed by TestUI", false, true, "F0 18 0F 00 55 70 09 00 01 00 F7", false, nullptr},
        {"another device's error is none", false, false, "F0 18 0F 03 55 70 02 00 05 00 F7", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        env->logger->Clear();
        matcher.SetSuppressWarnings(row.suppress);
        GetGlobalConfigurations().SetBool(TestUI, row.testUI);
        EXPECT_EQ(matcher.WarningsSuppressed(), row.suppress || row.testUI);
        const std::uint64_t errorsBefore = matcher.ModuleErrorCount();
        std::uint8_t value[4] = {};
        auto entry = matcher.Add(2, kValueHeader.data(), unsigned(kValueHeader.size()), value, 4);
        Feed(row.error);
        EXPECT_EQ(entry->done, row.ends);
        EXPECT_FALSE(entry->ok);
        EXPECT_EQ(matcher.ModuleErrorCount() - errorsBefore, row.ends ? 1u : 0u);
        if (row.logLine) {
            EXPECT_TRUE(env->logger->Contains(QString::fromUtf8(row.logLine)));
        } else {
            EXPECT_FALSE(env->logger->Contains(QStringLiteral("Error received for")));
        }
        matcher.Remove(entry);
    }
    GetGlobalConfigurations().SetBool(TestUI, false);
}

} // namespace
