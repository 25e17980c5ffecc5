// The application object: start-up order, the configuration from the command
// line, one instance per configuration, the profile version, the Help menu,
// shutdown, and two configurations sharing one data folder.
#include "ApplicationFixture.h"

#include "app/AboutDlg.h"
#include "app/Application.h"
#include "app/Frame.h"
#include "app/View.h"
#include "core/Logger.h"
#include "core/MainWindowRepaint.h"
#include "core/ProgramEnd.h"
#include "core/RegistryKey.h"
#include "midi/PortSelection.h"
#include "core/resources/GlobalStyle.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/LogLines.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/ControlBase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace apptest;

namespace {

// Returns the index of the first logged line that contains the text, or -1 when none does, so
// tests can check both that a line was logged and that it was not.
int IndexOf(const miditest::RecordingLogger& logger, const QString& text)
{
    const QStringList lines = logger.Lines();
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return i;
    return -1;
}

// Each test gets its own temporary folder, test environment with its recording logger and
// presenter, and loopback backend; MakeApp wires all of them into the application's options, so
// nothing reaches the real desktop.
class ApplicationTest : public ::testing::Test {
protected:
    /// An application for this test's world; the device dialog cancels.
    std::unique_ptr<Application> MakeApp(const std::function<void(Application::Options&)>& adjust = {})
    {
        auto app = std::make_unique<Application>();
        Application::Options options;
        options.backend = backend;
        options.locations = MakeLocations(folder);
        // Messages go to the environment's recording presenter, and the main window stays hidden
        // unless a test turns this back on.
        options.installMessagePresenter = false;
        options.showMainWindow = false;
        // No viewer is started: each URL is recorded, and viewerStarts is returned as whether one
        // started, so a test can set it false to reach the message shown on failure.
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return viewerStarts;
        };
        // The same bin folder that MakeLocations names; Help and ReadMe files are looked for
        // there.
        options.programFolder = folder.filePath(QStringLiteral("bin"));
        // The About box is not run; its name and parent widget are recorded so a test can check
        // which box came up and over which window.
        options.runAboutBox = [this](CAboutDlg& about) {
            aboutShown << about.Name();
            aboutParents.push_back(about.parentWidget());
        };
        // Each new document gets a device dialog runner that records the dialog and, while
        // start-up runs, whether the main window was visible at that moment.
        options.onDocumentCreated = [this](Document& document) {
            document.SetDeviceDialogRunner([this, &document](Document::DeviceSettings&) {
                // Whether the main window shows when the dialog comes.
                Application* app = current;
                events << QStringLiteral("dialog");
                if (app && app->GetMainWindow())
                    events << (app->GetMainWindow()->isVisible() ? QStringLiteral("visible")
                                                                 : QStringLiteral("hidden"));
                (void)document;
                // Returning false cancels the dialog and leaves the port settings as they were.
                return false;
            });
        };
        // adjust runs after all the defaults above, so a test can replace any of them.
        if (adjust)
            adjust(options);
        app->SetOptions(options);
        return app;
    }

    // Publishes the application through current only for the span of InitInstance and clears it
    // afterwards, so no callback sees a pointer to an application that has already gone.
    bool Init(Application& app, const QString& commandLine)
    {
        current = &app;
        const bool ok = app.InitInstance(commandLine);
        current = nullptr;
        return ok;
    }

    // Path of a shared document in the data folder under the test's docs folder.
    QString DataFile(const QString& name) const { return folder.filePath(QStringLiteral("docs/Tabrine/") + name); }

    QTemporaryDir folder;
    miditest::TestEnvironment env;
    std::shared_ptr<LoopbackBackend> backend = std::make_shared<LoopbackBackend>();
    std::vector<QUrl> opened;
    bool viewerStarts = true;
    QStringList events;
    QStringList aboutShown;
    std::vector<QWidget*> aboutParents;
    Application* current = nullptr;
};

