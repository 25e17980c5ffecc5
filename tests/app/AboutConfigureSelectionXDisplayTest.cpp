// The shell's dialogs on a real X display, each shown as the program shows
// it and saved as a screenshot under the build folder's screenshots/ for a
// person to look at: Configure Device, About and the object selection dialogs.
#include "module/Capabilities.h"
#include "support/Screenshots.h"
#include "support/Settle.h"
#include "support/TestStyle.h"

#include "app/AboutDlg.h"
#include "app/ConfigureDeviceDlg.h"
#include "app/SelectionDialogs.h"
#include "core/ObjectKind.h"
#include "module/ParameterIds.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/SelectionPopups.h"
#include "core/resources/GuiFont.h"
#include "midi/LoopbackBackend.h"
#include "midi/MidiBackend.h"
#include "connection/Proteus.h"

#include <QComboBox>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

// A backend that lists fixed port names and opens nothing: both Open calls give null and it
// reports no open or close, so Configure Device fills its lists with these names alone, three
// inputs and four outputs indexed from 0.
class NamedPortsBackend : public MidiBackend {
public:
    QString Name() const override { return QStringLiteral("Named"); }
    std::vector<MidiPortInfo> InputPorts() override
    {
        return {{0, QStringLiteral("Midi Through Port-0 14:0")}, {1, QStringLiteral("UM-ONE MIDI 1 24:0")},
                {2, QStringLiteral("Proteus 2000 MIDI In 28:0")}};
    }
    std::vector<MidiPortInfo> OutputPorts() override
    {
        return {{0, QStringLiteral("Midi Through Port-0 14:0")}, {1, QStringLiteral("UM-ONE MIDI 1 24:0")},
                {2, QStringLiteral("Proteus 2000 MIDI Out A 28:0")}, {3, QStringLiteral("Proteus 2000 MIDI Out B 28:1")}};
    }
    std::unique_ptr<MidiInputConnection> OpenInput(int, MidiInputSink*, MidiResult*) override { return nullptr; }
    std::unique_ptr<MidiOutputConnection> OpenOutput(int, MidiOutputSink*, MidiResult*) override { return nullptr; }
    bool ReportsOpenAndClose() const override { return false; }
};

/// The main panel as the selection dialogs see it: the current preset and
/// arp pattern, and names for the objects.
class PanelDouble : public ControlListener {
public:
    // The current preset (romId 5, value 7) and arp pattern (romId 5, value 40) are registered
    // through AddParameter, so a selection dialog built on this panel finds them as the panel's
    // values.
    PanelDouble()
    {
        preset.romId = 5;
        preset.value = 7;
        arp.romId = 5;
        arp.value = 40;
        AddParameter(&preset);
        AddParameter(&arp);
    }
    // Value and range requests report no answer, while edits are taken as accepted, so a dialog
    // never waits on a module.
    bool RequestParameterValues(ParamRecord*) override { return false; }
    bool RequestParameterMinMax(ParamRecord*) override { return false; }
    bool EditParameter(ParamRecord*) override { return true; }
    // Names depend on kind alone, except presets, whose name turns on romId: 0 gives "My Big
    // Strings", any other "Vintage Pad 2"; unlisted kinds get "Object <index>", so index 3 gives
    // "Object 3".
    QString GetObjectName(int kind, int romId, int index) override
    {
        switch (kind) {
        case OBJECT_PRESET: return romId == 0 ? QStringLiteral("My Big Strings") : QStringLiteral("Vintage Pad 2");
        case OBJECT_ARP: return QStringLiteral("Funky Groove 4");
        case OBJECT_SETUP: return QStringLiteral("Live Rig Split");
        default: return QStringLiteral("Object %1").arg(index);
        }
    }
    Proteus* GetProteus() override { return nullptr; }
    MidiPort* GetAltPort() override { return nullptr; }
    bool IsDeviceReady() override { return true; }
    void AddPopup(const QString& name, QWidget* popup) override { popups[name] = popup; }
    // count is checked first because operator[] on a missing name would insert a null entry into
    // the map.
    QWidget* FindPopup(const QString& name) override { return popups.count(name) ? popups[name] : nullptr; }
    void RemovePopup(const QString& name) override { popups.erase(name); }

    // The map holds plain pointers and owns no popup; whoever registers one removes it again.
    std::map<QString, QWidget*> popups;

    ParamRecord preset{QStringLiteral("MULTIMODE_PRESET"), MULTIMODE_PRESET, 0};
    ParamRecord arp{QStringLiteral("ARP_PATTERN_SELECT"), ARP_PATTERN_SELECT, 0};
};

