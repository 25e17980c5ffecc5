// The program end to end, as a user meets it: the real tabrine program and the
// simulated module program run as processes of their own, the way
// scripts/run.sh --simulated starts them, on a private JACK server and a private X
// display (Xvfb, Qt's xcb platform, no window manager). The test reads where the
// windows and the panel's controls are from the program's geometry report, drives
// them with xdotool (XTEST mouse and keys only), checks each step in the module's
// transcript, and saves a picture of the main window at each step in the build
// folder's screenshots/.
#include "support/ModuleSession.h"
#include "support/PanelSteps.h"
#include "support/ProgramFixture.h"
#include "support/Screenshots.h"
#include "sim/JackServer.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

// The minimal profile on a serial line 100 times faster than MIDI's: the same
// conversation, a quick test.
const QString kProfile = QStringLiteral(R"({"base": "minimal", "timing": {"baud": 3125000}})");

// Panel items and the parameters they edit.
constexpr int kChannelTracker = 1015, kVolumeTracker = 1020, kSoundsOff = 1105;
constexpr int kBasicChannel = 139, kVolume = 131;

bool ControllerSince(const SimulatedModule& module, std::size_t from, int controller)
{
    const std::vector<TranscriptLine> lines = module.Transcript();
    for (std::size_t i = from; i < lines.size(); ++i) {
        const QByteArray& m = lines[i].bytes;
        if (lines[i].toModule && m.size() == 3 && (uchar(m[0]) & 0xF0) == 0xB0 && uchar(m[1]) == controller)
            return true;
    }
    return false;
}

// A picture of the main window (and of whatever lies over it) as screenshots/<name>.png.
void Picture(const ProgramUnderTest& program, const QString& name)
{
    const GeometryReport r = program.Report();
    QRect area;
    for (const GeometryReport::Window& w : r.windows)
        area = area.united(w.rect);
    if (const GeometryReport::Window* main = r.MainWindow(); main && r.windows.size() == 1)
        area = main->rect;
    EXPECT_FALSE(area.isEmpty() || SaveScreenArea(area, QStringLiteral("e2e-") + name).isEmpty())
        << "no screenshot " << name.toStdString();
}

} // namespace

// A short period keeps the thousands of round trips of a first connect quick.
class EndToEnd : public ProgramFixture<sim::JackServer, 64> {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        if (SetUpStopped())
            return;
        transcript = folder.filePath(QStringLiteral("transcript.txt"));
    }

    // Presses key and waits for a window beside the main one; empty when none came.
    std::vector<GeometryReport::Window> DialogOnKey(const QString& key)
    {
        std::vector<GeometryReport::Window> dialogs;
        if (PressKey(key))
            WaitUntil(
                [&] {
                    dialogs = program.Report().OtherWindows();
                    return !dialogs.empty();
                },
                10s);
        return dialogs;
    }

    // Makes the dialog the active window (it takes its keys only then), presses
    // Escape and waits until no window but the main one is left.
    bool CloseWithEscape(const GeometryReport::Window& dialog)
    {
        return ClickAt(dialog.rect.topLeft() + QPoint(6, 6)) && PressKey(QStringLiteral("Escape"))
               && WaitUntil([&] { return program.Report().OtherWindows().empty(); }, 10s);
    }

    QString transcript;
};