TEST_F(ApplicationTest, TheCommandLineNamesTheConfigurationItsFileAndItsLock)
{
    struct Case {
        QString commandLine, name, file, lock;
        bool warned;
    };
    // Names are trimmed, and a name with a slash or a quote falls back to the default
    // configuration with exactly one warning; in the lock name, spaces become %20 and an
    // apostrophe %27.
    const Case cases[] = {
        {QString(), "Settings", "Default.xml", "TabrineInstanceEvent_Settings.lock", false},
        {"Studio", "Studio", "Studio.xml", "TabrineInstanceEvent_Studio.lock", false},
        {"My Studio", "My Studio", "My Studio.xml", "TabrineInstanceEvent_My%20Studio.lock", false},
        {"  Studio ", "Studio", "Studio.xml", "TabrineInstanceEvent_Studio.lock", false},
        {"a/b", "Settings", "Default.xml", "TabrineInstanceEvent_Settings.lock", true},
        {"it's mine", "it's mine", "it's mine.xml", "TabrineInstanceEvent_it%27s%20mine.lock", false},
        // A quote cannot be in a file name on every system: the default configuration is used.
        {"\"Studio\"", "Settings", "Default.xml", "TabrineInstanceEvent_Settings.lock", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        // Cleared so that each case counts only its own warning.
        env.presenter->texts.clear();
        auto app = MakeApp();
        ASSERT_TRUE(Init(*app, c.commandLine));
        EXPECT_EQ(GetGlobalConfigurations().KeyName(), c.name);
        EXPECT_EQ(GetGlobalConfigurations().GetString(ConfigFile), c.file);
        EXPECT_EQ(Application::InstanceLockName(c.name), c.lock);
        // The lock file exists while the instance runs, and ExitInstance removes it, as the check
        // after it shows.
        EXPECT_TRUE(QFileInfo::exists(QDir(Application::InstanceLockFolder()).filePath(c.lock)));
        EXPECT_EQ(env.presenter->texts.size(), c.warned ? 1 : 0);
        EXPECT_EQ(app->ExitInstance(), Application::ExitOk);
        EXPECT_FALSE(QFileInfo::exists(QDir(Application::InstanceLockFolder()).filePath(c.lock)));
    }
}

TEST_F(ApplicationTest, StartUpRunsInOrderAndTheWindowComesBeforeThePorts)
{
    env.logger->SetLevel(3);
    auto app = MakeApp([](Application::Options& options) { options.showMainWindow = true; });
    ASSERT_TRUE(Init(*app, QStringLiteral("Studio")));
    // Ports unset: the device dialog came up once, over the window already shown.
    EXPECT_EQ(events, (QStringList{QStringLiteral("dialog"), QStringLiteral("visible")}));
    // Lines go to the log window in use: the test's until the panel's
    // Message Log exists, then that one.
    EXPECT_GE(IndexOf(*env.logger, QStringLiteral("Tabrine initialised")), 0);
    // Opening the ports is logged after the Message Log exists, so that line is in the panel's log
    // and not in the test logger.
    EXPECT_EQ(IndexOf(*env.logger, QStringLiteral("Opening MIDI ports")), -1);
    ASSERT_NE(app->GetMainWindow(), nullptr);
    LoggerPopup* messageLog = app->GetMainWindow()->GetView()->GetMessageLog();
    ASSERT_NE(messageLog, nullptr);
    bool opening = false;
    for (int i = 0; i < messageLog->Lines().Count(); ++i)
        opening = opening || messageLog->Lines().Line(i).contains(u"Opening MIDI ports");
    EXPECT_TRUE(opening);
    // The application's resources are the same object as the process-wide style.
    EXPECT_EQ(TheGlobalStyle(), app->GetResources());
    ASSERT_NE(app->GetMainWindow(), nullptr);
    EXPECT_EQ(app->GetDocument()->GetFirstView(), app->GetMainWindow()->GetView());
    // Cancelled with no MIDI: a window that says so.
    EXPECT_EQ(app->GetMainWindow()->windowTitle(), QStringLiteral("Tabrine Studio -- No MIDI Port Found"));
    // After ExitInstance, no document is left, and the shutdown line is looked for among the lines
    // waiting in the start-up log store.
    app->ExitInstance();
    // The document and its ports are gone before the shutdown is logged; with
    // the Message Log gone too, the line waits in the start-up logger.
    EXPECT_EQ(app->GetDocument(), nullptr);
    bool shutdown = false;
    for (const QString& line : TheTmpLogStore().TakeWaiting())
        shutdown = shutdown || line.contains(u"Tabrine shutdown");
    EXPECT_TRUE(shutdown);
}

// The stored port is gone at start-up and another is chosen in the dialog:
// once it is open, the panel names the port chosen, not the one that went,
// though no module answers there (nothing connects to show the names anew).
TEST_F(ApplicationTest, APortChosenAgainAtStartUpIsTheOneThePanelNames)
{
    // Two devices exist, but the stored input and output name a third that does not, so start-up
    // has to bring up the device dialog.
    backend->AddDevice(QStringLiteral("Synth A"));
    backend->AddDevice(QStringLiteral("Synth B"));
    StorePortChoice(InputPort, 0, QStringLiteral("Gone Synth"));
    StorePortChoice(OutputPort, 0, QStringLiteral("Gone Synth"));
    auto app = MakeApp([this](Application::Options& options) {
        options.showMainWindow = true;
        options.onDocumentCreated = [this](Document& document) {
            document.SetDeviceDialogRunner([this](Document::DeviceSettings& fields) {
                events << QStringLiteral("dialog");
                // The dialog chooses port 1, named Synth B, for both directions and accepts.
                fields.inputPort = fields.outputPort = 1;
                fields.inputName = fields.outputName = QStringLiteral("Synth B");
                return true;
            });
        };
    });
    ASSERT_TRUE(Init(*app, QStringLiteral("Studio")));
    EXPECT_EQ(events, QStringList{QStringLiteral("dialog")});
    // The chosen input is open even though no module answers on it, so the port labels can only
    // come from the choice itself.
    ASSERT_TRUE(app->GetDocument()->GetProteus().IsInputOpen());
    View* view = app->GetMainWindow()->GetView();
    EXPECT_EQ(view->ItemAs<QLabel>(View::InPortItem)->text(), QStringLiteral("Synth B"));
    EXPECT_EQ(view->ItemAs<QLabel>(View::OutPortItem)->text(), QStringLiteral("Synth B"));
    app->ExitInstance();
}

TEST_F(ApplicationTest, TestModeStartsWithoutTheDialogAndConnectsTheSimulatedModule)
{
    // Test mode skips the device dialog and connects to the simulated module; it is switched off
    // at the end because the configuration store outlives this test.
    GetGlobalConfigurations().SetBool(TestUI, true);
    auto app = MakeApp();
    ASSERT_TRUE(Init(*app, QString()));
    EXPECT_TRUE(events.isEmpty());
    Proteus& proteus = app->GetDocument()->GetProteus();
    // At most 50 pumps, so a connection that never becomes ready fails the check below instead of
    // hanging the test.
    for (int i = 0; i < 50 && !proteus.IsReady(); ++i)
        proteus.PumpMessages();
    EXPECT_TRUE(proteus.IsConnected());
    EXPECT_EQ(app->GetMainWindow()->windowTitle(), QStringLiteral("Tabrine"));
    app->ExitInstance();
    GetGlobalConfigurations().SetBool(TestUI, false);
}

// A wait for the module repaints the main window on every pass: it paints
// what has changed since the last paint, and nothing else.
TEST_F(ApplicationTest, AWaitPaintsOnlyWhatHasChanged)
{
    auto app = MakeApp();
    ASSERT_TRUE(Init(*app, QStringLiteral("Studio")));
    Frame* frame = app->GetMainWindow();
    ASSERT_NE(frame, nullptr);
    frame->show();
    // The first paint is let through before any filter is installed, so the counts below hold only
    // repaints.
    QCoreApplication::processEvents(); // the first paint

    // Counts the paints of every widget of the window.
    struct PaintCounter : QObject {
        std::map<QObject*, int> paints;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints[watched];
            return false;
        }
    } counter;
    for (QWidget* w : frame->findChildren<QWidget*>())
        w->installEventFilter(&counter);
    frame->installEventFilter(&counter);

    // Nothing has changed since the first paint, so this repaint pass must paint no widget at all.
    RepaintMainWindow();
    EXPECT_TRUE(counter.paints.empty()) << counter.paints.size() << " widgets painted with nothing changed";

    // Only the SysEx pane's text changes here: the next pass must repaint that pane and leave the
    // view unpainted.
    const std::uint8_t sysEx[] = {0xF0, 0x18, 0x0F, 0x00, 0x55, 0x02, 0x01, 0x01, 0x02, 0xF7};
    frame->SysExPane()->setText(Frame::SysExText(sysEx, sizeof sysEx));
    RepaintMainWindow();
    EXPECT_GE(counter.paints[frame->SysExPane()], 1);
    EXPECT_EQ(counter.paints[frame->GetView()], 0);
    app->ExitInstance();
}