/// The SIMM names a connected module gives.
QString SimmName(int simmId)
{
    // Any id but 0 is named "Composer".
    return simmId == 0 ? QStringLiteral("User") : QStringLiteral("Composer");
}

class DialogScreenshots : public ::testing::Test {
protected:
    // The style is started in the temporary folder before the font is installed.
    void SetUp() override
    {
        StartTestStyle(&style, dir);
        InstallGuiFont();
    }
    void TearDown() override
    {
        // Cleared here too, so a test that stops at a failed ASSERT leaves no backend of its own
        // current for the next.
        SetCurrentMidiBackend(nullptr);
        StopTestStyle(&style);
    }
    /// Shows the dialog, waits until it is on the screen and saves it.
    static void ShowAndSave(QDialog& dialog, const QString& name)
    {
        // A fixed position keeps every screenshot framed alike.
        dialog.move(40, 40);
        dialog.show();
        // A failed ASSERT here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        Settle();
        EXPECT_FALSE(SaveScreenshot(&dialog, name, 4).isEmpty());
    }

    QTemporaryDir dir;
    GlobalStyle style;
};

} // namespace

TEST_F(DialogScreenshots, ConfigureDevice)
{
    // Screen grabs need a real X display, so anything but the xcb platform fails at once.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SetCurrentMidiBackend(std::make_shared<NamedPortsBackend>());
    ConfigureDeviceDlg dialog(QStringLiteral("Configure Device"), nullptr);
    // Indices into NamedPortsBackend's lists: input 2 and output 2 are the Proteus ports, B port 3
    // is "MIDI Out B", controller 1 is the UM-ONE.
    dialog.m_inputPort = 2;
    dialog.m_outputPort = 2;
    dialog.m_bPort = 3;
    dialog.m_controllerPort = 1;
    dialog.m_deviceId = 0;
    dialog.m_longTimeout = 1000;
    dialog.m_writeDelay = 50;
    dialog.m_sysExDelay = 5;
    ShowAndSave(dialog, QStringLiteral("configure-device"));

    // Each list shows when it has the keyboard focus.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Grabs the screen area under the widget rather than rendering it, so the image is what the
    // display really shows, focus frame included; Settle first lets pending paints land.
    auto grab = [](QWidget* w) {
        Settle();
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
    };
    // For each list, focus is first moved to Item(1000) so the list starts unfocused; its image
    // with focus must then differ from that one.
    for (ListBoxCtrl* list : {dialog.InputList(), dialog.OutputList(), dialog.BPortList(), dialog.ControllerList()}) {
        dialog.Item(1000)->setFocus(Qt::TabFocusReason);
        const QImage normal = grab(list);
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->hasFocus());
        EXPECT_NE(grab(list), normal) << list->objectName().toStdString();
    }
    EXPECT_FALSE(SaveScreenshot(&dialog, QStringLiteral("configure-device-list-focused"), 4).isEmpty());

    SetCurrentMidiBackend(nullptr);
}

TEST_F(DialogScreenshots, About)
{
    {
        CAboutDlg dialog(QStringLiteral("About Box"), nullptr, nullptr);
        ShowAndSave(dialog, QStringLiteral("about-no-module"));
    }
    // A module over a loopback backend, given a family member, revision and capability flags, so
    // About shows a probed module without hardware.
    Proteus proteus(std::make_shared<LoopbackBackend>());
    proteus.hardwareConfig.familyMember = 3;
    proteus.hardwareConfig.SetRevision(QStringLiteral("2.26"));
    proteus.SetCapabilities(CAP_TESTED | CAP_32_CHANNELS | CAP_16_CONTROLLERS | CAP_ARPS_AND_BEATS | CAP_PRESET_DUMPS |
                            CAP_SETUP_DUMPS);
    CAboutDlg dialog(QStringLiteral("About Box"), &proteus, nullptr);
    ShowAndSave(dialog, QStringLiteral("about-probed-module"));
}

