// MidiPort and the JACK backend: without a server, and through a private JACK
// server with the dummy driver, where ports published by another JACK client
// of the backend play the device. Run alone with `ctest -L jack`.
//
// TABRINE_JACK_STRESS_ROUNDS sets the rounds of the open-and-close stress test
// (50 by default).
#include "MidiTestSupport.h"

#include "midi/JackMidi.h"
#include "midi/JackSession.h"
#include "midi/PortSelection.h"
#include "midi/RtMidiBackend.h"
#include "sim/JackServer.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace miditest;

// The longest any step of these tests may take: a guard against hangs.
constexpr auto kGuard = 30s;

// What a port hears, on JACK's thread; optionally answering each message
// through another port (a device that echoes).
struct Heard : MidiInputSink {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Bytes> messages;
    bool closed = false;
    int closes = 0; // times the backend told of a loss
    MidiOutputConnection* echo = nullptr;

    void OnInputOpened() override {}
    void OnInputClosed() override
    {
        std::lock_guard l(lock);
        closed = true;
        ++closes;
        changed.notify_all();
    }
    void OnInputLongError(std::span<const std::uint8_t>) override {}
    void OnInputShortError(std::uint32_t) override {}
    void OnInputBytes(std::span<const std::uint8_t> bytes) override
    {
        {
            std::lock_guard l(lock);
            messages.emplace_back(bytes.begin(), bytes.end());
            if (echo)
                echo->SendShort(bytes);
        }
        changed.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock l(lock);
        return changed.wait_for(l, limit, [&] { return messages.size() >= count; });
    }
    bool WaitForMessage(const Bytes& message, std::chrono::milliseconds limit)
    {
        std::unique_lock l(lock);
        return changed.wait_for(l, limit, [&] { return std::find(messages.begin(), messages.end(), message) != messages.end(); });
    }
    std::size_t Count()
    {
        std::lock_guard l(lock);
        return messages.size();
    }
    int Closes()
    {
        std::lock_guard l(lock);
        return closes;
    }
    void Forget()
    {
        std::lock_guard l(lock);
        messages.clear();
    }
    std::vector<Bytes> Messages()
    {
        std::lock_guard l(lock);
        return messages;
    }
};

// A device on the server: one JACK client of the backend with two published
// ports, "<name>:from-editor" (hears) and "<name>:to-editor" (talks). With
// echo, what it hears it says back.
struct Device {
    explicit Device(const QString& clientName, bool echo = false) : client(clientName), name(clientName)
    {
        MidiResult r;
        out = client.PublishOutput("to-editor", nullptr, &r);
        if (out && echo)
            heard.echo = out.get();
        if (out)
            in = client.PublishInput("from-editor", &heard, &r);
        if (in)
            in->Start();
        why = r.detail;
    }
    ~Device()
    {
        if (in)
            in->Close();
    }
    bool Ready() const { return in && out; }
    QString Hears() const { return name + ":from-editor"; }
    QString Talks() const { return name + ":to-editor"; }
    bool Say(const Bytes& bytes) { return bool(out->SendLong(bytes)); }

    jackmidi::Client client;
    QString name;
    Heard heard;
    std::unique_ptr<MidiOutputConnection> out;
    std::unique_ptr<MidiInputConnection> in;
    QString why;
};

TEST(JackMidi, NoServerGivesNoPortsAndFailedOpens)
{
    TestEnvironment env;
    // A server name nobody runs.
    qputenv("JACK_DEFAULT_SERVER", "tabrine-absent-" + QByteArray::number(QCoreApplication::applicationPid()));
    qputenv("JACK_NO_START_SERVER", "1");
    ExpectMidiSystemUnavailable(RtMidiBackend::Api::Jack, env);
    EXPECT_TRUE(env.logger->Contains("Cannot list the MIDI output ports of JACK: no JACK server is running"));
    qunsetenv("JACK_DEFAULT_SERVER");
    qunsetenv("JACK_NO_START_SERVER");
}

// A private server that every JACK client of this process uses while a test
// runs.
class JackMidiPrivateServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("JACK_NO_START_SERVER", "1");
        QString why;
        if (!server.start(60s, &why, 256))
            GTEST_SKIP() << "no JACK server: " << why.toStdString();
    }
    void TearDown() override
    {
        server.stop();
        qunsetenv("JACK_NO_START_SERVER");
    }

    TestEnvironment env;
    sim::JackServer server;
};

// The numbers of a device's output (talks) among the backend's inputs and of
// its input (hears) among its outputs; -1 for one not listed within 10 s (a
// new port shows in the server's list from its next cycle on).
void ListPorts(MidiBackend& backend, const QString& talks, const QString& hears, int& in, int& out)
{
    const auto listed = std::chrono::steady_clock::now() + 10s;
    in = out = -1;
    while ((in < 0 || out < 0) && std::chrono::steady_clock::now() < listed) {
        in = ResolvePort(backend.InputPorts(), -1, talks).number;
        out = ResolvePort(backend.OutputPorts(), -1, hears).number;
        if (in < 0 || out < 0)
            std::this_thread::sleep_for(20ms);
    }
}

void ListDevicePorts(MidiBackend& backend, const Device& device, int& in, int& out)
{
    ListPorts(backend, device.Talks(), device.Hears(), in, out);
}