TEST_F(EndToEnd, ConnectsColdThenWarmAndIsPlayedThroughItsWindow)
{
    QString error;
    ASSERT_TRUE(module.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, QStringLiteral("E2E Module"),
                             QStringLiteral("E2E"), transcript, false, &error))
        << error.toStdString();

    // Cold: no caches, so the one-time message comes first, then the caches are built.
    ASSERT_TRUE(server->waitUntilAnswering(60s));
    program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("E2E"), folder.path());
    int messages = 0;
    ASSERT_TRUE(program.WaitConnected(180s, &messages)) << Describe(program, module);
    EXPECT_EQ(messages, 1) << "the first connect of a configuration says so once";
    Picture(program, QStringLiteral("01-cold-connected"));
    const std::size_t coldTraffic = CountToModule(module.Transcript());
    EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";

    // Warm: the caches are there; no message, far less traffic.
    const std::size_t warmFrom = module.Transcript().size();
    ASSERT_TRUE(server->waitUntilAnswering(60s));
    program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("E2E"), folder.path());
    messages = 0;
    ASSERT_TRUE(program.WaitConnected(120s, &messages)) << Describe(program, module);
    EXPECT_EQ(messages, 0);
    EXPECT_LT(CountToModule(module.Transcript(), warmFrom), coldTraffic);
    Picture(program, QStringLiteral("02-warm-connected"));
    ASSERT_TRUE(WaitQuiet(module, 180s)) << Describe(program, module);

    // The channel, then the volume.
    EXPECT_TRUE(MoveTracker(program, module, kChannelTracker, kBasicChannel, 0.75)) << Describe(program, module);
    Picture(program, QStringLiteral("03-channel"));
    EXPECT_TRUE(MoveTracker(program, module, kVolumeTracker, kVolume, 0.25)) << Describe(program, module);
    Picture(program, QStringLiteral("04-volume"));

    // Sounds Off: all notes off and all sounds off go to the module.
    {
        const GeometryReport report = program.Report();
        const GeometryReport::Item* button = report.FindItem(kSoundsOff);
        ASSERT_NE(button, nullptr) << Describe(program, module);
        const std::size_t before = module.Transcript().size();
        ASSERT_TRUE(ClickAt(button->rect.center()));
        EXPECT_TRUE(WaitUntil(
            [&] { return ControllerSince(module, before, 0x7B) && ControllerSince(module, before, 0x78); }, 10s))
            << Describe(program, module);
        Picture(program, QStringLiteral("05-sounds-off"));
    }

    // Configure Device opens on Ctrl+G and closes on Escape, leaving the connection alone.
    {
        const std::size_t before = module.Transcript().size();
        const std::vector<GeometryReport::Window> dialogs = DialogOnKey(QStringLiteral("ctrl+g"));
        ASSERT_FALSE(dialogs.empty()) << Describe(program, module);
        // A window just shown is painted a moment later.
        WaitUntil([] { return false; }, 500ms);
        Picture(program, QStringLiteral("06-configure-device"));
        EXPECT_TRUE(CloseWithEscape(dialogs.front())) << Describe(program, module);
        const GeometryReport r = program.Report();
        EXPECT_TRUE(r.Enabled(kPanelControls));
        ASSERT_NE(r.MainWindow(), nullptr);
        EXPECT_FALSE(r.MainWindow()->title.contains(QStringLiteral(" -- "))) << r.MainWindow()->title.toStdString();
        EXPECT_FALSE(IdentityRequestSince(module, before)) << "the ports were opened again";
        Picture(program, QStringLiteral("07-configure-device-closed"));
    }

    EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
    EXPECT_TRUE(module.Stop()) << "the simulated module did not end cleanly on SIGTERM";
}

TEST_F(EndToEnd, NoModuleAnsweringSaysSoOnceAndStaysDisconnected)
{
    QString error;
    ASSERT_TRUE(module.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, QStringLiteral("E2E Silent Module"),
                             QStringLiteral("E2E Silent"), transcript, true, &error))
        << error.toStdString();
    ASSERT_TRUE(server->waitUntilAnswering(60s));
    program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("E2E Silent"), folder.path());

    // The identity request goes unanswered: one message box, answered.
    int messages = 0;
    ASSERT_TRUE(MessagesCome(program, messages, 1, 60s)) << Describe(program, module);
    EXPECT_TRUE(IdentityRequestSince(module, 0));
    // No second one follows, the title says the module is not connected, the panel stays disabled.
    EXPECT_FALSE(MessagesCome(program, messages, 2, 5s)) << Describe(program, module);
    const GeometryReport r = program.Report();
    ASSERT_NE(r.MainWindow(), nullptr) << Describe(program, module);
    EXPECT_TRUE(r.MainWindow()->title.contains(QStringLiteral(" -- "))) << r.MainWindow()->title.toStdString();
    EXPECT_TRUE(r.Disabled(kPanelControls)) << Describe(program, module);
    const QString log = program.Log();
    EXPECT_LE(log.count(QStringLiteral("Device not responding")), 1) << log.toStdString();
    Picture(program, QStringLiteral("08-no-module"));

    // Not hung: the window still answers its keys.
    ASSERT_TRUE(ClickAt(r.MainWindow()->rect.bottomLeft() + QPoint(4, -4)));
    const std::vector<GeometryReport::Window> dialogs = DialogOnKey(QStringLiteral("ctrl+g"));
    ASSERT_FALSE(dialogs.empty()) << Describe(program, module);
    EXPECT_TRUE(CloseWithEscape(dialogs.front())) << Describe(program, module);
    EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
}

