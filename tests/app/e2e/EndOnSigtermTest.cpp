// The real program given SIGTERM at a table of moments, as a session or service
// manager ends it: during its start-up, with its first message box open, idle
// after a connect, during a warm connect, during a cold connect on the "full"
// profile, during a backup, and with the JACK server stopped (SIGSTOP) under it
// after it said so and gave its ports back, just before the SIGTERM, or 0.1 to 7 s before it. It runs as a process of its own against the
// simulated module program on a private JACK server and X display, as
// scripts/run.sh --simulated starts them.
//
// For every moment the program must end by itself through its normal shutdown
// (exit code 0, "Ending on signal 15" and "Tabrine shutdown" in its log, the
// instance lock let go), leave every file it keeps whole (settings, shared
// documents, caches, backups; no staging folder, no half-written file), and
// leave the JACK server taking new clients (jack_lsp from a child process).
// The time from SIGTERM to the exit is printed, one line per case:
//
//     SIGTERM-to-exit <moment> <milliseconds>
//
// A guard of 30 s stops a program that does not end; the time is a figure to
// read (scripts/jack-soak.sh collects it), not a goal this test sets.
//
// One case per moment: --gtest_filter='Moments/EndOnSigterm.*/<moment>' (or the
// GTEST_FILTER variable) picks moments, TABRINE_SIGTERM_REPEAT=N runs each N times.
#include "app/Application.h"
#include "sim/JackServer.h"
#include "support/ModuleSession.h"
#include "support/PanelSteps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

const QString kConfiguration = QStringLiteral("Sigterm");
// The minimal profile on a line 100 times faster than MIDI's: a quick connect.
const QString kQuick = QStringLiteral(R"({"base": "minimal", "timing": {"baud": 3125000}})");
// The full profile at MIDI's own rate: its first connect lasts minutes.
const QString kFull = QStringLiteral(R"({"base": "full"})");
// The full profile (it has the user bank that a backup saves) on the quick line.
const QString kFullQuick = QStringLiteral(R"({"base": "full", "timing": {"baud": 3125000}})");

int Repeats()
{
    const int n = qEnvironmentVariableIntValue("TABRINE_SIGTERM_REPEAT");
    return n > 0 ? n : 1;
}

// Messages to the module in the transcript from index from on.
std::size_t ToModuleSince(const std::vector<TranscriptLine>& lines, std::size_t from)
{
    std::size_t n = 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        n += lines[i].toModule ? 1 : 0;
    return n;
}

// Messages to the module that start with prefix, from index from on.
std::size_t RequestsSince(const std::vector<TranscriptLine>& lines, std::size_t from, const QByteArray& prefix)
{
    std::size_t n = 0;
    for (std::size_t i = from; i < lines.size(); ++i)
        n += lines[i].toModule && lines[i].bytes.startsWith(prefix) ? 1 : 0;
    return n;
}

// Why a file the program keeps is not whole; empty when it is.
QString FileProblem(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    const QByteArray bytes = f.readAll();
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)) {
        QXmlStreamReader xml(bytes);
        bool root = false;
        while (!xml.atEnd())
            root = xml.readNext() == QXmlStreamReader::StartElement || root;
        if (xml.hasError() || !root)
            return QStringLiteral("not whole XML: ") + xml.errorString();
    } else if (name.endsWith(QStringLiteral(".sysex"), Qt::CaseInsensitive)) {
        if (bytes.isEmpty() || uchar(bytes.front()) != 0xF0 || uchar(bytes.back()) != 0xF7)
            return QStringLiteral("not whole SysEx");
    } else if (name.endsWith(QStringLiteral(".conf")) || name.endsWith(QStringLiteral(".ini"))) {
        // A settings store: lines of sections, keys with values, or nothing.
        for (const QByteArray& line : bytes.split('\n')) {
            const QByteArray l = line.trimmed();
            if (!l.isEmpty() && !l.startsWith('[') && !l.contains('=') && !l.startsWith(';') && !l.startsWith('#'))
                return QStringLiteral("a settings line cut short: ") + QString::fromUtf8(l.left(80));
        }
    }
    return {};
}

class EndOnSigterm;