TEST_F(ApplicationTest, ASecondInstanceOfAConfigurationIsRefusedAndSavesNothing)
{
    auto first = MakeApp();
    ASSERT_TRUE(Init(*first, QStringLiteral("Studio")));
    // An edit made by the first run, which has to reach the saved tooltips file when it exits.
    first->GetResources()->SetTooltipText(20400, QStringLiteral("the first run's tip"));

    env.presenter->texts.clear();
    auto second = MakeApp();
    // The refused run returns false, exits with ExitAlreadyRunning, shows message 207 once, and
    // builds neither a window nor a document.
    EXPECT_FALSE(Init(*second, QStringLiteral("Studio")));
    EXPECT_EQ(second->ExitCode(), Application::ExitAlreadyRunning);
    EXPECT_EQ(env.presenter->texts, QStringList{LoadResourceString(207)});
    EXPECT_EQ(second->GetMainWindow(), nullptr);
    EXPECT_EQ(second->GetDocument(), nullptr);
    // An edit in the refused run: its ExitInstance must save nothing, so the tooltips file does
    // not exist yet.
    second->GetResources()->SetTooltipText(20400, QStringLiteral("the refused run's tip"));
    EXPECT_EQ(second->ExitInstance(), Application::ExitAlreadyRunning);
    EXPECT_FALSE(QFileInfo::exists(DataFile(QStringLiteral("Tooltips.xml"))));

    // Another configuration runs beside the first.
    auto other = MakeApp();
    // A configuration with another name takes its own lock and starts beside the first.
    EXPECT_TRUE(Init(*other, QStringLiteral("Stage")));
    other->ExitInstance();

    // Only the first run's exit writes the tooltips file, and the file holds the first run's tip
    // but not the refused run's.
    EXPECT_EQ(first->ExitInstance(), Application::ExitOk);
    QFile tips(DataFile(QStringLiteral("Tooltips.xml")));
    ASSERT_TRUE(tips.open(QIODevice::ReadOnly));
    const QByteArray saved = tips.readAll();
    EXPECT_TRUE(saved.contains("the first run's tip"));
    EXPECT_FALSE(saved.contains("the refused run's tip"));

    // The configuration is free again once its instance has ended.
    auto again = MakeApp();
    EXPECT_TRUE(Init(*again, QStringLiteral("Studio")));
    again->ExitInstance();
}

