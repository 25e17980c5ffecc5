// Connects the editor to the simulated module at the MIDI wire rate (virtual
// time with the module's serial lines, 320 us a byte each way): a first
// connect with nothing known (the capability probe runs, the caches are
// empty), a second one with the caches warm, then a full backup of the
// module's user data and a full restore of it. Each job's elapsed time is
// split into its causes: the wire, the module's processing, the editor's
// configured pauses, time-outs that expired and the transport's latency; the
// editor's own CPU time (its thread's, apart from the simulated module's
// threads in the same process) is given beside them. See bench/README.md for
// every column.
// The "repeats" column counts the job's requests that ask again what an
// identical earlier one of the same job asked, with nothing sent between them
// that could change the answer (sim::Module::repeatedRequests).
//
// Then, on a fresh module and empty settings, the same two starts with the main
// panel and its editors listening, as the program starts: each is printed as
// the connect up to the moment the panel hears of it, and the panel's first
// display after it (offscreen), whose repeats count requests that ask again
// what the connect had asked too.
//
// With --jack the two connects also run in real time over a private JACK server
// (the editor's JACK backend on one side, the simulated module's JACK ports on
// the other) at each period given, beside the virtual run of the same profile:
// jackd (dummy driver, synchronous; --server jackd-async without --sync), or
// with --server pipewire a private PipeWire (dummy
// driver, the quantum fixed at the period) served through PipeWire's JACK
// library, as pw-jack runs a program (the bench starts itself again on that
// library). Each such connect prints the periods a round trip adds beside the
// virtual run, and the requests that got no answer (time-outs: "No response" in
// the program's log). With --witness a client of another process
// (bench/midi_witness) listens on the module's output beside the program, and
// each connect also prints the messages the module sent, how many of them the
// witness and the program received, and which side missed how many: a message
// the program missed and the witness received was lost on the program's side.
//
// Usage: connect_bench [--latency MS[,MS...]] [--jack FRAMES[,FRAMES...]] [--server jackd|jackd-async|pipewire]
//                      [--witness] [--connect-only] [--summary] [--list-repeats] [profile ...]
//   profiles (names, or literals in JSON) default to "full"; latencies (per round trip) default to 0;
//   --connect-only leaves out the backup and the restore (a quick smoke run);
//   --summary ends with one line per virtual connect, and one per start with
//   the panel's first display, for other programs to read (bench/startup_bench):
//   "connect|start <profile> <latency ms> <cold|warm> <elapsed s> <round trips>";
//   --list-repeats prints each repeated request under its job.
// Exits 1 when a job failed (a failed step, or a message at the error level).
#include "BenchProblems.h"
#include "app/Document.h"
#include "app/View.h"
#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "editors/EditorPopups.h"
#include "midi/LoopbackBackend.h"
#include "midi/RtMidiBackend.h"
#include "module/Capabilities.h"
#include "connection/Proteus.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "sim/JackPorts.h"
#include "sim/JackServer.h"
#include "sim/Module.h"
#include "sim/PipeWireServer.h"
#include "sim/Profile.h"
#include "sim/VirtualLoopback.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <memory>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

using bench::Problems;
using bench::RecordingLogger;
using bench::RecordingPresenter;

// What the clock, the lines and the module had done at one moment.
struct Snapshot {
    std::int64_t elapsedUs = 0;
    long long toModule = 0;
    long long fromModule = 0;
    int messagesToModule = 0;
    std::int64_t processingUs = 0;
    std::size_t entries = 0; // transcript entries so far
    sim::VirtualLoopback::Accounts accounts;
};

Snapshot Take(sim::VirtualLoopback& link)
{
    link.settle();
    Snapshot s;
    s.elapsedUs = link.now().count();
    s.accounts = link.accounts();
    link.withDevice([&s](sim::Device& d) {
        for (const QByteArray& b : d.transcript().toModule()) {
            s.toModule += b.size();
            ++s.messagesToModule;
        }
        for (const QByteArray& b : d.transcript().fromModule())
            s.fromModule += b.size();
        s.processingUs = static_cast<sim::Module&>(d).processingTime().count();
        s.entries = d.transcript().size();
    });
    return s;
}