// Lists the device's ports; fails when either side is not listed.
::testing::AssertionResult DevicePortsListed(MidiBackend& backend, const Device& device, int& in, int& out)
{
    ListDevicePorts(backend, device, in, out);
    if (in < 0)
        return ::testing::AssertionFailure() << "device output not listed";
    if (out < 0)
        return ::testing::AssertionFailure() << "device input not listed";
    return ::testing::AssertionSuccess();
}

TEST_F(JackMidiPrivateServer, SysExAndShortMessagesBothWaysThroughAPrivateServer)
{
    Device device("Device");
    ASSERT_TRUE(device.Ready()) << device.why.toStdString();

    auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, "TabrineTest");
    int in = -1, out = -1;
    ASSERT_TRUE(DevicePortsListed(*backend, device, in, out));

    RecordingPort port(true, backend);
    ASSERT_TRUE(port.OpenPort(in, out, 5000));
    ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_CONNECT) == 1; }, 10s));

    // Editor to device.
    const Bytes request = MakeSysEx(11, 1);
    const Bytes largest = MakeSysEx(1024, 2);
    ASSERT_TRUE(port.Send(request.data(), unsigned(request.size())));
    ASSERT_TRUE(port.SendProgramChange(3, 17));
    ASSERT_TRUE(port.Send(largest.data(), unsigned(largest.size())));
    ASSERT_TRUE(port.SendControlChange(0, 7, 100));
    ASSERT_TRUE(device.heard.WaitFor(4)) << "the device heard " << device.heard.Count() << " messages";
    EXPECT_EQ(device.heard.Messages(), (std::vector<Bytes>{request, {0xC3, 17}, largest, {0xB0, 7, 100}}));

    // Device to editor.
    const Bytes reply = MakeSysEx(300, 3);
    const Bytes note = {0x90, 60, 100};
    const Bytes dump = MakeSysEx(1024, 4);
    ASSERT_TRUE(device.Say(reply));
    ASSERT_TRUE(device.Say(note));
    ASSERT_TRUE(device.Say(dump));
    ASSERT_TRUE(
        PumpUntil(port, [&] { return port.received.size() == 2 && port.Count(MIDI_NOTIFY_SHORT_DATA) == 1; }, 10s));
    EXPECT_EQ(port.received, (std::vector<Bytes>{reply, dump}));
    EXPECT_EQ(port.events.back(), (Event{MIDI_NOTIFY_INCOMING_MESSAGE}));
    EXPECT_TRUE(port.errors.empty());

    port.ClosePort();
    ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_DISCONNECT) == 1; }));
    EXPECT_EQ(port.GetBufferCounts(), (MidiBufferCounts{20, 0, 0, 0, 20, 0}));
}

// A sink that holds the first message it is given until it is let go, as a
// port's owner does when the user-interface thread holds the port's lock
// while a busy machine keeps it from the processor.
struct HoldingSink : Heard {
    std::mutex holdLock;
    std::condition_variable holdChanged;
    bool held = true;
    bool holding = false;

    void OnInputBytes(std::span<const std::uint8_t> bytes) override
    {
        {
            std::unique_lock l(holdLock);
            holding = true;
            holdChanged.notify_all();
            holdChanged.wait(l, [&] { return !held; });
        }
        Heard::OnInputBytes(bytes);
    }
    bool WaitHolding()
    {
        std::unique_lock l(holdLock);
        return holdChanged.wait_for(l, kGuard, [&] { return holding; });
    }
    void LetGo()
    {
        {
            std::lock_guard l(holdLock);
            held = false;
        }
        holdChanged.notify_all();
    }
};

// An input whose sink is slow to take a message does not hold up the
// client's process cycle: the client's output goes on sending meanwhile, and
// what arrives meanwhile is kept and delivered in order once the sink takes it.
TEST_F(JackMidiPrivateServer, ASlowInputSinkDoesNotHoldUpTheProcessCycle)
{
    Device device("Device");
    ASSERT_TRUE(device.Ready()) << device.why.toStdString();
    auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, "TabrineTest");
    int in = -1, out = -1;
    ASSERT_TRUE(DevicePortsListed(*backend, device, in, out));

    HoldingSink sink;
    MidiResult r;
    std::unique_ptr<MidiInputConnection> input = backend->OpenInput(in, &sink, &r);
    ASSERT_TRUE(input) << r.detail.toStdString();
    ASSERT_TRUE(input->Start());
    std::unique_ptr<MidiOutputConnection> output = backend->OpenOutput(out, nullptr, &r);
    ASSERT_TRUE(output) << r.detail.toStdString();
    struct LetGoAtEnd {
        HoldingSink& sink;
        ~LetGoAtEnd() { sink.LetGo(); }
    } letGo{sink};

    ASSERT_TRUE(output->SendShort(Bytes{0xB0, 1, 1}));
    ASSERT_TRUE(device.heard.WaitFor(1, kGuard)) << "the output never sent";

    const Bytes first = MakeSysEx(40, 1);
    const Bytes second = MakeSysEx(40, 2);
    ASSERT_TRUE(device.Say(first));
    ASSERT_TRUE(sink.WaitHolding());
    ASSERT_TRUE(output->SendShort(Bytes{0xB0, 2, 2}));
    EXPECT_TRUE(device.heard.WaitFor(2, kGuard)) << "the output stopped while the sink held a message";
    ASSERT_TRUE(device.Say(second));
    sink.LetGo();
    ASSERT_TRUE(sink.WaitFor(2, kGuard)) << "the sink got " << sink.Count() << " messages";
    EXPECT_EQ(sink.Messages(), (std::vector<Bytes>{first, second}));
    output->Close();
    input->Close();
}

