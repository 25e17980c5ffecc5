// The simulated module on real JACK MIDI ports, talked to by the program's own JACK
// backend in the test, on a private JACK server with the dummy driver.
#include "core/Settings.h"
#include "midi/MidiPort.h"
#include "midi/RtMidiBackend.h"
#include "platform/SettingsStore.h"
#include "sim/JackPorts.h"
#include "sim/JackServer.h"
#include "sim/Module.h"
#include "sim/SysExHex.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace std::chrono_literals;
using sim::Hex;

namespace {

// What the test's host hears: the bytes the backend delivers on JACK's thread.
struct HostInput : MidiInputSink {
    // Guards messages: OnInputBytes appends on JACK's thread while waitFor reads the count on the
    // test thread.
    std::mutex lock;
    std::condition_variable arrived;
    // Each delivered message as its own QByteArray, in arrival order; the test reads index 0 once
    // waitFor(1) has returned true.
    std::vector<QByteArray> messages;

    // Opens, closes and errors are ignored: the test checks only the bytes that arrive.
    void OnInputOpened() override {}
    void OnInputClosed() override {}
    void OnInputLongError(std::span<const std::uint8_t>) override {}
    void OnInputShortError(std::uint32_t) override {}
    // Copies the bytes out of the span, which only views them, and notifies while holding the
    // lock, so a waiter cannot miss the wakeup.
    void OnInputBytes(std::span<const std::uint8_t> m) override
    {
        std::lock_guard<std::mutex> guard(lock);
        messages.emplace_back(reinterpret_cast<const char*>(m.data()), qsizetype(m.size()));
        arrived.notify_all();
    }
    // True as soon as at least count messages are kept, false after 10 s; the predicate returns at
    // once when enough have already arrived, and waiting stops on the predicate, never on a bare
    // wakeup.
    bool waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, 10s, [&] { return messages.size() >= count; });
    }
};

// Number of the first port whose name matches exactly, or -1 when none does; -1 is how the test
// tells that a port has left the graph.
int FindPort(const std::vector<MidiPortInfo>& ports, const QString& name)
{
    for (const MidiPortInfo& p : ports)
        if (p.name == name)
            return p.number;
    return -1;
}

} // namespace