// One moment: the module it runs against, whether a complete connect ran first
// (so the caches are there), and how the test waits for the moment once the
// program has started. reach returns false, with *missed, when the moment
// never came (the program had already gone past it).
struct Moment {
    const char* name;
    QString profile;
    bool warm = false;
    std::function<bool(EndOnSigterm&, QString* missed)> reach;
    /// What the log says of the work the end stopped; null: nothing.
    const char* stopped = nullptr;
    /// The moment held the server stopped: the program could not close its
    /// client, and the server drops it in its own time once it goes on.
    bool serverHeld = false;
    /// With serverHeld: instead of waiting for the server to drop the client
    /// (minutes; two moments show it), the server is started again.
    bool restartServer = false;
};

void PrintTo(const Moment& moment, std::ostream* out)
{
    *out << moment.name;
}

class EndOnSigterm : public ::testing::TestWithParam<Moment> {
public:
    static void SetUpTestSuite()
    {
        server = StartProgramsJackServer(&serverError);
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // ---- what the moments use

    /// Waits until the program has written its first log line, then ms more.
    bool AfterFirstLogLine(int ms, QString* missed)
    {
        QElapsedTimer clock;
        clock.start();
        while (program.Log().isEmpty()) {
            if (!program.Running() || clock.elapsed() > 30000) {
                *missed = QStringLiteral("the program wrote no log line");
                return false;
            }
            QThread::usleep(500);
        }
        if (ms > 0)
            QThread::msleep(ms);
        return true;
    }

    /// Waits until a message box of the program is shown (the first connect's).
    bool MessageShown(QString* missed)
    {
        const bool shown = WaitUntil(
            [&] {
                for (const GeometryReport::Window& w : program.Report().OtherWindows())
                    if (w.title.startsWith(QStringLiteral("Tabrine")))
                        return true;
                return !program.Running();
            },
            120s, 10);
        if (!shown || !program.Running()) {
            *missed = QStringLiteral("no message box came");
            return false;
        }
        return true;
    }

    /// Answers the first connect's message box, then waits for count more
    /// messages to the module: the connect is under way.
    bool IntoColdConnect(std::size_t count, QString* missed)
    {
        if (!MessageShown(missed))
            return false;
        const std::size_t from = module.Transcript().size();
        int messages = 0;
        while (messages == 0 && program.Running())
            program.AnswerMessages(program.Report(), &messages);
        if (!WaitUntil([&] { return ToModuleSince(module.Transcript(), from) >= count || !program.Running(); }, 120s,
                       5)
            || !program.Running()) {
            *missed = QStringLiteral("the connect did not go on after the message");
            return false;
        }
        return !Connected(missed);
    }

    /// Waits for count messages to the module since the program started, while
    /// it is not yet connected.
    bool IntoWarmConnect(std::size_t count, QString* missed)
    {
        if (!WaitUntil([&] { return ToModuleSince(module.Transcript(), runFrom) >= count || !program.Running(); },
                       120s, 2)
            || !program.Running()) {
            *missed = QStringLiteral("the connect did not start");
            return false;
        }
        return !Connected(missed);
    }

    /// Idle: connected (the first connect's message answered) and quiet.
    bool Idle(QString* missed)
    {
        if (!program.WaitConnected(180s)) {
            *missed = QStringLiteral("the program did not connect");
            return false;
        }
        if (!WaitQuiet(module, 120s)) {
            *missed = QStringLiteral("the program did not come to rest");
            return false;
        }
        return true;
    }

    /// Idle, then the JACK server stopped (SIGSTOP) until the program has said
    /// that the MIDI system went away: its ports are closed, their release
    /// waits for the server. The server goes on after the case.
    bool ServerStalled(QString* missed)
    {
        if (!Idle(missed))
            return false;
        if (!server->signal(SIGSTOP)) {
            *missed = QStringLiteral("the JACK server could not be stopped");
            return false;
        }
        if (!WaitUntil([&] { return program.Log().contains(QStringLiteral("The MIDI system went away")) || !program.Running(); },
                       120s, 20)
            || !program.Running()) {
            *missed = QStringLiteral("the program did not notice the stopped server:\n") + program.Log().right(2000);
            return false;
        }
        return true;
    }

    /// Idle, then the JACK server stopped (SIGSTOP) just before the SIGTERM:
    /// the program has not noticed the stall yet, and its ports are open.
    bool ServerJustStalled(QString* missed)
    {
        if (!Idle(missed))
            return false;
        if (!server->signal(SIGSTOP)) {
            *missed = QStringLiteral("the JACK server could not be stopped");
            return false;
        }
        return true;
    }

    /// Idle, then the JACK server stopped (SIGSTOP) ms before the SIGTERM: the
    /// stall's age at the end. The server goes on after the case.
    bool ServerStalledFor(int ms, QString* missed)
    {
        if (!ServerJustStalled(missed))
            return false;
        QThread::msleep(ms);
        if (!program.Running()) {
            *missed = QStringLiteral("the program ended during the stall:\n") + program.Log().right(2000);
            return false;
        }
        return true;
    }

    /// Idle, then a backup of everything begun through the Setup menu, and
    /// count dump requests into it.
    bool IntoBackup(std::size_t count, QString* missed)
    {
        if (!Idle(missed))
            return false;
        const GeometryReport r = program.Report();
        const GeometryReport::Window* main = r.MainWindow();
        if (!main) {
            *missed = QStringLiteral("no main window");
            return false;
        }
        // Setup, Backup Module, clicked where the program's report places the
        // two menu items. An item not yet enabled, or a click that came before
        // the menu was there, closes what is open and tries again.
        GeometryReport::Window dialog;
        auto backupDialog = [&] {
            for (const GeometryReport::Window& w : program.Report().OtherWindows())
                if (w.title == QStringLiteral("Backup Module"))
                    dialog = w;
            return !dialog.rect.isEmpty();
        };
        QString seen = QStringLiteral("no Setup menu in the menu bar");
        for (int attempt = 0; attempt < 6 && !backupDialog(); ++attempt) {
            for (std::size_t i = 0; i < program.Report().OtherWindows().size(); ++i)
                PressKey(QStringLiteral("Escape"));
            GeometryReport r;
            if (!WaitUntil([&] { r = program.Report(); return r.OtherWindows().empty() && r.FindMenuItem(QStringLiteral("Setup")); }, 10s))
                continue;
            ClickAt(r.FindMenuItem(QStringLiteral("Setup"))->rect.center());
            GeometryReport::MenuItem backup;
            WaitUntil(
                [&] {
                    const GeometryReport now = program.Report();
                    if (const GeometryReport::MenuItem* item = now.FindMenuItem(QStringLiteral("Backup Module")))
                        backup = *item;
                    return !backup.rect.isEmpty();
                },
                10s);
            if (backup.rect.isEmpty()) {
                seen = QStringLiteral("the Setup menu did not open");
                continue;
            }
            if (!backup.enabled) {
                seen = QStringLiteral("Backup Module was disabled");
                QThread::msleep(1000);
                continue;
            }
            ClickAt(backup.rect.center());
            WaitUntil(backupDialog, 10s);
            seen = QStringLiteral("no dialog came after the click on Backup Module");
        }
        if (dialog.rect.isEmpty()) {
            QFile report(program.GeometryPath());
            report.open(QIODevice::ReadOnly);
            *missed = QStringLiteral("the backup dialog did not open: ") + seen + QStringLiteral("\nwindows and menus:\n")
                      + QString::fromUtf8(report.readAll()) + QStringLiteral("\nlog:\n") + program.Log().right(3000);
            return false;
        }
        // The name box has the focus once the dialog is the active window.
        QThread::msleep(300);
        ClickAt(dialog.rect.topLeft() + QPoint(6, 6));
        const std::size_t from = module.Transcript().size();
        XDoTool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Sigterm")});
        PressKey(QStringLiteral("Return"));
        // The backup's setup dump requests (F0 18 0F dd 55 1D ...).
        if (!WaitUntil(
                [&] {
                    return RequestsSince(module.Transcript(), from, QByteArray::fromHex("f0180f00551d")) >= count
                           || !program.Running();
                },
                60s, 5)
            || !program.Running()) {
            *missed = QStringLiteral("no backup began:\n") + program.Log().right(2000);
            return false;
        }
        return true;
    }

protected:
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no JACK server: " << serverError.toStdString();
        ASSERT_TRUE(HaveXDoTool()) << "xdotool is missing: scripts/deps.sh installs it";
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override
    {
        if (server)
            server->signal(SIGCONT);
        program.Stop();
        module.Stop();
    }

    /// One case: a fresh home, the module, the program, the moment, SIGTERM, the checks.
    void RunCase(const Moment& moment, int round)
    {
        const QString home = QDir::homePath();
        ASSERT_TRUE(ClearProgramHome()) << "not a test's private home: " << home.toStdString();
        const QString transcript = folder.filePath(QStringLiteral("transcript-%1.txt").arg(round));
        // A run before this one may have left the server not taking clients for a while.
        ASSERT_TRUE(server->waitUntilAnswering(60s)) << "the JACK server takes no clients: " << server->state().toStdString();
        QString error;
        ASSERT_TRUE(module.Start(QStringLiteral(TABRINE_SIMMODULE), moment.profile, QStringLiteral("Sigterm Module"),
                                 kConfiguration, transcript, false, &error))
            << error.toStdString();
        if (moment.warm) {
            ASSERT_TRUE(server->waitUntilAnswering(60s));
            program.Start(QStringLiteral(TABRINE_PROGRAM), kConfiguration, folder.path());
            ASSERT_TRUE(program.WaitConnected(300s)) << program.Log().right(3000).toStdString();
            ASSERT_TRUE(WaitQuiet(module, 120s));
            ASSERT_TRUE(program.Quit()) << "the warm-up run did not end on its Exit key";
        }
        ASSERT_TRUE(server->waitUntilAnswering(60s));
        runFrom = module.Transcript().size();
        program.Start(QStringLiteral(TABRINE_PROGRAM), kConfiguration, folder.path());
        QString missed;
        ASSERT_TRUE(moment.reach(*this, &missed)) << "the moment was missed: " << missed.toStdString();

        QElapsedTimer clock;
        clock.start();
        const bool clean = program.EndOnSignal(SIGTERM, 30000);
        const qint64 ms = clock.elapsed();
        server->signal(SIGCONT); // a moment that stopped it
        std::printf("SIGTERM-to-exit %s %lld\n", moment.name, static_cast<long long>(ms));
        std::fflush(stdout);
        RecordProperty(std::string("sigterm_to_exit_ms_") + std::to_string(round), std::to_string(ms));

        const QString log = program.Log();
        const std::string tail = log.right(4000).toStdString();
        EXPECT_TRUE(clean) << "no clean end within 30 s (killed, crashed, or a non-zero exit)\n" << tail;
        EXPECT_TRUE(log.contains(QStringLiteral("Ending on signal 15"))) << tail;
        EXPECT_TRUE(log.contains(QStringLiteral("Tabrine shutdown"))) << tail;
        if (moment.stopped) {
            EXPECT_TRUE(log.contains(QLatin1String(moment.stopped))) << tail;
        }
        const QString lock =
            QDir(Application::InstanceLockFolder()).filePath(Application::InstanceLockName(kConfiguration));
        EXPECT_FALSE(QFileInfo::exists(lock)) << "the instance lock was left behind";
        ExpectFilesWhole(home);
        if (moment.serverHeld && moment.restartServer) {
            QString error;
            ASSERT_TRUE(server->restart(60s, &error)) << error.toStdString();
        } else if (moment.serverHeld) {
            QElapsedTimer dropped;
            dropped.start();
            EXPECT_TRUE(server->waitUntilAnswering(300s)) << server->state().toStdString();
            std::printf("server-answering-again %s %lld\n", moment.name, static_cast<long long>(dropped.elapsed()));
        }
        ExpectJackTakesClients();
        module.Stop();
    }

private:
    bool Connected(QString* missed)
    {
        const GeometryReport r = program.Report();
        const GeometryReport::Window* main = r.MainWindow();
        if (main && r.Enabled(kPanelControls) && !main->title.contains(QStringLiteral(" -- "))) {
            *missed = QStringLiteral("the program had already connected");
            return true;
        }
        return false;
    }

    // Every file under the settings store and the data folder reads whole;
    // no staging folder and no temporary file of a write is left.
    void ExpectFilesWhole(const QString& home)
    {
        int files = 0;
        for (const QString& top : {home + QStringLiteral("/.config/Brimcote Limited"), home + QStringLiteral("/Documents")}) {
            QDirIterator it(top, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo info(path);
                EXPECT_FALSE(info.fileName().contains(QStringLiteral("staging"), Qt::CaseInsensitive))
                    << "left behind: " << path.toStdString();
                if (info.isDir())
                    continue;
                ++files;
                const QString problem = FileProblem(path);
                EXPECT_TRUE(problem.isEmpty()) << path.toStdString() << ": " << problem.toStdString();
            }
        }
        EXPECT_GT(files, 0) << "the program kept no file at all";
    }

    // A new JACK client, in a process of its own, opens on the server.
    void ExpectJackTakesClients()
    {
        QProcess lsp;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), server->serverName());
        env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
        lsp.setProcessEnvironment(env);
        lsp.setProcessChannelMode(QProcess::MergedChannels);
        lsp.start(QStringLiteral("jack_lsp"), {});
        const bool finished = lsp.waitForFinished(15000);
        if (!finished) {
            lsp.kill();
            lsp.waitForFinished(2000);
        }
        EXPECT_TRUE(finished && lsp.exitStatus() == QProcess::NormalExit && lsp.exitCode() == 0)
            << "no new JACK client could open: " << lsp.readAll().toStdString() << "\n"
            << server->state().toStdString();
    }

