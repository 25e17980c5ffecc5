// One whole connect in real time over JACK MIDI ports: the editor's JACK
// backend on one side, the simulated module on the other, a private JACK
// server with the dummy driver. Skipped with a message when no server starts.
#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "midi/JackSession.h"
#include "midi/RtMidiBackend.h"
#include "connection/Proteus.h"
#include "connection/SilenceWatch.h"
#include "module/ParameterIds.h"
#include "platform/SettingsStore.h"
#include "sim/JackPorts.h"
#include "sim/JackServer.h"
#include "sim/Module.h"
#include "sim/Profile.h"
#include "support/ConnectSupport.h"
#include "support/ProteusSimFixture.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

int PortNumber(const std::vector<MidiPortInfo>& ports, const QString& name)
{
    for (const MidiPortInfo& p : ports)
        if (p.name == name)
            return p.number;
    return -1;
}

// A Proteus that says when its connect sequence has ended; without runConnect
// the connect only marks it connected.
class WatchedProteus : public Proteus {
public:
    using Proteus::Proteus;
    void OnConnect() override
    {
        if (beforeConnect)
            beforeConnect();
        if (runConnect) {
            Proteus::OnConnect();
        } else {
            MidiPort::OnConnect();
            SetConnected(true);
        }
        connectEnded = true;
    }
    bool runConnect = true;
    bool connectEnded = false;
    /// Runs as the connect is reported, before the sequence asks anything.
    std::function<void()> beforeConnect;
};

// Starts the rig's server at a period; the test is skipped when jackd
// cannot be started at all, and fails on any other error.
#define START_RIG_OR_SKIP(rig, period)                                                        \
    do {                                                                                      \
        QString rigError;                                                                     \
        bool noServer = false;                                                                \
        if (!(rig).Start((period), &rigError, &noServer)) {                                   \
            if (noServer)                                                                     \
                GTEST_SKIP() << "no JACK server: " << rigError.toStdString();                 \
            FAIL() << rigError.toStdString();                                                 \
        }                                                                                     \
    } while (false)

// A private server, the simulated module on its ports, and the editor's JACK
// backend; one connect after another through Connect. The settings and the
// documents folder stay for the rig's life, so the first connect is cold and
// every later one warm, whatever server runs then.
class JackRig {
public:
    // Starts a server of periodFrames (ending the one before) and puts the
    // module's ports on it. *noServer: jackd could not be started at all.
    bool Start(int periodFrames, QString* error, bool* noServer)
    {
        *noServer = false;
        if (ports) {
            server.signal(SIGCONT);
            ports->close();
            ports.reset();
        }
        // The editor's backend keeps its JACK client open; libjack serves one
        // server at a time in a process, so the client goes with its server.
        backend.reset();
        server.stop();
        if (!server.start(60s, error, periodFrames)) {
            *noServer = true;
            return false;
        }
        if (!profile) {
            DataLocations l;
            l.documentsFolder = folder.filePath(QStringLiteral("docs"));
            l.programFolder = folder.filePath(QStringLiteral("bin"));
            resources.SetDataLocations(l);
            // A small module, so that the connect takes seconds at the wire rate.
            profile = sim::Profile::fromJson(R"({"base": "minimal", "userPresets": 4,
                "simms": [{"id": 4, "name": "Composer", "tag": "CMP", "presets": 4, "instruments": 4, "arps": 0, "demos": 0, "riffs": 0}]})",
                                             error);
            if (!profile)
                return false;
            GetGlobalConfigurations().SetDword(Capabilities, proteustest::CapabilitiesOf(*profile));
        }
        module = std::make_unique<sim::Module>(*profile); // a module belongs to one set of ports
        if (prepare)
            prepare(*module);
        ports = std::make_unique<sim::JackPorts>(*module, QStringLiteral("Simulated Proteus"));
        if (!ports->open(error))
            return false;
        backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("tabrine-connect"));
        in = PortNumber(backend->InputPorts(), ports->outputPortName());
        out = PortNumber(backend->OutputPorts(), ports->inputPortName());
        if (in < 0 || out < 0) {
            *error = QStringLiteral("the simulated module's ports are not listed");
            return false;
        }
        return true;
    }

    ~JackRig()
    {
        server.signal(SIGCONT);
        if (ports)
            ports->close();
    }

    // Opens a connection and pumps until its connect sequence has ended.
    void Connect(WatchedProteus& proteus)
    {
        ASSERT_TRUE(proteus.OpenPort(in, out, 0, 1000, 0, 0, false));
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!proteus.connectEnded && std::chrono::steady_clock::now() < deadline)
            proteus.PumpMessages();
        ASSERT_TRUE(proteus.connectEnded) << "the connect did not end";
    }

    /// Runs on each new module before its ports open (faults, handlers).
    std::function<void(sim::Module&)> prepare;
    miditest::TestEnvironment env;
    sim::JackServer server;
    QTemporaryDir folder;
    GlobalResources resources;
    std::optional<sim::Profile> profile;
    std::unique_ptr<sim::Module> module;
    std::unique_ptr<sim::JackPorts> ports;
    std::shared_ptr<RtMidiBackend> backend;
    int in = -1;
    int out = -1;
};

