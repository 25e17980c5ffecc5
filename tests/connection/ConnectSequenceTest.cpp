// The connect sequence on its own, over a module made here: what the user is
// told when a connect is given up and when it leaves something unread, what
// happens to the SIMM name caches it began, and that the replies it has had
// serve the rest of the same connect only.
#include "connection/ConnectSequence.h"

#include "ChannelStub.h"

#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "module/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace {

// A module whose steps all succeed unless a test says otherwise; the step a
// test names may also lose the connection or act on the sequence.
class FakeModule final : public ChannelStub, public ConnectSequence::Module {
public:
    enum Step { Identify, Parameters, CacheConfiguration, BasicChannel, PresetSelect, LayerSelect, UserData,
                SetupBuffer, BeatData };

    bool IsReady() const override { return ready; }
    bool IdentifyDevice() override { return Run(Identify); }
    void LoadAllParameters() override { Run(Parameters); }
    bool LoadCacheConfiguration() override { return Run(CacheConfiguration); }
    bool RequestWithRange(int id, QString& name) override
    {
        switch (id) {
        case MULTIMODE_BASIC_CHANNEL: name = QStringLiteral("Basic Channel"); return Run(BasicChannel);
        case PRESET_SELECT: name = QStringLiteral("Preset Select"); return Run(PresetSelect);
        default: name = QStringLiteral("Layer Select"); return Run(LayerSelect);
        }
    }
    bool LoadUserData() override { return Run(UserData); }
    void LoadSetupBuffer() override { Run(SetupBuffer); }
    void UpdateBeatDataCache() override { Run(BeatData); }
    void MakeReady() override { ready = true; }
    void ForgetSimm(int simmId) override { forgotten.push_back(simmId); }
    void ClosePort() override
    {
        ++closes;
        connected = false;
    }
    bool MidiSystemLost() override
    {
        closesWhenAsked = closes;
        return systemGone;
    }
    void Warn(const QString& text) override { warnings.push_back(text); }
    void TraceAnsweredEarlier(std::span<const std::uint8_t>) override {}

    bool ready = false;
    std::vector<Step> stepsRun;
    std::optional<Step> failing;      // this step reports a failure
    int failures = -1;                // how many times it fails; -1: every time
    std::optional<Step> losing;       // during this step the connection goes away
    std::function<void(Step)> during; // called in every step
    std::vector<int> forgotten;
    int closes = 0;
    bool systemGone = false;  // the MIDI system itself went away
    int closesWhenAsked = -1; // the closes before it was asked about the MIDI system
    std::vector<QString> warnings;

private:
    bool Run(Step step)
    {
        stepsRun.push_back(step);
        if (during)
            during(step);
        if (losing == step)
            connected = false;
        if (failing != step || failures == 0)
            return true;
        if (failures > 0)
            --failures;
        return false;
    }
};

QString Closed(const char* reason)
{
    return QStringLiteral("The connection to the module was closed: %1. Check the module and its MIDI connection, "
                          "then use Configure MIDI to connect again.")
        .arg(QString::fromUtf8(reason));
}

} // namespace

TEST(ConnectSequenceTest, AGivenUpConnectClosesThePortsAndSaysWhyOnce)
{
    using Step = FakeModule::Step;
    struct Case {
        const char* what;
        std::optional<Step> failing;
        std::optional<Step> losing;
        const char* reason;   // null: the user hears nothing more
        Step lastStep;
        bool systemGone = false; // the MIDI system went away: the user hears that instead
    };
    const Case cases[] = {
        {"the ROM names", Step::CacheConfiguration, {}, "the ROM names and parameter ranges could not be read",
         Step::CacheConfiguration},
        {"one of the sequence's own parameters", Step::PresetSelect, {},
         "the module did not answer the request for Preset Select", Step::PresetSelect},
        {"the user bank", Step::UserData, {}, "the names of the user bank could not be read", Step::UserData},
        {"the connection lost in a step that went well", {}, Step::SetupBuffer, "the MIDI connection was lost",
         Step::SetupBuffer},
        {"the connection lost in a step that failed", Step::UserData, Step::UserData,
         "the MIDI connection was lost", Step::UserData},
        {"an identity that failed without a word", Step::Identify, {}, nullptr, Step::Identify},
        {"the ROM names, the MIDI system gone", Step::CacheConfiguration, {}, nullptr, Step::CacheConfiguration,
         true},
        {"the user bank, the MIDI system gone", Step::UserData, {}, nullptr, Step::UserData, true},
        {"the connection lost with the MIDI system", {}, Step::SetupBuffer, nullptr, Step::SetupBuffer, true},
        {"an identity that failed without a word, the MIDI system gone", Step::Identify, {}, nullptr,
         Step::Identify, true},
    };
    for (const Case& c : cases) {
        FakeModule module;
        ConnectSequence sequence(module, module);
        module.failing = c.failing;
        module.losing = c.losing;
        module.systemGone = c.systemGone;
        module.during = [&](Step step) {
            if (step == Step::Identify)
                sequence.SimmAdded(7);
        };
        sequence.Run(false);

        EXPECT_EQ(module.stepsRun.back(), c.lastStep) << c.what;
        EXPECT_FALSE(module.ready) << c.what;
        EXPECT_FALSE(sequence.Running()) << c.what;
        EXPECT_TRUE(sequence.GivenUp()) << c.what;
        EXPECT_EQ(module.closes, 1) << c.what;
        EXPECT_EQ(module.forgotten, std::vector<int>{7}) << c.what;
        std::vector<QString> expected;
        if (c.reason)
            expected.push_back(Closed(c.reason));
        else if (c.systemGone && c.lastStep != Step::Identify)
            expected.push_back(LoadResourceString(kMidiSystemWentAway));
        EXPECT_EQ(module.warnings, expected) << c.what;
        if (!expected.empty() && c.systemGone) {
            EXPECT_EQ(module.closesWhenAsked, 0) << c.what << ": asked once the ports were closed";
        }
        // Asked again, the report has nothing more to say.
        sequence.ReportGivenUp();
        EXPECT_EQ(module.warnings, expected) << c.what;
    }
}