// The backend's own ports among those listed, sorted.
QStringList OwnPorts(MidiBackend& backend, const QString& client)
{
    QStringList own;
    for (const auto& list : {backend.InputPorts(), backend.OutputPorts()})
        for (const MidiPortInfo& p : list)
            if (p.name.startsWith(client + ':') || p.name.startsWith(client + '-'))
                own << p.name;
    own.sort();
    return own;
}

// One JACK client serves every listing and every port of a backend, and its
// ports stay for the client's life: a closed port is kept, free, and the next
// open takes it again (the lowest free first) instead of making a new one.
// (Before, each open made a new port and each close took it away, which
// libjack's own threads could meet while walking the port list.)
TEST_F(JackMidiPrivateServer, OneClientServesEveryPortAndReusesItsFreePorts)
{
    Device device("Device");
    ASSERT_TRUE(device.Ready()) << device.why.toStdString();
    auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, "TabrineOne");
    backend->Prepare();
    int in = -1, out = -1;
    ASSERT_TRUE(DevicePortsListed(*backend, device, in, out));

    const QStringList pool{"TabrineOne:Tabrine Input", "TabrineOne:Tabrine Input 2", "TabrineOne:Tabrine Output"};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RecordingPort primary(true, backend);
        RecordingPort alternate(false, backend);
        ListDevicePorts(*backend, device, in, out);
        ASSERT_TRUE(primary.OpenPort(in, out, 5000));
        ASSERT_TRUE(alternate.OpenPort(in, -1, 5000));
        ASSERT_TRUE(PumpUntil(primary, [&] { return primary.Count(MIDI_NOTIFY_CONNECT) == 1; }, 10s));
        EXPECT_EQ(OwnPorts(*backend, "TabrineOne"), pool);
        // Both inputs hear the device (said again until they do: the new
        // connections take effect at a later cycle, and until then the
        // device's port is connected to nothing).
        bool heard = false;
        for (int i = 0; i < 100 && !heard; ++i) {
            ASSERT_TRUE(device.Say({0x90, 60, std::uint8_t(round + 1)}));
            PumpUntil(primary, [&] { return primary.Count(MIDI_NOTIFY_SHORT_DATA) > 0; }, 100ms);
            PumpUntil(alternate, [&] { return alternate.Count(MIDI_NOTIFY_SHORT_DATA) > 0; }, 100ms);
            heard = primary.Count(MIDI_NOTIFY_SHORT_DATA) > 0 && alternate.Count(MIDI_NOTIFY_SHORT_DATA) > 0;
        }
        ASSERT_TRUE(heard);
        alternate.ClosePort();
        primary.ClosePort();
        // Closed, the ports stay, connected to nothing.
        EXPECT_EQ(OwnPorts(*backend, "TabrineOne"), pool);
    }
    // Only the device talks to a free input: nothing reaches a closed port,
    // and nothing goes out of a free output.
    EXPECT_EQ(device.heard.Count(), 0u);
}

// The number a caller gives names a port of the backend's latest listing, and
// the open connects to that port by its name: never to another port that has
// taken the number since (the program's own port, registered by the input's
// open into a place that lists before the module's), and never to one of the
// program's own ports.
TEST_F(JackMidiPrivateServer, PortsAreOpenedByTheNameTheNumberWasListedUnder)
{
    auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, "Tabrine");
    // An earlier device holds the first places of the server's port table
    // until the module is there: then the program's ports, made later, take
    // those places and list before the module's.
    auto early = std::make_unique<Device>("Early");
    ASSERT_TRUE(early->Ready()) << early->why.toStdString();
    Device module("Module", true);
    ASSERT_TRUE(module.Ready()) << module.why.toStdString();
    early.reset();
    int in = -1, out = -1;
    ASSERT_TRUE(DevicePortsListed(*backend, module, in, out));

    // Twice: with new ports of the program, then with its kept ones.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RecordingPort port(true, backend);
        ASSERT_TRUE(port.OpenPort(in, out, 5000));
        ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_CONNECT) == 1; }, 10s));
        const Bytes request = MakeSysEx(20, std::uint8_t(5 + round));
        ASSERT_TRUE(port.Send(request.data(), unsigned(request.size())));
        ASSERT_TRUE(PumpUntil(port, [&] { return port.received.size() == 1; }, 10s));
        EXPECT_EQ(port.received[0], request);
        EXPECT_EQ(module.heard.Messages().back(), request);
        port.ClosePort();
        ListDevicePorts(*backend, module, in, out);
    }

    // Refused, each with the reason.
    const std::vector<MidiPortInfo> outputs = backend->OutputPorts();
    const std::vector<MidiPortInfo> inputs = backend->InputPorts();
    struct Refusal {
        bool input;
        int number;
        const char* reason;
    };
    const Refusal refusals[] = {
        {false, ResolvePort(outputs, -1, "Tabrine:Tabrine Input").number, "is one of the program's own ports"},
        {true, ResolvePort(inputs, -1, "Tabrine:Tabrine Output").number, "is one of the program's own ports"},
        {false, int(outputs.size()), "output ports"},
        {true, -1, "input ports"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(testing::Message() << (c.input ? "input " : "output ") << c.number);
        MidiResult r;
        Heard sink;
        const bool opened = c.input ? bool(backend->OpenInput(c.number, &sink, &r))
                                    : bool(backend->OpenOutput(c.number, nullptr, &r));
        EXPECT_FALSE(opened);
        EXPECT_EQ(r.code, MidiError::BadDeviceId);
        EXPECT_TRUE(r.detail.contains(QLatin1String(c.reason))) << r.detail.toStdString();
    }

    // A listed port that went away is not there: the number does not pass to
    // whichever port has it now.
    auto late = std::make_unique<Device>("Late");
    ASSERT_TRUE(late->Ready());
    int lateIn = -1, lateOut = -1;
    ListDevicePorts(*backend, *late, lateIn, lateOut);
    late.reset();
    MidiResult r;
    Heard sink;
    EXPECT_FALSE(backend->OpenInput(lateIn, &sink, &r));
    EXPECT_EQ(r.code, MidiError::BadDeviceId);
    EXPECT_TRUE(r.detail.contains("is not there")) << r.detail.toStdString();
}

