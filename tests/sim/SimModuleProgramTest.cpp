// The simulated module as a program of its own (tabrine_simmodule) on a private JACK
// server: it answers on its ports, writes its transcript as it goes and on SIGUSR1,
// writes the program's configuration for its ports, stays silent when told to, and
// ends cleanly on SIGTERM with its ports gone.
#include "core/Settings.h"
#include "midi/PortSelection.h"
#include "midi/RtMidiBackend.h"
#include "sim/JackServer.h"
#include "sim/SysExHex.h"
#include "support/ModuleSession.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>

using namespace std::chrono_literals;
using sim::Hex;

namespace {

// What the test's host client hears: the bytes the backend delivers on JACK's
// thread, read as whole SysEx messages.
struct HostInput : MidiInputSink {
    std::mutex lock;
    std::condition_variable arrived;
    QByteArray bytes;

    void OnInputOpened() override {}
    void OnInputClosed() override {}
    void OnInputLongError(std::span<const std::uint8_t>) override {}
    void OnInputShortError(std::uint32_t) override {}
    void OnInputBytes(std::span<const std::uint8_t> received) override
    {
        std::lock_guard<std::mutex> guard(lock);
        bytes.append(reinterpret_cast<const char*>(received.data()), qsizetype(received.size()));
        arrived.notify_all();
    }
    std::vector<QByteArray> messages()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sim::SplitSysEx(bytes);
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, timeout, [&] { return sim::SplitSysEx(bytes).size() >= count; });
    }
};

int FindPort(const std::vector<MidiPortInfo>& ports, const QString& name)
{
    for (const MidiPortInfo& port : ports)
        if (port.name == name)
            return port.number;
    return -1;
}

bool ReadyLine(QProcess& p, QByteArray* out)
{
    for (int i = 0; i < 300 && !out->contains('\n'); ++i) {
        p.waitForReadyRead(100);
        *out += p.readAllStandardOutput();
        if (p.state() == QProcess::NotRunning)
            break;
    }
    return out->startsWith("ready ");
}

QString ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The module program with a host client of the test on its two ports, made
// by the program's own JACK backend.
struct Session {
    QProcess program;
    QByteArray ready;
    HostInput input;
    std::unique_ptr<RtMidiBackend> host;
    std::unique_ptr<MidiInputConnection> hostIn;
    std::unique_ptr<MidiOutputConnection> hostOut;

    bool start(const QString& client, const QStringList& extra)
    {
        // The module program ends with the test program, even when that crashes.
        EndWithThisProcess(program);
        program.start(QStringLiteral(TABRINE_SIMMODULE),
                      QStringList{QStringLiteral("--name"), client} + extra);
        if (!ReadyLine(program, &ready))
            return false;
        host = std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("tabrine-test-host"));
        const int from = FindPort(host->InputPorts(), client + QStringLiteral(":midi_out"));
        const int to = FindPort(host->OutputPorts(), client + QStringLiteral(":midi_in"));
        if (from < 0 || to < 0)
            return false;
        MidiResult result;
        hostIn = host->OpenInput(from, &input, &result);
        hostOut = host->OpenOutput(to, nullptr, &result);
        return hostIn && hostOut && bool(hostIn->Start());
    }
    // The test's own client goes before the module's ports do.
    void closeHost()
    {
        if (hostIn)
            hostIn->Close();
        if (hostOut)
            hostOut->Close();
        hostIn.reset();
        hostOut.reset();
        host.reset();
    }
    void send(const QByteArray& m)
    {
        hostOut->SendLong({reinterpret_cast<const std::uint8_t*>(m.constData()), std::size_t(m.size())});
    }
    ~Session()
    {
        closeHost();
        if (program.state() != QProcess::NotRunning) {
            ::kill(pid_t(program.processId()), SIGTERM);
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
    }
};

} // namespace

// A private JACK server for each test, so that what one test's clients leave
// behind on the server cannot reach the next test.
class SimModuleProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        if (!server.start(60s, &error))
            GTEST_SKIP() << "no JACK server: " << error.toStdString();
        started = true;
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        // A server that went away under a test is told of, so that a failure
        // above can be read for what it is.
        if (started && !server.running())
            std::cerr << "The private JACK server is no longer running: " << server.state().toStdString() << '\n';
        server.stop();
    }
    // Why a start failed: what the program printed and the server's state.
    std::string Why(Session& s)
    {
        return (s.ready + s.program.readAllStandardError()).toStdString() + "\nJACK server: " +
               server.state().toStdString();
    }
    sim::JackServer server;
    bool started = false;
    QTemporaryDir folder;
};