// The module goes away while the program works: its JACK client ends while the
// preset editor opens. The program asks at most the run of unanswered requests
// and one identity request more, says so once, and the title says the module is
// not connected; once the module is back, Configure Device and OK with the same
// ports connects again.
TEST_F(EndToEnd, AModuleThatGoesAwayIsToldOnceAndConfigureDeviceConnectsAgain)
{
    constexpr int kEditPreset = 1012;
    constexpr int kRunAndIdentity = 3 + 1; // the program's run of unanswered requests, and one identity request
    QString error;
    ASSERT_TRUE(module.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, QStringLiteral("E2E Module"),
                             QStringLiteral("E2E Lost"), transcript, false, &error))
        << error.toStdString();
    ASSERT_TRUE(server->waitUntilAnswering(60s));
    program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("E2E Lost"), folder.path());
    ASSERT_TRUE(program.WaitConnected(180s)) << Describe(program, module);
    ASSERT_TRUE(WaitQuiet(module, 180s)) << Describe(program, module);

    // The module ends; then Edit Preset is pressed.
    const qsizetype timeoutsBefore = program.Log().count(QStringLiteral("Timeout waiting for response to"));
    const std::size_t before = module.Transcript().size();
    ASSERT_TRUE(module.Stop()) << "the simulated module did not end cleanly on SIGTERM";
    const std::size_t stoppedAt = module.Transcript().size();
    EXPECT_EQ(stoppedAt, before);
    {
        const GeometryReport report = program.Report();
        const GeometryReport::Item* edit = report.FindItem(kEditPreset);
        ASSERT_NE(edit, nullptr) << Describe(program, module);
        ASSERT_TRUE(ClickAt(edit->rect.center()));
    }
    int messages = 0;
    ASSERT_TRUE(MessagesCome(program, messages, 1, 120s)) << Describe(program, module);
    // No second message follows; the title says the module is not connected.
    EXPECT_FALSE(MessagesCome(program, messages, 2, 5s)) << Describe(program, module);
    const QString log = program.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("The module stopped answering"))) << log.right(3000).toStdString();
    EXPECT_LE(log.count(QStringLiteral("Timeout waiting for response to")) - timeoutsBefore, kRunAndIdentity)
        << log.right(3000).toStdString();
    {
        const GeometryReport r = program.Report();
        ASSERT_NE(r.MainWindow(), nullptr) << Describe(program, module);
        EXPECT_TRUE(r.MainWindow()->title.endsWith(QStringLiteral(" -- Not Connected"))) << r.MainWindow()->title.toStdString();
        // The editor did not open with what it could not load.
        EXPECT_TRUE(r.OtherWindows().empty()) << Describe(program, module);
        Picture(program, QStringLiteral("09-module-gone"));
    }

    // The module is back under the same name; Configure Device, OK.
    SimulatedModule again;
    ASSERT_TRUE(again.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, QStringLiteral("E2E Module"),
                            QStringLiteral("E2E Lost Again"), folder.filePath(QStringLiteral("transcript-again.txt")),
                            false, &error))
        << error.toStdString();
    ASSERT_TRUE(ReconnectWithConfigureDevice(program, 180s)) << Describe(program, again);
    EXPECT_TRUE(IdentityRequestSince(again, 0));
    ASSERT_TRUE(WaitQuiet(again, 180s)) << Describe(program, again);
    EXPECT_TRUE(MoveTracker(program, again, kVolumeTracker, kVolume, 0.25)) << Describe(program, again);
    Picture(program, QStringLiteral("10-connected-again"));
    EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
    EXPECT_TRUE(again.Stop()) << "the simulated module did not end cleanly on SIGTERM";
}