// One client opening and closing two connected ports back to back, with
// traffic each time, many times over. (libjack's own threads walk the
// client's port list; a port taken out of it beside them could crash the
// process.)
TEST_F(JackMidiPrivateServer, OpeningAndClosingTwoConnectedPortsManyTimesWithTraffic)
{
    const int rounds = qEnvironmentVariableIsSet("TABRINE_JACK_STRESS_ROUNDS")
                           ? qEnvironmentVariableIntValue("TABRINE_JACK_STRESS_ROUNDS")
                           : 50;
    Device device("Echo", true);
    ASSERT_TRUE(device.Ready()) << device.why.toStdString();
    RtMidiBackend backend(RtMidiBackend::Api::Jack, "TabrineStress");
    int in = -1, out = -1;
    ASSERT_TRUE(DevicePortsListed(backend, device, in, out));
    const auto guard = std::chrono::steady_clock::now() + std::max<std::chrono::seconds>(kGuard, rounds * 1s);
    for (int round = 0; round < rounds; ++round) {
        ASSERT_LT(std::chrono::steady_clock::now(), guard) << "round " << round;
        Heard heard;
        MidiResult r;
        auto input = backend.OpenInput(in, &heard, &r);
        ASSERT_TRUE(input) << "round " << round << ": " << r.detail.toStdString();
        auto output = backend.OpenOutput(out, nullptr, &r);
        ASSERT_TRUE(output) << "round " << round << ": " << r.detail.toStdString();
        ASSERT_TRUE(input->Start());
        const Bytes message = {0xB0, 7, std::uint8_t(round % 128)};
        // The connections take effect at a later cycle: say it until it
        // comes back. An echo of the round before, still on its way, may
        // come first; nothing else may.
        bool back = false;
        for (int i = 0; i < 50 && !back; ++i) {
            ASSERT_TRUE(output->SendShort(message));
            back = heard.WaitForMessage(message, 100ms);
        }
        ASSERT_TRUE(back) << "round " << round;
        const Bytes before = {0xB0, 7, std::uint8_t((round + 127) % 128)};
        for (const Bytes& m : heard.Messages())
            EXPECT_TRUE(m == message || m == before) << "round " << round;
        input->Close();
        output->Close();
    }
}

// An output's sink: whether the backend told of its loss.
struct OutputLost : MidiOutputSink {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    int closes = 0;
    void OnOutputOpened() override {}
    void OnOutputClosed() override
    {
        std::lock_guard l(lock);
        closed = true;
        ++closes;
        changed.notify_all();
    }
    int Closes()
    {
        std::lock_guard l(lock);
        return closes;
    }
};

template <class Sink>
bool WaitClosed(Sink& sink)
{
    std::unique_lock l(sink.lock);
    return sink.changed.wait_for(l, kGuard, [&] { return sink.closed; });
}

// Sends value through out until the echoing device has said it back to
// heard (the first ones may go before the connections take effect).
bool RoundTrip(MidiOutputConnection& out, Heard& heard, std::uint8_t value)
{
    const Bytes message = {0xB0, 7, value};
    for (int i = 0; i < 100; ++i) {
        if (!out.SendShort(message))
            return false;
        if (heard.WaitForMessage(message, 100ms))
            return true;
    }
    return false;
}

// An input (started) and an output of a backend, opened on ports in and out
// with the sinks given; why says what failed, empty when both opened.
struct OpenPair {
    std::unique_ptr<MidiInputConnection> input;
    std::unique_ptr<MidiOutputConnection> output;
    std::string why;
};
OpenPair OpenBoth(MidiBackend& backend, int in, int out, MidiInputSink* heard, MidiOutputSink* outSink)
{
    OpenPair pair;
    MidiResult r;
    pair.input = backend.OpenInput(in, heard, &r);
    if (pair.input && !(r = pair.input->Start()))
        pair.input.reset();
    if (pair.input)
        pair.output = backend.OpenOutput(out, outSink, &r);
    if (!pair.output)
        pair.why = r.detail.toStdString();
    return pair;
}