// The child process of the test below: holds the instance lock of the
// configuration named by the environment until it is killed.
TEST(ApplicationLockHolder, HoldsTheLockUntilKilled)
{
    // The parent test starts this binary with the variable set; run directly, without it, the test
    // skips.
    const QString name = qEnvironmentVariable("TABRINE_TEST_HOLD_LOCK");
    if (name.isEmpty())
        GTEST_SKIP() << "runs only as the child process of a lock test";
    QLockFile lock(QDir(Application::InstanceLockFolder()).filePath(Application::InstanceLockName(name)));
    lock.setStaleLockTime(0);
    // tryLock(0) does not wait, so the lock has to be free the moment the child starts.
    ASSERT_TRUE(lock.tryLock(0));
    // The parent reads standard output until this line appears before it tries the same
    // configuration; the flush makes it visible at once.
    std::fputs("locked\n", stdout);
    std::fflush(stdout);
    // Sleeps forever, so the lock is never let go normally; only being killed ends the child.
    for (;;)
        QThread::sleep(1);
}

TEST_F(ApplicationTest, AtTheEndOfTheDesktopSessionTheRunsEditsAndWindowPlaceAreSaved)
{
    // Runs once without and once with leave to ask the user; with no unsaved editor both must let
    // the session end.
    for (const bool mayAsk : {false, true}) {
        SCOPED_TRACE(mayAsk);
        QFile::remove(DataFile(QStringLiteral("Tooltips.xml")));
        // The stored main-frame place is cleared, so the check below shows that ending the session
        // wrote it again.
        GetGlobalConfigurations().WriteString(QStringLiteral("MainFrame"), QString());
        auto app = MakeApp();
        ASSERT_TRUE(Init(*app, QString()));
        const QString tip = QStringLiteral("tip of a session that ends %1").arg(mayAsk);
        app->GetResources()->SetTooltipText(20400, tip);
        // No editor has anything unsaved: nothing keeps the program running.
        EXPECT_TRUE(app->OnSessionEnd(mayAsk));
        QFile tips(DataFile(QStringLiteral("Tooltips.xml")));
        // The file must exist straight after OnSessionEnd, before ExitInstance runs.
        ASSERT_TRUE(tips.open(QIODevice::ReadOnly)) << "saved before the session manager ends the program";
        EXPECT_TRUE(tips.readAll().contains(tip.toUtf8()));
        EXPECT_FALSE(GetGlobalConfigurations().ReadString(QStringLiteral("MainFrame"), QString()).isEmpty());
        EXPECT_TRUE(env.presenter->texts.isEmpty()) << env.presenter->texts.join(u'\n').toStdString();
        app->ExitInstance();
    }
}

