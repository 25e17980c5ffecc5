// The MIDI ports on a JACK server that does not answer (a private jackd
// stopped with SIGSTOP), on a real X display, with clicks sent through the X
// server as the user's are:
// - Configure Device: while the dialog asks the server for its ports, its
//   window keeps answering (a click on Cancel closes it) and its lists say
//   that the server does not answer, each line shown whole. The picture is
//   saved as screenshots/configure-device-no-answer.png.
// - Configure MIDI and OK: the ports are looked for and opened without
//   holding up the window, the user is told that the MIDI system does not
//   answer, and once it answers Configure MIDI and OK open them.
// - A start: the main window shows, the user is told that the MIDI system
//   does not answer, the dialog comes, and once the server answers it finds
//   the stored ports by their names.
// - A server killed after Configure MIDI's OK: told as the MIDI system.
#include "ApplicationFixture.h"
#include "support/ProgramDriver.h"
#include "support/Screenshots.h"
#include "support/Settle.h"
#include "support/TestStyle.h"

#include "app/Application.h"
#include "app/ConfigureDeviceDlg.h"
#include "app/Frame.h"
#include "core/MessageBox.h"
#include "core/StringIds.h"
#include "core/resources/GuiFont.h"
#include "midi/JackMidi.h"
#include "midi/PortSelection.h"
#include "midi/RtMidiBackend.h"
#include "sim/JackServer.h"
#include "ui/controls/EditCtrls.h"

#include <QApplication>
#include <QElapsedTimer>

#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

/// The one line a list shows in place of ports, as a screen reader reads it;
/// empty when it shows none.
QString Note(const QListWidget* list)
{
    if (list->count() != 1 || (list->item(0)->flags() & Qt::ItemIsSelectable))
        return {};
    return list->item(0)->data(Qt::AccessibleTextRole).toString();
}

/// Why the list's line is not shown whole (a row cut at the list's width or
/// height); empty when it is.
QString Cut(const QListWidget* list)
{
    const QListWidgetItem* item = list->item(0);
    const QRect row = list->visualItemRect(item);
    const QFontMetrics metrics(list->font());
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const QStringList lines = item->text().split(u'\n');
    for (const QString& line : lines)
        if (metrics.horizontalAdvance(line) > row.width() - margin || row.right() > list->viewport()->width())
            return QStringLiteral("\"%1\" is wider than the list's row (%2 pixels)").arg(line).arg(row.width());
    if (row.height() < int(lines.size()) * metrics.height() || row.bottom() > list->viewport()->height())
        return QStringLiteral("%1 lines do not fit the row's %2 pixels").arg(lines.size()).arg(row.height());
    return {};
}

// A private JACK server for a test on the real X display; it goes on (SIGCONT)
// and stops after the test.
class OnStoppedJack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(HaveXDoTool()) << "xdotool is missing: scripts/deps.sh installs it";
        qputenv("JACK_NO_START_SERVER", "1");
        QString why;
        if (!server.start(60s, &why, 256))
            GTEST_SKIP() << "no JACK server: " << why.toStdString();
        InstallGuiFont();
    }
    void TearDown() override
    {
        server.signal(SIGCONT);
        SetCurrentMidiBackend(nullptr);
        server.stop();
        qunsetenv("JACK_NO_START_SERVER");
    }
    /// Whether the base's SetUp skipped or failed the test.
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }

    sim::JackServer server;
};

class ConfigureDeviceOnStoppedJack : public OnStoppedJack {
protected:
    void SetUp() override
    {
        OnStoppedJack::SetUp();
        if (Stopped())
            return;
        StartTestStyle(&style, dir);
        styled = true;
    }
    void TearDown() override
    {
        if (styled)
            StopTestStyle(&style);
        OnStoppedJack::TearDown();
    }

    QTemporaryDir dir;
    GlobalStyle style;
    bool styled = false;
};

} // namespace

