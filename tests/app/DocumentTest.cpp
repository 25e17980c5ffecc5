// The document: its ports at start-up, MIDI thru from the controller keyboard,
// and "Configure MIDI", against the simulated module over the loopback.
#include "ApplicationFixture.h"

#include "app/Frame.h"
#include "connection/SilenceWatch.h"
#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "midi/PortSelection.h"
#include "midi/RtMidiBackend.h"
#include "midi/WaitGuard.h"
#include "module/ParameterIds.h"
#include "sim/Fault.h"
#include "sim/SysExHex.h"
#include "support/ModuleStopper.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <utility>

using namespace apptest;

namespace {

class DocumentTest : public ConnectedDocumentTest {
public:
    /// "Configure MIDI" accepted as it stands (the same ports); pumps until the module is ready.
    void ConfigureMidiAsItStands()
    {
        dialog.edit = [](Document::DeviceSettings&) {};
        document->OnConfigureMidi();
        Proteus& proteus = document->GetProteus();
        for (int i = 0; i < 200 && !proteus.IsReady(); ++i)
            proteus.PumpMessages();
    }
    /// Stops the simulated module: from now on it takes nothing and answers nothing.
    void Stop()
    {
        link->withDevice([&](sim::Device&) { module->addFault(sim::Fault::Silence()); });
    }

protected:
    /// The short messages that reached the module on port A since the mark.
    std::vector<QByteArray> ShortToModuleSince(std::size_t mark)
    {
        std::vector<QByteArray> out;
        const std::vector<QByteArray> all = ToModule();
        for (std::size_t i = mark; i < all.size(); ++i)
            if (!all[i].isEmpty() && uchar(all[i][0]) != 0xF0)
                out.push_back(all[i]);
        return out;
    }
    void SetPanelChannel(int channel)
    {
        document->GetProteus().FindParameter(MULTIMODE_BASIC_CHANNEL)->value = channel;
    }
};

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

TEST_F(DocumentTest, ThruPutsChannelMessagesOnThePanelChannelAndRoutesUpperChannelsToTheBPort)
{
    Start();
    // Port A: the panel on the first channel.
    SetPanelChannel(0);
    std::size_t mark = ToModule().size();
    document->OnShortData(0x00407C92); // note on, channel 3, note 0x7C, velocity 0x40
    EXPECT_EQ(ShortToModuleSince(mark), std::vector<QByteArray>{Bytes({0x90, 0x7C, 0x40})});

    // The twentieth channel lies on the B port, as its fourth channel.
    SetPanelChannel(19);
    bDevice->ClearReceived();
    mark = ToModule().size();
    document->OnShortData(0x00407C92);
    ASSERT_TRUE(bDevice->WaitForReceived(1, std::chrono::seconds(5)));
    EXPECT_EQ(bDevice->Received(), (std::vector<std::vector<std::uint8_t>>{{0x93, 0x7C, 0x40}}));
    EXPECT_TRUE(ShortToModuleSince(mark).empty());
}

TEST_F(DocumentTest, ThruPassesClockAndSensingAndDropsTheRestOfTheSystemMessages)
{
    Start();
    SetPanelChannel(5);
    const std::size_t mark = ToModule().size();
    for (std::uint32_t status : {0xF0u, 0xF1u, 0xF4u, 0xF5u, 0xF7u, 0xF9u, 0xFDu, 0x40u})
        document->OnShortData(status);
    document->OnShortData(0xF8);
    document->OnShortData(0xFE);
    EXPECT_EQ(ShortToModuleSince(mark), (std::vector<QByteArray>{Bytes({0xF8}), Bytes({0xFE})}));
}

TEST_F(DocumentTest, ThruFromTheKeyboardPortReachesTheModuleAndNothingGoesWhileNotReady)
{
    Start();
    SetPanelChannel(1);
    std::size_t mark = ToModule().size();
    ASSERT_TRUE(keyboard->SendShort(0x00203C80)); // note off, channel 1
    for (int i = 0; i < 20 && ShortToModuleSince(mark).empty(); ++i)
        document->GetAltPort().PumpMessages();
    EXPECT_EQ(ShortToModuleSince(mark), std::vector<QByteArray>{Bytes({0x81, 0x3C, 0x20})});

    document->GetProteus().SetReady(false);
    mark = ToModule().size();
    document->OnShortData(0x00407C92);
    document->OnShortData(0xF8);
    EXPECT_TRUE(ShortToModuleSince(mark).empty());
}

TEST_F(DocumentTest, ConfigureMidiWithOnlyTheDeviceIdChangedReopensOnlyTheModulePorts)
{
    Start();
    Proteus& proteus = document->GetProteus();
    dialog.edit = [](Document::DeviceSettings& f) { f.deviceId = 5; };
    document->OnConfigureMidi();

    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(GetGlobalConfigurations().GetDword(Capabilities), 0u);
    EXPECT_EQ(GetGlobalConfigurations().GetDword(DeviceId), 5u);
    EXPECT_EQ(document->GetDeviceId(), 5);
    // The module ports were closed and opened again with the new id; the
    // keyboard and B pair kept its connection.
    EXPECT_FALSE(proteus.IsConnected());
    EXPECT_TRUE(proteus.IsInputOpen() && proteus.IsOutputOpen());
    EXPECT_EQ(proteus.GetDeviceId(), 5);
    EXPECT_FALSE(document->GetAltPort().IsOpenTimerRunning()); // not opened again
    EXPECT_TRUE(bDevice->IsOutputOpen());
}

// The device dialog finds the stored ports by their names: a port it names
// as stored, at another number (devices came and went), is the same port: the
// connection stays, the module is not probed again, and the number kept
// moves. Another name at the same number is another port: the module's ports
// are opened again and the module is probed anew.
TEST_F(DocumentTest, APortTheDialogFoundUnderItsNameElsewhereIsTheSamePortAndAnotherNameAnotherPort)
{
    struct Case {
        const char* what;
        int number;
        const char* name;
        bool samePort;
    };
    const Case cases[] = {
        {"the same name at another number", 6, "Proteus", true},
        {"another name at the same number", 0, "Other Synth", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        Proteus& proteus = document->GetProteus();
        GlobalConfigurations& settings = GetGlobalConfigurations();
        ASSERT_EQ(settings.ReadString(QStringLiteral("InputPortName"), QString()), QStringLiteral("Proteus"));
        const std::uint32_t capabilities = settings.GetDword(Capabilities);
        dialog.edit = [&](Document::DeviceSettings& f) {
            f.inputPort = c.number;
            f.inputName = QString::fromUtf8(c.name);
        };
        document->OnConfigureMidi();
        EXPECT_EQ(settings.ReadString(QStringLiteral("InputPortName"), QString()), QString::fromUtf8(c.name));
        EXPECT_EQ(settings.GetDword(Capabilities), c.samePort ? capabilities : 0u);
        EXPECT_EQ(proteus.IsReady(), c.samePort);
        if (c.samePort) {
            EXPECT_EQ(settings.GetDword(InputPort), std::uint32_t(c.number));
            EXPECT_EQ(document->GetInputPort(), c.number);
        }
        TearDown();
    }
}

TEST_F(DocumentTest, ConfigureMidiWithOnlyTheBPortChangedReopensOnlyTheAlternatePort)
{
    Start();
    Proteus& proteus = document->GetProteus();
    const std::uint32_t capabilities = GetGlobalConfigurations().GetDword(Capabilities);
    dialog.edit = [](Document::DeviceSettings& f) { f.bPort = 3; };
    document->OnConfigureMidi();

    EXPECT_EQ(GetGlobalConfigurations().GetDword(BPort), 3u);
    EXPECT_EQ(GetGlobalConfigurations().GetDword(Capabilities), capabilities);
    EXPECT_TRUE(proteus.IsConnected());
    EXPECT_TRUE(proteus.IsReady());
    EXPECT_TRUE(document->GetAltPort().IsOpenTimerRunning()); // opened again, not yet reported
    EXPECT_TRUE(spareDevice->IsOutputOpen()); // the editor's B output is the new port
    EXPECT_FALSE(bDevice->IsOutputOpen());
    EXPECT_TRUE(keyboard->IsInputOpen());
}

TEST_F(DocumentTest, NewTimesFromConfigureMidiPaceTheOpenConnectionAtOnce)
{
    Start();
    Proteus& proteus = document->GetProteus();
    ParamRecord* volume = proteus.FindParameter(131);
    ASSERT_NE(volume, nullptr);
    // A request answered by the module, timed on the virtual clock.
    auto requestTime = [&] {
        const std::int64_t before = link->NowMs();
        EXPECT_TRUE(proteus.ParameterRequest(volume));
        return link->NowMs() - before;
    };
    const std::int64_t unpaced = requestTime();

    dialog.edit = [](Document::DeviceSettings& f) {
        f.sysExDelay = 700;
        f.writeDelay = 300;
    };
    document->OnConfigureMidi();
    ASSERT_TRUE(proteus.IsReady()) << "no port changed: the connection stays";
    EXPECT_GE(requestTime(), unpaced + 700) << "the pause after each message is the new one";
    EXPECT_EQ(proteus.GetWriteDelay(), 300);
    EXPECT_EQ(GetGlobalConfigurations().GetDword(SysExDelay), 700u);
}

TEST_F(DocumentTest, CancelledConfigureMidiChangesAndReopensNothing)
{
    Start();
    GlobalConfigurations& settings = GetGlobalConfigurations();
    const QString before = settings.DumpToText();
    document->OnConfigureMidi(); // the dialog cancels
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(settings.DumpToText(), before);
    EXPECT_TRUE(document->GetProteus().IsReady());
    EXPECT_FALSE(document->GetAltPort().IsOpenTimerRunning());
    EXPECT_TRUE(bDevice->IsOutputOpen());
}

TEST_F(DocumentTest, WithoutControllerOrBPortTheAlternatePortIsNeverOpened)
{
    Start(-1, -1);
    MidiPort& alternate = document->GetAltPort();
    EXPECT_FALSE(alternate.IsOpenTimerRunning());
    dialog.edit = [](Document::DeviceSettings&) {}; // OK with nothing changed
    Presenter().texts.clear();
    document->OnConfigureMidi();
    EXPECT_FALSE(alternate.IsInputOpen() || alternate.IsOutputOpen());
    EXPECT_FALSE(alternate.IsOpenTimerRunning());
    for (int i = 0; i < 3; ++i)
        alternate.PumpMessages();
    EXPECT_TRUE(Presenter().texts.isEmpty()) << Presenter().texts.join(u'\n').toStdString();
}

TEST_F(DocumentTest, TheEndOfEveryConnectAndDisconnectRebuildsTheTitle)
{
    Start();
    Frame frame(*document);
    frame.OnUpdateFrameTitle();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine"));
    Proteus& proteus = document->GetProteus();
    proteus.ClosePort(); // nobody else asks for the title
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine -- No MIDI Port Found"));
    ASSERT_TRUE(proteus.OpenPort(0, 0, 0, 1000, 0, 0, false));
    for (int i = 0; i < 200 && !proteus.IsReady(); ++i)
        proteus.PumpMessages();
    ASSERT_TRUE(proteus.IsReady());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine"));
}

// A connect given up on ports that are there: the title says the module is
// not connected (not that there is no port), the user hears why once, and
// Configure MIDI on the same ports connects again.
TEST_F(DocumentTest, AConnectGivenUpSaysNotConnectedAndConfigureMidiTriesAgain)
{
    Start();
    Frame frame(*document);
    Proteus& proteus = document->GetProteus();
    proteus.ClosePort();
    link->withDevice([&](sim::Device&) {
        module->addFault(
            sim::Fault::Silence().on(CMD_PARAMETER_REQUEST).forSubject(MULTIMODE_BASIC_CHANNEL).limit(2));
    });
    Presenter().texts.clear();
    ASSERT_TRUE(proteus.OpenPort(0, 0, 0, 1000, 0, 0, false));
    for (int i = 0; i < 200 && !proteus.ConnectGivenUp(); ++i)
        proteus.PumpMessages();
    ASSERT_TRUE(proteus.ConnectGivenUp());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine -- Not Connected"));
    ASSERT_EQ(Presenter().texts.size(), 1) << Presenter().texts.join(u'\n').toStdString();
    EXPECT_TRUE(Presenter().texts[0].contains(QLatin1String("MULTIMODE_BASIC_CHANNEL")));

    ConfigureMidiAsItStands();
    ASSERT_TRUE(proteus.IsReady());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine"));
}

// The module stops answering, during a connect or while the user works: the
// ports close, the title says " -- Not Connected", the user is told once, and
// Configure MIDI on the same ports connects again once the module is back.
TEST_F(DocumentTest, AModuleThatGoesAwaySaysNotConnectedAndConfigureMidiConnectsAgain)
{
    struct Row {
        const char* name;
        std::function<void(Proteus&)> loseIt;
        /// The simulated module can be reached again (a connection it dropped stays dropped).
        bool back = true;
    };
    auto requestValues = [](Proteus& proteus) {
        for (auto& [id, record] : *proteus.GetParameterCollections()[0])
            proteus.LowLevelParameterRequest(&record);
    };
    const Row rows[] = {
        {"stopped during a connect",
         [this](Proteus& proteus) {
             proteus.ClosePort();
             Presenter().texts.clear();
             proteustest::ModuleStopper stopper(proteus, [this] { Stop(); });
             stopper.Arm({.atProgress = QStringLiteral("Master Settings")});
             ASSERT_TRUE(proteus.OpenPort(0, 0, 0, 1000, 0, 0, false));
             for (int i = 0; i < 200 && !stopper.Stopped(); ++i)
                 proteus.PumpMessages();
             for (int i = 0; i < 20 && proteus.IsConnected(); ++i)
                 proteus.PumpMessages();
             EXPECT_LE(stopper.SentAfterStop(), SilenceWatch::kUnansweredInARow + 1);
         }},
        {"stopped during a batch of requests",
         [this, requestValues](Proteus& proteus) {
             Stop();
             requestValues(proteus);
         }},
        {"its port reported closed during a batch of requests",
         [this, requestValues](Proteus& proteus) {
             link->withDevice([&](sim::Device&) { module->addFault(sim::Fault::Disconnect().on(CMD_PARAMETER_REQUEST)); });
             requestValues(proteus);
         },
         false},
    };
    auto check = [&](const Row& row) {
        Frame frame(*document);
        Proteus& proteus = document->GetProteus();
        Presenter().texts.clear();
        row.loseIt(proteus);
        EXPECT_FALSE(proteus.IsConnected());
        EXPECT_FALSE(proteus.IsReady());
        EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine -- Not Connected"));
        ASSERT_EQ(Presenter().texts.size(), 1) << Presenter().texts.join(u'\n').toStdString();
        EXPECT_EQ(Presenter().texts[0], LoadResourceString(kModuleStoppedAnswering));
        if (!row.back)
            return;

        // The module is back; the user chooses Configure MIDI and OK with the same ports.
        link->withDevice([&](sim::Device&) { module->clearFaults(); });
        ConfigureMidiAsItStands();
        ASSERT_TRUE(proteus.IsReady());
        EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine"));
        EXPECT_EQ(Presenter().texts.size(), 1) << Presenter().texts.join(u'\n').toStdString();
        // Edits reach the module again.
        const std::size_t mark = ToModule().size();
        ParamRecord* channel = proteus.FindParameter(MULTIMODE_BASIC_CHANNEL);
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(proteus.LowLevelParameterRequest(channel));
        EXPECT_EQ(ToModule().size(), mark + 1);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts cold, as its settings do: no caches of the row before.
        QDir(folder.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        Start();
        check(row);
        TearDown();
    }
}

// Ports left open without a ready connection on them (a connect that never
// finished): Configure MIDI and OK with the same ports opens them again and connects.
TEST_F(DocumentTest, ConfigureMidiConnectsAgainOnOpenPortsWithoutAReadyConnection)
{
    Start();
    Frame frame(*document);
    Proteus& proteus = document->GetProteus();
    proteus.SetReady(false);
    ConfigureMidiAsItStands();
    EXPECT_TRUE(proteus.IsReady());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine"));
}

// ------------------------------------------------------------ a MIDI system slow to answer

/// Keeps the events going until condition holds; false after a minute.
bool Until(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

/// The loopback MIDI system, whose listings answer only when the test lets
/// them and the opens the test picks never, and whose answer limit passes at
/// once (unless the test says otherwise); or whose listings fail.
class LateBackend : public MidiBackend {
public:
    explicit LateBackend(std::shared_ptr<LoopbackBackend> loopback) : m_loopback(std::move(loopback)) {}

    QString Name() const override { return QStringLiteral("JACK"); }
    std::vector<MidiPortInfo> InputPorts() override { return m_loopback->InputPorts(); }
    std::vector<MidiPortInfo> OutputPorts() override { return m_loopback->OutputPorts(); }
    std::unique_ptr<MidiInputConnection> OpenInput(int number, MidiInputSink* sink, MidiResult* result) override
    {
        return m_loopback->OpenInput(number, sink, result);
    }
    std::unique_ptr<MidiOutputConnection> OpenOutput(int number, MidiOutputSink* sink, MidiResult* result) override
    {
        return m_loopback->OpenOutput(number, sink, result);
    }
    bool ReportsOpenAndClose() const override { return m_loopback->ReportsOpenAndClose(); }
    std::chrono::milliseconds AnswerLimit() const override { return answerLimit; }
    void ListPortsInBackground(std::function<void(PortListing)> done) override
    {
        if (!listingResult)
            done({{}, {}, listingResult});
        else if (holdListings)
            m_listings.push_back(std::move(done));
        else
            MidiBackend::ListPortsInBackground(std::move(done));
    }
    /// Answers the listings held so far.
    void AnswerListings()
    {
        for (auto& done : std::exchange(m_listings, {}))
            MidiBackend::ListPortsInBackground(std::move(done));
    }
    void OpenInBackground(int in, int out, std::function<void(std::unique_ptr<MidiPendingOpen>)> done) override
    {
        if (!holdOpen || !holdOpen(in, out))
            MidiBackend::OpenInBackground(in, out, std::move(done));
    }

    std::chrono::milliseconds answerLimit{0};
    /// Listings answer only when the test lets them.
    bool holdListings = false;
    /// Which opens (input, output) never answer.
    std::function<bool(int in, int out)> holdOpen;
    /// A failed one: listings fail so, at once.
    MidiResult listingResult;

private:
    std::shared_ptr<LoopbackBackend> m_loopback;
    std::vector<std::function<void(PortListing)>> m_listings;
};

class LateMidiSystemTest : public DocumentTest {
protected:
    std::shared_ptr<MidiBackend> DocumentBackend() override { return late = std::make_shared<LateBackend>(backend); }

    /// Keeps the events going until the MIDI system's answer limit, started
    /// before, has passed (a timer started after it comes after it).
    static void LetTheAnswerLimitPass()
    {
        bool passed = false;
        QTimer::singleShot(1, [&] { passed = true; });
        while (!passed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::shared_ptr<LateBackend> late;
};

// Only the controller's or the B port's open is late, and the answer limit
// passes while the module's connect waits for the module: nothing of it runs
// inside that wait. Once the connect has ended, the user is told which port
// did not open (the module's did), then the device dialog comes; its OK
// leaves the module's connection as it is.
TEST_F(LateMidiSystemTest, ALateOpenBesideAConnectIsToldAfterItNamingThePort)
{
    struct Row {
        const char* what;
        int bPort, controller;
        unsigned text;
        QStringList ports;
    };
    const Row rows[] = {
        {"the keyboard's", -1, 2, 341, {QStringLiteral("\"Keyboard\"")}},
        {"the B port's", 1, -1, 342, {QStringLiteral("\"Proteus B\"")}},
        {"both", 1, 2, 343, {QStringLiteral("\"Keyboard\""), QStringLiteral("\"Proteus B\"")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dialog = {};
        Build(row.bPort, row.controller);
        StorePortChoice(BPort, row.bPort, QStringLiteral("Proteus B"));
        StorePortChoice(ControllerPort, row.controller, QStringLiteral("Keyboard"));
        late->holdOpen = [](int in, int out) { return in == 2 || out == 1; };
        bool dialogInsideAWait = false;
        document->SetDeviceDialogRunner([&, run = dialog.Runner()](Document::DeviceSettings& fields) {
            dialogInsideAWait = WaitGuard::IsWaiting();
            late->holdOpen = nullptr; // the MIDI system answers by now
            return run(fields);
        });
        dialog.edit = [](Document::DeviceSettings&) {}; // OK as it stands
        ASSERT_TRUE(document->OnNewDocument());
        Proteus& proteus = document->GetProteus();
        for (int i = 0; i < 200 && !proteus.IsReady(); ++i)
            proteus.PumpMessages();
        EXPECT_TRUE(proteus.IsReady());
        const QStringList duringTheConnect = Presenter().texts;
        Presenter().texts.clear(); // the module's own news
        ASSERT_TRUE(Until([&] { return dialog.runs > 0; }));

        EXPECT_FALSE(dialogInsideAWait);
        EXPECT_EQ(duringTheConnect.filter(QLatin1String("MIDI")), QStringList()) << "told inside the connect";
        QString text = LoadResourceString(row.text);
        for (const QString& port : row.ports)
            text.replace(text.indexOf(QLatin1String("%s")), 2, port);
        EXPECT_EQ(Presenter().texts, QStringList{text});
        EXPECT_TRUE(proteus.IsReady());
        EXPECT_EQ(env->logger->Count(QStringLiteral("MIDI port connected")), 1) << "the connect ran again";
        TearDown();
    }
}

// Configure MIDI chosen while the start-up waits for the MIDI system's ports
// takes that work over: the start-up's answer limit passing meanwhile neither
// tells nor brings a second dialog; after the dialog, OK or Cancel, the ports
// are looked for again, and a MIDI system that still does not answer is told once.
TEST_F(LateMidiSystemTest, ConfigureMidiDuringTheStartUpsWaitTakesItsWorkOver)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        dialog = {};
        Build();
        late->holdListings = true;
        ASSERT_TRUE(document->OnNewDocument());
        ASSERT_TRUE(document->WaitsForMidiSystem());
        document->SetDeviceDialogRunner([&, run = dialog.Runner()](Document::DeviceSettings& fields) {
            LetTheAnswerLimitPass();
            return run(fields);
        });
        if (ok)
            dialog.edit = [](Document::DeviceSettings&) {};
        document->OnConfigureMidi();
        ASSERT_TRUE(Until([&] { return !Presenter().texts.isEmpty(); }));
        LetTheAnswerLimitPass();
        EXPECT_EQ(dialog.runs, 1);
        EXPECT_EQ(Presenter().texts, QStringList{LoadResourceString(340)});
        TearDown();
    }
}

// The start-up's ports come while another modal dialog is open: they are
// opened once it has closed, not under it.
TEST_F(LateMidiSystemTest, PortsThatComeUnderAModalDialogAreOpenedOnceItCloses)
{
    Build();
    late->holdListings = true;
    late->answerLimit = std::chrono::hours(1);
    ASSERT_TRUE(document->OnNewDocument());
    Proteus& proteus = document->GetProteus();
    QDialog other;
    other.setModal(true);
    other.show();
    late->AnswerListings();
    EXPECT_FALSE(proteus.IsInputOpen() || proteus.IsOpening());
    EXPECT_FALSE(document->WaitsForMidiSystem()) << "the answer counts from when it came";
    other.accept();
    EXPECT_TRUE(Until([&] { return proteus.IsInputOpen(); }));
}

// A MIDI system that can not list its ports (no JACK server runs, at a start
// or after Configure MIDI's OK) is told as such, not as ports that are gone;
// the ports stay as stored, and once it runs again Configure MIDI offers them
// and connects.
TEST_F(LateMidiSystemTest, AMidiSystemThatDoesNotRunIsToldAsSuchAndThePortsStay)
{
    const MidiResult noServer = MidiResult::Fail(MidiError::NoDriver, QStringLiteral("no JACK server is running"));
    struct Row {
        const char* what;
        std::function<void()> fail;
    };
    const Row rows[] = {
        {"a start",
         [&] {
             Build();
             StorePortChoice(InputPort, 0, QStringLiteral("Proteus"));
             StorePortChoice(OutputPort, 0, QStringLiteral("Proteus"));
             late->listingResult = noServer;
             ASSERT_TRUE(document->OnNewDocument());
         }},
        {"Configure MIDI's OK",
         [&] {
             Start();
             document->GetProteus().ClosePort();
             Presenter().texts.clear(); // the module's own news
             late->listingResult = noServer;
             dialog.edit = [](Document::DeviceSettings&) {};
             document->OnConfigureMidi();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dialog = {};
        row.fail();
        EXPECT_EQ(Presenter().texts, QStringList{LoadResourceString(337)});
        EXPECT_EQ(document->GetInputPort(), 0);
        EXPECT_EQ(document->GetOutputPort(), 0);
        EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("InputPortName"), QString()), "Proteus");

        // The MIDI system runs again.
        late->listingResult = MidiResult::Ok();
        dialog.runs = 0;
        ConfigureMidiAsItStands();
        EXPECT_EQ(dialog.runs, 1);
        EXPECT_EQ(dialog.shown.inputPort, 0);
        EXPECT_EQ(dialog.shown.outputPort, 0);
        EXPECT_TRUE(document->GetProteus().IsReady());
        TearDown();
    }
}

// ------------------------------------------------------------ start-up without a module

class DocumentStartTest : public ::testing::Test {
protected:
    miditest::TestEnvironment env;
    std::shared_ptr<LoopbackBackend> backend = std::make_shared<LoopbackBackend>();
    ScriptedDeviceDialog dialog;
};

TEST_F(DocumentStartTest, PortChecksAtStartAskOnceEachAndClashesAreReportedFirst)
{
    struct Case {
        int input, output, controller, b;
        int runs;
        QStringList messages;
    };
    const QString clashController = LoadResourceString(223);
    const QString clashB = LoadResourceString(221);
    const Case cases[] = {
        {-1, -1, -1, -1, 1, {}},
        {0, -1, -1, -1, 1, {}},
        {0, 0, 0, -1, 1, {clashController}},
        {0, 0, -1, 0, 1, {clashB}},
        {0, 0, 0, 0, 2, {clashController, clashB}},
        {0, 0, 1, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.output << " " << c.controller << " " << c.b);
        GlobalConfigurations& settings = GetGlobalConfigurations();
        settings.SetDword(InputPort, std::uint32_t(c.input));
        settings.SetDword(OutputPort, std::uint32_t(c.output));
        settings.SetDword(ControllerPort, std::uint32_t(c.controller));
        settings.SetDword(BPort, std::uint32_t(c.b));
        env.presenter->texts.clear();
        ScriptedDeviceDialog scripted;
        Document document(backend);
        document.SetDeviceDialogRunner(scripted.Runner());
        EXPECT_TRUE(document.OnNewDocument());
        EXPECT_EQ(scripted.runs, c.runs);
        EXPECT_EQ(env.presenter->texts, c.messages);
    }
}

TEST_F(DocumentStartTest, TestModePostsAConnectAndOpensNoPort)
{
    GetGlobalConfigurations().SetBool(TestUI, true);
    Document document(backend);
    document.SetDeviceDialogRunner(dialog.Runner());
    EXPECT_TRUE(document.OnNewDocument());
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_FALSE(document.GetProteus().IsInputOpen() || document.GetProteus().IsOutputOpen());
    for (int i = 0; i < 50 && !document.GetProteus().IsReady(); ++i)
        document.GetProteus().PumpMessages();
    EXPECT_TRUE(document.GetProteus().IsConnected());
    GetGlobalConfigurations().SetBool(TestUI, false);
}

TEST_F(DocumentStartTest, WithoutAnyMidiTheDialogIsAskedAndCancelLeavesEverythingClosed)
{
    // No MIDI port at all: the dialog is the only way on; Cancel leaves it so.
    Document document(backend);
    document.SetDeviceDialogRunner(dialog.Runner());
    EXPECT_TRUE(document.OnNewDocument());
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(dialog.shown.inputPort, -1);
    EXPECT_EQ(dialog.shown.outputPort, -1);
    EXPECT_FALSE(document.GetProteus().IsInputOpen() || document.GetProteus().IsOutputOpen());
    EXPECT_FALSE(document.GetAltPort().IsOpenTimerRunning());
}

// A start with JACK chosen and no JACK server running: the user is told so,
// not that the stored ports are gone, and they stay as stored.
TEST_F(DocumentStartTest, AStartWithNoJackServerSaysSoAndKeepsThePorts)
{
    qputenv("JACK_DEFAULT_SERVER", "tabrine-absent-" + QByteArray::number(QCoreApplication::applicationPid()));
    qputenv("JACK_NO_START_SERVER", "1");
    StorePortChoice(InputPort, 3, QStringLiteral("Module:to-editor"));
    StorePortChoice(OutputPort, 3, QStringLiteral("Module:from-editor"));
    {
        Document document(std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("TabrineStart")));
        document.SetDeviceDialogRunner(dialog.Runner());
        EXPECT_TRUE(document.OnNewDocument());
        EXPECT_TRUE(Until([&] { return !env.presenter->texts.isEmpty(); }));
        EXPECT_EQ(env.presenter->texts, QStringList{LoadResourceString(337)});
        EXPECT_EQ(document.GetInputPort(), 3);
        EXPECT_EQ(document.GetOutputPort(), 3);
        EXPECT_EQ(dialog.runs, 0);
    }
    qunsetenv("JACK_DEFAULT_SERVER");
    qunsetenv("JACK_NO_START_SERVER");
}

TEST_F(DocumentStartTest, PortsAreKeptByNameAndReopenedByNameWhenTheirNumbersMove)
{
    // Keyboard 0, Spare 1, Proteus 2: the module on Proteus, the keyboard as controller.
    backend->AddDevice(QStringLiteral("Keyboard"));
    backend->AddDevice(QStringLiteral("Spare"));
    std::shared_ptr<LoopbackDevice> proteus = backend->AddDevice(QStringLiteral("Proteus"));
    {
        Document document(backend);
        ScriptedDeviceDialog scripted;
        scripted.edit = [](Document::DeviceSettings& f) {
            f.inputPort = f.outputPort = 2;
            f.controllerPort = 0;
        };
        document.SetDeviceDialogRunner(scripted.Runner());
        EXPECT_TRUE(document.OnNewDocument());
        EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("InputPortName"), QString()), "Proteus");
        EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("ControllerPortName"), QString()), "Keyboard");
    }

    // The keyboard is unplugged and another device comes: port 2 is now someone else's.
    backend->RemoveDevice(QStringLiteral("Keyboard"));
    std::shared_ptr<LoopbackDevice> intruder = backend->AddDevice(QStringLiteral("Intruder"));
    env.presenter->texts.clear();
    Document document(backend);
    document.SetDeviceDialogRunner(dialog.Runner());
    EXPECT_TRUE(document.OnNewDocument());
    EXPECT_EQ(document.GetInputPort(), 1);
    EXPECT_EQ(document.GetOutputPort(), 1);
    EXPECT_TRUE(proteus->IsInputOpen() && proteus->IsOutputOpen()) << "the module's own ports opened";
    EXPECT_FALSE(intruder->IsInputOpen() || intruder->IsOutputOpen());
    // The keyboard that is gone is said so, then the ports are offered again.
    EXPECT_EQ(env.presenter->texts, QStringList{LoadResourceString(227).replace(QStringLiteral("%s"), QStringLiteral("\"Keyboard\""))});
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_EQ(document.GetControllerPort(), -1);
    EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("ControllerPortName"), QString()), "Keyboard")
        << "kept for when it comes back";
}

} // namespace