// A listing of a server that no longer runs the program's client (stopped
// here; one that went away under the listing gives no ports as well) fails,
// so that it is told as the MIDI system, not as ports that went away.
TEST_F(JackMidiPrivateServer, AListingOfAServerThatStoppedRunningTheClientFails)
{
    RtMidiBackend backend(RtMidiBackend::Api::Jack, "TabrineLister");
    const auto list = [&backend] {
        auto answer = std::make_shared<std::promise<PortListing>>();
        std::future<PortListing> listed = answer->get_future();
        backend.ListPortsInBackground([answer](PortListing l) { answer->set_value(std::move(l)); });
        if (listed.wait_for(60s) != std::future_status::ready)
            return PortListing{{}, {}, MidiResult::Ok()}; // told below as a listing that came
        return listed.get();
    };
    const PortListing running = list();
    ASSERT_TRUE(running.result) << running.result.detail.toStdString();
    ASSERT_TRUE(server.signal(SIGSTOP));
    const PortListing stopped = list();
    ASSERT_TRUE(server.signal(SIGCONT));
    EXPECT_FALSE(stopped.result) << "listed " << stopped.inputs.size() << " and " << stopped.outputs.size() << " ports";
}

// Ports closed while the server is stopped (SIGSTOP): the closes do not wait
// for the server, so the thread's event loop turns while the ports are still
// being given back; once the server goes on they are, and the next opens take
// the pool's first ports again. The device's published ports outlive the
// pause. Cases: closed at once, or after the connections reported the stall
// (the MIDI system itself lost).
TEST_F(JackMidiPrivateServer, PortsClosedWhileTheServerIsStoppedHoldNothingUp)
{
    Device module("Paused", true);
    ASSERT_TRUE(module.Ready()) << module.why.toStdString();
    RtMidiBackend backend(RtMidiBackend::Api::Jack, "TabrineStall");
    int in = -1, out = -1;
    ASSERT_TRUE(DevicePortsListed(backend, module, in, out));
    for (const bool afterLoss : {false, true}) {
        SCOPED_TRACE(afterLoss ? "closed after the stall was reported" : "closed at once");
        env.logger->Clear();
        Heard heard;
        OutputLost outSink;
        OpenPair pair = OpenBoth(backend, in, out, &heard, &outSink);
        ASSERT_TRUE(pair.output) << pair.why;
        std::unique_ptr<MidiInputConnection>& input = pair.input;
        std::unique_ptr<MidiOutputConnection>& output = pair.output;
        ASSERT_TRUE(RoundTrip(*output, heard, 1));

        ASSERT_TRUE(server.signal(SIGSTOP));
        if (afterLoss) {
            EXPECT_TRUE(WaitClosed(heard));
            EXPECT_TRUE(WaitClosed(outSink));
            EXPECT_EQ(input->SystemSince(input->SystemMark()), MidiSystemState::Gone);
            EXPECT_EQ(output->SystemSince(output->SystemMark()), MidiSystemState::Gone);
        }
        bool turned = false;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            input->Close();
            output->Close();
            // The next turn of the loop, the server still stopped.
            QTimer::singleShot(0, &loop, [&] {
                turned = true;
                loop.quit();
            });
        });
        loop.exec();
        ASSERT_TRUE(server.signal(SIGCONT));
        EXPECT_TRUE(turned);
        EXPECT_FALSE(env.logger->Contains("did not answer")) << env.logger->Lines().join('\n').toStdString();

        Heard again;
        OutputLost outAgain;
        OpenPair reopened = OpenBoth(backend, in, out, &again, &outAgain);
        ASSERT_TRUE(reopened.output) << reopened.why;
        input = std::move(reopened.input);
        output = std::move(reopened.output);
        EXPECT_TRUE(RoundTrip(*output, again, 2));
        QStringList ours;
        for (const MidiPortInfo& port : backend.OutputPorts())
            if (port.name.startsWith(QStringLiteral("TabrineStall:")))
                ours << port.name;
        EXPECT_EQ(ours, QStringList{QStringLiteral("TabrineStall:Tabrine Input")});
        EXPECT_EQ(module.heard.Closes(), 0);
        input->Close();
        output->Close();
    }
}

// Ports opened in the background while the server is stopped (SIGSTOP): the
// open returns at once and the thread's event loop turns; once the server goes
// on, the port takes its connections and reports its connect. An open given up
// first (the port closed meanwhile) takes nothing, and the ports of the
// client it had taken go back to the pool: the next open takes them again.
TEST_F(JackMidiPrivateServer, PortsOpenedInTheBackgroundHoldNothingUpAndOnesGivenUpGoBack)
{
    Device device("Background", true);
    ASSERT_TRUE(device.Ready()) << device.why.toStdString();
    auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, "TabrineLater");
    int in = -1, out = -1;
    ASSERT_TRUE(DevicePortsListed(*backend, device, in, out));
    for (const bool givenUp : {true, false}) {
        SCOPED_TRACE(givenUp ? "given up" : "taken");
        RecordingPort port(true, backend);
        ASSERT_TRUE(server.signal(SIGSTOP));
        bool told = false;
        bool opened = false;
        port.OpenPortInBackground(in, out, 5000, [&](bool ok) {
            told = true;
            opened = ok;
        });
        EXPECT_TRUE(port.IsOpening());
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        EXPECT_TRUE(ProcessUntil([&] { return turned; }, kGuard));
        EXPECT_FALSE(told) << "the server is still stopped";
        if (givenUp)
            port.ClosePort();
        ASSERT_TRUE(server.signal(SIGCONT));
        if (givenUp) {
            // The open has ended on the client's thread once a listing after it
            // has; its answer waits in this thread's queue, and finds the port
            // closed.
            backend->InputPorts();
            QCoreApplication::processEvents();
            EXPECT_FALSE(told);
            EXPECT_FALSE(port.IsOpening());
            EXPECT_FALSE(port.IsInputOpen() || port.IsOutputOpen());
            continue;
        }
        ASSERT_TRUE(ProcessUntil([&] { return told; }, kGuard));
        EXPECT_TRUE(opened);
        EXPECT_FALSE(port.IsOpening());
        ASSERT_TRUE(PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_CONNECT) == 1; }, kGuard));
        EXPECT_EQ(port.GetOpenPortName(true), device.Talks());
        EXPECT_EQ(port.GetOpenPortName(false), device.Hears());
        bool echoed = false;
        for (int i = 0; i < 100 && !echoed; ++i) {
            ASSERT_TRUE(port.Send(0x40B0u | (1u << 16)));
            echoed = PumpUntil(port, [&] { return port.Count(MIDI_NOTIFY_SHORT_DATA) > 0; }, 100ms);
        }
        EXPECT_TRUE(echoed);
        // The open given up before left no port of the pool taken.
        EXPECT_EQ(OwnPorts(*backend, "TabrineLater"),
                  (QStringList{"TabrineLater:Tabrine Input", "TabrineLater:Tabrine Output"}));
        port.ClosePort();
    }
}