// SIGTERM at any moment of start-up (the program catches it before anything
// else) ends the run through the normal shutdown as soon as start-up can
// take it: nothing more is built, no dialog waits, the run's edits of the
// shared documents are kept once the instance has started, and the instance
// lock and the signal handlers are let go.
TEST_F(ApplicationTest, ASignalDuringStartUpEndsItThroughTheNormalShutdown)
{
    // When the SIGTERM arrives: before InitInstance, with the handlers installed by hand, from the
    // document-created callback, or from inside the device dialog.
    enum class When { BeforeStartUp, WhileTheDocumentIsMade, InTheDeviceDialog };
    const struct Row {
        const char* name;
        When when;
        bool started; // the instance lock was taken: the shared documents are saved
    } rows[] = {
        {"before start-up", When::BeforeStartUp, false},
        {"while the document is made", When::WhileTheDocumentIsMade, true},
        {"in the device dialog", When::InTheDeviceDialog, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(DataFile(QStringLiteral("Tooltips.xml")));
        env.logger->Clear();
        const QString tip = QStringLiteral("tip of a run ended %1").arg(QLatin1String(row.name));
        int dialogs = 0;
        auto app = MakeApp([&](Application::Options& options) {
            options.endOnSignals = true;
            options.onDocumentCreated = [&, this](Document& document) {
                // The tip is set before any signal, so whether it is saved shows whether the
                // shared documents were written.
                current->GetResources()->SetTooltipText(20400, tip);
                if (row.when == When::WhileTheDocumentIsMade)
                    std::raise(SIGTERM);
                document.SetDeviceDialogRunner([&](Document::DeviceSettings&) {
                    ++dialogs;
                    if (row.when == When::InTheDeviceDialog)
                        std::raise(SIGTERM);
                    return false;
                });
            };
        });
        if (row.when == When::BeforeStartUp) {
            // Installs the handlers first, so the signal raised next is caught and not left to end
            // the test process.
            ASSERT_TRUE(Application::CatchEndSignals());
            std::raise(SIGTERM);
        }
        // A signalled start-up returns false, keeps ExitOk as its exit code, and records that an
        // end was asked for.
        EXPECT_FALSE(Init(*app, QStringLiteral("Signalled")));
        EXPECT_EQ(app->ExitCode(), Application::ExitOk);
        EXPECT_TRUE(app->EndRequested());
        // Lines go to the test's log until the panel's Message Log exists.
        auto logged = [&](const QString& text) {
            if (env.logger->Contains(text))
                return true;
            LoggerPopup* messageLog = app->GetMainWindow() ? app->GetMainWindow()->GetView()->GetMessageLog() : nullptr;
            for (int i = 0; messageLog && i < messageLog->Lines().Count(); ++i)
                if (messageLog->Lines().Line(i).contains(text))
                    return true;
            return false;
        };
        EXPECT_TRUE(logged(QStringLiteral("Ending on signal 15")));
        // At most one dialog: a signal raised inside the dialog must not lead to another.
        EXPECT_LE(dialogs, 1);
        EXPECT_TRUE(env.presenter->texts.isEmpty()) << env.presenter->texts.join(u'\n').toStdString();
        EXPECT_EQ(app->ExitInstance(), Application::ExitOk);
        bool shutdown = env.logger->Contains(QStringLiteral("Tabrine shutdown"));
        for (const QString& line : TheTmpLogStore().TakeWaiting())
            shutdown = shutdown || line.contains(u"Tabrine shutdown");
        EXPECT_TRUE(shutdown);
        // After the exit, no instance lock is held, the process-wide ending flag is cleared, and
        // SIGTERM's handler is back to SIG_DFL.
        EXPECT_FALSE(app->HoldsInstanceLock());
        EXPECT_FALSE(ProgramEnding()) << "the end is over with the run";
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
        QFile tips(DataFile(QStringLiteral("Tooltips.xml")));
        // The tip is saved exactly in the rows where the instance lock had been taken.
        EXPECT_EQ(tips.open(QIODevice::ReadOnly) && tips.readAll().contains(tip.toUtf8()), row.started);
    }
}

TEST_F(ApplicationTest, AtTheEndOfTheDesktopSessionAnEditorWithUnsavedChangesAsksWhenItMay)
{
    // An editor that keeps its unsaved changes: it refuses every change of preset or channel.
    struct UnsavedEditor : ControlBase {
        using ControlBase::ControlBase;
        bool AllowParameterChange(ParamRecord*) override
        {
            ++asked;
            return false;
        }
        int asked = 0;
    };
    GetGlobalConfigurations().SetBool(TestUI, true);
    auto app = MakeApp();
    ASSERT_TRUE(Init(*app, QString()));
    Proteus& proteus = app->GetDocument()->GetProteus();
    for (int i = 0; i < 50 && !proteus.IsReady(); ++i)
        proteus.PumpMessages();
    View* view = app->GetMainWindow()->GetView();
    // Added to the view so that OnSessionEnd finds the editor among its controls.
    UnsavedEditor editor(view);
    int window = 0;
    editor.SetControlWindow(reinterpret_cast<QWidget*>(&window));
    view->AddControl(&editor);
    app->GetResources()->SetTooltipText(20400, QStringLiteral("tip of a session that goes on"));

    // With leave to ask, the editor's refusal keeps the program running, and nothing is saved yet.
    EXPECT_FALSE(app->OnSessionEnd(true)) << "the editor keeps the program running";
    EXPECT_GT(editor.asked, 0);
    EXPECT_FALSE(QFileInfo::exists(DataFile(QStringLiteral("Tooltips.xml"))));
    // Not allowed to ask: nothing keeps it, the run's edits are saved.
    editor.asked = 0;
    // Without leave to ask, the editor is not consulted at all and the run's edits are written.
    EXPECT_TRUE(app->OnSessionEnd(false));
    EXPECT_EQ(editor.asked, 0);
    EXPECT_TRUE(QFileInfo::exists(DataFile(QStringLiteral("Tooltips.xml"))));
    // The view forgets its controls before the editor on the stack goes out of scope, so it keeps
    // no pointer to it.
    view->ForgetControls();
    app->ExitInstance();
    GetGlobalConfigurations().SetBool(TestUI, false);
}

TEST_F(ApplicationTest, AConfigurationHeldByAnotherProcessIsFreeAgainWhenThatProcessDies)
{
    // Runs this same test binary as a child, filtered to the lock holder, with the configuration
    // to hold named in its environment.
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TABRINE_TEST_HOLD_LOCK"), QStringLiteral("Studio"));
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ApplicationLockHolder.*")});
    ASSERT_TRUE(holder.waitForStarted());
    QByteArray output;
    // Reads until "locked" has arrived or a single wait passes 60000 ms with no output.
    while (!output.contains("locked") && holder.waitForReadyRead(60000))
        output += holder.readAllStandardOutput();
    ASSERT_TRUE(output.contains("locked")) << output.toStdString();

    auto refused = MakeApp();
    EXPECT_FALSE(Init(*refused, QStringLiteral("Studio")));
    EXPECT_EQ(refused->ExitInstance(), Application::ExitAlreadyRunning);

    // The holder ends without letting go (as in a crash): the lock is free.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    auto next = MakeApp();
    EXPECT_TRUE(Init(*next, QStringLiteral("Studio")));
    EXPECT_EQ(next->ExitInstance(), Application::ExitOk);
}

TEST_F(ApplicationTest, TwoConfigurationsRunningAtOnceKeepEachOthersEditsToTheSharedDocuments)
{
    auto studio = MakeApp();
    ASSERT_TRUE(Init(*studio, QStringLiteral("Studio")));
    auto stage = MakeApp();
    ASSERT_TRUE(Init(*stage, QStringLiteral("Stage")));

    // The two runs edit different tooltip ids and different slots of the same function-name list,
    // so each exit has to keep what the other wrote.
    studio->GetResources()->SetTooltipText(20400, QStringLiteral("tip from the studio"));
    studio->GetResources()->SetFunctionName(QStringLiteral("ARP"), 3, QStringLiteral("Studio arp"));
    stage->GetResources()->SetTooltipText(20401, QStringLiteral("tip from the stage"));
    stage->GetResources()->SetFunctionName(QStringLiteral("ARP"), 4, QStringLiteral("Stage arp"));
    studio->ExitInstance();
    stage->ExitInstance();

    // A fresh resources object loading from the same folder shows what ended up saved.
    GlobalResources reread;
    reread.SetDataLocations(*MakeLocations(folder));
    reread.LoadDocuments();
    GetGlobalConfigurations().SetDword(EnableTooltips, 2);
    EXPECT_EQ(reread.GetTooltipText(20400), QStringLiteral("tip from the studio"));
    EXPECT_EQ(reread.GetTooltipText(20401), QStringLiteral("tip from the stage"));
    std::map<int, QString> names;
    EXPECT_TRUE(reread.GetFunctionNames(QStringLiteral("ARP"), names));
    EXPECT_EQ(names[3], QStringLiteral("Studio arp"));
    EXPECT_EQ(names[4], QStringLiteral("Stage arp"));
}

TEST_F(ApplicationTest, AnOldProfileVersionResetsTheConfigurationFile)
{
    struct Case {
        std::optional<std::uint32_t> version;
        bool reset;
    };
    // An absent version, 0 or 0x10003 resets the configuration file to Default.xml, while 0x10004
    // and later keep it; in every case the stored version becomes 0x10022, the value
    // CheckProfileVersion returns.
    const Case cases[] = {{std::nullopt, true}, {0u, true}, {0x10003u, true}, {0x10004u, false}, {0x10022u, false}};
    const QString program = QString::fromUtf16(kProgramRegistryKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? int(*c.version) : -1);
        RegistryKey version(program + QStringLiteral("\\Version"), true);
        RegistryKey settings(program + QStringLiteral("\\Settings"), true);
        // Deleted first, so the case without a version really starts with none stored.
        version.DeleteValue(QStringLiteral("Version"));
        if (c.version)
            version.WriteDword(QStringLiteral("Version"), *c.version);
        settings.WriteString(QStringLiteral("ConfigFile"), QStringLiteral("Old.xml"));
        EXPECT_EQ(Application::CheckProfileVersion(), 0x10022u);
        EXPECT_EQ(version.ReadDword(QStringLiteral("Version"), 0), 0x10022u);
        EXPECT_EQ(settings.ReadString(QStringLiteral("ConfigFile"), QString(), false),
                  c.reset ? QStringLiteral("Default.xml") : QStringLiteral("Old.xml"));
    }
}

