// The program while its MIDI system's server does not answer, measured from
// outside as a user meets it, on a private X display (Xvfb) and a private
// server with the simulated module program (tests/sim) on its ports:
//
//  ok     connected, then the server stopped (SIGSTOP), Configure MIDI (Ctrl+G)
//         and OK pressed;
//  start  the server stopped, then the program started;
//  support connected, then the server stopped (SIGSTOP) and its loss told,
//         then the Message Log (Ctrl+M) and its "Append Support Info" pressed;
//  exits  the server, the module's program and the program on two cores beside
//         six busy loops (three times those cores): starts and exits in a row.
//
// For ok, start and support a small X client pings the program's main window every
// 250 ms (_NET_WM_PING, which the window's event loop answers), and the bench
// prints the longest a ping went unanswered (at start also when the window
// showed), what the program told the user, and whether Configure MIDI and OK
// connected once the server went on. For exits it prints, for each start,
// whether it connected, and for each exit whether the program's JACK client
// was closed (or left unclosed: "it is not closed" in its log), what the
// server said of the program's clients ("ClientNotify fails", "behave
// abnormally"), and the longest the end waited for the server's next cycle.
//
// Usage: stall_bench [--server jackd|pipewire] [--runs N] [--program PATH] ok|start|support|exits
//   jackd (synchronous, 256 frames, as scripts/run.sh --simulated starts it) by
//   default; PipeWire with a quantum of 256 (tests/sim/data/pipewire.conf).
//   --runs: repeats of ok, start or support (1), or the exits (10).
//   --program: another build of the program (an older one, to compare).
// Exit code 1 when a step failed, 77 when no server could be started.
#include "sim/JackServer.h"
#include "sim/PipeWireServer.h"
#include "support/ModuleSession.h"
#include "support/PrivateHome.h"
#include "support/PanelSteps.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

qint64 MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Pings the largest mapped top-level window of a process every 250 ms, on a
// thread and an X connection of its own, and keeps the longest time a ping
// went unanswered (one still unanswered counts up to now).
class Pinger {
public:
    explicit Pinger(qint64 pid) : m_pid(std::uint32_t(pid)), m_thread([this] { Run(); }) {}
    ~Pinger()
    {
        m_stop.store(true);
        m_thread.join();
    }

    struct Figures {
        qint64 firstAnswerMs = -1; // since Reset: the window's first answer
        qint64 longestMs = 0;      // the longest a ping waited for its answer
        int pings = 0;
        int answered = 0;
    };

    /// Starts a new measure from now.
    void Reset()
    {
        std::lock_guard l(m_lock);
        m_figures = {};
        m_from = Clock::now();
        m_sent.clear();
    }
    Figures Take()
    {
        std::lock_guard l(m_lock);
        Figures f = m_figures;
        for (const auto& [sequence, sent] : m_sent)
            f.longestMs = std::max(f.longestMs, MsSince(sent));
        return f;
    }
    bool Connected() const { return m_connected.load(); }

private:
    xcb_atom_t Atom(xcb_connection_t* c, const char* name)
    {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return atom;
    }

