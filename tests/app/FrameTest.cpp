// The main window: title by configuration and connection state, the SysEx
// pane (and what screen readers hear of it), its size and position, its menu and keys, the next-popup walk (and
// where it puts the focus) and the Message Log command.
#include "ApplicationFixture.h"

#include "app/Frame.h"
#include "app/View.h"
#include "support/ShortcutCheck.h"
#include "ui/framework/BasicDialog.h"
#include "ui/framework/CommandIds.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

using namespace apptest;

namespace {

class FrameTest : public ::testing::Test {
protected:
    miditest::TestEnvironment env;
    // Each test gets its own loopback backend with one device, so there is a port to open.
    std::shared_ptr<LoopbackBackend> backend = std::make_shared<LoopbackBackend>();
    std::shared_ptr<LoopbackDevice> device = backend->AddDevice(QStringLiteral("Proteus"));
};

TEST_F(FrameTest, TitleFollowsConfigurationAndConnection)
{
    enum State { NoPort, NotConnected, Connected, TestMode };
    struct Case {
        const char* configuration;
        State state;
        const char* title;
    };
    // Worked: "Studio" appears after "Tabrine", but "Settings" does not. Lowercase "settings" does
    // appear, so the match is case-sensitive. Test mode titles like a connected module.
    const Case cases[] = {
        {"Settings", NoPort, "Tabrine -- No MIDI Port Found"},
        {"Settings", NotConnected, "Tabrine -- Not Connected"},
        {"Settings", Connected, "Tabrine"},
        {"Settings", TestMode, "Tabrine"},
        {"Studio", NoPort, "Tabrine Studio -- No MIDI Port Found"},
        {"Studio", NotConnected, "Tabrine Studio -- Not Connected"},
        {"Studio", Connected, "Tabrine Studio"},
        {"Studio", TestMode, "Tabrine Studio"},
        {"settings", NoPort, "Tabrine settings -- No MIDI Port Found"},
        {"settings", Connected, "Tabrine settings"},
        {"settings", TestMode, "Tabrine settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configuration) + " " + c.title);
        // The configuration name and TestUI flag are global, so each case sets them, and TestUI is
        // reset at the end of each case.
        GetGlobalConfigurations().SetKeyName(QString::fromLatin1(c.configuration));
        GetGlobalConfigurations().SetBool(TestUI, c.state == TestMode);
        // A new document and frame for each case, so no state carries over from the last one.
        Document document(backend);
        Frame frame(document);
        Proteus& proteus = document.GetProteus();
        // NoPort and TestMode leave the port closed; the other two states open it.
        if (c.state == NotConnected || c.state == Connected) {
            ASSERT_TRUE(proteus.OpenPort(0, 0, 0, 1000, 0, 0, false));
        }
        // Only the Connected case marks the module as answering.
        proteus.SetReady(c.state == Connected);
        frame.OnUpdateFrameTitle();
        EXPECT_EQ(frame.windowTitle(), QString::fromLatin1(c.title));
        // Readiness is reset before the document is destroyed.
        proteus.SetReady(false);
        GetGlobalConfigurations().SetBool(TestUI, false);
    }
}

TEST_F(FrameTest, AnUnansweredOpenEndsInTheTitle)
{
    Document document(backend);
    Frame frame(document);
    Proteus& proteus = document.GetProteus();
    device->HoldOpen(true); // the MIDI system never reports the ports open
    ASSERT_TRUE(proteus.OpenPort(0, 0, 0, 1, 0, 0, false));
    document.UpdateFrameTitle();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine -- Not Connected"));
    // At most 50 pumps, so a port that never closes fails the test instead of hanging it.
    for (int i = 0; i < 50 && proteus.IsInputOpen(); ++i)
        proteus.PumpMessages();
    // Once the open is given up on, the port counts as not found.
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine -- No MIDI Port Found"));
    EXPECT_EQ(env.presenter->texts.size(), 1); // "Device not responding"
}

// With no module none of the panel's controls can take the keyboard: the
// panel takes it itself, so the window is not left without a focus, and a
// reader names it with the state the title shows (not with a part of a
// configuration's name that looks like one).
TEST_F(FrameTest, APanelWithNoUsableControlTakesTheKeyboardAndIsToldByTheTitlesState)
{
    const QString before = GetGlobalConfigurations().KeyName();
    // A shared_ptr holding null still calls its deleter, so the configuration name is restored
    // however the test ends, even after a failed ASSERT.
    const std::shared_ptr<void> back(nullptr, [before](void*) { GetGlobalConfigurations().SetKeyName(before); });
    // The name itself contains " -- ", the separator used in the title.
    GetGlobalConfigurations().SetKeyName(QStringLiteral("Live -- Stage"));
    Document document(backend);
    Frame frame(document);
    View* panel = frame.GetView();
    panel->OnInitialUpdate(); // as the program starts
    frame.show();
    frame.OnUpdateFrameTitle();
    // Activating the window is what hands out the keyboard focus.
    QApplication::setActiveWindow(&frame);
    EXPECT_EQ(QApplication::focusWidget(), panel);
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(panel);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("Panel"));
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine Live -- Stage -- No MIDI Port Found"));
    // Worked: the title ends "Stage -- No MIDI Port Found", yet only "No MIDI Port Found" is told,
    // so the state does not come from splitting the title.
    EXPECT_EQ(told->text(QAccessible::Description), QStringLiteral("No MIDI Port Found"));
    QApplication::setActiveWindow(nullptr);
}

TEST_F(FrameTest, SysExPaneShowsAtMostTheFirstEightyBytes)
{
    Document document(backend);
    Frame frame(document);
    const std::uint8_t three[] = {0xF0, 0x7E, 0xF7};
    frame.ShowSysEx(three, 3);
    // Each byte is shown as two uppercase hex digits followed by a space, the last one included.
    EXPECT_EQ(frame.SysExPane()->text(), QStringLiteral("SysEx: F0 7E F7 "));
    EXPECT_EQ(frame.SysExPane()->objectName(), QStringLiteral("item32777"));

    // Byte i holds i, so each entry expected is i in hex.
    std::vector<std::uint8_t> long100(100);
    for (int i = 0; i < 100; ++i)
        long100[std::size_t(i)] = std::uint8_t(i);
    // Lengths 0, 80, 81 and 100 cover an empty message, the limit exactly and just over it. 0
    // leaves only "SysEx: "; 81 stops at byte 79, "4F ".
    for (unsigned length : {0u, 80u, 81u, 100u}) {
        SCOPED_TRACE(length);
        QString expected = QStringLiteral("SysEx: ");
        for (unsigned i = 0; i < std::min(length, 80u); ++i)
            expected += QStringLiteral("%1 ").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        frame.ShowSysEx(long100.data(), length);
        EXPECT_EQ(frame.SysExPane()->text(), expected);
    }
}

TEST_F(FrameTest, ScreenReadersReadTheSysExPaneAsAStatusLine)
{
    Document document(backend);
    Frame frame(document);
    const std::uint8_t message[] = {0xF0, 0x18, 0x0F, 0x00, 0xF7};
    // A shorter message first, then the full one, so the text read must follow a change.
    frame.ShowSysEx(message, 3);
    frame.ShowSysEx(message, 5);
    // A line of text in the status bar: a reader reads the text itself
    // (its text, which readers never keep, not a name they would), told what
    // it is by its description.
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(frame.SysExPane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->role(), QAccessible::StaticText);
    EXPECT_EQ(pane->text(QAccessible::Description), QStringLiteral("Last SysEx message"));
    ASSERT_NE(pane->textInterface(), nullptr);
    // The pane's own text ends in a space (see above), but the text a reader gets has none.
    EXPECT_EQ(pane->textInterface()->text(0, -1), QStringLiteral("SysEx: F0 18 0F 00 F7"));
    frame.ShowSysEx(message, 3);
    // Shrinking back to three bytes is read in full, again with no trailing space.
    EXPECT_EQ(pane->textInterface()->text(0, pane->textInterface()->characterCount()),
              QStringLiteral("SysEx: F0 18 0F"));
}

TEST_F(FrameTest, WindowHasFixedSizeNoMaximiseAndKeepsItsPositionOnScreen)
{
    // The stored rectangle is "left top right bottom", so this one lies mostly off the screen.
    GetGlobalConfigurations().WriteString(QStringLiteral("MainFrame"), QStringLiteral("-500 -300 100 200"));
    Document document(backend);
    Frame frame(document);
    frame.FitToPanel();
    EXPECT_FALSE(frame.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(frame.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Equal minimum and maximum sizes fix the window's size.
    EXPECT_EQ(frame.minimumSize(), frame.maximumSize());
    // Shifted onto the screen, never resized by the stored rectangle.
    EXPECT_GE(frame.pos().x(), 0);
    EXPECT_GE(frame.pos().y(), 0);

    frame.move(40, 60);
    frame.show();
    ASSERT_TRUE(frame.close());
    const QRect r = frame.frameGeometry();
    // Closing stores the frame geometry as "left top right bottom", where right is left plus
    // width: a frame at 40,60 that is 300 wide and 200 high gives "40 60 340 260".
    EXPECT_EQ(GetGlobalConfigurations().ReadString(QStringLiteral("MainFrame"), QString()),
              QStringLiteral("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.left() + r.width()).arg(r.top() + r.height()));

    // An empty string, too few numbers and non-numbers are each ignored, and the window stays at
    // 0,0.
    for (const char* bad : {"", "1 2 3", "a b c d"}) {
        GetGlobalConfigurations().WriteString(QStringLiteral("MainFrame"), QString::fromLatin1(bad));
        Frame other(document);
        EXPECT_EQ(other.pos(), QPoint(0, 0)) << bad;
    }
}

TEST_F(FrameTest, MenuHoldsEveryCommandAndNoKeyIsBoundTwice)
{
    Document document(backend);
    Frame frame(document);
    EXPECT_TRUE(EachKeyBoundOnce(&frame));
    struct Case {
        int command;
        const char* key;
        bool enabled;
    };
    // An empty key means the command has no shortcut: PortableText gives "" for an empty sequence.
    const Case cases[] = {
        {cmd::FileLoad, "Ctrl+L", false},      {cmd::FileSave, "Ctrl+S", false},
        {cmd::FileSaveAs, "Ctrl+A", false},    {cmd::AppExit, "Ctrl+X", true},
        {cmd::Undo, "Ctrl+Z", false},          {cmd::Redo, "Ctrl+Y", false},
        {cmd::BankMap, "", false},             {cmd::CopyData, "Ctrl+C", false},
        {cmd::ImportData, "Ctrl+I", false},    {cmd::ExportData, "Ctrl+E", false},
        {cmd::SendData, "", false},            {cmd::MessageLog, "Ctrl+M", true},
        {cmd::TooltipsNone, "", false},        {cmd::TooltipsShort, "", false},
        {cmd::TooltipsLong, "", false},        {cmd::ConfigureMidi, "Ctrl+G", true},
        {cmd::SaveInstrumentDefinition, "Ctrl+D", false},
        {cmd::ExportFxBank, "", false},        {cmd::BackupModule, "", false},
        {cmd::RestoreBackup, "", false},       {cmd::Options, "", true},
        {cmd::HelpFinder, "F1", false},        {cmd::WebSite, "", false},
        {cmd::ReadMe, "", false},              {cmd::About, "Shift+F1", false},
        {cmd::NextPopup, "Ctrl+Tab", true},    {cmd::TipEditor, "Shift+F2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        QAction* action = frame.Action(c.command);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(c.key));
        EXPECT_EQ(action->isEnabled(), c.enabled);
        // Each action is named "command" followed by its id.
        EXPECT_EQ(action->objectName(), QStringLiteral("command%1").arg(c.command));
    }
    EXPECT_EQ(frame.Action(cmd::ConfigureMidi)->statusTip(), QStringLiteral("Configures the MIDI Device"));
    EXPECT_EQ(frame.Action(cmd::WebSite)->statusTip(), QStringLiteral("Displays the Tabrine Web Site"));
    EXPECT_EQ(frame.Action(cmd::ReadMe)->statusTip(),
              QStringLiteral("Displays the Readme File supplied with the release"));
    QStringList menus;
    for (QAction* a : frame.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Setup", "&Help"}));
    // The help commands work once the application hands them over.
    frame.SetHelpHandler(cmd::WebSite, [] {});
    EXPECT_TRUE(frame.Action(cmd::WebSite)->isEnabled());
}

TEST_F(FrameTest, ConfigureMidiRunsTheDeviceDialogFromMenuAndKey)
{
    Document document(backend);
    ScriptedDeviceDialog dialog;
    // The runner is set before the frame is built, as the program does.
    document.SetDeviceDialogRunner(dialog.Runner());
    Frame frame(document);
    frame.Action(cmd::ConfigureMidi)->trigger();
    EXPECT_EQ(dialog.runs, 1);
}

TEST_F(FrameTest, NextPopupWalksTheVisiblePopupsInNameOrderThenTheMainWindow)
{
    using Registry = std::vector<std::pair<QString, bool>>;
    const Registry none;
    // Each pair holds a popup's name and whether it is visible.
    const Registry popups{{"Controllers", true}, {"Edit", false}, {"Master", true}, {"Message Log", true}};
    struct Case {
        const Registry* registry;
        const char* current;
        const char* target;
    };
    // Worked: the walk starts at "Controllers". It passes over the hidden "Edit" to reach
    // "Master", and ends after "Message Log" with "", the main window. A hidden current popup goes
    // to the next visible one, and an unknown name goes to the main window.
    const Case cases[] = {
        {&none, "", ""},
        {&popups, "", "Controllers"},
        {&popups, "Controllers", "Master"},
        {&popups, "Master", "Message Log"},
        {&popups, "Message Log", ""},
        {&popups, "Edit", "Master"},
        {&popups, "Unregistered", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Frame::NextPopupTarget(*c.registry, QString::fromLatin1(c.current)), QString::fromLatin1(c.target))
            << c.current;
}

TEST_F(FrameTest, NextPopupPutsTheFocusOnTheControlLastUsedInTheWindow)
{
    Document document(backend);
    Frame frame(document);
    frame.show();
    BasicDialog popup(QStringLiteral("Master"), 0, false, frame.GetView(), &frame);
    auto* first = new QPushButton(QStringLiteral("First"), &popup);
    auto* second = new QPushButton(QStringLiteral("Second"), &popup);
    // Placed below the first button so the two do not overlap.
    second->move(0, 40);
    frame.GetView()->AddPopup(QStringLiteral("Master"), &popup);
    popup.show();

    // Never used: its first control.
    frame.activateWindow();
    frame.RunCommand(cmd::NextPopup);
    EXPECT_EQ(popup.focusWidget(), first);
    // Used last: that one.
    second->setFocus();
    // The walk starts from the main window, so the next popup is "Master".
    frame.activateWindow();
    frame.RunCommand(cmd::NextPopup);
    EXPECT_EQ(popup.focusWidget(), second);
    // The popup is removed before it is destroyed, so the view keeps no pointer to a deleted
    // widget.
    frame.GetView()->RemovePopup(QStringLiteral("Master"));
}

TEST_F(FrameTest, MessageLogCommandShowsAndHidesTheRegisteredLog)
{
    Document document(backend);
    Frame frame(document);
    frame.RunCommand(cmd::MessageLog); // no log window: nothing happens
    QWidget log;
    frame.GetView()->AddPopup(QStringLiteral("Message Log"), &log);
    frame.RunCommand(cmd::MessageLog);
    EXPECT_TRUE(log.isVisible());
    // The menu item's check mark follows the log's visibility.
    EXPECT_TRUE(frame.Action(cmd::MessageLog)->isChecked());
    frame.RunCommand(cmd::MessageLog);
    EXPECT_FALSE(log.isVisible());
    EXPECT_FALSE(frame.Action(cmd::MessageLog)->isChecked());
    // The log is removed before the local widget is destroyed.
    frame.GetView()->RemovePopup(QStringLiteral("Message Log"));
}

TEST_F(FrameTest, ExitClosesTheWindow)
{
    Document document(backend);
    Frame frame(document);
    frame.show();
    frame.RunCommand(cmd::AppExit);
    // The Exit command closes the main window.
    EXPECT_FALSE(frame.isVisible());
}

} // namespace