struct Job {
    QString name;
    QString outcome; // "ok", "nothing to back up", or "FAILED"
    QString error;
    double elapsed = 0, wireBoth = 0, processing = 0, pauses = 0, timeouts = 0, latency = 0, cpu = 0; // seconds
    long long out = 0, in = 0;
    int roundTrips = 0;
    int sent = 0; // messages to the module
    std::vector<sim::TranscriptEntry> repeats; // requests that repeat an earlier one of the job
    bool failed() const { return outcome == QStringLiteral("FAILED"); }
    // Elapsed time against what the job cannot do without: one request at a
    // time, each reply waits for its request and for the module's processing,
    // so the least is both directions' wire time and the module's time added.
    double ratio() const { return wireBoth + processing > 0 ? elapsed / (wireBoth + processing) : 0.0; }
};

constexpr double kByteSeconds = 320e-6;

// The CPU time this thread has used, in seconds: the editor's own work, apart
// from the simulated module's threads.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Job Measure(const QString& name, const Snapshot& a, const Snapshot& b, double latencySeconds)
{
    Job j;
    j.name = name;
    j.elapsed = double(b.elapsedUs - a.elapsedUs) / 1e6;
    j.out = b.toModule - a.toModule;
    j.in = b.fromModule - a.fromModule;
    j.wireBoth = double(j.out + j.in) * kByteSeconds;
    j.processing = double(b.processingUs - a.processingUs) / 1e6;
    j.pauses = double((b.accounts.paused - a.accounts.paused).count()) / 1e6;
    j.timeouts = double((b.accounts.timedOut - a.accounts.timedOut).count()) / 1e6;
    j.roundTrips = b.accounts.roundTrips - a.accounts.roundTrips;
    j.sent = b.messagesToModule - a.messagesToModule;
    j.latency = latencySeconds * j.roundTrips;
    return j;
}

std::vector<sim::TranscriptEntry> Repeats(sim::VirtualLoopback& link, const Snapshot& a, const Snapshot& b)
{
    return link.withDevice(
        [&](sim::Device& d) { return static_cast<sim::Module&>(d).repeatedRequests(a.entries, b.entries); });
}

bool listRepeats = false;

void PrintHeader()
{
    std::printf("%-8s %-5s %-14s %-20s %9s %8s %8s %9s %8s %8s %8s %8s %8s %6s %6s %7s  %s\n", "profile", "lat",
                "transport", "job", "elapsed", "to-mod", "from-mod", "wire-sum", "module", "pauses", "timeouts",
                "latency", "cpu", "trips", "ratio", "repeats", "result");
}

void Print(const QString& profile, int latencyMs, const Job& j)
{
    std::printf("%-8s %-5d %-14s %-20s %9.3f %8lld %8lld %9.3f %8.3f %8.3f %8.3f %8.3f %8.3f %6d %6.2f %7zu  %s%s%s\n",
                qPrintable(profile), latencyMs, "virtual", qPrintable(j.name), j.elapsed, j.out, j.in, j.wireBoth,
                j.processing, j.pauses, j.timeouts, j.latency, j.cpu, j.roundTrips, j.ratio(),
                j.repeats.size(), qPrintable(j.outcome), j.error.isEmpty() ? "" : ": ", qPrintable(j.error));
    if (listRepeats)
        for (const sim::TranscriptEntry& e : j.repeats)
            std::printf("    repeated: %s\n", qPrintable(sim::DumpLine(e)));
    std::fflush(stdout);
}

// A profile by name, or a profile literal in JSON ('{"base": "minimal", ...}').
std::optional<sim::Profile> LoadProfile(const QString& name)
{
    return name.startsWith(QLatin1Char('{')) ? sim::Profile::fromJson(name.toUtf8()) : sim::Profile::load(name);
}

bool WaitReady(Proteus& proteus)
{
    // The connect sequence runs inside the pump that delivers the connect.
    for (int i = 0; i < 100 && !proteus.IsReady(); ++i)
        proteus.PumpMessages();
    return proteus.IsReady();
}

// A fresh editor for one run: empty settings in memory, every problem
// recorded, the data folders in a temporary folder; with style, the shared
// style the main panel draws with.
struct BenchEnvironment {
    // First, so everything below is made over the fresh settings.
    bool freshSettings = [] {
        platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
        GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
        return true;
    }();
    Problems problems;
    RecordingLogger logger{problems};
    QTemporaryDir folder;
    std::unique_ptr<GlobalResources> resources;