    // The process's largest viewable top-level window; 0 when none.
    xcb_window_t FindWindow(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom)
    {
        xcb_window_t best = 0;
        std::uint32_t bestArea = 0;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t w = children[i];
            xcb_get_property_reply_t* p
                = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = p && xcb_get_property_value_length(p) == 4
                              && *static_cast<std::uint32_t*>(xcb_get_property_value(p)) == m_pid;
            std::free(p);
            if (!ours)
                continue;
            xcb_get_window_attributes_reply_t* a
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            xcb_get_geometry_reply_t* g = viewable ? xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr) : nullptr;
            if (g && std::uint32_t(g->width) * g->height > bestArea) {
                bestArea = std::uint32_t(g->width) * g->height;
                best = w;
            }
            std::free(g);
        }
        std::free(tree);
        return best;
    }

    void Run()
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        m_connected.store(true);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
        const xcb_atom_t ping = Atom(c, "_NET_WM_PING");
        const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
        // The answer is sent to the root window, for those who select its
        // structure (Qt's choice) or substructure events.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        std::uint32_t sequence = 0;
        Clock::time_point next = Clock::now();
        while (!m_stop.load()) {
            if (Clock::now() >= next) {
                next += 250ms;
                if (const xcb_window_t window = FindWindow(c, root, pidAtom)) {
                    xcb_client_message_event_t event{};
                    event.response_type = XCB_CLIENT_MESSAGE;
                    event.format = 32;
                    event.window = window;
                    event.type = protocols;
                    event.data.data32[0] = ping;
                    event.data.data32[1] = ++sequence;
                    event.data.data32[2] = window;
                    {
                        std::lock_guard l(m_lock);
                        m_sent[sequence] = Clock::now();
                        ++m_figures.pings;
                    }
                    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
                    xcb_flush(c);
                }
            }
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                    if (m->type == protocols && m->data.data32[0] == ping) {
                        std::lock_guard l(m_lock);
                        const auto sent = m_sent.find(m->data.data32[1]);
                        if (sent != m_sent.end()) {
                            m_figures.longestMs = std::max(m_figures.longestMs, MsSince(sent->second));
                            if (m_figures.firstAnswerMs < 0)
                                m_figures.firstAnswerMs = MsSince(m_from);
                            ++m_figures.answered;
                            m_sent.erase(sent);
                        }
                    }
                }
                std::free(e);
            }
            std::this_thread::sleep_for(5ms);
        }
        xcb_disconnect(c);
    }

    const std::uint32_t m_pid;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::mutex m_lock;
    Figures m_figures;
    Clock::time_point m_from = Clock::now();
    std::map<std::uint32_t, Clock::time_point> m_sent;
    std::thread m_thread;
};

// What the program told the user of the MIDI system, from its log.
QString Told(const QString& log)
{
    const char* const texts[] = {"does not answer: it may be stopped or busy, so Tabrine has not opened",
                                 "MIDI port not found", "went away or stopped serving Tabrine",
                                 "The module stopped answering", "Device not responding"};
    QStringList told;
    for (const char* t : texts)
        if (log.contains(QLatin1String(t)))
            told << QString::fromLatin1(t);
    return told.isEmpty() ? QStringLiteral("nothing") : told.join(QStringLiteral(" | "));
}

// A server of either kind, stopped and let go on by a signal.
struct Server {
    std::unique_ptr<sim::JackServer> jackd;
    std::unique_ptr<sim::PipeWireServer> pipewire;
    bool Signal(int sig) { return jackd ? jackd->signal(sig) : pipewire->signal(sig); }
    QString Output() { return jackd ? jackd->output() : pipewire->output(); }
    void WaitAnswering()
    {
        if (jackd)
            jackd->waitUntilAnswering(60s);
    }
};

const QString kProfile = QStringLiteral(R"({"base": "minimal", "timing": {"baud": 3125000}})");
QString g_program = QStringLiteral(TABRINE_PROGRAM);
const QString kConfiguration = QStringLiteral("Stall");

// One start of the program, connected; false (printed) when it did not connect.
bool StartConnected(ProgramUnderTest& program, SimulatedModule& module, Server& server, const QString& folder)
{
    server.WaitAnswering();
    program.Start(g_program, kConfiguration, folder);
    if (program.WaitConnected(240s) && WaitQuiet(module, 120s, &program))
        return true;
    std::printf("the program did not connect:\n%s\n", qPrintable(program.Log().right(2000)));
    return false;
}