// Three JACK clients of one process (two backends and a device) with the
// server restarted under them: nothing crashes, each connection reports
// itself lost, a listing while the server is away fails cleanly, and all
// work again once opened anew. (libjack's next open in a process deletes
// every client of the process once the server has shut one down; a client
// closed or used after that crashed the process.) Cases: the lost
// connections closed before the new opens, or after them.
TEST_F(JackMidiPrivateServer, TwoBackendsOutliveARestartOfTheServer)
{
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "closed before the new opens" : "closed after the new opens");
        // A server that cannot be started again (another test's holds the
        // machine) skips the rest, as at the set-up.
        QString why;
        if (!server.running() && !server.start(60s, &why, 256))
            GTEST_SKIP() << "no JACK server: " << why.toStdString();
        auto device = std::make_unique<Device>("Restarted");
        ASSERT_TRUE(device->Ready()) << device->why.toStdString();
        RtMidiBackend talker(RtMidiBackend::Api::Jack, "TabrineTalker");
        RtMidiBackend listener(RtMidiBackend::Api::Jack, "TabrineListener");
        // talker -> device -> listener
        auto connect = [&](std::unique_ptr<MidiOutputConnection>& out, OutputLost& outSink,
                           std::unique_ptr<MidiInputConnection>& in, Heard& heard) {
            int unusedIn = -1, to = -1, from = -1, unusedOut = -1;
            ListDevicePorts(talker, *device, unusedIn, to);
            ListDevicePorts(listener, *device, from, unusedOut);
            MidiResult r;
            out = talker.OpenOutput(to, &outSink, &r);
            ASSERT_TRUE(out) << r.detail.toStdString();
            in = listener.OpenInput(from, &heard, &r);
            ASSERT_TRUE(in) << r.detail.toStdString();
            ASSERT_TRUE(in->Start());
        };
        auto passes = [&](MidiOutputConnection& out, Heard& heard, std::uint8_t value) {
            const std::size_t before = device->heard.Count();
            for (int i = 0; i < 50; ++i) {
                if (!out.SendShort(Bytes{0xC0, value}))
                    return false;
                if (device->heard.WaitFor(before + 1, 100ms))
                    break;
            }
            return device->Say({0xC1, value}) && heard.WaitFor(1, 10s);
        };
        Heard heard;
        OutputLost outSink;
        std::unique_ptr<MidiOutputConnection> out;
        std::unique_ptr<MidiInputConnection> in;
        connect(out, outSink, in, heard);
        ASSERT_TRUE(passes(*out, heard, 1));

        server.stop();
        EXPECT_TRUE(WaitClosed(heard)) << "the listener's input was not told";
        EXPECT_TRUE(WaitClosed(outSink)) << "the talker's output was not told";
        EXPECT_TRUE(WaitClosed(device->heard)) << "the device's input was not told";
        EXPECT_TRUE(talker.InputPorts().empty());
        if (!server.start(60s, &why, 256))
            GTEST_SKIP() << "no JACK server: " << why.toStdString();
        if (closeFirst) {
            in.reset();
            out.reset();
        }
        auto oldIn = std::move(in);
        auto oldOut = std::move(out);
        device = std::make_unique<Device>("Restarted");
        ASSERT_TRUE(device->Ready()) << device->why.toStdString();
        Heard heardAgain;
        OutputLost outSinkAgain;
        connect(out, outSinkAgain, in, heardAgain);
        EXPECT_TRUE(passes(*out, heardAgain, 2));
        oldIn.reset();
        oldOut.reset();
        in.reset();
        out.reset();
    }
}

// Another program's JACK client in a process of its own (jack_module_child),
// with a MIDI output "<name>:out" and input "<name>:in": it takes its ports
// away or closes its client when told.
class ModuleProgram {
public:
    ~ModuleProgram()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(Ms(kGuard))) {
            m_process.kill();
            m_process.waitForFinished(Ms(kGuard));
        }
    }
    bool Start(const QString& name, QString* why)
    {
        m_name = name;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TABRINE_JACK_MODULE_CHILD), {name});
        if (!m_process.waitForStarted(Ms(kGuard))) {
            *why = m_process.errorString();
            return false;
        }
        if (!Answered("ready")) {
            *why = QStringLiteral("jack_module_child did not start its client");
            return false;
        }
        return true;
    }
    /// Runs a command ("unregister", "close"); true once it is done.
    bool Do(const char* command)
    {
        m_process.write(QByteArray(command) + '\n');
        return Answered("done");
    }
    QString Talks() const { return m_name + ":out"; }
    QString Hears() const { return m_name + ":in"; }