// The three values the sequence asks for itself: one that failed is asked
// once more, and the connect goes on when it comes; not when the ports or the
// MIDI system went meanwhile.
TEST(ConnectSequenceTest, ARequestOfItsOwnThatFailedIsAskedOnceMore)
{
    using Step = FakeModule::Step;
    struct Case {
        const char* what;
        int failures;
        bool losing;     // the connection goes away in the failing step
        bool systemGone; // the MIDI system went away
        int asked;       // how many times the value was asked for
        bool ready;
    };
    const Case cases[] = {
        {"lost once", 1, false, false, 2, true},
        {"never answered", -1, false, false, 2, false},
        {"the connection lost", -1, true, false, 1, false},
        {"the MIDI system gone", -1, false, true, 1, false},
    };
    for (const Case& c : cases) {
        FakeModule module;
        ConnectSequence sequence(module, module);
        module.failing = Step::LayerSelect;
        module.failures = c.failures;
        if (c.losing)
            module.losing = Step::LayerSelect;
        module.systemGone = c.systemGone;
        sequence.Run(false);

        EXPECT_EQ(std::count(module.stepsRun.begin(), module.stepsRun.end(), Step::LayerSelect), c.asked) << c.what;
        EXPECT_EQ(module.ready, c.ready) << c.what;
        EXPECT_EQ(sequence.GivenUp(), !c.ready) << c.what;
        EXPECT_EQ(module.warnings.size(), c.ready ? 0u : 1u) << c.what;
    }
}

TEST(ConnectSequenceTest, TheFirstReasonCountsAndAStepThatToldTheUserIsNotRepeated)
{
    FakeModule module;
    ConnectSequence sequence(module, module);
    module.failing = FakeModule::Identify;
    module.during = [&](FakeModule::Step) {
        sequence.GiveUp(QStringLiteral("the MIDI ports were not ready"));
        sequence.GiveUp(QStringLiteral("something later"));
    };
    sequence.Run(false);
    EXPECT_EQ(module.warnings, std::vector<QString>{Closed("the MIDI ports were not ready")});

    // The next connect starts with no reason of its own; this time the
    // failing identity told the user itself.
    module.warnings.clear();
    module.connected = true;
    module.during = [&](FakeModule::Step) { sequence.FailureTold(); };
    sequence.Run(false);
    EXPECT_TRUE(module.warnings.empty());
    EXPECT_EQ(module.closes, 2);
}

TEST(ConnectSequenceTest, AConnectThatLeftSomethingUnreadIsReadyAndSaysHowMuch)
{
    FakeModule module;
    ConnectSequence sequence(module, module);
    module.during = [&](FakeModule::Step step) {
        if (step == FakeModule::Identify)
            sequence.SimmAdded(7);
        if (step == FakeModule::UserData) {
            sequence.ParameterNotLoaded();
            sequence.ParameterNotLoaded();
            sequence.SetUserNamesNotLoaded(3);
        }
    };
    sequence.Run(false);
    EXPECT_TRUE(module.ready);
    EXPECT_FALSE(sequence.GivenUp());
    EXPECT_EQ(module.closes, 0);
    EXPECT_TRUE(module.forgotten.empty()); // the caches the connect began are complete
    EXPECT_EQ(module.warnings,
              (std::vector<QString>{
                  QStringLiteral("2 of the module's settings could not be read while connecting. The editor shows "
                                 "defaults for them, which may not be what the module holds. Check the MIDI "
                                 "connection and connect again to load them."),
                  QStringLiteral("3 of the user bank's names did not come while connecting and are shown blank. "
                                 "Connect again to load them.")}));

    // A connect that reads everything says nothing: the counts start again.
    module.warnings.clear();
    module.ready = false;
    module.during = nullptr;
    sequence.Run(false);
    EXPECT_TRUE(module.ready);
    EXPECT_TRUE(module.warnings.empty());
}