// Configure MIDI opened on its key and OK pressed with what it shows.
bool ConfigureMidiAndOk(ProgramUnderTest& program)
{
    const GeometryReport r = program.Report();
    const GeometryReport::Window* main = r.MainWindow();
    if (!main || !ClickAt(main->rect.bottomLeft() + QPoint(4, -4)) || !PressKey(QStringLiteral("ctrl+g")))
        return false;
    std::vector<GeometryReport::Window> dialogs;
    if (!WaitUntil([&] { return !(dialogs = program.Report().OtherWindows()).empty(); }, 30s))
        return false;
    return ClickAt(dialogs.front().rect.topLeft() + QPoint(6, 6)) && PressKey(QStringLiteral("Return"));
}

// After the measure: the server goes on, the messages are answered, and
// Configure MIDI (opened now, or the one the program opened) and OK connect.
bool ConnectsOnceTheServerAnswers(ProgramUnderTest& program, Server& server)
{
    server.Signal(SIGCONT);
    GeometryReport::Window dialog;
    WaitUntil(
        [&] {
            const GeometryReport r = program.Report();
            program.AnswerMessages(r, nullptr);
            for (const GeometryReport::Window& w : r.OtherWindows())
                if (w.title == QLatin1String("Configure Device"))
                    dialog = w;
            return !dialog.rect.isEmpty() || r.OtherWindows().empty();
        },
        30s);
    if (dialog.rect.isEmpty())
        return ReconnectWithConfigureDevice(program, 180s);
    return ClickAt(dialog.rect.topLeft() + QPoint(6, 6)) && PressKey(QStringLiteral("Return"))
           && program.WaitConnected(180s);
}

// Once the window answers, the server stops; the program says that the MIDI
// system went away and closes the module's ports, and its message is answered.
// False (printed) when a step did not come.
bool StopServerUntilTold(ProgramUnderTest& program, Pinger& pinger, Server& server)
{
    if (!WaitUntil([&] { return pinger.Take().answered > 0; }, 30s)) {
        std::printf("the window did not answer a ping\n");
        return false;
    }
    if (!server.Signal(SIGSTOP))
        return false;
    int messages = 0;
    if (!MessagesCome(program, messages, 1, 60s)) {
        server.Signal(SIGCONT);
        std::printf("the program did not tell that the MIDI system went away\n");
        return false;
    }
    WaitUntil([&] { return program.Report().OtherWindows().empty(); }, 10s);
    return true;
}

bool RunOk(Server& server, SimulatedModule& module, const QString& folder)
{
    ProgramUnderTest program;
    if (!StartConnected(program, module, server, folder))
        return false;
    Pinger pinger(program.Pid());
    // The user answers and chooses Configure MIDI.
    if (!StopServerUntilTold(program, pinger, server))
        return false;
    const qsizetype logged = program.Log().size();
    pinger.Reset();
    if (!ConfigureMidiAndOk(program)) {
        server.Signal(SIGCONT);
        std::printf("Configure MIDI did not open\n");
        return false;
    }
    // Until the program tells, or the old three waits of 5 s have passed.
    WaitUntil([&] { return Told(program.Log().mid(logged)) != QStringLiteral("nothing"); }, 20s, 50);
    WaitUntil([] { return false; }, 1s, 50);
    const Pinger::Figures f = pinger.Take();
    const bool again = ConnectsOnceTheServerAnswers(program, server);
    std::printf("ok: longest unanswered ping %lld ms (%d pings, %d answered); told: %s; Configure MIDI and OK "
                "after the server went on: %s\n",
                f.longestMs, f.pings, f.answered, qPrintable(Told(program.Log().mid(logged))),
                again ? "connected" : "NOT connected");
    std::fflush(stdout);
    program.Quit();
    return again;
}

