// What a connect keeps of the module's replies: a reply serves an identical
// request until a message that may change the answer goes out.
#include "connection/ConnectAnswers.h"

#include "sim/SysExHex.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> Bytes(const char* hex)
{
    const QByteArray b = sim::Hex(hex);
    return {b.begin(), b.end()};
}

const ExpectedReply kValueReply{0x02, Bytes("F0 18 0F 00 55 01 02"), 4};
const char* const kBasicChannel = "F0 18 0F 00 55 02 01 0B 01 F7";  // value of 139
const char* const kLayerVolume = "F0 18 0F 00 55 02 01 02 0B F7";   // value of 1410
const char* const kLayerRange = "F0 18 0F 00 55 04 02 0B F7";       // range of 1410
const char* const kStepVelocity = "F0 18 0F 00 55 02 01 11 06 F7";  // value of 785
const char* const kLayerSelect = "F0 18 0F 00 55 02 01 02 07 F7";   // value of 898

ReplyResult Reply(std::uint8_t value)
{
    ReplyResult r;
    r.outcome = ExchangeOutcome::Reply;
    r.bytes = {0x0B, 0x01, value, 0x00};
    return r;
}

} // namespace

TEST(ConnectAnswersTest, AReplyServesItsRequestUntilSomethingMayHaveChangedIt)
{
    struct Case {
        const char* what;
        const char* sent;   // what goes to the module between the two askings
        bool basicChannelKept;
        bool layerVolumeKept;
        bool stepVelocityKept;
        bool layerSelectKept; ///< the selection's own value
    };
    const Case cases[] = {
        {"nothing", nullptr, true, true, true, true},
        {"another request", "F0 18 0F 00 55 02 01 01 00 F7", true, true, true, true},
        {"a dump handshake", "F0 18 0F 00 55 7F F7", true, true, true, true},
        {"the edit buffer's section", "F0 18 0F 00 55 11 22 7F 7F 00 00 00 00 F7", true, true, true, true},
        {"the layer selection", "F0 18 0F 00 55 01 02 02 07 01 00 F7", true, false, true, false},
        {"the arp pattern's step selection", "F0 18 0F 00 55 01 02 02 06 05 00 F7", true, true, false, true},
        {"the MIDI channel selection", "F0 18 0F 00 55 01 02 01 01 02 00 F7", true, true, true, true},
        {"the reported value written back", "F0 18 0F 00 55 01 02 0B 01 03 00 F7", true, true, true, true},
        {"another value written", "F0 18 0F 00 55 01 02 0B 01 02 00 F7", false, false, false, false},
        // It leaves the edit buffer pointing at that preset: only what the edit buffer holds may differ.
        {"a dump of another preset", "F0 18 0F 00 55 11 10 05 00 00 00 00 00 F7", true, false, true, true},
        {"an upload", "F0 18 0F 00 55 1C 01 02 F7", false, false, false, false},
    };
    for (const Case& c : cases) {
        ConnectAnswers answers;
        answers.Start();
        answers.Keep(Bytes(kBasicChannel), kValueReply, Reply(3));
        answers.Keep(Bytes(kLayerVolume), kValueReply, Reply(9));
        answers.Keep(Bytes(kLayerRange), kValueReply, Reply(9));
        answers.Keep(Bytes(kStepVelocity), kValueReply, Reply(5));
        answers.Keep(Bytes(kLayerSelect), kValueReply, Reply(2));
        if (c.sent)
            answers.Sent(Bytes(c.sent));
        const ReplyResult* basic = answers.Find(Bytes(kBasicChannel), kValueReply);
        EXPECT_EQ(basic != nullptr, c.basicChannelKept) << c.what;
        if (basic) {
            EXPECT_EQ(basic->bytes[2], 3) << c.what;
        }
        EXPECT_EQ(answers.Find(Bytes(kLayerVolume), kValueReply) != nullptr, c.layerVolumeKept) << c.what;
        EXPECT_EQ(answers.Find(Bytes(kLayerRange), kValueReply) != nullptr, c.layerVolumeKept) << c.what;
        EXPECT_EQ(answers.Find(Bytes(kStepVelocity), kValueReply) != nullptr, c.stepVelocityKept) << c.what;
        EXPECT_EQ(answers.Find(Bytes(kLayerSelect), kValueReply) != nullptr, c.layerSelectKept) << c.what;
    }
}