private:
    static int Ms(std::chrono::milliseconds t) { return int(t.count()); }
    bool Answered(const QByteArray& word)
    {
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        while (!m_process.canReadLine()) {
            if (std::chrono::steady_clock::now() >= guard || !m_process.waitForReadyRead(Ms(kGuard)))
                return false;
        }
        return m_process.readLine().trimmed() == word;
    }

    QProcess m_process;
    QString m_name;
};

// The module's side goes away under an open input and output: each reports
// itself lost once, through its sink, and its close logs the lost port. (The
// program learned of it only from its requests left unanswered.) Cases: the
// module's program takes its ports away or closes its client (as it does when
// it ends); a third client breaks both connections. (A client killed with its
// ports in the graph makes the test's synchronous server wait out its client
// time-out, and the server has stopped running the program's client by then:
// not a case for this server.)
TEST_F(JackMidiPrivateServer, ConnectionsReportTheModulesPortLostOnce)
{
    enum class Way { Unregister, Close, Disconnect };
    struct Row {
        const char* name;
        Way way;
        const char* reason; // what the log says after the port's name; any when empty
    };
    const Row rows[] = {
        {"its ports unregistered", Way::Unregister, ""},
        {"its client closed", Way::Close, ""},
        {"the connections broken by a third client", Way::Disconnect, "was disconnected from"},
    };
    RtMidiBackend backend(RtMidiBackend::Api::Jack, "TabrineLoss");
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        env.logger->Clear();
        ModuleProgram module;
        QString why;
        ASSERT_TRUE(module.Start(QStringLiteral("Module%1").arg(++number), &why)) << why.toStdString();
        int in = -1, out = -1;
        ListPorts(backend, module.Talks(), module.Hears(), in, out);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        Heard heard;
        OutputLost outSink;
        OpenPair pair = OpenBoth(backend, in, out, &heard, &outSink);
        ASSERT_TRUE(pair.output) << pair.why;
        std::unique_ptr<MidiInputConnection>& input = pair.input;
        std::unique_ptr<MidiOutputConnection>& output = pair.output;

        switch (row.way) {
        case Way::Unregister:
            ASSERT_TRUE(module.Do("unregister"));
            break;
        case Way::Close:
            ASSERT_TRUE(module.Do("close"));
            break;
        case Way::Disconnect:
            // The pool's first ports: this backend's only ones.
            for (const QStringList& pair : {QStringList{module.Talks(), "TabrineLoss:Tabrine Input"},
                                            QStringList{"TabrineLoss:Tabrine Output", module.Hears()}}) {
                QProcess disconnect;
                disconnect.setProcessChannelMode(QProcess::ForwardedChannels);
                disconnect.start(QStringLiteral("jack_disconnect"), pair);
                ASSERT_TRUE(disconnect.waitForFinished(int(std::chrono::milliseconds(kGuard).count())))
                    << disconnect.errorString().toStdString();
                ASSERT_EQ(disconnect.exitCode(), 0) << pair.join(' ').toStdString();
            }
            break;
        }
        EXPECT_TRUE(WaitClosed(heard)) << "the input was not told";
        EXPECT_TRUE(WaitClosed(outSink)) << "the output was not told";
        EXPECT_FALSE(output->SendShort(Bytes{0xC0, 1}));
        input->Close();
        output->Close();
        EXPECT_EQ(heard.Closes(), 1);
        EXPECT_EQ(outSink.Closes(), 1);
        const QString lines = env.logger->Lines().join('\n');
        for (const QString& said : {QStringLiteral("MIDI input (JACK) lost: the port \"%1\" %2").arg(module.Talks()),
                                    QStringLiteral("MIDI output (JACK) lost: the port \"%1\" %2").arg(module.Hears())})
            EXPECT_TRUE(env.logger->Contains(said.arg(QLatin1String(row.reason)))) << lines.toStdString();
    }
}