TEST(ConnectJack, WholeConnectReachesConnectedOverJackPorts)
{
    // A cold connect at the longest period (it builds the configuration
    // cache), then warm ones at a middling and a short period.
    JackRig rig;
    bool cold = true;
    for (const int period : {1024, 256, 64}) {
        SCOPED_TRACE(period);
        START_RIG_OR_SKIP(rig, period);
        rig.env.presenter->texts.clear();
        rig.env.logger->Clear();
        WatchedProteus proteus(rig.backend);
        proteustest::RecordingListener listener;
        proteus.AddListener(&listener);
        rig.Connect(proteus);
        EXPECT_TRUE(proteus.IsReady()) << rig.env.logger->Lines().join(u'\n').toStdString();
        EXPECT_EQ(listener.calls.count(QStringLiteral("connected")), 1);
        EXPECT_EQ(proteus.hardwareConfig.familyMember, rig.profile->identity.member);
        ASSERT_NE(proteus.FindSimmData(4), nullptr);
        EXPECT_EQ(proteus.FindSimmData(4)->GetName(OBJECT_PRESET, 2),
                  QString::fromLatin1(rig.module->objectName(sim::ObjectKind::Preset, 4, 2).value()).trimmed());
        if (!cold) {
            EXPECT_TRUE(rig.env.presenter->texts.isEmpty()) << rig.env.presenter->texts.join(u'\n').toStdString();
        }
        cold = false;
        proteus.ClosePort();
        proteus.RemoveListener(&listener);
    }
}

