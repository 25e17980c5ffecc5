// The device configuration dialog, offscreen: the port lists come from the
// MIDI backend's ports, the caller's fields preload the lists and edits, OK
// refuses unusable choices with a message and stays open, and hands back the
// parsed fields when it closes.
#include "core/RecordingPresenter.h"
#include "support/SlowPortsBackend.h"
#include "support/TestStyle.h"

#include "app/ConfigureDeviceDlg.h"
#include "core/resources/GuiFont.h"
#include "midi/MidiBackend.h"
#include "midi/RtMidiBackend.h"
#include "ui/controls/EditCtrls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

struct Fields {
    // The values a caller hands the dialog. In the tests, -1 stands for no port chosen.
    int input, output, deviceId, bPort, controller, longTimeout, writeDelay, sysExDelay;
};

// Writes the fields straight into the dialog's public members before show(). The lists and edits
// show these values once the dialog is shown.
void Preload(ConfigureDeviceDlg& d, const Fields& f)
{
    d.m_inputPort = f.input;
    d.m_outputPort = f.output;
    d.m_deviceId = f.deviceId;
    d.m_bPort = f.bPort;
    d.m_controllerPort = f.controller;
    d.m_longTimeout = f.longTimeout;
    d.m_writeDelay = f.writeDelay;
    d.m_sysExDelay = f.sysExDelay;
}

// The texts of every row in order, including rows that cannot be chosen.
QStringList Entries(const QListWidget* list)
{
    QStringList out;
    for (int row = 0; row < list->count(); ++row)
        out << list->item(row)->text();
    return out;
}

/// The text of the selected entry; empty when nothing is selected.
QString Selected(const QListWidget* list)
{
    const QList<QListWidgetItem*> chosen = list->selectedItems();
    return chosen.isEmpty() ? QString() : chosen.first()->text();
}

/// Selects the entry with this text as a click would.
void Choose(QListWidget* list, const QString& text)
{
    // The text must match exactly one entry. setCurrentItem selects that entry as a click would,
    // and the dialog takes this as a choice.
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    list->setCurrentItem(found.first());
}

/// Waits, keeping the events going, until condition holds; false after 30 s.
bool WaitFor(const std::function<bool()>& condition)
{
    // Polls every 2 ms and processes events in between, so results queued from the port search
    // running in the background reach the dialog. It gives up after 30 s.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

void PressOk(ConfigureDeviceDlg& d)
{
    // Item 1 is the OK button, and item 2 is Cancel.
    d.ItemAs<QPushButton>(1)->click();
}

class ConfigureDeviceDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The style and the data live in a temporary folder. The recording presenter keeps every
        // message text and the window that owned it, and the default ports give two inputs and
        // three outputs.
        StartTestStyle(&style, dir, true);
        InstallGuiFont();
        presenter = RecordingPresenter::Install();
        UsePorts({{0, QStringLiteral("Synth In")}, {1, QStringLiteral("Keyboard")}},
                 {{0, QStringLiteral("Synth Out")}, {1, QStringLiteral("Second Synth")}, {2, QStringLiteral("Thru Box")}});
    }
    void TearDown() override
    {
        // Clears the backend and the presenter, so they do not outlive the fixture.
        SetCurrentMidiBackend(nullptr);
        SetMessagePresenter(nullptr);
        StopTestStyle(&style);
    }
    static void UsePorts(std::vector<MidiPortInfo> inputs, std::vector<MidiPortInfo> outputs)
    {
        SetCurrentMidiBackend(std::make_shared<FixedPortsBackend>(std::move(inputs), std::move(outputs)));
    }

    QTemporaryDir dir;
    GlobalStyle style;
    std::shared_ptr<RecordingPresenter> presenter;
    // Input and output 0, device id 16, no B port and no controller (-1), and times of 1000, 50
    // and 5.
    const Fields usual{0, 0, 16, -1, -1, 1000, 50, 5};
};

} // namespace