    explicit BenchEnvironment(bool style = false)
        : resources(style ? std::make_unique<GlobalStyle>() : std::make_unique<GlobalResources>())
    {
        SetMessagePresenter(std::make_shared<RecordingPresenter>(problems));
        SetLogWindow(&logger);
        DataLocations locations;
        locations.documentsFolder = folder.filePath(QStringLiteral("docs"));
        locations.programFolder = folder.filePath(QStringLiteral("bin"));
        resources->SetDataLocations(locations);
        if (style) {
            static_cast<GlobalStyle&>(*resources).SetRepaintAllWindows([] {});
            resources->Initialise();
        }
    }
    ~BenchEnvironment()
    {
        if (auto* style = dynamic_cast<GlobalStyle*>(resources.get()))
            style->Shutdown();
        SetLogWindow(nullptr);
        SetMessagePresenter(nullptr);
    }
};

// The simulated module of one profile on the virtual serial lines at one
// latency, in a fresh editor, and the verdict and line of each job run on it.
class VirtualRun {
public:
    VirtualRun(const sim::Profile& profile, const QString& profileName, int latencyMs, bool style)
        : env(style), module(profile), profileName_(profileName), latencyMs_(latencyMs)
    {
        module.setLatency(sim::Millis(latencyMs));
        link = std::make_shared<sim::VirtualLoopback>(module, backend, backend->AddDevice(QStringLiteral("Proteus")));
        link->start();
        platform::SetCurrentClock(link);
    }
    ~VirtualRun()
    {
        link->stop();
        platform::SetCurrentClock(nullptr);
    }

    /// The job between two snapshots; cpu: the editor's CPU time in it.
    Job Measure(const QString& name, const Snapshot& a, const Snapshot& b, double cpu)
    {
        Job j = ::Measure(name, a, b, latencyMs_ / 1000.0);
        j.cpu = cpu;
        j.repeats = Repeats(*link, a, b);
        return j;
    }
    /// Gives the job its verdict (the step's, then the first problem reported
    /// while it ran) and prints it.
    void Finish(Job& j, bool stepOk, const QString& stepError)
    {
        if (!stepOk)
            env.problems.note(stepError);
        if (!env.problems.first.isEmpty()) {
            j.outcome = QStringLiteral("FAILED");
            j.error = env.problems.first.simplified();
            if (j.error.size() > 120)
                j.error = j.error.left(117) + QStringLiteral("...");
            allOk = false;
        } else if (j.outcome.isEmpty()) {
            j.outcome = QStringLiteral("ok");
        }
        env.problems.first.clear();
        Print(profileName_, latencyMs_, j);
    }

    BenchEnvironment env;
    sim::Module module;
    std::shared_ptr<LoopbackBackend> backend = std::make_shared<LoopbackBackend>();
    std::shared_ptr<sim::VirtualLoopback> link;
    bool allOk = true;

private:
    QString profileName_;
    int latencyMs_;
};

// One profile at one latency: every job on a fresh module and empty caches.
// Returns false when a job failed.
bool RunProfile(const QString& profileName, int latencyMs, bool connectOnly, std::vector<Job>& connects)
{
    std::optional<sim::Profile> profile = LoadProfile(profileName);
    if (!profile) {
        std::fprintf(stderr, "no profile %s\n", qPrintable(profileName));
        return false;
    }
    VirtualRun run(*profile, profileName, latencyMs, false);
    sim::VirtualLoopback& link = *run.link;

    Proteus proteus(run.backend);
    for (const QString& which : {QStringLiteral("cold connect"), QStringLiteral("warm connect")}) {
        const Snapshot before = Take(link);
        const double cpu = ThreadCpuSeconds();
        const bool opened = proteus.OpenPort(0, 0, 0, 1000, 0, 0, false);
        const bool ready = opened && WaitReady(proteus);
        const double cpuEnd = ThreadCpuSeconds();
        Job j = run.Measure(which, before, Take(link), cpuEnd - cpu);
        run.Finish(j, ready, opened ? QStringLiteral("not connected") : QStringLiteral("cannot open the port"));
        connects.push_back(j);
        // The backup and the restore run on the warm connection.
        if (which == QStringLiteral("cold connect"))
            proteus.ClosePort();
    }

    const bool ready = proteus.IsReady();
    const std::uint32_t caps = proteus.GetCapabilities();
    const SimmSlot* user = proteus.hardwareConfig.FindSimm(0);
    const bool setups = user && (caps & CAP_SETUP_DUMPS);
    const bool presets = user && (caps & CAP_PRESET_DUMPS) && user->presets > 0;
    const bool arps = user && (caps & CAP_ARPS_AND_BEATS) && user->arps > 0;
    const bool tunings = user && (caps & CAP_TUNING_DUMPS);
    const bool bankMap = user && (caps & CAP_BANK_MAP_DUMPS);
    const bool anything = setups || presets || arps || tunings || bankMap;
    const QString backupFolder = run.env.folder.filePath(QStringLiteral("backup"));
    QDir().mkpath(backupFolder);
    for (const bool backup : {true, false}) {
        if (connectOnly)
            break;
        const Snapshot before = Take(link);
        const double cpu = ThreadCpuSeconds();
        bool ok = ready;
        if (ready && anything)
            ok = proteus.BackupModule(backupFolder, backup, setups, presets, arps, tunings, bankMap);
        const double cpuEnd = ThreadCpuSeconds();
        Job j = run.Measure(backup ? QStringLiteral("backup") : QStringLiteral("restore"), before, Take(link),
                            cpuEnd - cpu);
        if (ready && !anything)
            j.outcome = QStringLiteral("nothing to back up");
        run.Finish(j, ok, ready ? QStringLiteral("the step failed") : QStringLiteral("not connected"));
    }
    proteus.ClosePort();
    return run.allOk;
}