// The server stalls (SIGSTOP) or dies (SIGKILL) in the middle of a connect:
// the connect still ends, not ready and with a message (for the dead server:
// that the MIDI system went away), and well within the limits of the waits
// involved. If it does not end, the server is let go on
// after a minute so that the test fails instead of hanging.
TEST(ConnectJack, ConnectEndsWhenTheServerStallsOrDiesMidConnect)
{
    for (const int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(sig == SIGSTOP ? "stalled" : "killed");
        JackRig rig;
        START_RIG_OR_SKIP(rig, 64);
        WatchedProteus proteus(rig.backend);
        proteustest::RecordingListener listener;
        proteus.AddListener(&listener);

        std::mutex lock;
        std::condition_variable changed;
        bool signalled = false;
        bool ended = false;
        bool rescued = false;
        int sent = 0;
        listener.onCall = [&](const QString& call) {
            // Past the identity and hardware requests, into the parameters.
            if (call.startsWith(u"sysex ") && ++sent == 12) {
                ASSERT_TRUE(rig.server.signal(sig));
                std::lock_guard l(lock);
                signalled = true;
                changed.notify_all();
            }
        };
        std::thread rescue([&] {
            std::unique_lock l(lock);
            changed.wait(l, [&] { return signalled || ended; });
            if (!changed.wait_for(l, 60s, [&] { return ended; })) {
                rescued = true;
                rig.server.signal(SIGCONT);
            }
        });
        rig.Connect(proteus);
        {
            std::lock_guard l(lock);
            ended = true;
            changed.notify_all();
        }
        rescue.join();

        EXPECT_TRUE(signalled) << "the connect sent only " << sent << " messages";
        EXPECT_FALSE(rescued) << "the connect hung on the stalled server";
        EXPECT_FALSE(proteus.IsReady());
        // A dead server is noticed at once (its ports are reported closed
        // with the MIDI system, and the log says so, as the message does); a
        // stalled one as soon as a wait runs out or the stall is noticed,
        // whichever comes first.
        EXPECT_TRUE(rig.env.logger->Contains(sig == SIGKILL
                                                 ? QStringLiteral("The MIDI system went away")
                                                 : QStringLiteral("WARNING")))
            << rig.env.logger->Lines().join(u'\n').toStdString();
        // The server that died is the MIDI system gone, not the module: the
        // message says so.
        if (sig == SIGKILL) {
            EXPECT_TRUE(rig.env.presenter->texts.contains(LoadResourceString(kMidiSystemWentAway)))
                << rig.env.presenter->texts.join(u'\n').toStdString();
            EXPECT_FALSE(rig.env.presenter->texts.contains(LoadResourceString(kModuleStoppedAnswering)));
        }
        proteus.ClosePort();
        proteus.RemoveListener(&listener);
    }
}

// The module's program goes away in the middle of a connect (its JACK client
// closes, and its ports with it): the backend reports the module's port lost,
// so the connect ends there, not after a run of unanswered requests, with one
// message that the module stopped answering; once the module's ports are
// back under the same names, opening the same ports connects again.
TEST(ConnectJack, AModuleWhosePortsGoAwayMidConnectIsGoneAndConnectsAgain)
{
    JackRig rig;
    START_RIG_OR_SKIP(rig, 256);
    WatchedProteus proteus(rig.backend);
    proteustest::RecordingListener listener;
    proteus.AddListener(&listener);
    int sent = 0;
    qsizetype toldBefore = -1;
    listener.onCall = [&](const QString& call) {
        // Past the identity and hardware requests, into the parameters.
        if (call.startsWith(u"sysex ") && ++sent == 12) {
            toldBefore = rig.env.presenter->texts.size();
            rig.ports->close();
        }
    };
    rig.Connect(proteus);
    listener.onCall = nullptr;
    ASSERT_GE(toldBefore, 0) << "the connect sent only " << sent << " messages";
    const QString lines = rig.env.logger->Lines().join(u'\n');
    EXPECT_FALSE(proteus.IsReady());
    EXPECT_TRUE(proteus.ModuleGone());
    EXPECT_TRUE(proteus.ConnectGivenUp());
    EXPECT_FALSE(proteus.IsInputOpen() || proteus.IsOutputOpen());
    EXPECT_EQ(rig.env.presenter->texts.mid(toldBefore), QStringList{LoadResourceString(kModuleStoppedAnswering)});
    // Told by the backend: the port's loss is what a closed connection logged
    // (whichever of the two noticed it first; the other was closed with it).
    EXPECT_TRUE(rig.env.logger->Contains(
                    QStringLiteral("MIDI input (JACK) lost: the port \"%1\"").arg(rig.ports->outputPortName()))
                || rig.env.logger->Contains(
                    QStringLiteral("MIDI output (JACK) lost: the port \"%1\"").arg(rig.ports->inputPortName())))
        << lines.toStdString();

    QString error;
    ASSERT_TRUE(rig.ports->open(&error)) << error.toStdString();
    proteus.connectEnded = false;
    rig.Connect(proteus);
    EXPECT_TRUE(proteus.IsReady()) << rig.env.logger->Lines().join(u'\n').toStdString();
    EXPECT_FALSE(proteus.ModuleGone());
    EXPECT_FALSE(proteus.ConnectGivenUp());
    proteus.ClosePort();
    proteus.RemoveListener(&listener);
}