TEST_F(ApplicationTest, HelpIsFoundBesideTheProgramOrInTheHelpFolder)
{
    const QString bin = folder.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    // An empty program folder gives an empty path; otherwise the first place named is the help
    // folder beside the program folder.
    EXPECT_EQ(Application::HelpFilePath(QString()), QString());
    EXPECT_EQ(Application::HelpFilePath(bin), folder.filePath(QStringLiteral("help/tabrine.html")));

    auto app = MakeApp();
    ASSERT_TRUE(Init(*app, QString()));
    env.presenter->texts.clear();
    // Neither place has it: message 230, nothing opened.
    app->GetMainWindow()->RunCommand(cmd::HelpFinder);
    EXPECT_EQ(env.presenter->texts, QStringList{LoadResourceString(230)});
    EXPECT_TRUE(opened.empty());

    QDir().mkpath(folder.filePath(QStringLiteral("help")));
    QFile(folder.filePath(QStringLiteral("help/tabrine.html"))).open(QIODevice::WriteOnly);
    // With only the help-folder copy, the finder opens it; the Help command then opens the copy
    // beside the program, though the help-folder copy still exists.
    app->GetMainWindow()->RunCommand(cmd::HelpFinder);
    QFile(QDir(bin).filePath(QStringLiteral("tabrine.html"))).open(QIODevice::WriteOnly);
    app->GetMainWindow()->RunCommand(cmd::Help);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder.filePath(QStringLiteral("help/tabrine.html"))));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(QDir(bin).filePath(QStringLiteral("tabrine.html"))));
    app->ExitInstance();
}