TEST_F(SimModuleProgram, AnswersKeepsItsTranscriptAndEndsCleanlyOnSigterm)
{
    const QString transcript = folder.filePath(QStringLiteral("transcript.txt"));
    Session s;
    ASSERT_TRUE(s.start(QStringLiteral("Program Test Module"),
                        {QStringLiteral("--transcript"), transcript, QStringLiteral("full")}))
        << Why(s);
    EXPECT_EQ(s.ready, QByteArray("ready \"Program Test Module:midi_in\" \"Program Test Module:midi_out\"\n"));

    s.send(Hex("F0 7E 7F 06 01 F7"));
    ASSERT_TRUE(s.input.waitFor(1));
    EXPECT_EQ(s.input.messages()[0], Hex("F0 7E 00 06 02 18 04 04 03 00 32 2E 32 36 F7"));

    // Both messages are in the file as they pass, without being asked.
    for (int i = 0; i < 100 && ReadFile(transcript).count(QLatin1Char('\n')) < 2; ++i)
        QThread::msleep(20);
    const QString lines = ReadFile(transcript);
    EXPECT_TRUE(lines.contains(QStringLiteral("host>module f0 7e 7f 06 01 f7 ["))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("module>host f0 7e 00 06 02 18 04 04 03 00 32 2e 32 36 f7 [")))
        << lines.toStdString();

    // SIGUSR1 prints the whole transcript on standard output.
    ::kill(pid_t(s.program.processId()), SIGUSR1);
    QByteArray printed;
    for (int i = 0; i < 100 && !printed.contains("module>host"); ++i) {
        s.program.waitForReadyRead(50);
        printed += s.program.readAllStandardOutput();
    }
    EXPECT_TRUE(printed.contains("host>module f0 7e 7f 06 01 f7")) << printed.toStdString();

    // SIGTERM: exit code 0, and the ports are gone from the server.
    s.closeHost();
    ::kill(pid_t(s.program.processId()), SIGTERM);
    ASSERT_TRUE(s.program.waitForFinished(10000));
    EXPECT_EQ(s.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(s.program.exitCode(), 0);
    RtMidiBackend probe(RtMidiBackend::Api::Jack, QStringLiteral("tabrine-test-probe"));
    EXPECT_EQ(FindPort(probe.OutputPorts(), QStringLiteral("Program Test Module:midi_in")), -1);
}

TEST_F(SimModuleProgram, WritesTheProgramsConfigurationForItsPorts)
{
    Session s;
    ASSERT_TRUE(s.start(QStringLiteral("Configured Module"), {QStringLiteral("--configure"), QStringLiteral("Simulated")}))
        << Why(s);
    // Read back through the program's own settings, as the program will.
    GlobalConfigurations& config = GetGlobalConfigurations();
    config.SetKeyName(QStringLiteral("Simulated"));
    EXPECT_EQ(config.ReadString(QStringLiteral("MidiApi"), QString()), QStringLiteral("JACK"));
    RtMidiBackend backend(RtMidiBackend::Api::Jack, QStringLiteral("tabrine-test-check"));
    const int in = ConfiguredPortNumber(InputPort, backend);
    const int out = ConfiguredPortNumber(OutputPort, backend);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_EQ(backend.InputPorts()[std::size_t(in)].name, QStringLiteral("Configured Module:midi_out"));
    EXPECT_EQ(backend.OutputPorts()[std::size_t(out)].name, QStringLiteral("Configured Module:midi_in"));
    EXPECT_EQ(std::int32_t(config.GetDword(BPort)), -1);
    EXPECT_EQ(std::int32_t(config.GetDword(ControllerPort)), -1);
    EXPECT_EQ(config.GetDword(DeviceId), 0u);
}

TEST_F(SimModuleProgram, SilentModuleHearsButNeverAnswers)
{
    const QString transcript = folder.filePath(QStringLiteral("transcript.txt"));
    Session s;
    ASSERT_TRUE(s.start(QStringLiteral("Silent Module"),
                        {QStringLiteral("--silent"), QStringLiteral("--transcript"), transcript}))
        << Why(s);
    s.send(Hex("F0 7E 7F 06 01 F7"));
    for (int i = 0; i < 100 && ReadFile(transcript).isEmpty(); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(ReadFile(transcript).contains(QStringLiteral("host>module f0 7e 7f 06 01 f7")));
    EXPECT_FALSE(s.input.waitFor(1, 500ms));
}

TEST(SimModuleProgramArguments, RefusesAnUnknownProfile)
{
    QProcess p;
    p.start(QStringLiteral(TABRINE_SIMMODULE), {QStringLiteral("--profile"), QStringLiteral("no-such-module")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("no-such-module"));
}