// The server stops as the connect is reported, before the module is asked
// who it is: the identity goes unanswered with the MIDI system, and the one
// message says so, not that the device does not respond.
TEST(ConnectJack, AnIdentityUnansweredWithTheServerStoppedIsToldAsTheMidiSystemGone)
{
    JackRig rig;
    START_RIG_OR_SKIP(rig, 256);
    WatchedProteus proteus(rig.backend);
    proteus.beforeConnect = [&] { ASSERT_TRUE(rig.server.signal(SIGSTOP)); };
    rig.Connect(proteus);
    const std::string lines = rig.env.logger->Lines().join(u'\n').toStdString();
    EXPECT_FALSE(proteus.IsReady());
    EXPECT_TRUE(rig.env.logger->Contains(QStringLiteral("No response to send Device Enquiry"))) << lines;
    EXPECT_EQ(rig.env.presenter->texts, QStringList{LoadResourceString(kMidiSystemWentAway)}) << lines;
    proteus.ClosePort();
}

// The server stops as the module takes the identity request, which it does
// not answer: the give-up asks whether the MIDI system went away, which a
// stopped server tells only after a quiet spell. Meanwhile the window goes
// on: a call posted to the thread as the wait gives up runs before the
// outcome is decided; here it lets the server run again, so the outcome is
// the module's silence, not the MIDI system gone.
TEST(ConnectJack, AGiveUpWhileTheServerIsStoppedHoldsUpNoEventOfTheWindow)
{
    JackRig rig;
    std::atomic<bool> stopped{false};
    rig.prepare = [&](sim::Module& m) {
        m.setHandler(sim::kRouteIdentityRequest, [&](sim::Module&, sim::Exchange& e) {
            if (!stopped.exchange(true))
                rig.server.signal(SIGSTOP);
            e.note = QStringLiteral("stopped the server");
        });
    };
    START_RIG_OR_SKIP(rig, 256);
    WatchedProteus proteus(rig.backend);
    std::optional<QStringList> toldBeforeTheCall;
    rig.env.logger->onLine = [&](const QString& line) {
        if (line.contains(u"No response to send Device Enquiry"))
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    toldBeforeTheCall = rig.env.presenter->texts;
                    rig.server.signal(SIGCONT);
                },
                Qt::QueuedConnection);
    };
    ASSERT_TRUE(proteus.OpenPort(rig.in, rig.out, 0, 300, 0, 0, false));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!proteus.connectEnded && std::chrono::steady_clock::now() < deadline)
        proteus.PumpMessages();
    rig.env.logger->onLine = nullptr;
    ASSERT_TRUE(proteus.connectEnded);
    const std::string lines = rig.env.logger->Lines().join(u'\n').toStdString();
    ASSERT_TRUE(stopped) << lines;
    ASSERT_TRUE(toldBeforeTheCall.has_value()) << "the posted call did not run before the give-up was told\n" << lines;
    EXPECT_TRUE(toldBeforeTheCall->isEmpty()) << toldBeforeTheCall->join(u'\n').toStdString();
    EXPECT_EQ(rig.env.presenter->texts, QStringList{LoadResourceString(kDeviceNotResponding)}) << lines;
    proteus.ClosePort();
}

} // namespace