TEST_F(ApplicationTest, WebSiteReadMeAndAboutFromTheHelpMenu)
{
    auto app = MakeApp();
    ASSERT_TRUE(Init(*app, QString()));
    Frame& frame = *app->GetMainWindow();
    frame.RunCommand(cmd::ReadMe); // no ReadMe anywhere: nothing happens
    EXPECT_TRUE(opened.empty());
    frame.RunCommand(cmd::WebSite);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], Application::WebSiteUrl());

    QDir().mkpath(folder.filePath(QStringLiteral("bin")));
    QFile(folder.filePath(QStringLiteral("bin/ReadMe.txt"))).open(QIODevice::WriteOnly);
    frame.RunCommand(cmd::ReadMe);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(folder.filePath(QStringLiteral("bin/ReadMe.txt"))));
    // Shift+F1: the About box over the main window.
    ASSERT_TRUE(frame.Action(cmd::About)->isEnabled());
    frame.Action(cmd::About)->trigger();
    EXPECT_EQ(aboutShown, QStringList{QStringLiteral("About Box")});
    ASSERT_EQ(aboutParents.size(), 1u);
    EXPECT_EQ(aboutParents[0], &frame);
    app->ExitInstance();
}

TEST_F(ApplicationTest, HelpWebSiteAndReadMeSayWhereToLookWhenNoViewerStarts)
{
    const QString bin = folder.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile(QDir(bin).filePath(QStringLiteral("tabrine.html"))).open(QIODevice::WriteOnly);
    QFile(QDir(bin).filePath(QStringLiteral("ReadMe.txt"))).open(QIODevice::WriteOnly);
    auto app = MakeApp();
    ASSERT_TRUE(Init(*app, QString()));
    // From here on every open reports that no viewer started.
    viewerStarts = false;
    struct Case {
        int command;
        QString place;
    };
    const Case cases[] = {
        {cmd::HelpFinder, QDir::toNativeSeparators(QDir(bin).filePath(QStringLiteral("tabrine.html")))},
        {cmd::WebSite, Application::WebSiteUrl().toString()},
        {cmd::ReadMe, QDir::toNativeSeparators(QDir(bin).filePath(QStringLiteral("ReadMe.txt")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        env.presenter->texts.clear();
        app->GetMainWindow()->RunCommand(c.command);
        ASSERT_EQ(env.presenter->texts.size(), 1);
        // Each command shows message 226 with its %s replaced by the place it tried: a native file
        // path, or the web site's URL.
        EXPECT_EQ(env.presenter->texts[0], LoadResourceString(226).replace(QStringLiteral("%s"), c.place));
    }
    app->ExitInstance();
}

} // namespace
