// Start-up of the real program, measured from outside as a user sees it, on a
// private X display (Xvfb) and a private JACK server with the simulated module
// program (tests/sim) on its ports, the way scripts/run.sh --simulated runs it:
//
//  (a) start to main window shown (with a configuration whose ports are set, so no
//      dialog comes first), beside a minimal Qt Widgets program (bench/minimal_window)
//      measured the same way in the same run: the ratio's goal is 3 or less;
//  (b) start to enabled panel with warm caches over JACK at the given period in real
//      time, beside the same start (the connect and the panel's first display) in
//      virtual time (bench/connect_bench --summary, same profile): what the real
//      transport adds, in periods per round trip, should be 1.5 or less;
//  (c) idle: the processor time the connected program takes while nobody touches it,
//      beside a minimal JACK MIDI client (bench/minimal_jack_client) on the same
//      server over the same time: the goal is no more than the minimal client; and
//      the wake-ups a minute of each program's threads together, beside each other.
//
// Both programs report their windows through the test-only geometry report
// (src/app/TestGeometry.h); "shown" is the moment the report first lists the main
// window, written on the event-loop turn after it was shown. A first (cold) start
// builds the program's caches before the timed warm runs; its time is printed too.
// The warm runs take turns with the minimal program's (program, minimal, program,
// ...), and (a) gives the ratio of the medians and that of the fastest runs.
//
// Usage: startup_bench [--runs N] [--period FRAMES] [--idle SECONDS] [--smoke] [profile]
//   profile "full" by default (a name or a profile literal in JSON); 5 runs; 256 frames;
//   30 seconds of idle time for each of (c)'s programs.
//   --smoke: one run of the minimal profile on a fast serial line, a check that
//   every step works (no figures to read).
// Exit code 1 when a run failed, 77 when no JACK server could be started.
#include "sim/JackServer.h"
#include "support/ModuleSession.h"
#include "support/PrivateHome.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Minimum(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Processor seconds (user and system) the process has used so far, or -1.
double CpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis start with the state
    // (field 3); utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The times the process's threads have gone to sleep so far (each sleep ends
// in a wake-up): the voluntary context switches of every thread, by thread
// id; empty when the process is gone.
std::map<QString, long long> Sleeps(qint64 pid)
{
    std::map<QString, long long> sleeps;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + u'/' + task + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                sleeps[task] = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return sleeps;
}

struct Idle {
    double load = -1;           ///< the share of one core, in percent; -1 unknown
    double wakeupsAMinute = -1; ///< the wake-ups of all its threads together; -1 unknown
};