// One private JACK server for the suite.
class SimJack : public ::testing::Test {
protected:
    // Runs once for the suite, so every test shares one jackd; on failure the server is deleted
    // and nulled, and serverError keeps the reason for SetUp's skip message.
    static void SetUpTestSuite()
    {
        server = new sim::JackServer;
        // Other test programs may hold the machine's one test JACK server for a while.
        if (!server->start(60s, &serverError)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Without a server each test is skipped with the start error, so a machine without jackd skips
    // these tests instead of failing them.
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no JACK server: " << serverError.toStdString();
    }
    static sim::JackServer* server;
    static QString serverError;
};
sim::JackServer* SimJack::server = nullptr;
QString SimJack::serverError;

TEST_F(SimJack, ModuleAnswersOverJackPorts)
{
    QString error;
    std::optional<sim::Profile> profile = sim::Profile::load(QStringLiteral("full"));
    ASSERT_TRUE(profile);
    sim::Module module(*profile);
    sim::JackPorts ports(module);
    ASSERT_TRUE(ports.open(&error)) << error.toStdString();

    // The host: the program's own JACK backend, one client for both ports.
    HostInput input;
    // One client serves both directions: the host's input is the module's output port and the
    // host's output is the module's input port, hence the crossed names.
    RtMidiBackend host(RtMidiBackend::Api::Jack, QStringLiteral("tabrine-test-host"));
    const int from = FindPort(host.InputPorts(), ports.outputPortName());
    ASSERT_GE(from, 0);
    MidiResult result;
    auto hostIn = host.OpenInput(from, &input, &result);
    ASSERT_TRUE(hostIn) << result.detail.toStdString();
    ASSERT_TRUE(hostIn->Start());
    const int to = FindPort(host.OutputPorts(), ports.inputPortName());
    ASSERT_GE(to, 0);
    auto hostOut = host.OpenOutput(to, nullptr, &result);
    ASSERT_TRUE(hostOut) << result.detail.toStdString();
    auto send = [&](const QByteArray& m) {
        return bool(hostOut->SendLong({reinterpret_cast<const std::uint8_t*>(m.constData()), std::size_t(m.size())}));
    };

    const QByteArray identity = Hex("F0 7E 7F 06 01 F7");
    ASSERT_TRUE(send(identity));
    // The 10 s bound of waitFor makes a silent module fail the test instead of hanging it.
    ASSERT_TRUE(input.waitFor(1));
    EXPECT_EQ(input.messages[0], Hex("F0 7E 00 06 02 18 04 04 03 00 32 2E 32 36 F7"));

    // A disconnect takes the module's ports off the JACK graph.
    ports.driver().withDevice([](sim::Device& d) { static_cast<sim::Module&>(d).addFault(sim::Fault::Disconnect()); });
    const QByteArray request = Hex("F0 18 0F 00 55 02 01 01 02 F7");
    ASSERT_TRUE(send(request));
    // Once closed, the module's input port no longer appears among the host's outputs, so FindPort
    // returns -1.
    ASSERT_TRUE(ports.waitUntilClosed(10s));
    EXPECT_EQ(FindPort(host.OutputPorts(), ports.inputPortName()), -1);
    // Two messages reached the module: the first request and the one after which the disconnect
    // closed its ports.
    EXPECT_EQ(ports.driver().withDevice([](sim::Device& d) { return d.transcript().toModule().size(); }), 2u);
}

// The transport's own JACK backend under a MidiPort finds the simulated module's ports
// by name and exchanges SysEx with it.
namespace {

// A MidiPort that records its connect and keeps every incoming message.
class ReceivingPort : public MidiPort {
public:
    using MidiPort::MidiPort;
    void OnConnect() override
    {
        MidiPort::OnConnect();
        connected = true;
    }
    void OnIncomingMessage() override
    {
        TPtr<_MidiBuffer> buffer;
        // Drains the queue in a loop because one notification can stand for several messages; each
        // buffer is released once its bytes are copied.
        while (GetIncomingMessage(buffer)) {
            received.emplace_back(reinterpret_cast<const char*>(buffer->Data()), qsizetype(buffer->BytesRecorded()));
            ReleaseIncomingMessage(buffer);
        }
    }
    // connected and received change only inside PumpMessages, which delivers the port's
    // notifications on this thread; false after 10 s.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            PumpMessages();
        }
        return true;
    }
    bool connected = false;
    std::vector<QByteArray> received;
};

} // namespace

TEST_F(SimJack, MidiPortOnTheJackBackendTalksToTheModule)
{
    platform::SetCurrentSettingsStore(platform::MakeMemorySettingsStore());
    GetGlobalConfigurations().SetKeyName(QStringLiteral("Settings"));
    std::optional<sim::Profile> profile = sim::Profile::load(QStringLiteral("audity"));
    ASSERT_TRUE(profile);
    sim::Module module(*profile);
    sim::JackPorts ports(module, QStringLiteral("Simulated Audity"));
    QString error;
    ASSERT_TRUE(ports.open(&error)) << error.toStdString();

    // Created after ports.open(), so that the port lists it returns already hold the module's
    // ports.
    auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("tabrine-test"));
    const int in = FindPort(backend->InputPorts(), ports.outputPortName());
    const int out = FindPort(backend->OutputPorts(), ports.inputPortName());
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ReceivingPort port(true, backend);
    ASSERT_TRUE(port.OpenPort(in, out, 1000));
    // OnConnect runs from PumpMessages, so the test pumps until connected holds.
    ASSERT_TRUE(port.pumpUntil([&] { return port.connected; }));
    const QByteArray request = Hex("F0 18 0F 00 55 0A F7");
    ASSERT_TRUE(port.Send(request.constData(), unsigned(request.size())));
    ASSERT_TRUE(port.pumpUntil([&] { return !port.received.empty(); }));
    EXPECT_EQ(port.received[0], Hex("F0 18 0F 00 55 09 02 00 02 01 0C  03 00 00 08 00 04 64 00 01 00 00 00 F7"));
    // Closed explicitly; the locals are then destroyed in reverse order of declaration, the port
    // before the backend and the module's ports.
    port.ClosePort();
}