// The main panel as the program builds it, which calls back when the
// connection tells it that it is connected: the end of the connect, the start
// of the panel's first display.
class MarkedView : public View {
public:
    MarkedView(Document& document, std::function<void()> connected) : View(document), connected_(std::move(connected))
    {
    }
    void OnDeviceConnected() override
    {
        connected_();
        View::OnDeviceConnected();
    }

private:
    std::function<void()> connected_;
};

// A start's two parts: the connect, then the panel's first display.
struct Start {
    Job connect, display;
};

// The cold and the warm start on a fresh module and empty settings, with the
// main panel and the program's editors listening; each start gives the
// connect up to the panel's first display and that display. Returns false
// when a job failed.
bool RunPanel(const QString& profileName, int latencyMs, std::vector<Start>& starts)
{
    std::optional<sim::Profile> profile = LoadProfile(profileName);
    if (!profile)
        return false;
    VirtualRun run(*profile, profileName, latencyMs, true);
    sim::VirtualLoopback& link = *run.link;

    Document document(run.backend);
    document.SetInputPort(0);
    document.SetOutputPort(0);
    Snapshot connected;
    double cpuAtConnected = 0, cpuAfterMark = 0;
    MarkedView view(document, [&] {
        cpuAtConnected = ThreadCpuSeconds();
        connected = Take(link);
        cpuAfterMark = ThreadCpuSeconds();
    });
    view.SetEditorPopups(EditorPopupRows());
    document.SetView(&view);
    view.OnInitialUpdate();
    Proteus& proteus = document.GetProteus();
    for (const QString& which : {QStringLiteral("cold"), QStringLiteral("warm")}) {
        const Snapshot before = Take(link);
        connected = before;
        const double cpu = ThreadCpuSeconds();
        cpuAtConnected = cpuAfterMark = cpu;
        const bool opened = proteus.OpenPort(0, 0, 0, 1000, 0, 0, false);
        const bool ready = opened && WaitReady(proteus);
        QCoreApplication::processEvents(); // what the display left for the event loop
        const double cpuEnd = ThreadCpuSeconds();
        const Snapshot after = Take(link);
        Start start{run.Measure(which + QStringLiteral(" connect, panel"), before, connected, cpuAtConnected - cpu),
                    run.Measure(which + QStringLiteral(" first display"), connected, after, cpuEnd - cpuAfterMark)};
        // A request of the display that asks again what the connect asked is the display's repeat.
        std::vector<sim::TranscriptEntry> all = Repeats(link, before, after);
        start.display.repeats.assign(all.begin() + std::ptrdiff_t(start.connect.repeats.size()), all.end());
        run.Finish(start.connect, ready,
                   opened ? QStringLiteral("not connected") : QStringLiteral("cannot open the port"));
        run.Finish(start.display, true, {});
        starts.push_back(start);
        proteus.ClosePort();
        QCoreApplication::processEvents();
    }
    document.SetView(nullptr);
    return run.allOk;
}

// A Proteus that says when its connect sequence has ended.
class WatchedProteus : public Proteus {
public:
    using Proteus::Proteus;
    void OnConnect() override
    {
        Proteus::OnConnect();
        connectEnded = true;
    }
    bool connectEnded = false;
};

int PortNumber(const std::vector<MidiPortInfo>& ports, const QString& name)
{
    for (const MidiPortInfo& p : ports)
        if (p.name == name)
            return p.number;
    return -1;
}

