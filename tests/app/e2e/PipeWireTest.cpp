// The program on PipeWire's JACK server, as on most Linux desktops: a private
// PipeWire (dummy driver, quantum 256, no session manager; sim::PipeWireServer),
// the real program and the simulated module program run through PipeWire's JACK
// library, as pw-jack runs them. One long-running server sees several starts in
// a row; before each, other clients' ports are made and dropped, so that
// PipeWire hands their ids to the next ports and lists ports in an order of its
// own. Every start must connect to the module's ports, take an edit and a preset
// change. The first start builds the configuration's caches; the others are warm,
// unless a name request was lost (PipeWire drops a message now and then under
// load; the program waits out the time-out and goes on, as over any MIDI line,
// and asks once more for what the connect cannot go on without).
//
// TABRINE_PIPEWIRE_STARTS sets the number of starts (4 by default).
#include "support/ModuleSession.h"
#include "support/PanelSteps.h"
#include "support/ProgramFixture.h"
#include "sim/PipeWireServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The minimal profile on a serial line 100 times faster than MIDI's.
const QString kProfile = QStringLiteral(R"({"base": "minimal", "timing": {"baud": 3125000}})");
const QString kModule = QStringLiteral("PipeWire Module");

constexpr int kVolumeTracker = 1020, kPresetSelector = 1014, kPresetList = 1021;
constexpr int kVolume = 131;

// JACK clients of other programs, each with one MIDI port, made and ended.
bool MakeAndDropPorts(const sim::PipeWireServer& server, int round, int count, std::string* why)
{
    std::vector<std::unique_ptr<QProcess>> clients;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("other-%1-%2").arg(round).arg(i);
        auto p = std::make_unique<QProcess>();
        EndWithThisProcess(*p);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral("jack_midiseq"), {name, QStringLiteral("48000"), QStringLiteral("0"),
                                                  QStringLiteral("60"), QStringLiteral("1")});
        names << name + QStringLiteral(":out");
        clients.push_back(std::move(p));
    }
    QString listed;
    const bool all = WaitUntil(
        [&] {
            server.runTool(QStringLiteral("jack_lsp"), {}, &listed);
            for (const QString& n : names)
                if (!listed.contains(n))
                    return false;
            return true;
        },
        30s, 100);
    for (auto& p : clients)
        EndProcess(*p);
    if (!all)
        *why = "the other clients' ports did not come; jack_lsp: " + listed.toStdString();
    return all;
}

} // namespace

class OnPipeWire : public ProgramFixture<sim::PipeWireServer, 256> {
protected:
    /// Starts the module's program for configuration (on whichever server runs
    /// then); false, with *why, when it did not start.
    bool StartModule(const QString& configuration, QString* why)
    {
        return module.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, kModule, configuration,
                            folder.filePath(configuration + QStringLiteral(".transcript")), false, why);
    }
    /// The module's program and the program of configuration, connected and at rest.
    void StartConnected(const QString& configuration)
    {
        QString error;
        ASSERT_TRUE(StartModule(configuration, &error)) << error.toStdString();
        program.Start(QStringLiteral(TABRINE_PROGRAM), configuration, folder.path());
        ASSERT_TRUE(program.WaitConnected(240s)) << Describe(program, module);
        ASSERT_TRUE(WaitQuiet(module, 180s, &program)) << Describe(program, module);
    }
};

TEST_F(OnPipeWire, EveryStartConnectsTakesAnEditAndAPresetChangeWhilePortIdsAreReused)
{
    const int starts = qEnvironmentVariableIsSet("TABRINE_PIPEWIRE_STARTS")
                           ? qEnvironmentVariableIntValue("TABRINE_PIPEWIRE_STARTS")
                           : 4;
    const QString transcript = folder.filePath(QStringLiteral("transcript.txt"));
    int connected = 0;
    for (int n = 0; n < starts; ++n) {
        SCOPED_TRACE("start " + std::to_string(n + 1) + " of " + std::to_string(starts));
        std::string why;
        ASSERT_TRUE(MakeAndDropPorts(*server, n, 1 + n % 3, &why)) << why;

        QString error;
        ASSERT_TRUE(module.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, kModule, QStringLiteral("PipeWire"),
                                 transcript, false, &error))
            << error.toStdString();
        // On this test's server, not on another PipeWire or JACK of the machine.
        QString listed;
        ASSERT_TRUE(server->runTool(QStringLiteral("jack_lsp"), {}, &listed));
        ASSERT_TRUE(listed.contains(kModule + QStringLiteral(":midi_in"))) << listed.toStdString();

        program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("PipeWire"), folder.path());
        // Connected, or stopped trying: a program whose requests reach no module
        // says "Device not responding" and stays disconnected.
        WaitUntil(
            [&] {
                return program.WaitConnected(0ms) || !program.Running()
                       || program.Log().contains(QStringLiteral("Device not responding"));
            },
            240s, 100);
        const bool ok = program.WaitConnected(0ms);
        EXPECT_TRUE(ok) << Describe(program, module);
        if (ok) {
            ++connected;
            // PipeWire may lose a message under load: the program then says so in a
            // message box, answered here.
            EXPECT_TRUE(WaitQuiet(module, 180s, &program)) << Describe(program, module);
            EXPECT_TRUE(MoveTracker(program, module, kVolumeTracker, kVolume, 0.25)) << Describe(program, module);
            EXPECT_TRUE(PickPreset(program, module, kPresetSelector, kPresetList)) << Describe(program, module);
        }
        // What this start came to: a program that opened its own ports instead of
        // the module's sends the module nothing; lost messages are time-outs.
        const std::size_t sent = CountToModule(module.Transcript());
        const qsizetype lost = program.Log().count(QStringLiteral("No response"));
        EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
        EXPECT_TRUE(module.Stop()) << "the simulated module did not end cleanly on SIGTERM";
        std::cout << "start " << n + 1 << ": " << (ok ? "connected" : "NOT connected") << ", " << sent
                  << " messages to the module, " << lost << " lost (no response)" << std::endl;
    }
    std::cout << connected << " of " << starts << " starts connected on PipeWire" << std::endl;
    EXPECT_EQ(connected, starts) << "PipeWire printed:\n" << server->output().right(3000).toStdString();
    EXPECT_TRUE(server->running()) << server->state().toStdString();
}