public:
    static sim::JackServer* server;
    static QString serverError;
    QTemporaryDir folder;
    SimulatedModule module;
    ProgramUnderTest program;
    std::size_t runFrom = 0;
};
sim::JackServer* EndOnSigterm::server = nullptr;
QString EndOnSigterm::serverError;

TEST_P(EndOnSigterm, EndsCleanlyAndQuickly)
{
    for (int round = 0; round < Repeats(); ++round) {
        SCOPED_TRACE(::testing::Message() << GetParam().name << " round " << round);
        RunCase(GetParam(), round);
        if (HasFatalFailure())
            return;
    }
}

const Moment kMoments[] = {
    // Start-up: the moments count from the program's first log line (before
    // it, the program's own code has hardly begun: the dynamic loader runs).
    {"startup_0ms", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.AfterFirstLogLine(0, m); }},
    {"startup_50ms", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.AfterFirstLogLine(50, m); }},
    {"startup_150ms", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.AfterFirstLogLine(150, m); }},
    {"startup_250ms", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.AfterFirstLogLine(250, m); }},
    // The first connect's one-time message box is open.
    {"first_connect_message", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.MessageShown(m); }},
    {"idle", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.Idle(m); }},
    {"warm_connect", kQuick, true, [](EndOnSigterm& t, QString* m) { return t.IntoWarmConnect(60, m); },
     "The connect to the module stopped: Tabrine is ending"},
    {"cold_connect_full", kFull, false, [](EndOnSigterm& t, QString* m) { return t.IntoColdConnect(40, m); },
     "The connect to the module stopped: Tabrine is ending"},
    {"backup", kFullQuick, false, [](EndOnSigterm& t, QString* m) { return t.IntoBackup(3, m); },
     "stopped: Tabrine is ending; the folder is left as it was"},
    {"server_stalled", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.ServerStalled(m); }, nullptr, true},
    {"server_just_stalled", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.ServerJustStalled(m); }, nullptr,
     true},
    // The stall of the given age: before and after the end's wait for the
    // server's next cycle gives up, before and after the connections count
    // the server as gone. The server is started again after each.
    {"server_stalled_100ms", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.ServerStalledFor(100, m); },
     nullptr, true, true},
    {"server_stalled_1s", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.ServerStalledFor(1000, m); },
     nullptr, true, true},
    {"server_stalled_2s", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.ServerStalledFor(2000, m); },
     nullptr, true, true},
    {"server_stalled_4s", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.ServerStalledFor(4000, m); },
     nullptr, true, true},
    {"server_stalled_7s", kQuick, false, [](EndOnSigterm& t, QString* m) { return t.ServerStalledFor(7000, m); },
     nullptr, true, true},
};

INSTANTIATE_TEST_SUITE_P(Moments, EndOnSigterm, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

} // namespace