// The private server of the real-time runs: jackd, or PipeWire serving JACK.
struct PrivateServer {
    bool pipewire = false;
    bool async = false; // jackd without --sync
    sim::JackServer jackd;
    sim::PipeWireServer pw;
    bool start(int periodFrames, QString* error)
    {
        using namespace std::chrono_literals;
        return pipewire ? pw.start(60s, error, periodFrames) : jackd.start(60s, error, periodFrames, !async);
    }
    void stop() { pipewire ? pw.stop() : jackd.stop(); }
    QString name() const
    {
        return pipewire ? QStringLiteral("pipewire") : async ? QStringLiteral("jack-async") : QStringLiteral("jack");
    }
};
bool onPipeWire = false;
bool jackdAsync = false;
bool withWitness = false;

// What `read` returns once it holds `expected` messages or has stayed the same
// for a second: what is still on its way when a job ends is counted too.
template <typename Read>
std::vector<QByteArray> Settled(std::size_t expected, Read read)
{
    std::vector<QByteArray> got = read();
    auto still = std::chrono::steady_clock::now();
    while (got.size() < expected && std::chrono::steady_clock::now() - still < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<QByteArray> now = read();
        if (now.size() != got.size())
            still = std::chrono::steady_clock::now();
        got = std::move(now);
    }
    return got;
}

// The program's backend with every event its inputs hand to the program kept
// (--witness): what the program received, beside what the witness did.
class KeepingBackend final : public MidiBackend {
public:
    explicit KeepingBackend(std::shared_ptr<MidiBackend> inner) : inner_(std::move(inner)) {}
    QString Name() const override { return inner_->Name(); }
    std::vector<MidiPortInfo> InputPorts() override { return inner_->InputPorts(); }
    std::vector<MidiPortInfo> OutputPorts() override { return inner_->OutputPorts(); }
    std::unique_ptr<MidiInputConnection> OpenInput(int number, MidiInputSink* sink, MidiResult* result) override
    {
        sinks_.push_back(std::make_unique<Keeper>(*this, sink));
        return inner_->OpenInput(number, sinks_.back().get(), result);
    }
    std::unique_ptr<MidiOutputConnection> OpenOutput(int number, MidiOutputSink* sink, MidiResult* result) override
    {
        return inner_->OpenOutput(number, sink, result);
    }
    void ListPortsInBackground(std::function<void(PortListing)> done) override
    {
        inner_->ListPortsInBackground(std::move(done));
    }
    std::chrono::milliseconds AnswerLimit() const override { return inner_->AnswerLimit(); }
    void Prepare() override { inner_->Prepare(); }
    bool ReportsOpenAndClose() const override { return inner_->ReportsOpenAndClose(); }

    std::vector<QByteArray> received()
    {
        std::lock_guard l(lock_);
        return received_;
    }
    // What was received so far, once it holds `expected` or has stayed the
    // same for a second.
    std::vector<QByteArray> received(std::size_t expected)
    {
        return Settled(expected, [this] { return received(); });
    }

private:
    class Keeper final : public MidiInputSink {
    public:
        Keeper(KeepingBackend& owner, MidiInputSink* sink) : owner_(owner), sink_(sink) {}
        void OnInputOpened() override { sink_->OnInputOpened(); }
        void OnInputClosed() override { sink_->OnInputClosed(); }
        void OnInputBytes(std::span<const std::uint8_t> bytes) override
        {
            {
                std::lock_guard l(owner_.lock_);
                owner_.received_.emplace_back(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            }
            sink_->OnInputBytes(bytes);
        }
        void OnInputLongError(std::span<const std::uint8_t> bytes) override { sink_->OnInputLongError(bytes); }
        void OnInputShortError(std::uint32_t packed) override { sink_->OnInputShortError(packed); }

    private:
        KeepingBackend& owner_;
        MidiInputSink* sink_;
    };
    std::shared_ptr<MidiBackend> inner_;
    std::vector<std::unique_ptr<Keeper>> sinks_; // kept for the bench's life: a sink outlives its connection
    std::mutex lock_;
    std::vector<QByteArray> received_;
};

// bench/midi_witness on the module's output port: a client of another process
// that receives what the module sends, as the program's input does.
class Witness {
public:
    bool start(const QString& sourcePort, QString* error)
    {
        process_.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/midi_witness"));
        process_.setArguments({sourcePort});
        process_.start();
        QByteArray said;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!said.contains("connected") && std::chrono::steady_clock::now() < deadline) {
            if (process_.state() == QProcess::NotRunning)
                break;
            process_.waitForReadyRead(100);
            said += process_.readAllStandardError();
        }
        if (!said.contains("connected")) {
            *error = QStringLiteral("the witness did not connect: %1").arg(QString::fromLocal8Bit(said).trimmed());
            return false;
        }
        return true;
    }
    // What it received so far, one message an entry (see Settled).
    std::vector<QByteArray> received(std::size_t expected)
    {
        return Settled(expected, [this] {
            process_.waitForReadyRead(0);
            read();
            return lines_;
        });
    }
    ~Witness()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
        const QByteArray said = process_.readAllStandardError().trimmed();
        if (!said.isEmpty())
            std::printf("  witness: %s\n", said.constData());
    }