TEST(ConnectSequenceTest, WithoutAModuleEveryFailedStepCountsAsDone)
{
    FakeModule module;
    ConnectSequence sequence(module, module);
    module.failing = FakeModule::CacheConfiguration;
    sequence.Run(true);
    EXPECT_TRUE(module.ready);
    EXPECT_EQ(module.stepsRun.back(), FakeModule::BeatData);
    EXPECT_TRUE(module.warnings.empty());
}

TEST(ConnectSequenceTest, ARepliedRequestIsAnsweredFromEarlierWithinOneConnectOnly)
{
    const std::vector<std::uint8_t> request{0xF0, 0x18, 0x0F, 0x00, 0x55, 0x02, 0x01, 0x0B, 0x01, 0xF7};
    const ExpectedReply expected{0x02, {0xF0, 0x18, 0x0F, 0x00, 0x55, 0x01, 0x02}, 4};
    ReplyResult reply;
    reply.outcome = ExchangeOutcome::Reply;
    reply.bytes = {0x0B, 0x01, 0x05, 0x00};

    FakeModule module;
    ConnectSequence sequence(module, module);
    // Before any connect nothing is kept.
    sequence.Keep(request, expected, reply);
    EXPECT_EQ(sequence.AnsweredEarlier(request, expected), nullptr);

    std::optional<std::vector<std::uint8_t>> answeredInLaterStep;
    module.during = [&](FakeModule::Step step) {
        if (step == FakeModule::CacheConfiguration) {
            EXPECT_EQ(sequence.AnsweredEarlier(request, expected), nullptr);
            sequence.Keep(request, expected, reply);
        }
        if (step == FakeModule::UserData) {
            if (const ReplyResult* earlier = sequence.AnsweredEarlier(request, expected))
                answeredInLaterStep = earlier->bytes;
        }
    };
    sequence.Run(false);
    EXPECT_EQ(answeredInLaterStep, reply.bytes);

    // The next connect asks the module again.
    module.during = [&](FakeModule::Step step) {
        if (step == FakeModule::UserData) {
            EXPECT_EQ(sequence.AnsweredEarlier(request, expected), nullptr);
        }
    };
    module.ready = false;
    sequence.Run(false);
    EXPECT_TRUE(module.ready);
}

TEST(ConnectSequenceTest, WhatOneConnectHasReadServesItsLaterStepsOnly)
{
    const std::array<int, 3> kProbedName{1, 2, 3};
    FakeModule module;
    ConnectSequence sequence(module, module);
    sequence.SimmsRead();
    EXPECT_FALSE(sequence.HasReadSimms());
    EXPECT_EQ(sequence.NamesProbed(), nullptr);

    bool simmsReadInLaterStep = false;
    bool probedNameKept = false;
    module.during = [&](FakeModule::Step step) {
        EXPECT_TRUE(sequence.Running());
        if (step == FakeModule::Identify) {
            EXPECT_FALSE(sequence.HasReadSimms()); // nothing read yet by this connect
            ASSERT_NE(sequence.NamesProbed(), nullptr);
            sequence.NamesProbed()->emplace(kProbedName, QStringLiteral("Probed"));
            sequence.SimmsRead();
        }
        if (step == FakeModule::UserData) {
            simmsReadInLaterStep = sequence.HasReadSimms();
            probedNameKept = sequence.NamesProbed()->contains(kProbedName);
        }
    };
    sequence.Run(false);
    EXPECT_TRUE(simmsReadInLaterStep);
    EXPECT_TRUE(probedNameKept);
    EXPECT_FALSE(sequence.HasReadSimms());
    EXPECT_EQ(sequence.NamesProbed(), nullptr);

    // A SIMM cache added outside a connect is no connect's to drop.
    sequence.SimmAdded(9);
    module.failing = FakeModule::UserData;
    module.connected = true;
    module.during = nullptr;
    sequence.Run(false);
    EXPECT_TRUE(module.forgotten.empty());
}