// Our process cycle held up, as on a machine too busy to run it on time (a
// delay put into the next cycle of a client of the process, which holds up
// the synchronous server). A request that leaves late is answered: its wait
// counts from the cycle that sent it, and the module answers at once. A
// give-up while the server's next cycle is late says what the give-up is
// about (the module stopped answering, a connect was given up), not that the
// MIDI system went away.
TEST(ConnectJack, ACycleThatComesLateIsNeitherTheModulesSilenceNorTheServersEnd)
{
    struct Row {
        const char* name;
        int silentRoute;     // the module answers nothing of this route, -1: it answers all
        int lateRoute;       // its arrival at the module makes the next cycle late (and it is
                             // not answered), -1: the request's sending
        int lateParameter;   // of the parameter request (0x02) with this id only, -1: any
        bool connect;        // the whole connect runs; else one value is asked
        unsigned timeoutMs;  // the reply time-out
        std::chrono::milliseconds late;
        unsigned told;       // the message shown, 0: none
    };
    const Row rows[] = {
        // The module answers at once, but the time-out would fall before the
        // reply if it counted from the queueing.
        {"a request that leaves late", -1, -1, -1, false, 500, 700ms, 0},
        // The give-up comes 500 ms after the request left, 500 ms before the cycle.
        {"the module's silence given up", 0x02, sim::kRouteIdentityRequest, -1, false, 500, 1000ms,
         kModuleStoppedAnswering},
        // "The connection to the module was closed: the module did not answer ..."
        {"a connect given up", -1, 0x02, MULTIMODE_BASIC_CHANNEL, true, 500, 1000ms, 332},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JackRig rig;
        rig.prepare = [&row](sim::Module& m) {
            if (row.silentRoute >= 0)
                m.addFault(sim::Fault::Silence().on(row.silentRoute));
            if (row.lateRoute < 0)
                return;
            const std::chrono::milliseconds late = row.late;
            const int parameter = row.lateParameter;
            const sim::Module::Handler answer = m.handlerOf(row.lateRoute);
            m.setHandler(row.lateRoute, [late, parameter, answer](sim::Module& module, sim::Exchange& e) {
                const QByteArray& r = e.request; // F0 18 0F dd 55 02 01 id(2) F7
                if (parameter >= 0 && !(r.size() > 8 && (uchar(r[7]) | uchar(r[8]) << 7) == parameter)) {
                    answer(module, e);
                    return;
                }
                jackmidi::DelayNextCycle(late);
                e.note = QStringLiteral("held up the next cycle");
            });
        };
        START_RIG_OR_SKIP(rig, 256);
        WatchedProteus proteus(rig.backend);
        proteus.runConnect = row.connect;
        rig.env.presenter->texts.clear();
        ASSERT_TRUE(proteus.OpenPort(rig.in, rig.out, 0, row.timeoutMs, 0, 0, false));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!proteus.connectEnded && std::chrono::steady_clock::now() < deadline)
            proteus.PumpMessages();
        ASSERT_TRUE(proteus.connectEnded);
        const auto log = [&] { return rig.env.logger->Lines().join(u'\n').right(3000).toStdString(); };
        if (!row.connect) {
            ASSERT_TRUE(proteus.IsConnected());
            ParameterCache& masters = *proteus.GetParameterCollections()[0];
            ASSERT_FALSE(masters.IsEmpty());
            ParamRecord* record = &masters.begin()->second;
            if (row.lateRoute < 0)
                jackmidi::DelayNextCycle(row.late);
            for (int i = 0; i < SilenceWatch::kUnansweredInARow && proteus.IsConnected(); ++i)
                EXPECT_EQ(proteus.LowLevelParameterRequest(record), row.silentRoute < 0) << log();
        }
        if (row.told) {
            // (A first connect says more before.)
            const QString text = LoadResourceString(row.told);
            const QString start = text.left(text.indexOf(u'%'));
            EXPECT_EQ(rig.env.presenter->texts.filter(start).size(), 1) << log();
            EXPECT_FALSE(rig.env.presenter->texts.contains(LoadResourceString(kMidiSystemWentAway))) << log();
        } else {
            EXPECT_TRUE(rig.env.presenter->texts.isEmpty()) << log();
            EXPECT_FALSE(rig.env.logger->Contains("Timeout waiting for response")) << log();
        }
        proteus.ClosePort();
    }
}
