// A module that goes away, against the simulated module in virtual time: a
// run of unanswered requests is checked with one identity request; only a
// module that leaves that unanswered too is gone. Then, or when the MIDI
// system reports its port closed, the ports close, the rest of the batch fails
// without being sent, the user is told once, and opening the ports again
// connects to the module once it answers.
#include "support/ConnectSupport.h"
#include "support/ModuleStopper.h"
#include "support/ProteusSimFixture.h"

#include "connection/SilenceWatch.h"
#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "module/ParameterIds.h"

#include <QTemporaryDir>

using namespace proteustest;

namespace {

constexpr int kRun = SilenceWatch::kUnansweredInARow;

class ModuleGoneTest : public ProteusSimTest {
protected:
    QString GoneText() const { return LoadResourceString(kModuleStoppedAnswering); }
    int GoneMessages() const { return int(env->presenter->texts.count(GoneText())); }

    /// Asks the value of each of the first count master parameters, as a
    /// batch does; the number of requests that reached the module is returned.
    int RequestValues(int count)
    {
        const std::size_t before = ToModule().size();
        int asked = 0;
        for (auto& [id, record] : *proteus->GetParameterCollections()[0]) {
            if (asked++ == count)
                break;
            proteus->LowLevelParameterRequest(&record);
        }
        return int(ToModule().size() - before);
    }
    /// The module is back (its faults cleared) and the ports are opened again;
    /// pumps until the connection is ready (connected when no connect sequence runs).
    void OpenAgain()
    {
        link->withDevice([&](sim::Device&) { module->clearFaults(); });
        ASSERT_TRUE(proteus->OpenPort(0, 0, 0, 1000, 0, 0, false));
        for (int i = 0; i < 200 && !(proteus->runConnectSequence ? proteus->IsReady() : proteus->IsConnected()); ++i)
            proteus->PumpMessages();
    }
    /// Identity requests among the messages that reached the module after the first mark.
    int IdentityRequestsSince(std::size_t mark)
    {
        const std::vector<QByteArray> all = ToModule();
        int n = 0;
        for (std::size_t i = mark; i < all.size(); ++i)
            n += all[i] == sim::Hex("F0 7E 00 06 01 F7") ? 1 : 0;
        return n;
    }
};

TEST_F(ModuleGoneTest, ASilentModuleIsGoneAfterTheRunAndOneIdentityRequest)
{
    AddFault(sim::Fault::Silence());
    const int sent = RequestValues(20);

    // The run's requests and one identity request went out; the rest of the
    // batch failed without being sent.
    EXPECT_EQ(sent, kRun + 1) << TranscriptText().right(2000).toStdString();
    EXPECT_EQ(IdentityRequestsSince(0), 1);
    EXPECT_TRUE(proteus->ModuleGone());
    EXPECT_TRUE(proteus->ConnectGivenUp()); // the title says " -- Not Connected"
    EXPECT_FALSE(proteus->IsConnected());
    EXPECT_FALSE(proteus->IsInputOpen() || proteus->IsOutputOpen());
    ASSERT_EQ(env->presenter->texts.size(), 1) << env->presenter->texts.join(u'\n').toStdString();
    EXPECT_EQ(env->presenter->texts[0], GoneText());
    EXPECT_TRUE(GoneText().contains(QLatin1String("cable")) && GoneText().contains(QLatin1String("switched on"))
                && GoneText().contains(QLatin1String("Configure MIDI")));
    EXPECT_TRUE(Log().Contains(GoneText()));

    // A later batch sends nothing and says nothing more.
    EXPECT_EQ(RequestValues(10), 0);
    EXPECT_EQ(env->presenter->texts.size(), 1);

    // The module is back: opening the ports again connects, and it is not gone.
    OpenAgain();
    ASSERT_TRUE(proteus->IsConnected());
    EXPECT_FALSE(proteus->ModuleGone());
    EXPECT_FALSE(proteus->ConnectGivenUp());
    EXPECT_EQ(RequestValues(5), 5);
}

// A module that lets requests pass but is there: it answers the identity
// request, and the batch goes on. Nothing is sent twice.
TEST_F(ModuleGoneTest, AModuleThatAnswersWhoItIsIsNotGone)
{
    struct Row {
        const char* name;
        sim::Fault fault;
        int identityRequests; // of 12 requests
    };
    const Row rows[] = {
        {"values unanswered", sim::Fault::Silence().on(CMD_PARAMETER_REQUEST), 12 / kRun},
        {"values refused with an error", sim::Fault::ModuleError(1).on(CMD_PARAMETER_REQUEST), 0},
        {"one value unanswered", sim::Fault::Silence().on(CMD_PARAMETER_REQUEST).nth(2), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start({});
        AddFault(row.fault);
        const int sent = RequestValues(12);
        EXPECT_EQ(sent, 12 + row.identityRequests);
        EXPECT_EQ(IdentityRequestsSince(0), row.identityRequests);
        EXPECT_FALSE(proteus->ModuleGone());
        EXPECT_TRUE(proteus->IsConnected() && proteus->IsInputOpen() && proteus->IsOutputOpen());
        EXPECT_EQ(GoneMessages(), 0);
    }
}

// Requests whose silence is expected do not count: the names (the name load
// keeps its own count).
TEST_F(ModuleGoneTest, UnansweredNamesAreNoSignOfAModuleGone)
{
    AddFault(sim::Fault::Silence().on(0x0C));
    for (int index = 0; index < 10; ++index) {
        bool ok = true;
        QString name;
        proteus->GetObjectName(0, 0, index, ok, name);
    }
    EXPECT_EQ(IdentityRequestsSince(0), 0);
    EXPECT_FALSE(proteus->ModuleGone());
    EXPECT_EQ(GoneMessages(), 0);
}

// The MIDI system reports the module's port closed in the middle of a
// batch: the wait ends at once, the ports close, the user is told once and
// the rest of the batch is not sent.
TEST_F(ModuleGoneTest, APortReportedClosedEndsTheBatchAtOnce)
{
    AddFault(sim::Fault::Disconnect().on(CMD_PARAMETER_REQUEST).nth(3));
    const std::int64_t start = NowMs();
    const int sent = RequestValues(20);
    EXPECT_EQ(sent, 3);
    EXPECT_LT(NowMs() - start, 1000); // no wait ran into its time-out
    EXPECT_TRUE(proteus->ModuleGone());
    EXPECT_FALSE(proteus->IsInputOpen() || proteus->IsOutputOpen());
    EXPECT_EQ(GoneMessages(), 1);
    EXPECT_EQ(env->presenter->texts.size(), 1) << env->presenter->texts.join(u'\n').toStdString();
}

// The module stops in the middle of a connect: the connect ends after the
// run and one identity request, with one message (not a second one for the
// connect given up); once the module is back, opening the ports connects.
TEST_F(ModuleGoneTest, AModuleThatStopsDuringAConnectEndsItWithOneMessage)
{
    std::unique_ptr<ModuleStopper> stopper;

    struct Row {
        const char* name;
        ModuleStopper::When when;
    };
    const Row rows[] = {
        {"at the master settings", {.atProgress = QStringLiteral("Master Settings")}},
        {"at the layer settings", {.atProgress = QStringLiteral("Layer Settings")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A data folder of its own: the connect starts cold.
        QTemporaryDir folder;
        GlobalResources resources;
        DataLocations l;
        l.documentsFolder = folder.filePath(QStringLiteral("docs"));
        l.programFolder = folder.filePath(QStringLiteral("bin"));
        resources.SetDataLocations(l);
        SimOptions options;
        options.profileJson = R"({"base": "minimal"})";
        options.runConnectSequence = true;
        options.beforeOpen = [&](TestProteus& p) {
            GetGlobalConfigurations().SetDword(Capabilities, CapabilitiesOf(module->profile()));
            // What the user hears from the stop on (a first connect says so before).
            stopper = std::make_unique<ModuleStopper>(p, [this] {
                env->presenter->texts.clear();
                AddFault(sim::Fault::Silence());
            });
            stopper->Arm(row.when);
        };
        Start(options);
        ASSERT_TRUE(stopper->Stopped());
        EXPECT_LE(stopper->SentAfterStop(), kRun + 1);
        EXPECT_FALSE(proteus->IsConnected() || proteus->IsReady());
        EXPECT_TRUE(proteus->ConnectGivenUp());
        ASSERT_EQ(env->presenter->texts.size(), 1) << env->presenter->texts.join(u'\n').toStdString();
        EXPECT_EQ(env->presenter->texts[0], GoneText());

        OpenAgain();
        EXPECT_TRUE(proteus->IsReady());
        EXPECT_FALSE(proteus->ConnectGivenUp());
        EXPECT_EQ(env->presenter->texts.size(), 1) << env->presenter->texts.join(u'\n').toStdString();
        proteus->RemoveListener(stopper.get());
        stopper.reset();
    }
}

} // namespace