TEST_F(ConfigureDeviceDlgTest, WithoutMidiPortsOnlyNoneIsOfferedAndOkAsksForBothPorts)
{
    // With no ports, the input and output lists are empty. The two optional lists offer only
    // "None" and select it, because -1 is preloaded.
    UsePorts({}, {});
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    Preload(dialog, {-1, -1, 16, -1, -1, 1000, 50, 5});
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configure Device"));
    EXPECT_TRUE(Entries(dialog.InputList()).isEmpty());
    EXPECT_TRUE(Entries(dialog.OutputList()).isEmpty());
    EXPECT_EQ(Entries(dialog.BPortList()), QStringList{QStringLiteral("None")});
    EXPECT_EQ(Entries(dialog.ControllerList()), QStringList{QStringLiteral("None")});
    EXPECT_EQ(Selected(dialog.BPortList()), QStringLiteral("None"));
    EXPECT_EQ(Selected(dialog.ControllerList()), QStringLiteral("None"));

    // Both ports are -1, so OK shows message 220, owned by the dialog, and the dialog stays open
    // with a Rejected result.
    PressOk(dialog);
    ASSERT_EQ(presenter->texts.size(), 1u);
    EXPECT_EQ(presenter->texts[0], LoadResourceString(220));
    EXPECT_EQ(presenter->owners[0], &dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(ConfigureDeviceDlgTest, ShowsTheCallersFields)
{
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    Preload(dialog, {1, 2, 16, 0, -1, 1000, 50, 5});
    dialog.show();

    EXPECT_EQ(Entries(dialog.InputList()), (QStringList{QStringLiteral("Synth In"), QStringLiteral("Keyboard")}));
    EXPECT_EQ(Entries(dialog.OutputList()),
              (QStringList{QStringLiteral("Synth Out"), QStringLiteral("Second Synth"), QStringLiteral("Thru Box")}));
    // The B port list is "None" followed by the outputs, so output n sits at row n + 1. The
    // controller list is "None" followed by the inputs.
    EXPECT_EQ(Entries(dialog.BPortList()), (QStringList{QStringLiteral("None"), QStringLiteral("Synth Out"),
                                                        QStringLiteral("Second Synth"), QStringLiteral("Thru Box")}));
    EXPECT_EQ(Entries(dialog.ControllerList()),
              (QStringList{QStringLiteral("None"), QStringLiteral("Synth In"), QStringLiteral("Keyboard")}));
    EXPECT_EQ(Selected(dialog.InputList()), QStringLiteral("Keyboard"));
    EXPECT_EQ(Selected(dialog.OutputList()), QStringLiteral("Thru Box"));
    // The preloaded B port 0 selects "Synth Out" at row 1, not row 0.
    EXPECT_EQ(Selected(dialog.BPortList()), QStringLiteral("Synth Out"));
    EXPECT_EQ(Selected(dialog.ControllerList()), QStringLiteral("None"));
    EXPECT_EQ(dialog.DeviceIdEdit()->text(), QStringLiteral("16"));
    EXPECT_EQ(dialog.TimeEdit(0)->text(), QStringLiteral("1000"));
    EXPECT_EQ(dialog.TimeEdit(1)->text(), QStringLiteral("50"));
    EXPECT_EQ(dialog.TimeEdit(2)->text(), QStringLiteral("5"));
    // The dialog's own tooltip is 20040, and the eight controls map their item ids to tooltips
    // 20041 to 20048.
    EXPECT_EQ(dialog.OwnTooltipId(), 20040);
    EXPECT_EQ(dialog.Controls().size(), 8u);
    const std::pair<int, int> tooltips[] = {{1007, 20041}, {1008, 20042}, {1000, 20043}, {1009, 20044},
                                            {1010, 20045}, {1189, 20046}, {1190, 20047}, {1191, 20048}};
    for (const auto& [item, tooltip] : tooltips) {
        const ControlBase* control = dialog.FindControl(dialog.Item(item));
        ASSERT_NE(control, nullptr) << item;
        EXPECT_EQ(control->GetToolTipId(), tooltip) << item;
    }
}

TEST_F(ConfigureDeviceDlgTest, TheProgramsOwnPortsAreNotOffered)
{
    // Ports whose client is the program itself ("Tabrine:" and "Tabrine-01:") are left out.
    // "Tabrine Output Box" stays, so the filter is not a plain prefix match on the word.
    UsePorts({{0, QStringLiteral("Synth:Synth MIDI 1 24:0")}, {1, QStringLiteral("Tabrine:Tabrine Input 128:0")},
              {2, QStringLiteral("Tabrine-01:Tabrine Input 2")}},
             {{0, QStringLiteral("Tabrine:Tabrine Output")}, {1, QStringLiteral("Synth:Synth MIDI 1 24:0")},
              {2, QStringLiteral("Tabrine Output Box:Port 1 30:0")}});
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    Preload(dialog, {0, 1, 16, -1, -1, 1000, 50, 5});
    dialog.show();
    EXPECT_EQ(Entries(dialog.InputList()), QStringList{QStringLiteral("Synth:Synth MIDI 1 24:0")});
    EXPECT_EQ(Entries(dialog.ControllerList()), (QStringList{QStringLiteral("None"), QStringLiteral("Synth:Synth MIDI 1 24:0")}));
    EXPECT_EQ(Entries(dialog.OutputList()),
              (QStringList{QStringLiteral("Synth:Synth MIDI 1 24:0"), QStringLiteral("Tabrine Output Box:Port 1 30:0")}));
    // Output 1 is preloaded. After filtering, that port sits at row 0 but is still selected, so
    // the selection follows the port number rather than the row.
    EXPECT_EQ(Selected(dialog.OutputList()), QStringLiteral("Synth:Synth MIDI 1 24:0"));
}

TEST_F(ConfigureDeviceDlgTest, APortThatIsGoneKeepsItsNumberUnlessAnotherIsChosen)
{
    {
        ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
        // Input 5 is not listed, so nothing is selected. OK still accepts without a message and
        // keeps 5.
        Preload(dialog, {5, 0, 16, -1, -1, 1000, 50, 5});
        dialog.show();
        EXPECT_EQ(Selected(dialog.InputList()), QString());
        PressOk(dialog);
        EXPECT_TRUE(presenter->texts.empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_inputPort, 5);
    }
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    Preload(dialog, {5, 0, 16, -1, -1, 1000, 50, 5});
    dialog.show();
    // Only the focus coming to the list moves its current row; nothing is chosen.
    QListWidget* inputs = dialog.InputList();
    // NoUpdate moves the current row without selecting anything, so the stored port stays 5.
    inputs->selectionModel()->setCurrentIndex(inputs->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(dialog.m_inputPort, 5);
    Choose(inputs, QStringLiteral("Keyboard"));
    EXPECT_EQ(dialog.m_inputPort, 1);
}

// Ports stored with their names are found by those names under the numbers
// they have now (devices came and went since); a named port that is not
// listed reads as none. OK hands back the names of the ports chosen, also of
// one the user picks.
TEST_F(ConfigureDeviceDlgTest, StoredPortsAreFoundByTheirNamesUnderTheNumbersTheyHaveNow)
{
    // The devices are swapped relative to the fixture's order. "Synth In" and "Synth Out" are now
    // number 1, and "Keyboard" is now 0.
    UsePorts({{0, QStringLiteral("Keyboard")}, {1, QStringLiteral("Synth In")}},
             {{0, QStringLiteral("Thru Box")}, {1, QStringLiteral("Synth Out")}});
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    // The preloaded numbers differ from where the named ports are now. The names override them.
    Preload(dialog, {0, 0, 16, 1, 1, 1000, 50, 5});
    dialog.m_inputName = QStringLiteral("Synth In");
    dialog.m_outputName = QStringLiteral("Synth Out");
    dialog.m_controllerName = QStringLiteral("Keyboard");
    // "Gone Box" is not listed, so the B port shows "None" even though its preloaded number 1
    // would select "Synth Out".
    dialog.m_bPortName = QStringLiteral("Gone Box");
    dialog.show();
    EXPECT_EQ(Selected(dialog.InputList()), QStringLiteral("Synth In"));
    EXPECT_EQ(Selected(dialog.OutputList()), QStringLiteral("Synth Out"));
    EXPECT_EQ(Selected(dialog.ControllerList()), QStringLiteral("Keyboard"));
    EXPECT_EQ(Selected(dialog.BPortList()), QStringLiteral("None"));
    Choose(dialog.BPortList(), QStringLiteral("Thru Box"));
    PressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_inputPort, 1);
    EXPECT_EQ(dialog.m_outputPort, 1);
    EXPECT_EQ(dialog.m_controllerPort, 0);
    // Choosing "Thru Box" stores both its current number 0 and its name.
    EXPECT_EQ(dialog.m_bPort, 0);
    EXPECT_EQ((QStringList{dialog.m_inputName, dialog.m_outputName, dialog.m_controllerName, dialog.m_bPortName}),
              (QStringList{QStringLiteral("Synth In"), QStringLiteral("Synth Out"), QStringLiteral("Keyboard"),
                           QStringLiteral("Thru Box")}));
}

// A port whose number reads as none since it was not listed when last looked
// for (its device was away, or the MIDI system did not run) is chosen by its
// name once it is listed.
TEST_F(ConfigureDeviceDlgTest, APortNotListedBeforeIsFoundByItsNameOnceListed)
{
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    // Both numbers are -1, but the names find "Keyboard" and "Second Synth" at number 1 each.
    Preload(dialog, {-1, -1, 16, -1, -1, 1000, 50, 5});
    dialog.m_inputName = QStringLiteral("Keyboard");
    dialog.m_outputName = QStringLiteral("Second Synth");
    dialog.show();
    EXPECT_EQ(Selected(dialog.InputList()), QStringLiteral("Keyboard"));
    EXPECT_EQ(Selected(dialog.OutputList()), QStringLiteral("Second Synth"));
    PressOk(dialog);
    EXPECT_TRUE(presenter->texts.empty());
    EXPECT_EQ(dialog.m_inputPort, 1);
    EXPECT_EQ(dialog.m_outputPort, 1);
}

TEST_F(ConfigureDeviceDlgTest, ChoosingAnEntryStoresItsPortAtOnce)
{
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    Preload(dialog, usual);
    dialog.show();
    Choose(dialog.InputList(), QStringLiteral("Keyboard"));
    Choose(dialog.OutputList(), QStringLiteral("Second Synth"));
    Choose(dialog.BPortList(), QStringLiteral("Thru Box"));
    Choose(dialog.ControllerList(), QStringLiteral("Synth In"));
    EXPECT_EQ(dialog.m_inputPort, 1);
    EXPECT_EQ(dialog.m_outputPort, 1);
    // "Thru Box" is output 2, so the B port stores 2 even though it sits at row 3 behind "None".
    EXPECT_EQ(dialog.m_bPort, 2);
    EXPECT_EQ(dialog.m_controllerPort, 0);
    Choose(dialog.ControllerList(), QStringLiteral("None"));
    // Choosing "None" stores -1.
    EXPECT_EQ(dialog.m_controllerPort, -1);

    PressOk(dialog);
    EXPECT_TRUE(presenter->texts.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_inputPort, 1);
    EXPECT_EQ(dialog.m_outputPort, 1);
    EXPECT_EQ(dialog.m_bPort, 2);
}

TEST_F(ConfigureDeviceDlgTest, OkChecksThePortsAndTheTypedNumbers)
{
    struct Case {
        const char* what;
        int input, output, bPort, controller;
        const char* deviceId;
        const char* times[3];
        int refusal;  // string id of the message, 0 when OK closes the dialog
        int deviceIdAfter;
        int timesAfter[3];
    };
    // The checks run in a fixed order: missing ports first (220), then a controller that is also
    // the input (223) before a B port that is also the output (221), then the device id range 0 to
    // 127 (224). The device id is read with C-style base prefixes, so "0x10" gives 16, "010" gives
    // 8 and "12ab" gives 12. "none" gives 0, and an overflow saturates to INT_MAX and is refused.
    // The times are always decimal, so "09" gives 9, and an empty edit gives 0.
    const Case cases[] = {
        {"no input", -1, 0, -1, -1, "16", {"1000", "50", "5"}, 220, 16, {1000, 50, 5}},
        {"no output", 0, -1, -1, -1, "16", {"1000", "50", "5"}, 220, 16, {1000, 50, 5}},
        {"no ports come before the clashes", -1, -1, -1, -1, "16", {"1000", "50", "5"}, 220, 16, {1000, 50, 5}},
        {"controller is the input", 1, 0, -1, 1, "16", {"1000", "50", "5"}, 223, 16, {1000, 50, 5}},
        {"both clash: controller first", 1, 2, 2, 1, "16", {"1000", "50", "5"}, 223, 16, {1000, 50, 5}},
        {"B port is the output", 1, 2, 2, 0, "16", {"1000", "50", "5"}, 221, 16, {1000, 50, 5}},
        {"device id -1", 0, 0, -1, -1, "-1", {"1000", "50", "5"}, 224, -1, {1000, 50, 5}},
        {"device id 128", 0, 0, -1, -1, "128", {"1000", "50", "5"}, 224, 128, {1000, 50, 5}},
        {"device id beyond any int", 0, 0, -1, -1, "99999999999", {"1000", "50", "5"}, 224, INT_MAX, {1000, 50, 5}},
        {"device id 127", 0, 0, -1, -1, "127", {"1000", "50", "5"}, 0, 127, {1000, 50, 5}},
        {"device id in hexadecimal", 0, 0, -1, -1, "0x10", {"1000", "50", "5"}, 0, 16, {1000, 50, 5}},
        {"device id in octal", 0, 0, -1, -1, "010", {"1000", "50", "5"}, 0, 8, {1000, 50, 5}},
        {"device id stops at a letter", 0, 0, -1, -1, "12ab", {"1000", "50", "5"}, 0, 12, {1000, 50, 5}},
        {"device id without digits", 0, 0, -1, -1, "none", {"1000", "50", "5"}, 0, 0, {1000, 50, 5}},
        {"times are decimal", 0, 0, -1, -1, "16", {"0100", "0800", "09"}, 0, 16, {100, 800, 9}},
        {"empty times", 0, 0, -1, -1, "16", {"", "", ""}, 0, 16, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presenter->texts.clear();
        ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
        // The device id and times are preloaded as 0, so the after-values show what the edits were
        // read as. The port-refusal cases still end with 16, 1000, 50 and 5, so the edits are read
        // into the members on every OK, whether it is refused or not.
        Preload(dialog, {c.input, c.output, 0, c.bPort, c.controller, 0, 0, 0});
        dialog.show();
        dialog.DeviceIdEdit()->setText(QString::fromLatin1(c.deviceId));
        for (int i = 0; i < 3; ++i)
            dialog.TimeEdit(i)->setText(QString::fromLatin1(c.times[i]));
        PressOk(dialog);
        if (c.refusal) {
            ASSERT_EQ(presenter->texts.size(), 1u);
            EXPECT_EQ(presenter->texts[0], LoadResourceString(unsigned(c.refusal)));
            EXPECT_TRUE(dialog.isVisible());
            // A refusal keeps what the user typed in the edit.
            EXPECT_EQ(dialog.DeviceIdEdit()->text(), QString::fromLatin1(c.deviceId)) << "the typing stays";
        } else {
            EXPECT_TRUE(presenter->texts.empty());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        EXPECT_EQ(dialog.m_deviceId, c.deviceIdAfter);
        EXPECT_EQ(dialog.m_longTimeout, c.timesAfter[0]);
        EXPECT_EQ(dialog.m_writeDelay, c.timesAfter[1]);
        EXPECT_EQ(dialog.m_sysExDelay, c.timesAfter[2]);
        EXPECT_EQ(dialog.m_inputPort, c.input);
        EXPECT_EQ(dialog.m_outputPort, c.output);
    }
}

TEST_F(ConfigureDeviceDlgTest, TheTimeEditsTakeOnlyDigits)
{
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    Preload(dialog, usual);
    dialog.show();
    EditCtrl* edit = dialog.TimeEdit(0);
    edit->clear();
    edit->insert(QStringLiteral("12"));
    edit->insert(QStringLiteral("x"));
    // Each insert is rejected as a whole: "x" has no digit, and "-3" leaves no partial "3" behind.
    edit->insert(QStringLiteral("-3"));
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    // The device id takes any text.
    dialog.DeviceIdEdit()->clear();
    dialog.DeviceIdEdit()->insert(QStringLiteral("0x1F"));
    EXPECT_EQ(dialog.DeviceIdEdit()->text(), QStringLiteral("0x1F"));
}

TEST_F(ConfigureDeviceDlgTest, CancelLeavesTheTypedNumbersUnread)
{
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    Preload(dialog, usual);
    dialog.show();
    dialog.DeviceIdEdit()->setText(QStringLiteral("3"));
    dialog.TimeEdit(0)->setText(QStringLiteral("20"));
    dialog.ItemAs<QPushButton>(2)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Cancel keeps the preloaded 16 and 1000, not the typed 3 and 20.
    EXPECT_EQ(dialog.m_deviceId, 16);
    EXPECT_EQ(dialog.m_longTimeout, 1000);
    EXPECT_TRUE(presenter->texts.empty());
}

// JACK chosen and no JACK server running: the input and output lists say so in
// a line that cannot be chosen, broken into rows that fit the list (a screen
// reader reads it as one sentence), and OK still asks for both ports.
TEST_F(ConfigureDeviceDlgTest, WithNoJackServerTheListsSaySo)
{
    // A server name nobody runs.
    qputenv("JACK_DEFAULT_SERVER", "tabrine-absent-" + QByteArray::number(QCoreApplication::applicationPid()));
    qputenv("JACK_NO_START_SERVER", "1");
    SetCurrentMidiBackend(std::make_shared<RtMidiBackend>(RtMidiBackend::Api::Jack, QStringLiteral("TabrineDialog")));
    {
        ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
        Preload(dialog, {-1, -1, 16, -1, -1, 1000, 50, 5});
        dialog.show();
        const QString noServer = LoadResourceString(337);
        // Each list ends up with a single entry that cannot be selected. Its accessible text is
        // message 337, and its rows are split so each fits the viewport width. simplified() joins
        // the rows back with spaces into the same message.
        for (const QListWidget* list : {static_cast<QListWidget*>(dialog.InputList()), static_cast<QListWidget*>(dialog.OutputList())}) {
            // The ports are asked for in the background.
            ASSERT_TRUE(WaitFor([&] { return list->count() == 1 && list->item(0)->data(Qt::AccessibleTextRole) == noServer; }))
                << Entries(list).join('|').toStdString();
            const QFontMetrics metrics(list->font());
            for (const QString& row : list->item(0)->text().split(u'\n'))
                EXPECT_LT(metrics.horizontalAdvance(row), list->viewport()->width()) << row.toStdString();
            EXPECT_EQ(list->item(0)->text().simplified(), noServer);
            EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsSelectable);
            EXPECT_TRUE(Selected(list).isEmpty());
        }
        // Neither list has a port selected, so OK asks for both ports with message 220.
        PressOk(dialog);
        ASSERT_EQ(presenter->texts.size(), 1u);
        EXPECT_EQ(presenter->texts[0], LoadResourceString(220));
    }
    // The backend and the environment are restored only after the dialog's scope has ended.
    SetCurrentMidiBackend(nullptr);
    qunsetenv("JACK_DEFAULT_SERVER");
    qunsetenv("JACK_NO_START_SERVER");
}

// A MIDI system slow to answer: until its ports come the input and output
// lists say that they are being looked for, then that the MIDI system does not
// answer, while the optional ports already offer None and the dialog takes
// choices; the ports that come late fill the lists as ever. A dialog closed
// before they come is not reached by them.
TEST_F(ConfigureDeviceDlgTest, PortsThatComeLateAreShownWhenTheyCome)
{
    // The backend holds back its port lists until Answer() is called.
    auto backend = std::make_shared<SlowPortsBackend>(
        std::vector<MidiPortInfo>{{0, QStringLiteral("Synth In")}, {1, QStringLiteral("Keyboard")}},
        std::vector<MidiPortInfo>{{0, QStringLiteral("Synth Out")}, {1, QStringLiteral("Second Synth")}});
    SetCurrentMidiBackend(backend);
    {
        ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
        Preload(dialog, {1, 1, 16, 0, -1, 1000, 50, 5});
        dialog.show();
        // The line, as the entry the keys are on (what a reader is told when
        // the focus is in the list, also the list the dialog opens in).
        auto note = [](const QListWidget* list) {
            return list->count() == 1 && list->currentRow() == 0
                       ? list->item(0)->data(Qt::AccessibleTextRole).toString()
                       : QString();
        };
        // Message 339 shows while the search waits. It changes to 338 once the backend has not
        // answered, while the controller list already offers and selects "None".
        EXPECT_EQ(note(dialog.InputList()), LoadResourceString(339));
        EXPECT_EQ(note(dialog.OutputList()), LoadResourceString(339));
        EXPECT_EQ(Entries(dialog.ControllerList()), QStringList{QStringLiteral("None")});
        EXPECT_EQ(Selected(dialog.ControllerList()), QStringLiteral("None"));
        ASSERT_TRUE(WaitFor([&] {
            return note(dialog.InputList()) == LoadResourceString(338) && note(dialog.OutputList()) == LoadResourceString(338);
        }));
        // The preloaded input stays 1 while no ports are listed.
        EXPECT_EQ(dialog.m_inputPort, 1);
        Choose(dialog.BPortList(), QStringLiteral("None"));

        backend->Answer();
        ASSERT_TRUE(WaitFor([&] { return dialog.InputList()->count() == 2; }));
        EXPECT_EQ(Entries(dialog.InputList()), (QStringList{QStringLiteral("Synth In"), QStringLiteral("Keyboard")}));
        EXPECT_EQ(Entries(dialog.OutputList()), (QStringList{QStringLiteral("Synth Out"), QStringLiteral("Second Synth")}));
        // When the ports arrive, the preloaded 1s select "Keyboard" and "Second Synth". The B port
        // choice made while waiting is kept rather than replaced by the preloaded 0.
        EXPECT_EQ(Selected(dialog.InputList()), QStringLiteral("Keyboard"));
        EXPECT_EQ(Selected(dialog.OutputList()), QStringLiteral("Second Synth"));
        EXPECT_EQ(Selected(dialog.BPortList()), QStringLiteral("None")) << "the choice made meanwhile stays";
        EXPECT_EQ(dialog.m_bPort, -1);
    }
    {
        ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
        Preload(dialog, usual);
        dialog.show();
        // This dialog is cancelled and then destroyed at the end of its scope before the backend
        // answers.
        dialog.ItemAs<QPushButton>(2)->click();
        EXPECT_FALSE(dialog.isVisible());
    }
    // The late answer is delivered with no dialog left to receive it, and processEvents runs
    // anything it queued.
    backend->Answer();
    QCoreApplication::processEvents();
}