private:
    void read()
    {
        partial_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = partial_.indexOf('\n')) >= 0) {
            lines_.push_back(QByteArray::fromHex(partial_.left(end).replace(' ', "")));
            partial_.remove(0, end + 1);
        }
    }
    QProcess process_;
    QByteArray partial_;
    std::vector<QByteArray> lines_;
};

// The messages of `all` from `from` on, by their bytes, with how many times each came.
std::map<QByteArray, int> Tally(const std::vector<QByteArray>& all, std::size_t from)
{
    std::map<QByteArray, int> tally;
    for (std::size_t i = from; i < all.size(); ++i)
        ++tally[all[i]];
    return tally;
}

// How many of the messages `of` none of `received` holds, message by message.
int Missing(const std::map<QByteArray, int>& of, std::initializer_list<const std::map<QByteArray, int>*> received)
{
    int missing = 0;
    for (const auto& [bytes, n] : of) {
        int got = 0;
        for (const auto* tally : received)
            if (const auto found = tally->find(bytes); found != tally->end())
                got = std::max(got, found->second);
        missing += std::max(0, n - got);
    }
    return missing;
}

// The cold and warm connects in real time over a private JACK server of
// periodFrames, compared with the virtual run's jobs (same profile, no latency).
// Returns false when a connect failed; a server that cannot start is reported
// and skipped.
bool RunJack(const QString& profileName, int periodFrames, const std::vector<Job>& virtualJobs)
{
    using namespace std::chrono_literals;
    std::optional<sim::Profile> profile = LoadProfile(profileName);
    if (!profile)
        return false;
    BenchEnvironment env;
    Problems& problems = env.problems;

    bool allOk = true;
    problems.countLost = true;
    PrivateServer server;
    server.pipewire = onPipeWire;
    server.async = jackdAsync;
    const QString transport = QStringLiteral("%1 %2").arg(server.name()).arg(periodFrames);
    {
        QString error;
        if (!server.start(periodFrames, &error)) {
            std::printf("%-8s %-5d %-14s no JACK server: %s\n", qPrintable(profileName), 0, qPrintable(transport),
                        qPrintable(error));
            return true;
        }
        sim::Module module(*profile);
        sim::JackPorts ports(module, QStringLiteral("Simulated Proteus"));
        auto keeping = std::make_shared<KeepingBackend>(
            std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("tabrine-bench")));
        std::shared_ptr<MidiBackend> backend = keeping;
        int in = -1, out = -1;
        Witness witness;
        if (ports.open(&error) && (!withWitness || witness.start(ports.outputPortName(), &error))) {
            in = PortNumber(backend->InputPorts(), ports.outputPortName());
            out = PortNumber(backend->OutputPorts(), ports.inputPortName());
        }
        if (in < 0 || out < 0) {
            std::printf("%-8s %-5d %-14s cannot reach the module's ports: %s\n", qPrintable(profileName), 0,
                        qPrintable(transport), qPrintable(error));
            allOk = false;
        } else {
            WatchedProteus proteus(backend);
            long long sentBefore = 0, receivedBefore = 0;
            std::int64_t processingBefore = 0;
            std::size_t moduleSentBefore = 0, witnessBefore = 0, oursBefore = 0;
            int unsentBefore = 0;
            for (std::size_t n = 0; n < 2 && n < virtualJobs.size(); ++n) {
                const Job& base = virtualJobs[n];
                const auto start = std::chrono::steady_clock::now();
                const double cpu = ThreadCpuSeconds();
                bool ready = proteus.OpenPort(in, out, 0, 1000, 0, 0, false);
                // The connect sequence runs inside the pump that delivers the connect.
                const auto deadline = start + 600s;
                proteus.connectEnded = false;
                problems.lost = 0;
                while (ready && !proteus.connectEnded && std::chrono::steady_clock::now() < deadline)
                    proteus.PumpMessages();
                ready = ready && proteus.IsReady();
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double cpuEnd = ThreadCpuSeconds();
                const auto [sent, received, processing] = ports.driver().withDevice([](sim::Device& d) {
                    long long a = 0, b = 0;
                    for (const QByteArray& m : d.transcript().toModule())
                        a += m.size();
                    for (const QByteArray& m : d.transcript().fromModule())
                        b += m.size();
                    return std::make_tuple(a, b, static_cast<sim::Module&>(d).processingTime().count());
                });
                Job j;
                j.name = base.name;
                j.elapsed = took;
                j.cpu = cpuEnd - cpu;
                j.out = sent - sentBefore;
                j.in = received - receivedBefore;
                j.processing = double(processing - processingBefore) / 1e6;
                sentBefore = sent;
                receivedBefore = received;
                processingBefore = processing;
                j.wireBoth = double(j.out + j.in) * kByteSeconds;
                j.roundTrips = base.roundTrips;
                if (!ready)
                    problems.note(QStringLiteral("not connected"));
                if (!problems.first.isEmpty()) {
                    j.outcome = QStringLiteral("FAILED");
                    j.error = problems.first.simplified().left(120);
                    allOk = false;
                } else {
                    j.outcome = QStringLiteral("ok");
                }
                problems.first.clear();
                // What the real transport added to the virtual run, per round trip, in periods.
                const double period = periodFrames / 48000.0;
                const double beyond = j.roundTrips > 0 ? (j.elapsed - base.elapsed) / j.roundTrips / period : 0.0;
                std::printf("%-8s %-5s %-14s %-20s %9.3f %8lld %8lld %9.3f %8.3f %8s %8s %8s %8.3f %6d %6.2f %7s  %s%s%s"
                            " (virtual %.3f s, beyond it %.2f periods a round trip, %d lost)\n",
                            qPrintable(profileName), "-", qPrintable(transport), qPrintable(j.name), j.elapsed, j.out,
                            j.in, j.wireBoth, j.processing, "-", "-", "-", j.cpu, j.roundTrips, j.ratio(), "-",
                            qPrintable(j.outcome), j.error.isEmpty() ? "" : ": ", qPrintable(j.error), base.elapsed,
                            beyond, problems.lost);
                if (withWitness) {
                    // Each message the module sent against what the witness
                    // and the program received.
                    const std::vector<QByteArray> moduleSent =
                        ports.driver().withDevice([](sim::Device& d) { return d.transcript().fromModule(); });
                    const std::vector<QByteArray> witnessed =
                        witness.received(moduleSent.size() - moduleSentBefore + witnessBefore);
                    const std::vector<QByteArray> ours = keeping->received(moduleSent.size() - moduleSentBefore + oursBefore);
                    const auto sentTally = Tally(moduleSent, moduleSentBefore);
                    const auto witnessTally = Tally(witnessed, witnessBefore);
                    const auto oursTally = Tally(ours, oursBefore);
                    std::printf("%-8s %-5s %-14s %-20s module sent %zu, witness received %zu, program received %zu; "
                                "the program missed %d, the witness %d, both %d; the module's port did not take %d\n",
                                qPrintable(profileName), "-", qPrintable(transport), qPrintable(j.name),
                                moduleSent.size() - moduleSentBefore, witnessed.size() - witnessBefore,
                                ours.size() - oursBefore, Missing(sentTally, {&oursTally}), Missing(sentTally, {&witnessTally}),
                                Missing(sentTally, {&oursTally, &witnessTally}), ports.unsentMessages() - unsentBefore);
                    unsentBefore = ports.unsentMessages();
                    moduleSentBefore = moduleSent.size();
                    witnessBefore = witnessed.size();
                    oursBefore = ours.size();
                }
                std::fflush(stdout);
                if (n == 0)
                    proteus.ClosePort();
            }
            proteus.ClosePort();
        }
        ports.close();
        server.stop();
    }
    return allOk;
}

