// The program's main window on a real X display, started as the program
// starts it: with no MIDI at all (the device dialog cancelled) and in the
// test mode with the simulated connect. Screenshots go to the build folder's
// screenshots/ for a person to look at.
#include "ProgramOnScreen.h"

#include "app/Application.h"
#include "app/Frame.h"
#include "app/View.h"
#include "editors/EditorPopups.h"
#include "module/ParameterIds.h"
#include "support/Screenshots.h"
#include "support/ShortcutCheck.h"
#include "support/WindowManager.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/framework/Popup.h"

#include <QProcess>
#include <QStandardPaths>

#include <map>

#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

using namespace apptest;

namespace {

TEST(FrameXDisplayTest, MainWindowWithoutMidiAndInTestMode)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    miditest::TestEnvironment env;
    QTemporaryDir folder;
    struct Case {
        bool testUI;
        const char* title;
        const char* picture;
    };
    const Case cases[] = {{false, "Tabrine Studio -- No MIDI Port Found", "main-window-no-midi"},
                          {true, "Tabrine Studio", "main-window-test-mode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        GetGlobalConfigurations().SetBool(TestUI, c.testUI);
        ScriptedDeviceDialog dialog;
        Application app;
        Application::Options options;
        options.backend = std::make_shared<LoopbackBackend>();
        options.locations = MakeLocations(folder);
        options.installMessagePresenter = false;
        options.onDocumentCreated = [&dialog](Document& document) { document.SetDeviceDialogRunner(dialog.Runner()); };
        app.SetOptions(options);
        ASSERT_TRUE(app.InitInstance(QStringLiteral("Studio")));
        EXPECT_EQ(dialog.runs, c.testUI ? 0 : 1);
        Frame* frame = app.GetMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        Proteus& proteus = app.GetDocument()->GetProteus();
        for (int i = 0; c.testUI && i < 50 && !proteus.IsReady(); ++i)
            proteus.PumpMessages();
        QCoreApplication::processEvents();

        EXPECT_EQ(frame->windowTitle(), QString::fromLatin1(c.title));
        EXPECT_TRUE(EachKeyBoundOnce(frame));
        EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
        // The whole window lies on the screen, menu, panel and status bar inside it.
        const QRect screen = frame->screen()->geometry();
        EXPECT_TRUE(screen.contains(frame->frameGeometry()));
        EXPECT_TRUE(frame->menuBar()->isVisible());
        EXPECT_TRUE(frame->statusBar()->isVisible());
        EXPECT_GE(frame->GetView()->width(), frame->statusBar()->width() - 2);
        // The SysEx pane lies inside the status bar, beside the prompts.
        EXPECT_TRUE(frame->statusBar()->rect().contains(frame->SysExPane()->geometry()));
        EXPECT_FALSE(SaveScreenshot(frame, QString::fromLatin1(c.picture)).isEmpty());

        // Ctrl+Z undoes a step made since the menu was last shown (an empty
        // group, which needs no module to take it: without MIDI a module
        // parameter's undo is refused and stays).
        ParamRecord start(QStringLiteral("START_UNDO"), START_UNDO, 0), end(QStringLiteral("END_UNDO"), END_UNDO, 0);
        frame->GetView()->RecordChange(&start);
        frame->GetView()->RecordChange(&end);
        QTest::keyClick(frame, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(frame->GetView()->CanUndo());
        EXPECT_TRUE(frame->GetView()->CanRedo());

        // Ctrl+G is the main window's own key: it brings the device dialog.
        QTest::keyClick(frame, Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(dialog.runs, c.testUI ? 1 : 2);
        app.ExitInstance();
    }
    GetGlobalConfigurations().SetBool(TestUI, false);
}

TEST(FrameXDisplayTest, PopupsOpenBesideTheMainWindowAndComeBackWhereTheyWere)
{
    WindowManager manager;
    ASSERT_TRUE(manager.Start()) << "openbox is needed (scripts/deps.sh)";
    miditest::TestEnvironment env;
    QTemporaryDir folder;
    std::map<QString, QRect> places;
    {
        ProgramOnScreen program(folder);
        ASSERT_TRUE(program.Run());
        program.Frame()->move(20, 20);
        Settle();
        std::vector<int> items = program.EditorSwitches();
        items.push_back(0);
        QRect shown = program.Frame()->frameGeometry();
        int offset = 0;
        for (int item : items) {
            SCOPED_TRACE(item);
            QWidget* popup = program.Open(item);
            ASSERT_NE(popup, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
            Settle();
            const QRect frame = popup->frameGeometry();
            const QRect main = program.Frame()->frameGeometry();
            // Beside the main window, not over it and not at the screen's corner.
            // (A popup wider than the room beside it goes below or above it,
            // or, without room there either, against the screen's right edge.)
            const QRect screen = program.Frame()->screen()->availableGeometry();
            EXPECT_NE(frame.topLeft(), QPoint(0, 0));
            EXPECT_TRUE(frame.left() == main.left() + main.width() || frame.left() + frame.width() == main.left()
                        || frame.top() == main.top() + main.height() || frame.top() + frame.height() == main.top()
                        || frame.left() + frame.width() == screen.left() + screen.width())
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " main "
                << main.x() << "," << main.y() << " " << main.width() << "x" << main.height();
            EXPECT_TRUE(screen.contains(frame));
            shown = shown.united(frame);
            if (item == items.front()) {
                EXPECT_FALSE(SaveScreenArea(shown.adjusted(-4, -4, 4, 4), QStringLiteral("popup-first-place")).isEmpty());
            }
            // The user moves it (towards the middle of the screen); it is closed.
            offset += 24;
            const int across = frame.center().x() < screen.center().x() ? offset : -offset;
            popup->move(frame.topLeft() + QPoint(across, offset / 4));
            Settle();
            places[qobject_cast<BasicDialog*>(popup)->Name()] = popup->frameGeometry();
            program.Close(item);
            Settle();
        }
        for (const auto& [name, rect] : places)
            EXPECT_EQ(GetGlobalConfigurations().ReadString(name, QString()), Popup::FormatSavedRect(rect))
                << name.toStdString();
    }
    // The next run: each comes back where it was.
    ProgramOnScreen program(folder);
    ASSERT_TRUE(program.Run());
    std::vector<int> items = program.EditorSwitches();
    items.push_back(0);
    QRect all = program.Frame()->frameGeometry();
    for (int item : items) {
        QWidget* popup = program.Open(item);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        Settle();
        const QString name = qobject_cast<BasicDialog*>(popup)->Name();
        EXPECT_EQ(popup->frameGeometry().topLeft(), places[name].topLeft()) << name.toStdString();
        all = all.united(popup->frameGeometry());
    }
    EXPECT_FALSE(SaveScreenArea(all.adjusted(-4, -4, 4, 4), QStringLiteral("popups-back-where-they-were")).isEmpty());
    GetGlobalConfigurations().SetBool(TestUI, false);
}

TEST(FrameXDisplayTest, CtrlTabAndCtrlMInAPopupDoWhatTheyDoInTheMainWindow)
{
    ASSERT_TRUE(HaveXDoToolForKeys());
    WindowManager manager;
    ASSERT_TRUE(manager.Start()) << "openbox is needed (scripts/deps.sh)";
    miditest::TestEnvironment env;
    QTemporaryDir folder;
    ProgramOnScreen program(folder);
    ASSERT_TRUE(program.Run());
    std::map<QString, QWidget*> open; // the walk's order: by name
    for (int item : program.EditorSwitches()) {
        QWidget* popup = program.Open(item);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        open[qobject_cast<BasicDialog*>(popup)->Name()] = popup;
    }
    ASSERT_GE(open.size(), 4u);
    QWidget* first = open.begin()->second;
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));

    // Ctrl+Tab from popup to popup, then from the last back to the main window.
    std::vector<QWidget*> expected;
    for (auto it = std::next(open.begin()); it != open.end(); ++it)
        expected.push_back(it->second);
    expected.push_back(program.Frame());
    for (QWidget* next : expected) {
        ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+Tab")));
        EXPECT_TRUE(QTest::qWaitFor([next] { return QApplication::activeWindow() == next; }))
            << next->windowTitle().toStdString() << " was expected; active: "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
    }

    // Ctrl+M in a popup shows the Message Log, and again hides it.
    QWidget* log = program.Panel()->GetMessageLog();
    ASSERT_FALSE(log->isVisible());
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+m")));
    EXPECT_TRUE(QTest::qWaitFor([log] { return log->isVisible(); }));
    Settle();
    EXPECT_FALSE(SaveScreenArea(QRect(0, 0, 1280, 1024), QStringLiteral("popups-and-message-log")).isEmpty());
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    ASSERT_TRUE(PressKeys(QStringLiteral("ctrl+m")));
    EXPECT_TRUE(QTest::qWaitFor([log] { return !log->isVisible(); }));
    GetGlobalConfigurations().SetBool(TestUI, false);
}

} // namespace