// The module's program, or the server, paused (SIGSTOP) for 8 s, longer than a
// connection waits for its process cycle, then let go on (SIGCONT): the module's
// ports are still its own and answer, and Configure Device and OK connect to it
// again. On this synchronous server a paused client holds the whole server up,
// so either way the program tells one cause, the MIDI system gone, in its
// message and in its log alike.
TEST_F(EndToEnd, AModuleOrServerPausedLongerThanTheStallLimitIsConnectedAgain)
{
    for (const bool pauseServer : {true, false}) {
        SCOPED_TRACE(pauseServer ? "the server paused" : "the module's program paused");
        QString error;
        ASSERT_TRUE(module.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, QStringLiteral("E2E Paused Module"),
                                 QStringLiteral("E2E Paused"), transcript, false, &error))
            << error.toStdString();
        ASSERT_TRUE(server->waitUntilAnswering(60s));
        program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("E2E Paused"), folder.path());
        ASSERT_TRUE(program.WaitConnected(180s)) << Describe(program, module);
        ASSERT_TRUE(WaitQuiet(module, 180s)) << Describe(program, module);

        auto pause = [&](int sig) {
            return pauseServer ? server->signal(sig) : ::kill(pid_t(module.Process().processId()), sig) == 0;
        };
        ASSERT_TRUE(pause(SIGSTOP));
        std::this_thread::sleep_for(8s);
        ASSERT_TRUE(pause(SIGCONT));
        int messages = 0;
        EXPECT_TRUE(MessagesCome(program, messages, 1, 60s)) << Describe(program, module);
        const QString log = program.Log();
        EXPECT_TRUE(log.contains(QStringLiteral("The MIDI system went away"))) << log.right(3000).toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("The MIDI system (the JACK server) went away"))) << log.right(3000).toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("The module stopped answering"))) << log.right(3000).toStdString();

        const std::size_t from = module.Transcript().size();
        ASSERT_TRUE(ReconnectWithConfigureDevice(program, 180s)) << Describe(program, module);
        EXPECT_TRUE(IdentityRequestSince(module, from)) << Describe(program, module);
        ASSERT_TRUE(WaitQuiet(module, 180s)) << Describe(program, module);
        EXPECT_TRUE(MoveTracker(program, module, kVolumeTracker, kVolume, 0.25)) << Describe(program, module);
        EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
        EXPECT_TRUE(module.Stop()) << "the simulated module did not end cleanly on SIGTERM";
    }
}

// jackd ended and started again under the connected program (the server tells
// its clients it is ending): the program says the MIDI system went away, and
// Configure Device and OK connect again once the module is back.
TEST_F(EndToEnd, AServerRestartIsToldAndConfigureDeviceConnectsAgain)
{
    QString error;
    auto start = [&](QString* why) {
        return module.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, QStringLiteral("E2E Restart Module"),
                            QStringLiteral("E2E Restart"), transcript, false, why);
    };
    ASSERT_TRUE(start(&error)) << error.toStdString();
    ASSERT_TRUE(server->waitUntilAnswering(60s));
    program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("E2E Restart"), folder.path());
    ASSERT_TRUE(program.WaitConnected(180s)) << Describe(program, module);
    ASSERT_TRUE(WaitQuiet(module, 180s)) << Describe(program, module);
    const std::string failed = RestartServerAndReconnect(*server, program, module, start);
    EXPECT_TRUE(failed.empty()) << failed;
    EXPECT_TRUE(program.Quit()) << "the program did not end on its Exit key";
}