TEST_F(DialogScreenshots, SelectionDialogs)
{
    // Declared before every dialog, so it outlives each one that holds it.
    PanelDouble panel;
    {
        SaveDlg dialog(QStringLiteral("Save Preset"), &panel, nullptr);
        dialog.Selector()->simmName = SimmName;
        ShowAndSave(dialog, QStringLiteral("save-preset"));
    }
    {
        DumpDlg dialog(QStringLiteral("Dump Preset"), &panel, nullptr);
        dialog.Selector()->simmName = SimmName;
        ShowAndSave(dialog, QStringLiteral("dump-preset"));
    }
    {
        CopyArpDlg dialog(QStringLiteral("Copy Arp"), &panel, nullptr);
        dialog.Selector()->simmName = SimmName;
        ShowAndSave(dialog, QStringLiteral("copy-arp"));
    }
    // One dialog per mode; m_restore picks both the mode and the screenshot's name.
    for (bool restore : {false, true}) {
        SetupSelectDlg dialog(QStringLiteral("Select Setup"), &panel, nullptr);
        dialog.Selector()->simmName = SimmName;
        dialog.m_restore = restore;
        ShowAndSave(dialog, restore ? QStringLiteral("select-setup-restore") : QStringLiteral("select-setup-store"));
    }
    {
        ExportDataDlg dialog(QStringLiteral("Export Preset"), &panel, nullptr);
        dialog.Selector()->simmName = SimmName;
        ShowAndSave(dialog, QStringLiteral("export-data-preset"));
        // A section is chosen by its shown text, then the dialog is saved again as that section
        // shows it.
        dialog.SectionList()->setCurrentIndex(dialog.SectionList()->findText(QStringLiteral("Layer Envelope")));
        Settle();
        EXPECT_FALSE(SaveScreenshot(&dialog, QStringLiteral("export-data-layer"), 4).isEmpty());
    }
    {
        CopyPresetDlg dialog(QStringLiteral("Copy Preset"), &panel, nullptr);
        dialog.SourceSelector()->simmName = SimmName;
        dialog.DestinationSelector()->simmName = SimmName;
        ShowAndSave(dialog, QStringLiteral("copy-preset"));
        dialog.CopyList()->setCurrentIndex(dialog.CopyList()->findText(QStringLiteral("Layer Common")));
        dialog.SourceLayerList()->setCurrentIndex(2);
        Settle();
        EXPECT_FALSE(SaveScreenshot(&dialog, QStringLiteral("copy-preset-layer"), 4).isEmpty());
    }
}

TEST_F(DialogScreenshots, TheMainPanelsPopupAnswersWhileASelectionDialogRuns)
{
    // The main window owns both the selection popup and the dialog; the
    // dialog runs modally, yet the user must be able to pick in the popup.
    QWidget mainWindow;
    mainWindow.resize(300, 200);
    mainWindow.move(10, 10);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    PanelDouble panel;
    // The popup belongs to the main window, and is registered under the name the panel is asked
    // for when the selector opens it.
    NameSelectionPopup popup(OBJECT_PRESET, QStringLiteral("PresetSelection"), false, &panel, &mainWindow);
    // One slot of 16 presets, so the list has a row 3 to click.
    popup.List()->simmSlots = [] {
        SimmSlot user;
        user.presets = 16;
        return std::vector<SimmSlot>{user};
    };
    popup.List()->simmName = SimmName;
    panel.AddPopup(QStringLiteral("PresetSelection"), &popup);

    SaveDlg dialog(QStringLiteral("Save Preset"), &panel, &mainWindow);
    dialog.Selector()->simmName = SimmName;
    bool picked = false;
    // A zero-delay timer runs inside dialog.exec()'s own event loop, so the test drives the modal
    // dialog while it runs.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
        QTest::mouseClick(dialog.Selector(), Qt::LeftButton, {}, QPoint(20, 8));
        ASSERT_TRUE(popup.isVisible());
        // Placed 20 pixels right of the dialog so the shared screenshot shows both unoverlapped.
        popup.move(dialog.frameGeometry().right() + 20, dialog.y());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
        QTreeView* view = popup.List();
        const QRect row = view->visualRect(view->model()->index(3, 0));
        // Through the window system, as a real click comes: a window the
        // dialog blocks would drop it.
        const QPoint at = view->viewport()->mapTo(&popup, row.center());
        // Sent to the popup's window handle, so it goes through the window system's route that
        // modal blocking filters.
        QTest::mouseClick(popup.windowHandle(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        // Only the key's low 16 bits are the record's value: a key of 0x10003 gives 3.
        picked = dialog.Record(SAVE_PRESET_BUTTON)->value == (popup.List()->Model().KeyAt(3) & 0xFFFF);
        Settle();
        // The dialog and popup frames together, widened by 4 pixels each side.
        EXPECT_FALSE(SaveScreenArea(dialog.frameGeometry().united(popup.frameGeometry()).adjusted(-4, -4, 4, 4),
                                    QStringLiteral("save-preset-with-popup"))
                         .isEmpty());
        // Rejecting ends exec(), so the test goes on to check picked.
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(picked) << "the popup took no clicks while the dialog ran";
    // Drops the registration made above before the popup is destroyed, so the panel's map keeps no
    // pointer to it.
    panel.RemovePopup(QStringLiteral("PresetSelection"));
}