// The program's own closes are no loss: an input closed beside another on
// the same module port, and the ports closed and opened again on the same
// module ports straight away (as Configure MIDI and OK do; the notice of the
// old connection's end may come after the new one is made). The connections
// left open then carry traffic for a while (long enough for them to look at
// their connections after every one of those notices) and report nothing.
TEST_F(JackMidiPrivateServer, ClosingTheProgramsOwnPortsIsNoLoss)
{
    Device module("Echoing", true);
    ASSERT_TRUE(module.Ready()) << module.why.toStdString();
    RtMidiBackend backend(RtMidiBackend::Api::Jack, "TabrineOwn");
    int in = -1, out = -1;
    ASSERT_TRUE(DevicePortsListed(backend, module, in, out));

    std::vector<std::unique_ptr<Heard>> heards;
    std::vector<std::unique_ptr<OutputLost>> outSinks;
    std::unique_ptr<MidiInputConnection> input;
    std::unique_ptr<MidiOutputConnection> output;
    auto open = [&] {
        heards.push_back(std::make_unique<Heard>());
        outSinks.push_back(std::make_unique<OutputLost>());
        MidiResult r;
        input = backend.OpenInput(in, heards.back().get(), &r);
        ASSERT_TRUE(input) << r.detail.toStdString();
        ASSERT_TRUE(input->Start());
        output = backend.OpenOutput(out, outSinks.back().get(), &r);
        ASSERT_TRUE(output) << r.detail.toStdString();
    };
    open();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Heard beside;
        MidiResult r;
        auto second = backend.OpenInput(in, &beside, &r);
        ASSERT_TRUE(second) << r.detail.toStdString();
        ASSERT_TRUE(second->Start());
        second->Close();
        EXPECT_EQ(beside.Closes(), 0);
        input->Close();
        output->Close();
        open();
    }

    // Round trips through the module for a second, each a few cycles.
    Heard& heard = *heards.back();
    const auto window = std::chrono::steady_clock::now() + 1s;
    for (std::uint8_t value = 0; std::chrono::steady_clock::now() < window; value = std::uint8_t((value + 1) % 128)) {
        const Bytes message = {0xB0, 7, value};
        bool back = false;
        // The first ones may go before the connections take effect.
        for (int i = 0; i < 100 && !back; ++i) {
            ASSERT_TRUE(output->SendShort(message)) << "value " << int(value);
            back = heard.WaitForMessage(message, 100ms);
        }
        ASSERT_TRUE(back) << "value " << int(value);
        heard.Forget();
    }
    input->Close();
    output->Close();
    for (const auto& h : heards)
        EXPECT_EQ(h->Closes(), 0);
    for (const auto& o : outSinks)
        EXPECT_EQ(o->Closes(), 0);
    EXPECT_FALSE(env.logger->Contains("lost:")) << env.logger->Lines().join('\n').toStdString();
}

// The program ending while its client's opening is held inside libjack (the
// server stopped with SIGSTOP before Prepare): the end waits for the opening,
// closes the client, and the server takes new clients at once. The child
// program returns from main `delay` ms after Prepare; the server is let go
// `hold` ms after the child started.
TEST_F(JackMidiPrivateServer, AnEndWhileTheOpeningIsHeldLeavesTheServerAnswering)
{
    struct Case {
        int delayMs;
        int holdMs;
    };
    const Case cases[] = {{0, 300}, {20, 300}, {150, 1000}, {0, 0}, {100, 2500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "exit " << c.delayMs << " ms after Prepare, server held " << c.holdMs
                                        << " ms");
        if (c.holdMs > 0) {
            ASSERT_TRUE(server.signal(SIGSTOP));
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto started = std::chrono::steady_clock::now();
        child.start(QStringLiteral(TABRINE_JACK_EXIT_CHILD), {QString::number(c.delayMs)});
        ASSERT_TRUE(child.waitForStarted(int(std::chrono::milliseconds(kGuard).count())));
        if (c.holdMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
            ASSERT_TRUE(server.signal(SIGCONT));
        }
        ASSERT_TRUE(child.waitForFinished(int(std::chrono::milliseconds(kGuard).count())));
        const auto ran = std::chrono::steady_clock::now() - started;
        const QString said = QString::fromLocal8Bit(child.readAll());
        // What a failure shows: the program's log and the server's own words.
        const auto log = [&] {
            return (env.logger->Lines().join('\n') + QStringLiteral("\nthe JACK server printed:\n") + server.output())
                .toStdString();
        };
        // The end waited for the held opening: the child ended after the server went on.
        EXPECT_GE(ran, std::chrono::milliseconds(c.holdMs)) << said.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
        EXPECT_FALSE(said.contains("left behind")) << said.toStdString() << log();

        // A new client opens, lists and closes at once. Its close belongs to
        // this case: one the server holds up fails here, not in the next case
        // (whose stop of the server it would meet).
        const auto start = std::chrono::steady_clock::now();
        {
            RtMidiBackend after(RtMidiBackend::Api::Jack, "TabrineAfter");
            after.InputPorts();
        }
        EXPECT_FALSE(env.logger->Contains("Cannot list")) << log();
        EXPECT_FALSE(env.logger->Contains("left behind")) << log();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kGuard);
        env.logger->Clear();
    }
}

// The program ending while its server runs the client late, as a machine
// loaded past its cores does (its process cycle held up some hundreds of
// milliseconds; here a delay put into the next cycle, which holds up the
// synchronous server's cycle as a slow client does): the client is closed,
// not taken for one whose server has stopped, so the server is not left
// serving a client that is gone. The client's ports are off the server after
// its end.
TEST_F(JackMidiPrivateServer, AnEndWhileTheServerRunsTheClientLateClosesIt)
{
    Device device("Late", true);
    ASSERT_TRUE(device.Ready()) << device.why.toStdString();
    {
        RtMidiBackend backend(RtMidiBackend::Api::Jack, "TabrineLate");
        int in = -1, out = -1;
        ASSERT_TRUE(DevicePortsListed(backend, device, in, out));
        Heard heard;
        OutputLost outSink;
        OpenPair pair = OpenBoth(backend, in, out, &heard, &outSink);
        ASSERT_TRUE(pair.output) << pair.why;
        ASSERT_TRUE(RoundTrip(*pair.output, heard, 1));
        pair.input->Close();
        pair.output->Close();
        ASSERT_FALSE(OwnPorts(backend, "TabrineLate").isEmpty());
        jackmidi::DelayNextCycle(600ms);
    }
    EXPECT_FALSE(env.logger->Contains("it is not closed")) << env.logger->Lines().join('\n').toStdString();
    RtMidiBackend after(RtMidiBackend::Api::Jack, "TabrineAfterLate");
    EXPECT_EQ(OwnPorts(after, "TabrineLate"), QStringList{}) << "the client was left on the server";
}

} // namespace
