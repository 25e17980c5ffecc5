// The program on PipeWire's JACK server, as on most Linux desktops: a private
// PipeWire (dummy driver, quantum 256, no session manager; sim::PipeWireServer),
// the real program and the simulated module program run through PipeWire's JACK
// library, as pw-jack runs them. One long-running server sees several starts in
// a row; before each, other clients' ports are made and dropped, so that
// PipeWire hands their ids to the next ports and lists ports in an order of its
// own. Every start must connect to the module's ports, take an edit and a preset
// change. The first start builds the configuration's caches; the others are warm.
//
// TABRINE_PIPEWIRE_STARTS sets the number of starts (4 by default).
#include "support/ModuleSession.h"
#include "support/PanelSteps.h"
#include "sim/PipeWireServer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace std::chrono_literals;

namespace {

// The minimal profile on a serial line 100 times faster than MIDI's.
const QString kProfile = QStringLiteral(R"({"base": "minimal", "timing": {"baud": 3125000}})");
const QString kModule = QStringLiteral("PipeWire Module");

constexpr int kVolumeTracker = 1020, kPresetSelector = 1014;
constexpr int kVolume = 131, kMultimodePreset = 9015;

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

class OnPipeWire : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QString::fromUtf8(TABRINE_E2E_MISSING).isEmpty())
            return;
        server = new sim::PipeWireServer;
        if (!server->start(60s, &serverError, 256)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!QString::fromUtf8(TABRINE_E2E_MISSING).isEmpty())
            GTEST_SKIP() << TABRINE_E2E_MISSING;
        if (!server)
            GTEST_SKIP() << "no PipeWire: " << serverError.toStdString();
        ASSERT_TRUE(HaveXDoTool()) << "xdotool is missing: scripts/deps.sh installs it";
        ASSERT_TRUE(folder.isValid());
        const QString home = QDir::homePath();
        ASSERT_TRUE(home.contains(QStringLiteral("test-home"))) << "not a test's private home: " << home.toStdString();
        QDir(home + QStringLiteral("/.config/Brimcote Limited")).removeRecursively();
        QDir(home + QStringLiteral("/Documents")).removeRecursively();
    }
    void TearDown() override
    {
        program.Quit();
        module.Stop();
    }

    static sim::PipeWireServer* server;
    static QString serverError;
    QTemporaryDir folder;
    SimulatedModule module;
    ProgramUnderTest program;
};
sim::PipeWireServer* OnPipeWire::server = nullptr;
QString OnPipeWire::serverError;

TEST_F(OnPipeWire, EveryStartConnectsTakesAnEditAndAPresetChangeWhilePortIdsAreReused)
{
    const int starts = qEnvironmentVariableIsSet("TABRINE_PIPEWIRE_STARTS")
                           ? qEnvironmentVariableIntValue("TABRINE_PIPEWIRE_STARTS")
                           : 4;
    const QString transcript = folder.filePath(QStringLiteral("transcript.txt"));
    int connected = 0;
    bool warm = false;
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
        ASSERT_TRUE(listed.contains(kModule + QStringLiteral("-in:midi_in"))) << listed.toStdString();

        program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("PipeWire"), folder.path());
        int messages = 0;
        const bool ok = program.WaitConnected(warm ? 120s : 240s, &messages);
        EXPECT_TRUE(ok) << Describe(program, module);
        if (ok) {
            ++connected;
            // The one-time message of a first connect, and only then.
            EXPECT_EQ(messages, warm ? 0 : 1);
            warm = true;
            EXPECT_TRUE(WaitQuiet(module, 120s)) << Describe(program, module);
            EXPECT_TRUE(MoveTracker(program, module, kVolumeTracker, kVolume, 0.25)) << Describe(program, module);
            EXPECT_TRUE(PickPreset(program, module, kPresetSelector, kMultimodePreset)) << Describe(program, module);
        }
        EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
        EXPECT_TRUE(module.Stop()) << "the simulated module did not end cleanly on SIGTERM";
        std::cout << "start " << n + 1 << ": " << (ok ? "connected" : "NOT connected") << std::endl;
    }
    std::cout << connected << " of " << starts << " starts connected on PipeWire" << std::endl;
    EXPECT_EQ(connected, starts);
    EXPECT_TRUE(server->running()) << server->state().toStdString();
}