// PipeWire ended and started again under the connected program, as a desktop
// restarts it (its JACK library tells its clients nothing): the program finds
// its process cycle gone, says the MIDI system went away, and Configure Device
// and OK connect again (on a fresh JACK client) once the module is back.
TEST_F(OnPipeWire, ARestartIsToldAndConfigureDeviceConnectsAgain)
{
    const QString configuration = QStringLiteral("PipeWire Restart");
    ASSERT_NO_FATAL_FAILURE(StartConnected(configuration));
    const std::string failed = RestartServerAndReconnect(
        *server, program, module, [&](QString* why) { return StartModule(configuration, why); });
    EXPECT_TRUE(failed.empty()) << failed << "\nPipeWire printed:\n" << server->output().right(3000).toStdString();
    EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
}

// PipeWire ended and started again while the program's requests wait for their
// replies (a warm connect under way): the program says that the MIDI system
// went away, not that the module stopped answering nor that the connect could
// not read something (the run of unanswered requests, or the name load's run
// of names that did not come, comes before the stall of the process cycle
// would tell), and Configure Device and OK connect again. Moments: the
// connect reads the module's values; it asks for the user bank's first name.
TEST_F(OnPipeWire, AnEndWhileRequestsWaitIsToldAsTheMidiSystemGone)
{
    // The messages to the module from index from on.
    using Lines = std::vector<TranscriptLine>;
    struct Moment {
        const char* name;
        std::function<bool(const Lines&, std::size_t from)> reached;
    };
    const Moment moments[] = {
        // The last 20 messages to the module are parameter requests (F0 18 0F
        // 00 55 02 ...), each counted as unanswered when its reply does not
        // come. (A first connect again, should the first run have lost a
        // name, reads the names first; its one-time message is answered.)
        {"reading the values",
         [](const Lines& lines, std::size_t from) {
             const QByteArray parameterRequest = QByteArray::fromHex("f0180f005502");
             int run = 0;
             for (std::size_t i = lines.size(); i > from && run < 20; --i) {
                 if (!lines[i - 1].toModule)
                     continue;
                 if (!lines[i - 1].bytes.startsWith(parameterRequest))
                     break;
                 ++run;
             }
             return run >= 20;
         }},
        // A name request (F0 18 0F 00 55 0C kind index:2 ROM:2 F7) of the user
        // bank (ROM 0): the name load counts its own names that do not come.
        {"loading the user bank's names",
         [](const Lines& lines, std::size_t from) {
             const QByteArray nameRequest = QByteArray::fromHex("f0180f00550c");
             for (std::size_t i = from; i < lines.size(); ++i) {
                 const QByteArray& m = lines[i].bytes;
                 if (lines[i].toModule && m.size() == 12 && m.startsWith(nameRequest) && m[9] == 0 && m[10] == 0)
                     return true;
             }
             return false;
         }},
    };
    int round = 0;
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        // A first run fills the caches, so that the next connect is a warm
        // one: a steady run of requests each answered at once.
        const QString configuration = QStringLiteral("PipeWire Requests %1").arg(++round);
        ASSERT_NO_FATAL_FAILURE(StartConnected(configuration));
        ASSERT_TRUE(program.Quit()) << "the program did not end on its Exit key";

        const std::size_t from = module.Transcript().size();
        program.Start(QStringLiteral(TABRINE_PROGRAM), configuration, folder.path());
        ASSERT_TRUE(WaitUntil(
            [&] {
                program.AnswerMessages(program.Report(), nullptr);
                return moment.reached(module.Transcript(), from) || !program.Running();
            },
            240s, 2))
            << Describe(program, module);
        ASSERT_FALSE(program.WaitConnected(0ms)) << "the connect was over before the server ended";
        const std::string failed = RestartServerAndReconnect(
            *server, program, module, [&](QString* why) { return StartModule(configuration, why); });
        EXPECT_TRUE(failed.empty()) << failed << "\nPipeWire printed:\n" << server->output().right(3000).toStdString();
        const QString log = program.Log();
        EXPECT_FALSE(log.contains(QStringLiteral("Check that the module is switched on"))) << log.right(3000).toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("The connection to the module was closed"))) << log.right(3000).toStdString();
        EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
        module.Stop();
    }
}