TEST_F(ConfigureDeviceOnStoppedJack, TheWindowAnswersAndTheListsSayTheServerDoesNotAnswer)
{
    auto backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("TabrineDialog"));
    SetCurrentMidiBackend(backend);
    ASSERT_TRUE(server.signal(SIGSTOP));

    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    dialog.m_inputPort = 0;
    dialog.m_outputPort = 1;
    dialog.m_bPort = -1;
    dialog.m_controllerPort = -1;
    dialog.m_deviceId = 16;
    dialog.m_longTimeout = 1000;
    dialog.m_writeDelay = 50;
    dialog.m_sysExDelay = 5;
    dialog.move(40, 40);
    const QString noAnswer = LoadResourceString(338);
    QString said, closed;
    bool closedWhileAsking = false;
    QTimer::singleShot(0, [&] {
        // Run as the dialog's own event loop runs it, as the program runs it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const bool says = WaitUntil(
            [&] {
                return !noAnswer.isEmpty() && Note(dialog.InputList()) == noAnswer
                       && Note(dialog.OutputList()) == noAnswer;
            },
            60s);
        said = Note(dialog.InputList());
        if (says) {
            Settle();
            EXPECT_FALSE(SaveScreenshot(&dialog, QStringLiteral("configure-device-no-answer"), 4).isEmpty());
            for (const QListWidget* list : {static_cast<QListWidget*>(dialog.InputList()),
                                            static_cast<QListWidget*>(dialog.OutputList())})
                EXPECT_EQ(Cut(list), QString()) << list->objectName().toStdString();
            // The server is still stopped: the listing has not come. A click on
            // Cancel goes through the X server, as the user's does.
            const auto* cancel = dialog.ItemAs<QPushButton>(2);
            if (ClickAt(cancel->mapToGlobal(cancel->rect().center())))
                WaitUntil([&] { return !dialog.isVisible(); }, 30s);
            closedWhileAsking = !dialog.isVisible() && Note(dialog.InputList()) == noAnswer;
        }
        if (dialog.isVisible()) {
            closed = QStringLiteral("the dialog was still open");
            dialog.reject();
        }
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(!said.isEmpty() && said == noAnswer)
        << "the lists did not say that the server does not answer: \"" << said.toStdString() << '"';
    EXPECT_TRUE(closedWhileAsking) << "Cancel did not close the dialog while the ports were asked for: "
                                   << closed.toStdString();

    // Once the server goes on, what the dialog left ends, the backend lists
    // and closes its client as ever, and the server takes clients.
    ASSERT_TRUE(server.signal(SIGCONT));
    backend->InputPorts();
    SetCurrentMidiBackend(nullptr);
    backend.reset();
    EXPECT_TRUE(server.waitUntilAnswering(30s)) << server.state().toStdString();
}

namespace {

// The string-table entry that says the MIDI system does not answer.
constexpr unsigned kNoAnswerMessage = 340;

// A private server stopped under the program's document or whole start-up,
// with a device on it: a client of the program's backend publishing two ports.
class MidiSystemOnStoppedJack : public OnStoppedJack {
protected:
    void SetUp() override
    {
        OnStoppedJack::SetUp();
        if (Stopped())
            return;
        device = std::make_unique<jackmidi::Client>(QStringLiteral("Module"));
        MidiResult r;
        talks = device->PublishOutput(QStringLiteral("to-editor"), nullptr, &r);
        ASSERT_TRUE(talks) << r.detail.toStdString();
        hears = device->PublishInput(QStringLiteral("from-editor"), &heard, &r);
        ASSERT_TRUE(hears) << r.detail.toStdString();
        ASSERT_TRUE(hears->Start());
        backend = std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("TabrineStopped"));
        SetCurrentMidiBackend(backend);
        GlobalConfigurations& settings = GetGlobalConfigurations();
        settings.SetDword(LongTimeout, 300);
        settings.SetDword(SysExDelay, 0);
    }
    void TearDown() override
    {
        server.signal(SIGCONT);
        SetCurrentMidiBackend(nullptr);
        backend.reset();
        if (hears)
            hears->Close();
        if (talks)
            talks->Close();
        device.reset();
        OnStoppedJack::TearDown();
    }

    /// Stores the device's ports as the module's, under numbers that name
    /// nothing now: the ports are found by their names.
    void StoreDevicePorts()
    {
        StorePortChoice(InputPort, 7, QStringLiteral("Module:to-editor"));
        StorePortChoice(OutputPort, 7, QStringLiteral("Module:from-editor"));
    }