// What the process takes over the next `seconds`: its share of one core and
// its threads' wake-ups (a thread that ends in the time counts from the start
// to its last look, one that starts from 0).
Idle IdleLoad(qint64 pid, int seconds)
{
    const double before = CpuSeconds(pid);
    const std::map<QString, long long> sleptBefore = Sleeps(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double after = CpuSeconds(pid);
    const std::map<QString, long long> sleptAfter = Sleeps(pid);
    Idle idle;
    if (before < 0 || after < 0 || sleptBefore.empty() || sleptAfter.empty())
        return idle;
    idle.load = (after - before) / seconds * 100;
    long long wakeups = 0;
    for (const auto& [task, count] : sleptAfter) {
        const auto earlier = sleptBefore.find(task);
        wakeups += count - (earlier == sleptBefore.end() ? 0 : earlier->second);
    }
    idle.wakeupsAMinute = double(wakeups) * 60 / seconds;
    return idle;
}

struct VirtualConnect {
    double seconds = 0;
    int roundTrips = 0;
    bool ok = false;
};

// The warm start of the profile (the connect and the main panel's first
// display) in virtual time, from connect_bench --summary.
VirtualConnect RunVirtual(const QString& profile)
{
    QProcess p;
    p.start(QStringLiteral(TABRINE_CONNECT_BENCH),
            {QStringLiteral("--connect-only"), QStringLiteral("--summary"), profile});
    VirtualConnect v;
    if (!p.waitForFinished(600000))
        return v;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("start "))
            continue;
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() >= 5 && f[f.size() - 3] == "warm") {
            v.seconds = f[f.size() - 2].toDouble();
            v.roundTrips = f[f.size() - 1].toInt();
            v.ok = true;
        }
    }
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    int period = 256;
    bool smoke = false;
    int idleSeconds = 30;
    QString profile = QStringLiteral("full");
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        else if (a == "--period" && i + 1 < argc)
            period = QByteArray(argv[++i]).toInt();
        else if (a == "--idle" && i + 1 < argc)
            idleSeconds = std::max(1, QByteArray(argv[++i]).toInt());
        else if (a == "--smoke")
            smoke = true;
        else if (!a.startsWith('-'))
            profile = QString::fromLocal8Bit(a);
        else {
            std::fprintf(stderr, "usage: startup_bench [--runs N] [--period FRAMES] [--idle SECONDS] [--smoke] "
                                 "[profile]\n");
            return 2;
        }
    }
    if (smoke) {
        runs = 1;
        idleSeconds = 1;
        profile = QStringLiteral(R"({"base": "minimal", "timing": {"baud": 3125000}})");
    }

    // A private display and home: the runs find only what this run made.
    XServer display;
    if (!display.Start()) {
        std::fprintf(stderr, "no X server: %s\n", display.Error().c_str());
        return 1;
    }
    QTemporaryDir home;
    UsePrivateHome(home);
    QCoreApplication app(argc, argv);

    sim::JackServer server;
    QString error;
    if (!server.start(60s, &error, period)) {
        std::fprintf(stderr, "no JACK server: %s\n", qPrintable(error));
        return 77;
    }
    SimulatedModule module;
    if (!module.Start(QStringLiteral(TABRINE_SIMMODULE), profile, QStringLiteral("Bench Module"),
                      QStringLiteral("Bench"), home.filePath(QStringLiteral("transcript.txt")), false, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString folder = home.filePath(QStringLiteral("runs"));
    QDir().mkpath(folder);
    bool ok = true;

    // The first start builds the caches (answering the one-time message).
    {
        ProgramUnderTest program;
        server.waitUntilAnswering(60s);
        program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("Bench"), folder);
        const bool connected = program.WaitConnected(smoke ? 180s : 1200s);
        std::printf("cold start to enabled panel: %s %.3f s\n", connected ? "ok" : "FAILED",
                    program.Elapsed() / 1000.0);
        std::fflush(stdout);
        if (!program.Quit())
            std::printf("the program did not end on its Exit key\n");
        if (!connected) {
            std::fprintf(stderr, "%s\n", qPrintable(program.Log().right(2000)));
            return 1;
        }
    }

    // The program and the minimal program take turns, so that a change of the
    // machine's load falls on both alike.
    std::vector<double> shown, enabled, minimal;
    for (int i = 0; i < runs; ++i) {
        {
            ProgramUnderTest program;
            server.waitUntilAnswering(60s);
            program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("Bench"), folder);
            const bool window = WaitUntil([&] { return program.Report().MainWindow() != nullptr; }, 60s, 2);
            const double tShown = program.Elapsed() / 1000.0;
            const bool connected = window && program.WaitConnected(smoke ? 120s : 600s);
            const double tEnabled = program.Elapsed() / 1000.0;
            if (!program.Quit())
                std::printf("the program did not end on its Exit key\n");
            std::printf("warm run %d: main window shown %s %.3f s, enabled panel %s %.3f s\n", i + 1,
                        window ? "ok" : "FAILED", tShown, connected ? "ok" : "FAILED", tEnabled);
            std::fflush(stdout);
            if (connected) {
                shown.push_back(tShown);
                enabled.push_back(tEnabled);
            } else {
                ok = false;
            }
        }
        ProgramUnderTest program;
        program.Start(QStringLiteral(TABRINE_MINIMAL_WINDOW), QStringLiteral("-"), folder);
        const bool window = WaitUntil([&] { return program.Report().MainWindow() != nullptr; }, 60s, 2);
        const double t = program.Elapsed() / 1000.0;
        program.Stop(); // it has no Exit key, nor any JACK client to leave behind
        std::printf("minimal Qt Widgets program run %d: main window shown %s %.3f s\n", i + 1,
                    window ? "ok" : "FAILED", t);
        std::fflush(stdout);
        if (!window)
            ok = false;
        else
            minimal.push_back(t);
    }

    // (c) The connected program left alone, then the minimal JACK client, each
    // after a few seconds to settle.
    Idle idleProgram, idleMinimal;
    {
        ProgramUnderTest program;
        server.waitUntilAnswering(60s);
        program.Start(QStringLiteral(TABRINE_PROGRAM), QStringLiteral("Bench"), folder);
        if (program.WaitConnected(smoke ? 120s : 600s)) {
            std::this_thread::sleep_for(3s);
            idleProgram = IdleLoad(program.Pid(), idleSeconds);
        }
        if (!program.Quit())
            std::printf("the program did not end on its Exit key\n");
    }
    {
        QProcess minimalClient;
        minimalClient.start(QStringLiteral(TABRINE_MINIMAL_JACK_CLIENT), {});
        if (minimalClient.waitForStarted(10000)) {
            std::this_thread::sleep_for(3s);
            if (minimalClient.state() == QProcess::Running)
                idleMinimal = IdleLoad(minimalClient.processId(), idleSeconds);
            minimalClient.terminate();
            if (!minimalClient.waitForFinished(10000))
                minimalClient.kill();
        }
    }
    if (idleProgram.load < 0 || idleMinimal.load < 0)
        ok = false;
    module.Stop();
    server.stop();

    const VirtualConnect virt = RunVirtual(profile);
    const double periodSeconds = period / 48000.0;
    const double program = Median(shown), yardstick = Median(minimal), panel = Median(enabled);
    const double fastest = Minimum(shown), fastestYardstick = Minimum(minimal);
    std::printf("\n(a) start to main window shown: medians program %.3f s, minimal Qt Widgets program %.3f s, ratio "
                "%.2f (goal 3 or less); fastest runs %.3f s and %.3f s, ratio %.2f\n",
                program, yardstick, yardstick > 0 ? program / yardstick : 0.0, fastest, fastestYardstick,
                fastestYardstick > 0 ? fastest / fastestYardstick : 0.0);
    if (virt.ok && virt.roundTrips > 0) {
        const double connect = panel - program;
        const double beyond = (connect - virt.seconds) / virt.roundTrips / periodSeconds;
        std::printf("(b) start to enabled panel, warm caches, JACK %d frames: %.3f s, of which after the window "
                    "%.3f s; the same start in virtual time %.3f s, %d round trips: %.2f periods a round trip "
                    "beyond it (goal 1.5 or less)\n",
                    period, panel, connect, virt.seconds, virt.roundTrips, beyond);
    } else {
        std::printf("(b) start to enabled panel %.3f s; the virtual start could not be measured\n", panel);
        ok = false;
    }
    std::printf("(c) idle after the connect, %d s each: the program %.2f %% of one core, a minimal JACK MIDI "
                "client %.2f %% (goal: no more than the minimal client); wake-ups a minute, all threads: the program "
                "%.0f, the minimal client %.0f\n",
                idleSeconds, idleProgram.load, idleMinimal.load, idleProgram.wakeupsAMinute,
                idleMinimal.wakeupsAMinute);
    return ok ? 0 : 1;
}