bool RunStart(Server& server, SimulatedModule& module, const QString& folder)
{
    {
        // Warm: the configuration's caches are there.
        ProgramUnderTest warm;
        if (!StartConnected(warm, module, server, folder))
            return false;
        warm.Quit();
    }
    server.WaitAnswering();
    if (!server.Signal(SIGSTOP))
        return false;
    ProgramUnderTest program;
    program.Start(g_program, kConfiguration, folder);
    WaitUntil([&] { return program.Pid() != 0; }, 10s);
    Pinger pinger(program.Pid());
    pinger.Reset();
    WaitUntil([&] { return Told(program.Log()) != QStringLiteral("nothing") || !program.Running(); }, 25s, 50);
    WaitUntil([] { return false; }, 1s, 50);
    const Pinger::Figures f = pinger.Take();
    const QString told = Told(program.Log());
    const bool again = ConnectsOnceTheServerAnswers(program, server);
    std::printf("start: window answered first after %lld ms; longest unanswered ping %lld ms (%d pings, %d "
                "answered); told: %s; Configure MIDI and OK after the server went on: %s\n",
                f.firstAnswerMs, f.longestMs, f.pings, f.answered, qPrintable(told), again ? "connected" : "NOT connected");
    std::fflush(stdout);
    program.Quit();
    return again;
}

bool RunSupport(Server& server, SimulatedModule& module, const QString& folder)
{
    constexpr int kSupportButton = 1355;
    ProgramUnderTest program;
    if (!StartConnected(program, module, server, folder))
        return false;
    Pinger pinger(program.Pid());
    if (!StopServerUntilTold(program, pinger, server))
        return false;
    const GeometryReport shown = program.Report();
    const GeometryReport::Window* main = shown.MainWindow();
    GeometryReport::Item button;
    if (main && ClickAt(main->rect.bottomLeft() + QPoint(4, -4)) && PressKey(QStringLiteral("ctrl+m")))
        WaitUntil(
            [&] {
                const GeometryReport now = program.Report();
                if (const GeometryReport::Item* item = now.FindItem(kSupportButton))
                    button = *item;
                return !button.rect.isEmpty();
            },
            30s);
    if (button.rect.isEmpty()) {
        server.Signal(SIGCONT);
        std::printf("the Message Log did not open\n");
        return false;
    }
    pinger.Reset();
    if (!ClickAt(button.rect.center())) {
        server.Signal(SIGCONT);
        return false;
    }
    // Until the window has answered two seconds of pings sent after the
    // press, or the old two listings' waits of 5 s have passed.
    WaitUntil([&] { return pinger.Take().answered >= 8; }, 20s, 50);
    const Pinger::Figures f = pinger.Take();
    server.Signal(SIGCONT);
    std::printf("support: longest unanswered ping after the press %lld ms (%d pings, %d answered)\n", f.longestMs,
                f.pings, f.answered);
    std::fflush(stdout);
    program.Quit();
    return true;
}

// The longest "ran it again after N ms" of a log; 0 when none.
int LongestLateCycle(const QString& log)
{
    static const QRegularExpression late(QStringLiteral("ran it again after (\\d+) ms"));
    int longest = 0;
    for (auto m = late.globalMatch(log); m.hasNext();)
        longest = std::max(longest, m.next().captured(1).toInt());
    return longest;
}