    /// Waits for the dialog that is the active modal window and clicks its OK
    /// through the X server; false when none came.
    static bool ClickOkOfTheDialog()
    {
        ConfigureDeviceDlg* dialog = nullptr;
        WaitUntil(
            [&] {
                dialog = qobject_cast<ConfigureDeviceDlg*>(QApplication::activeModalWidget());
                return dialog && QTest::qWaitForWindowExposed(dialog);
            },
            60s);
        if (!dialog)
            return false;
        const auto* ok = dialog->ItemAs<QPushButton>(1);
        return ClickAt(ok->mapToGlobal(ok->rect().center()));
    }

    /// Stops the server, then runs Configure MIDI and clicks its OK; once the
    /// dialog has closed, afterOk runs (from the window's event loop).
    void OkWhileStopped(Document& document, std::function<void()> afterOk)
    {
        ASSERT_TRUE(server.signal(SIGSTOP));
        QTimer::singleShot(0, [afterOk] {
            ASSERT_TRUE(ClickOkOfTheDialog());
            WaitUntil([] { return !QApplication::activeModalWidget(); }, 60s);
            afterOk();
        });
        document.OnConfigureMidi();
    }

    // The device's input: whether the program has sent it anything (the
    // connect's first request, once the module's ports are open).
    struct Hears : MidiInputSink {
        void OnInputOpened() override {}
        void OnInputClosed() override {}
        void OnInputBytes(std::span<const std::uint8_t>) override { something.store(true); }
        void OnInputLongError(std::span<const std::uint8_t>) override {}
        void OnInputShortError(std::uint32_t) override {}
        std::atomic<bool> something{false};
    };

    miditest::TestEnvironment env;
    std::unique_ptr<jackmidi::Client> device;
    Hears heard;
    std::unique_ptr<MidiOutputConnection> talks;
    std::unique_ptr<MidiInputConnection> hears;
    std::shared_ptr<RtMidiBackend> backend;
};

} // namespace

// OK in Configure MIDI while the server does not answer: the ports are looked
// for and opened off the window's thread, so a call posted to the window's
// event loop after OK runs while the server is still stopped, before the
// program has given up on it; then the user is told that the MIDI system does
// not answer (not that a port is missing). Once the server goes on, Configure
// MIDI and OK open the module's ports.
TEST_F(MidiSystemOnStoppedJack, OkWhileTheServerDoesNotAnswerLeavesTheWindowAnsweringAndSaysSo)
{
    QTemporaryDir folder;
    GlobalResources resources;
    resources.SetDataLocations(*apptest::MakeLocations(folder));
    StoreDevicePorts();
    Document document(backend);
    bool ran = false;
    bool ranBeforeGivingUp = false;
    OkWhileStopped(document, [&] {
        QTimer::singleShot(0, [&] {
            ran = true;
            ranBeforeGivingUp = env.presenter->texts.isEmpty() && !env.logger->Contains(QStringLiteral("did not answer"));
        });
    });
    ASSERT_TRUE(WaitUntil([&] { return ran; }, 120s));
    EXPECT_TRUE(ranBeforeGivingUp) << "the window's events waited for the server:\n"
                                   << env.logger->Lines().join(u'\n').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !env.presenter->texts.isEmpty(); }, 120s))
        << env.logger->Lines().join(u'\n').toStdString();
    EXPECT_EQ(env.presenter->texts, QStringList{LoadResourceString(kNoAnswerMessage)});
    EXPECT_FALSE(document.GetProteus().IsInputOpen() || document.GetProteus().IsOutputOpen());

    // The server goes on: Configure MIDI and OK open the module's ports, found
    // by their names (the connect asks the device who it is).
    ASSERT_TRUE(server.signal(SIGCONT));
    QTimer::singleShot(0, [&] { ASSERT_TRUE(ClickOkOfTheDialog()); });
    document.OnConfigureMidi();
    EXPECT_TRUE(WaitUntil([&] { return heard.something.load(); }, 60s))
        << env.logger->Lines().join(u'\n').toStdString();
    document.GetProteus().ClosePort();
}