// A dump of another preset leaves the edit buffer pointing at it until the
// edit buffer's own dump brings it back: what the edit buffer answered before
// is set aside meanwhile and comes back with it; what it answers meanwhile
// (the other preset's) is never kept.
TEST(ConnectAnswersTest, WhileTheEditBufferPointsAtAnotherPresetItsAnswersWaitForItsReturn)
{
    const std::vector<std::uint8_t> otherPreset = Bytes("F0 18 0F 00 55 11 10 05 00 00 00 F7");
    const std::vector<std::uint8_t> editBuffer = Bytes("F0 18 0F 00 55 11 22 7F 7F 00 00 00 00 F7");
    ConnectAnswers answers;
    answers.Start();
    answers.Keep(Bytes(kBasicChannel), kValueReply, Reply(3));
    answers.Keep(Bytes(kLayerVolume), kValueReply, Reply(9));
    answers.Sent(otherPreset);
    EXPECT_NE(answers.Find(Bytes(kBasicChannel), kValueReply), nullptr);
    EXPECT_EQ(answers.Find(Bytes(kLayerVolume), kValueReply), nullptr);
    answers.Keep(Bytes(kLayerVolume), kValueReply, Reply(4)); // the other preset's
    EXPECT_EQ(answers.Find(Bytes(kLayerVolume), kValueReply), nullptr);
    answers.Sent(editBuffer);
    const ReplyResult* volume = answers.Find(Bytes(kLayerVolume), kValueReply);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->bytes[2], 9);

    // A change while it points elsewhere forgets what was set aside too.
    answers.Sent(otherPreset);
    answers.Sent(Bytes("F0 18 0F 00 55 01 02 0B 01 02 00 F7"));
    answers.Sent(editBuffer);
    EXPECT_EQ(answers.Find(Bytes(kLayerVolume), kValueReply), nullptr);
    EXPECT_EQ(answers.Find(Bytes(kBasicChannel), kValueReply), nullptr);
}

TEST(ConnectAnswersTest, OnlyRepliesAreKeptAndOnlyWhileConnecting)
{
    ConnectAnswers answers;
    answers.Keep(Bytes(kBasicChannel), kValueReply, Reply(3));
    EXPECT_EQ(answers.Find(Bytes(kBasicChannel), kValueReply), nullptr) << "not started";

    answers.Start();
    for (ExchangeOutcome outcome : {ExchangeOutcome::TimedOut, ExchangeOutcome::ModuleError, ExchangeOutcome::InputError,
                                    ExchangeOutcome::PortClosed}) {
        ReplyResult r;
        r.outcome = outcome;
        answers.Keep(Bytes(kBasicChannel), kValueReply, r);
        EXPECT_EQ(answers.Find(Bytes(kBasicChannel), kValueReply), nullptr) << int(outcome);
    }
    // An edit is sent for what it does, never answered from here.
    answers.Keep(Bytes("F0 18 0F 00 55 01 02 0B 01 02 00 F7"), kValueReply, Reply(3));
    EXPECT_EQ(answers.Find(Bytes("F0 18 0F 00 55 01 02 0B 01 02 00 F7"), kValueReply), nullptr);

    answers.Keep(Bytes(kBasicChannel), kValueReply, Reply(3));
    ExpectedReply other = kValueReply;
    other.capacity = 8;
    EXPECT_EQ(answers.Find(Bytes(kBasicChannel), other), nullptr) << "another expectation";
    EXPECT_NE(answers.Find(Bytes(kBasicChannel), kValueReply), nullptr);
    answers.Stop();
    EXPECT_EQ(answers.Find(Bytes(kBasicChannel), kValueReply), nullptr) << "stopped";
}