bool RunExits(Server& server, SimulatedModule& module, const QString& folder, int runs)
{
    int connected = 0;
    int unclosed = 0;
    for (int i = 0; i < runs; ++i) {
        const qsizetype heard = server.Output().size();
        ProgramUnderTest program;
        const bool ok = StartConnected(program, module, server, folder);
        connected += ok ? 1 : 0;
        const bool quit = program.Quit();
        // The server's words of this run come a little after the exit.
        WaitUntil([] { return false; }, 2s, 100);
        const QString log = program.Log();
        const QString said = server.Output().mid(heard);
        const bool left = log.contains(QStringLiteral("it is not closed"));
        unclosed += left ? 1 : 0;
        std::printf("exit %d: %s; %s; client %s; longest wait for a cycle at the end %d ms; server: %d "
                    "\"ClientNotify fails\", %d \"abnormally\"\n",
                    i + 1, ok ? "connected" : "NOT connected", quit ? "ended on Exit" : "NOT ended on Exit",
                    left ? "LEFT UNCLOSED" : "closed", LongestLateCycle(log), int(said.count(QStringLiteral("ClientNotify fails"))),
                    int(said.count(QStringLiteral("abnormally"))));
        std::fflush(stdout);
    }
    std::printf("exits: %d of %d starts connected, %d clients left unclosed\n", connected, runs, unclosed);
    return connected == runs && unclosed == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QString serverKind = QStringLiteral("jackd");
    QString scenario;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--server" && i + 1 < argc)
            serverKind = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--program" && i + 1 < argc)
            g_program = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        else if (!a.startsWith('-'))
            scenario = QString::fromLocal8Bit(a);
    }
    const QStringList scenarios{QStringLiteral("ok"), QStringLiteral("start"), QStringLiteral("support"),
                                QStringLiteral("exits")};
    if (!scenarios.contains(scenario) || (serverKind != QLatin1String("jackd") && serverKind != QLatin1String("pipewire"))) {
        std::fprintf(stderr, "usage: stall_bench [--server jackd|pipewire] [--runs N] ok|start|support|exits\n");
        return 2;
    }
    if (runs == 0)
        runs = scenario == QLatin1String("exits") ? 10 : 1;

    XServer display;
    if (!display.Start()) {
        std::fprintf(stderr, "no X server: %s\n", display.Error().c_str());
        return 1;
    }
    QTemporaryDir home;
    UsePrivateHome(home);
    QCoreApplication app(argc, argv);

    // The exits run on two cores beside six busy loops: every process started
    // from here on (the server, the module's program, the program) inherits
    // the two cores.
    std::atomic<bool> busy{true};
    std::vector<std::thread> loops;
    if (scenario == QLatin1String("exits")) {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(0, &two);
        CPU_SET(1, &two);
        sched_setaffinity(0, sizeof two, &two);
    }

    Server server;
    QString error;
    if (serverKind == QLatin1String("jackd")) {
        server.jackd = std::make_unique<sim::JackServer>();
        if (!server.jackd->start(60s, &error, 256, true)) {
            std::fprintf(stderr, "no JACK server: %s\n", qPrintable(error));
            return 77;
        }
    } else {
        server.pipewire = std::make_unique<sim::PipeWireServer>();
        if (!server.pipewire->start(60s, &error, 256)) {
            std::fprintf(stderr, "no PipeWire: %s\n", qPrintable(error));
            return 77;
        }
    }
    SimulatedModule module;
    if (!module.Start(QStringLiteral(TABRINE_SIMMODULE), kProfile, QStringLiteral("Stall Module"), kConfiguration,
                      home.filePath(QStringLiteral("transcript.txt")), false, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (scenario == QLatin1String("exits"))
        for (int i = 0; i < 6; ++i)
            loops.emplace_back([&busy] {
                volatile unsigned long n = 0;
                while (busy.load(std::memory_order_relaxed))
                    n = n + 1;
            });
    const QString folder = home.filePath(QStringLiteral("runs"));
    QDir().mkpath(folder);
    std::printf("stall_bench %s on %s\n", qPrintable(scenario), qPrintable(serverKind));
    bool ok = true;
    for (int i = 0; i < (scenario == QLatin1String("exits") ? 1 : runs); ++i) {
        if (scenario == QLatin1String("ok"))
            ok = RunOk(server, module, folder) && ok;
        else if (scenario == QLatin1String("start"))
            ok = RunStart(server, module, folder) && ok;
        else if (scenario == QLatin1String("support"))
            ok = RunSupport(server, module, folder) && ok;
        else
            ok = RunExits(server, module, folder, runs) && ok;
    }
    busy.store(false);
    for (std::thread& t : loops)
        t.join();
    server.Signal(SIGCONT);
    module.Stop();
    return ok ? 0 : 1;
}