// OK in Configure MIDI while the server does not answer, and the server killed
// then: the user is told that the MIDI system does not run (not that the
// ports are gone), and the ports stay as stored.
TEST_F(MidiSystemOnStoppedJack, AServerKilledAfterOkIsToldAsTheMidiSystem)
{
    QTemporaryDir folder;
    GlobalResources resources;
    resources.SetDataLocations(*apptest::MakeLocations(folder));
    StoreDevicePorts();
    Document document(backend);
    OkWhileStopped(document, [&] { server.signal(SIGKILL); });
    ASSERT_TRUE(WaitUntil([&] { return !env.presenter->texts.isEmpty(); }, 120s))
        << env.logger->Lines().join(u'\n').toStdString();
    EXPECT_EQ(env.presenter->texts, QStringList{LoadResourceString(kNoJackServer)})
        << env.logger->Lines().join(u'\n').toStdString();
    EXPECT_EQ(document.GetInputPort(), 7);
    EXPECT_EQ(document.GetOutputPort(), 7);
}

// A start while the server does not answer: the main window shows first; the
// user is told that the MIDI system does not answer (not that a port is
// missing), and the device dialog comes over the window. Once the server goes
// on, the dialog finds the stored ports by their names under the numbers they
// have now, and its OK opens them.
TEST_F(MidiSystemOnStoppedJack, AStartWhileTheServerDoesNotAnswerShowsTheWindowAndSaysSo)
{
    QTemporaryDir folder;
    StoreDevicePorts();
    ASSERT_TRUE(server.signal(SIGSTOP));

    Application app;
    Application::Options options;
    options.backend = backend;
    options.locations = apptest::MakeLocations(folder);
    options.installMessagePresenter = false;
    options.showMainWindow = true;
    app.SetOptions(options);

    // The user's part, step by step from a timer (its steps run inside the
    // message's and the dialog's own event loops): the first message of the
    // start-up, the dialog, the server let go on, the stored port chosen by
    // its name once the lists fill, OK.
    bool visibleAtTheMessage = false;
    QStringList messagesAtTheDialog;
    QString inputChosen;
    int step = 0;
    QElapsedTimer sinceGoneOn; // a guard: a dialog that never chooses the port is cancelled
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<ConfigureDeviceDlg*>(QApplication::activeModalWidget());
        if (step == 0 && !env.presenter->texts.isEmpty()) {
            visibleAtTheMessage = app.GetMainWindow() && app.GetMainWindow()->isVisible();
            step = 1;
        } else if (step == 1 && dialog && dialog->isVisible()) {
            messagesAtTheDialog = env.presenter->texts;
            server.signal(SIGCONT);
            sinceGoneOn.start();
            step = 2;
        } else if (step == 2 && dialog && !dialog->InputList()->selectedItems().isEmpty()) {
            inputChosen = dialog->InputList()->selectedItems().first()->text();
            const auto* ok = dialog->ItemAs<QPushButton>(1);
            ClickAt(ok->mapToGlobal(ok->rect().center()));
            step = 3;
        } else if (step == 2 && dialog && sinceGoneOn.elapsed() > 60000) {
            dialog->reject();
            step = 3;
        }
    });
    user.start(20);
    ASSERT_TRUE(app.InitInstance(QString()));
    ASSERT_NE(app.GetMainWindow(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return step == 3; }, 180s)) << "stopped at step " << step << "\n"
                                                            << env.logger->Lines().join(u'\n').toStdString();
    EXPECT_TRUE(visibleAtTheMessage) << "the main window was not shown before the MIDI system was asked";
    ASSERT_FALSE(messagesAtTheDialog.isEmpty());
    EXPECT_EQ(messagesAtTheDialog.front(), LoadResourceString(kNoAnswerMessage));
    EXPECT_EQ(inputChosen, QStringLiteral("Module:to-editor"));
    EXPECT_TRUE(WaitUntil([&] { return heard.something.load(); }, 60s))
        << env.logger->Lines().join(u'\n').toStdString();
    user.stop();
    server.signal(SIGCONT);
    app.ExitInstance();
}