// Starts this program again on PipeWire's JACK library, as pw-jack does; returns
// only when that cannot be done.
void RestartOnPipeWireJack(char** argv)
{
    const QString folder = sim::PipeWireServer::JackLibraryFolder();
    if (folder.isEmpty() || qEnvironmentVariableIsSet("TABRINE_BENCH_RESTARTED"))
        return;
    const QByteArray libraries = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", folder.toLocal8Bit() + (libraries.isEmpty() ? "" : ":" + libraries));
    qputenv("TABRINE_BENCH_RESTARTED", "1");
    ::execv("/proc/self/exe", argv);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--server" && std::string_view(argv[i + 1]) == "pipewire"
            && !sim::PipeWireServer::ProcessUsesPipeWireJack())
            RestartOnPipeWireJack(argv);
    // The main panel of the starts is drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList profiles;
    std::vector<int> latencies;
    bool connectOnly = false;
    bool summary = false;
    std::vector<int> periods;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--latency") && i + 1 < args.size()) {
            for (const QString& ms : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                latencies.push_back(ms.toInt());
        } else if (args[i] == QStringLiteral("--jack") && i + 1 < args.size()) {
            for (const QString& frames : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                periods.push_back(frames.toInt());
        } else if (args[i] == QStringLiteral("--server") && i + 1 < args.size()) {
            const QString server = args[++i];
            if (server != QStringLiteral("jackd") && server != QStringLiteral("jackd-async")
                && server != QStringLiteral("pipewire")) {
                std::fprintf(stderr, "--server: jackd, jackd-async or pipewire, not %s\n", qPrintable(server));
                return 2;
            }
            onPipeWire = server == QStringLiteral("pipewire");
            jackdAsync = server == QStringLiteral("jackd-async");
            if (onPipeWire && !sim::PipeWireServer::ProcessUsesPipeWireJack()) {
                std::fprintf(stderr, "--server pipewire: PipeWire's JACK library cannot be used: %s\n",
                             qPrintable(sim::PipeWireServer::Missing().isEmpty() ? QStringLiteral("not loaded")
                                                                                 : sim::PipeWireServer::Missing()));
                return 2;
            }
        } else if (args[i] == QStringLiteral("--witness")) {
            withWitness = true;
        } else if (args[i] == QStringLiteral("--connect-only")) {
            connectOnly = true;
        } else if (args[i] == QStringLiteral("--summary")) {
            summary = true;
        } else if (args[i] == QStringLiteral("--list-repeats")) {
            listRepeats = true;
        } else {
            profiles << args[i];
        }
    }
    if (profiles.isEmpty())
        profiles << QStringLiteral("full");
    if (latencies.empty())
        latencies.push_back(0);

    PrintHeader();
    bool ok = true;
    struct Ratios {
        QString profile;
        int latency;
        double cold, warm;
        Job coldJob, warmJob;
    };
    std::vector<Ratios> ratios;
    struct Starts {
        QString profile;
        int latency;
        std::vector<Start> starts; // cold, warm
    };
    std::vector<Starts> panels;
    for (const QString& profile : profiles) {
        for (const int latency : latencies) {
            std::vector<Job> connects;
            ok = RunProfile(profile, latency, connectOnly, connects) && ok;
            if (connects.size() == 2)
                ratios.push_back({profile, latency, connects[0].ratio(), connects[1].ratio(), connects[0], connects[1]});
            if (latency == 0)
                for (const int frames : periods)
                    ok = RunJack(profile, frames, connects) && ok;
            panels.push_back({profile, latency, {}});
            ok = RunPanel(profile, latency, panels.back().starts) && ok;
        }
    }
    std::printf("\nconnect ratios (elapsed / (wire-sum + module))\n");
    for (const Ratios& r : ratios)
        std::printf("%-8s latency %2d ms: cold %.2f, warm %.2f\n", qPrintable(r.profile), r.latency, r.cold, r.warm);
    std::printf("\nstarts with the main panel: the connect's round trips and repeats; the first display's messages "
                "sent, round trips and repeats (goal 0)\n");
    for (const Starts& p : panels)
        for (std::size_t n = 0; n < p.starts.size(); ++n) {
            const Start& s = p.starts[n];
            std::printf("%-8s latency %2d ms %s: connect %d trips, %zu repeats; first display %d sent, %d trips, %zu "
                        "repeats\n",
                        qPrintable(p.profile), p.latency, n == 0 ? "cold" : "warm", s.connect.roundTrips,
                        s.connect.repeats.size(), s.display.sent, s.display.roundTrips, s.display.repeats.size());
        }
    if (summary) {
        std::printf("\n");
        for (const Ratios& r : ratios)
            for (const Job* j : {&r.coldJob, &r.warmJob})
                std::printf("connect %s %d %s %.6f %d\n", qPrintable(r.profile), r.latency,
                            j == &r.coldJob ? "cold" : "warm", j->elapsed, j->roundTrips);
        for (const Starts& p : panels)
            for (std::size_t n = 0; n < p.starts.size(); ++n) {
                const Start& s = p.starts[n];
                std::printf("start %s %d %s %.6f %d\n", qPrintable(p.profile), p.latency, n == 0 ? "cold" : "warm",
                            s.connect.elapsed + s.display.elapsed, s.connect.roundTrips + s.display.roundTrips);
            }
    }
    return ok ? 0 : 1;
}
