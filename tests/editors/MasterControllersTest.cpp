// The master settings, master arpeggiator, beat editor and real-time
// controller popups on the main panel over the simulated module: values on
// opening, the bytes each kind of edit sends, undo and redo, and the
// capability rules both ways.
#include "app/ViewFixture.h"

#include "editors/BeatEditPopup.h"
#include "editors/ControllerPopup.h"
#include "editors/EditorPopups.h"
#include "editors/MasterArpsPopup.h"
#include "editors/MasterPopup.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "core/Settings.h"
#include "module/Capabilities.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/ValueMenuLogic.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/ChainedListener.h"
#include "ui/framework/LabelCtrl.h"
#include "module/ValueFormats.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace viewtest;

namespace {

// A listener that always agrees to a close, so a popup shown with it can be hidden again by
// Show(nullptr, ...).
struct Owner : PopupListener {
    bool OnPopupClosing() override { return true; }
};

// Builds a three-byte short MIDI message as the module transcript holds it. For example,
// Short(0xB2, 0x4A, 0x0B) is a control change on the channel with index 2, controller 74, value
// 11.
QByteArray Short(int a, int b, int c)
{
    QByteArray m;
    m.append(char(a)).append(char(b)).append(char(c));
    return m;
}

// Fixture for the master, arp, beat and controller popups on a connected panel. A test may call
// Begin more than once to start over on another profile.
class EditorsTest : public ViewFixture {
protected:
    // The editors must be set before Connect, because the panel makes its editor popups at the
    // first connect; the name lists come first so the popups find them when they are made.
    void Begin(const QByteArray& profile)
    {
        RegisterAllNameLists();
        Start(profile);
        view->SetEditorPopups(EditorPopupRows());
        Connect();
    }
    MasterPopup* Master() { return dynamic_cast<MasterPopup*>(view->GetPopup(View::MasterPopup)); }
    ControllerPopup* Controllers() { return dynamic_cast<ControllerPopup*>(view->GetPopup(View::ControllersPopup)); }
    // Returns the slider at a dialog item as its logic, so a test can read its record and move it
    // without mouse events.
    TrackerLogic* Slider(BasicDialog* d, int item) { return d->ItemAs<TrackerCtrl>(item); }
    /// Whether the messages since mark hold this one.
    bool SentSince(size_t mark, const QByteArray& message)
    {
        // Compares whole messages byte for byte, so an edit with the right id and the wrong value
        // does not count.
        for (const QByteArray& m : Since(mark))
            if (m == message)
                return true;
        return false;
    }
    Owner owner;
};

TEST_F(EditorsTest, MasterShowsTheModuleValuesAndSendsUndoesAndRedoesAnEdit)
{
    // The profile gives parameter 257 the value 96, which is what the tempo slider must read on
    // opening.
    Begin(R"({"base": "full", "values": {"257": 96}})");
    MasterPopup* master = Master();
    ASSERT_NE(master, nullptr);
    master->Show(&owner, QString());
    TrackerLogic* tempo = Slider(master, 1086);
    EXPECT_EQ(tempo->ParameterAt(0)->value, 96);
    EXPECT_TRUE(master->Item(MasterPopup::ControlChannelItem)->isEnabled());

    // Each mark is the transcript's size just before an action, so only that action's messages are
    // searched.
    size_t mark = ToModule().size();
    // With the tempo at 0, the items that only matter for an internal tempo turn off at once.
    tempo->SetValue(0); // "Midi": the tempo follows MIDI clock
    EXPECT_TRUE(SentSince(mark, EditMessage(MASTER_CLOCK_TEMPO, 0)));
    EXPECT_FALSE(master->Item(MasterPopup::ControlChannelItem)->isEnabled());
    EXPECT_FALSE(master->Item(MasterPopup::TempoUpItem)->isEnabled());
    auto* undo = master->ItemAs<ButtonCtrl>(MasterPopup::UndoItem);
    auto* redo = master->ItemAs<ButtonCtrl>(MasterPopup::RedoItem);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->Caption(), QStringLiteral("Undo ") + master->GetUndoText());

    mark = ToModule().size();
    // Undo sends the old value 96 back, turns the control channel on again, and leaves one step to
    // redo and none to undo.
    undo->OnClicked();
    EXPECT_TRUE(SentSince(mark, EditMessage(MASTER_CLOCK_TEMPO, 96)));
    EXPECT_EQ(tempo->ParameterAt(0)->value, 96);
    EXPECT_TRUE(master->Item(MasterPopup::ControlChannelItem)->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());

    mark = ToModule().size();
    redo->OnClicked();
    EXPECT_TRUE(SentSince(mark, EditMessage(MASTER_CLOCK_TEMPO, 0)));
}

TEST_F(EditorsTest, MasterShowsTheNamesOfWhatTheModuleSends)
{
    Begin(R"({"base": "full"})");
    MasterPopup* master = Master();
    ASSERT_NE(master, nullptr);
    master->Show(&owner, QString());
    EXPECT_EQ(master->ItemAs<MenuCtrl>(1089)->Text(), QStringLiteral("Output Fmt: SPDIF"));
    const QString channel = Slider(master, MasterPopup::ControlChannelItem)->ValueText();
    // A channel shown as "0..." would mean the raw value is displayed without the 1-based offset.
    EXPECT_FALSE(channel.startsWith(u'0')) << channel.toStdString(); // channels count from 1
}

TEST_F(EditorsTest, TheTempoControllersTooltipsSayWhichWayEachMovesTheTempo)
{
    Begin(R"({"base": "full"})");
    MasterPopup* master = Master();
    ASSERT_NE(master, nullptr);
    master->Show(&owner, QString());
    EXPECT_EQ(master->GetToolTipText(MasterPopup::TempoUpItem),
              QStringLiteral("The controller number to increase the tempo"));
    EXPECT_EQ(master->GetToolTipText(MasterPopup::TempoDownItem),
              QStringLiteral("The controller number to reduce the tempo"));
}

TEST_F(EditorsTest, MasterEnableRulesFollowDeepEditAndMidiMode)
{
    Begin(R"({"base": "full"})");
    MasterPopup* master = Master();
    master->Show(&owner, QString());
    struct Case {
        int parameter, value, item;
        bool enabled;
    };
    // The cases come in pairs on one parameter, the second reversing the first, so each item is
    // seen going both ways on the same popup.
    const Case cases[] = {
        {DEEP_EDIT, 1, MasterPopup::QuickEditItem, false},  {DEEP_EDIT, 0, MasterPopup::QuickEditItem, true},
        {MASTER_MIDI_MODE, 2, MasterPopup::FxCtrlItem, true}, {MASTER_MIDI_MODE, 0, MasterPopup::FxCtrlItem, false},
    };
    for (const Case& c : cases) {
        ParamRecord* r = master->GetParameter(c.parameter);
        // The previous value is set as a control does before an edit, so the popup has a before
        // and after value to work with.
        r->previousValue = r->value;
        r->value = c.value;
        ASSERT_TRUE(master->EditParameter(r));
        EXPECT_EQ(master->Item(c.item)->isEnabled(), c.enabled) << c.parameter << "=" << c.value;
    }
}

TEST_F(EditorsTest, CapabilitiesGateTheMasterAndArpControlsBothWays)
{
    // On the minimal profile the arp switch and beat editor switch are hidden and item 1092 is
    // off.
    Begin(R"({"base": "minimal"})");
    MasterPopup* master = Master();
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->MasterArpSwitch()->isHidden());
    EXPECT_FALSE(master->Item(1092)->isEnabled()); // Ctrl M
    EXPECT_TRUE(master->MasterArp()->BeatEditorSwitch()->isHidden());

    // A more capable module: everything comes back.
    Connection().SetCapabilities(Connection().GetCapabilities() | CAP_ARPS_AND_BEATS | CAP_16_CONTROLLERS);
    // After the capabilities change, the controls are shown again and enabled here only once
    // Activate has run.
    master->Activate();
    EXPECT_FALSE(master->MasterArpSwitch()->isHidden());
    EXPECT_TRUE(master->Item(1092)->isEnabled());
    EXPECT_FALSE(master->MasterArp()->BeatEditorSwitch()->isHidden());

    // And back again.
    Connection().SetCapabilities(Connection().GetCapabilities() & ~(CAP_ARPS_AND_BEATS | CAP_16_CONTROLLERS));
    master->Activate();
    EXPECT_TRUE(master->MasterArpSwitch()->isHidden());
    EXPECT_FALSE(master->Item(1092)->isEnabled());
}

TEST_F(EditorsTest, HidingTheMasterClosesTheArpPopupAndItsSwitch)
{
    Begin(R"({"base": "full"})");
    MasterPopup* master = Master();
    master->Show(&owner, QString());
    master->MasterArpSwitch()->Toggle();
    ASSERT_TRUE(master->MasterArp()->isVisible());
    // Hiding the master must also close its arp popup and turn the switch off, or the arp popup
    // would stay open without a switch to close it.
    master->Show(nullptr, QString());
    EXPECT_FALSE(master->MasterArp()->isVisible());
    EXPECT_FALSE(master->MasterArpSwitch()->IsOn());
}

TEST_F(EditorsTest, MasterArpEditGoesThroughTheMasterUndoHistory)
{
    Begin(R"({"base": "full"})");
    MasterPopup* master = Master();
    master->Show(&owner, QString());
    master->MasterArpSwitch()->Toggle();
    // The arp popup has no undo history of its own here: its edits are undone from the master's,
    // labelled with the parameter's name.
    MasterArpsPopup* arp = master->MasterArp();
    // The swapped captions: "Ignore Controllers" edits BEATS_IGNORE_TEMPO.
    EXPECT_EQ(arp->ControlOf(MasterArpsPopup::IgnoreControllersItem)->ParameterAt(0)->id, BEATS_IGNORE_TEMPO);
    // Beat channels without port letters on a module of 32 channels? This one has 32.
    EXPECT_EQ(arp->ControlOf(MasterArpsPopup::BeatChannelItem)->GetValueFormat(), vf::MidiChannelPortOrBasic);

    // Velocity rises by 5 from whatever the module sent, and undo must send that same starting
    // value back.
    TrackerLogic* velocity = Slider(arp, 1168);
    const int before = velocity->ParameterAt(0)->value;
    const size_t mark = ToModule().size();
    velocity->SetValue(before + 5);
    EXPECT_TRUE(SentSince(mark, EditMessage(MASTER_ARP_VEL, before + 5)));
    ASSERT_TRUE(master->CanUndo());
    EXPECT_EQ(master->GetUndoText(), QStringLiteral("MASTER_ARP_VEL"));
    const size_t undoMark = ToModule().size();
    master->ItemAs<ButtonCtrl>(MasterPopup::UndoItem)->OnClicked();
    EXPECT_TRUE(SentSince(undoMark, EditMessage(MASTER_ARP_VEL, before)));
}

TEST_F(EditorsTest, BeatEditorListsTheCacheFollowsThePartAndEditsAsOneGroup)
{
    Begin(R"({"base": "full"})");
    MasterPopup* master = Master();
    master->Show(&owner, QString());
    master->MasterArpSwitch()->Toggle();
    MasterArpsPopup* arp = master->MasterArp();
    size_t mark = ToModule().size();
    arp->BeatEditorSwitch()->Toggle();
    BeatEditPopup* beat = arp->BeatEditor();
    ASSERT_TRUE(beat->isVisible());
    // 24 rows, one for each part and trigger the editor lists.
    EXPECT_EQ(beat->RowCount(), 24);
    // Opening asks the module nothing about the beat parameters.
    for (const QByteArray& m : Since(mark))
        EXPECT_FALSE(m.size() > 7 && m.at(5) == 0x02 && m.at(7) == char(BEAT_TRIGGER_KEY & 0x7F)) << m.toHex().data();
    // The list follows the part shown.
    EXPECT_EQ(beat->SelectedRow(), beat->CurrentPart());

    // Rows count from 0 and the label from 1, so row 2 is shown as "Part 3".
    beat->SelectRow(2);
    EXPECT_EQ(beat->CurrentPart(), 2);
    EXPECT_EQ(beat->PartLabel()->text(), QStringLiteral("Part 3"));
    EXPECT_TRUE(beat->Item(BeatEditPopup::VelocityItem)->isEnabled());

    const int layerBefore = Connection().GetCurrentLayer();
    mark = ToModule().size();
    // A beat parameter belongs to a layer, so the edit is framed: the module is switched to layer
    // 2, given the key, then switched back to the layer it was on, in exactly three messages and
    // this order.
    Slider(beat, BeatEditPopup::KeyItem)->SetValue(40);
    const std::vector<QByteArray> sent = Since(mark);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], EditMessage(LAYER_SELECT, 2));
    EXPECT_EQ(sent[1], EditMessage(BEAT_TRIGGER_KEY, 40));
    EXPECT_EQ(sent[2], EditMessage(LAYER_SELECT, layerBefore));
    // The edited row's second column shows the new key as a note name at once, without asking the
    // module again.
    EXPECT_EQ(beat->CellText(2, 1), FormatNoteName(40));
    EXPECT_EQ(master->GetUndoText(), QStringLiteral("BEAT_TRIGGER_KEY"));

    // A trigger row has no velocity, transposition or group.
    beat->SelectRow(20);
    // From row 20 on the rows are triggers: their velocity and group controls are off and their
    // fourth column is empty.
    EXPECT_FALSE(beat->Item(BeatEditPopup::VelocityItem)->isEnabled());
    EXPECT_FALSE(beat->Item(BeatEditPopup::GroupItem)->isEnabled());
    EXPECT_EQ(beat->CellText(20, 3), QString());

    // A second activation keeps exactly 24 rows.
    beat->Activate();
    EXPECT_EQ(beat->RowCount(), 24);
}

// ---------------------------------------------------------------- controllers

TEST_F(EditorsTest, ControllerMoveSendsTheAssignedControlChangeAndUndoes)
{
    // The profile gives controller B the number 74 (0x4A); with basic channel 2 its control change
    // starts 0xB2.
    Begin(R"({"base": "full", "values": {"392": 74}})");
    ControllerPopup* popup = Controllers();
    ASSERT_NE(popup, nullptr);
    Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->value = 2;
    popup->OwnRecord(CONTROLLER_B_CTRL)->value = 10;
    size_t mark = ToModule().size();
    // Moving the slider from 10 to 11 sends one control change and no parameter edit.
    Slider(popup, 1149)->SetValue(11);
    EXPECT_EQ(Since(mark), std::vector<QByteArray>{Short(0xB2, 0x4A, 0x0B)});

    mark = ToModule().size();
    // Undo and redo send the control change again with the old 10 and the new 11, not a parameter
    // edit.
    popup->ItemAs<ButtonCtrl>(ControllerPopup::UndoItem)->OnClicked();
    EXPECT_EQ(Since(mark), std::vector<QByteArray>{Short(0xB2, 0x4A, 0x0A)});
    mark = ToModule().size();
    popup->ItemAs<ButtonCtrl>(ControllerPopup::RedoItem)->OnClicked();
    EXPECT_EQ(Since(mark), std::vector<QByteArray>{Short(0xB2, 0x4A, 0x0B)});
}

TEST_F(EditorsTest, NoControllerNumberOrKeyOutsideADataByteIsSent)
{
    Begin(R"({"base": "full"})");
    ControllerPopup* popup = Controllers();
    struct Case {
        int controller, value;
    };
    // "Off", "Mpr", "PWh" and a number past 127.
    for (const Case c : {Case{-3, 5}, Case{-1, 5}, Case{128, 5}}) {
        // Each case puts an out-of-range number in controller A's assignment; a slider move must
        // then send nothing at all.
        Connection().FindParameter(MASTER_MIDI_A_CONTROL)->value = c.controller;
        const size_t mark = ToModule().size();
        Slider(popup, 1148)->SetValue(popup->OwnRecord(CONTROLLER_A_CTRL)->value + 1);
        EXPECT_TRUE(Since(mark).empty()) << c.controller;
    }
    // The direct senders refuse a key of 130 and a value of 200 the same way: they return false
    // and nothing reaches the module.
    EXPECT_FALSE(popup->SendTriggerNote(true, 0, 130, 100));
    EXPECT_FALSE(popup->SendControlChange(0, 7, 200));
}

TEST_F(EditorsTest, FootSwitchSendsFullOnAndOff)
{
    // The profile gives foot switch 2 the controller number 65, sent on channel 0.
    Begin(R"({"base": "full", "values": {"400": 65}})");
    ControllerPopup* popup = Controllers();
    Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->value = 0;
    ParamRecord* fs2 = popup->OwnRecord(CONTROLLER_FS2_CTRL);
    size_t mark = ToModule().size();
    fs2->previousValue = 0;
    // Switching on sends the full value 127 and switching off sends 0; nothing in between.
    fs2->value = 1;
    ASSERT_TRUE(popup->EditParameter(fs2));
    EXPECT_EQ(Since(mark), std::vector<QByteArray>{Short(0xB0, 65, 127)});
    mark = ToModule().size();
    fs2->previousValue = 1;
    fs2->value = 0;
    ASSERT_TRUE(popup->EditParameter(fs2));
    EXPECT_EQ(Since(mark), std::vector<QByteArray>{Short(0xB0, 65, 0)});
}

TEST_F(EditorsTest, ResetTakesThePresetInitialValuesAndARangeRequestKeepsThem)
{
    // The profile's value 64 for 915 is the preset's initial value for controller A, which a reset
    // must take as both value and default.
    Begin(R"({"base": "full", "values": {"915": 64}})");
    ControllerPopup* popup = Controllers();
    const size_t mark = ToModule().size();
    // The reset only changes what the popup shows: expression goes to 127, and no control change
    // reaches the module.
    popup->ResetControllers();
    ParamRecord* a = popup->OwnRecord(CONTROLLER_A_CTRL);
    EXPECT_EQ(a->value, 64);
    EXPECT_EQ(a->defaultValue, 64);
    EXPECT_EQ(popup->OwnRecord(CONTROLLER_EXPRESSION_CTRL)->value, 127);
    for (const QByteArray& m : Since(mark))
        EXPECT_NE(uchar(m.at(0)) & 0xF0, 0xB0) << "a reset of the display sends no control change";
    // Showing the popup asks the ranges: the reset values stay.
    ASSERT_TRUE(popup->RequestParameterMinMax(a));
    EXPECT_EQ(a->value, 64);
    EXPECT_EQ(a->defaultValue, 64);
    EXPECT_FALSE(popup->CanUndo());
}

TEST_F(EditorsTest, PanelCallsReachTheControllerPopup)
{
    Begin(R"({"base": "full", "values": {"392": 74}})");
    ControllerPopup* popup = Controllers();
    Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->value = 0;

    // A control change the program sent moves controller B's slider.
    const std::uint8_t cc[4] = {0xB0, 74, 55, 0};
    // The fourth byte is padding; the first three form a control change on channel 0 to controller
    // 74, which is controller B here.
    view->OnShortMessageSent(cc);
    EXPECT_EQ(popup->OwnRecord(CONTROLLER_B_CTRL)->value, 55);

    // A held part trigger is released by Sounds Off.
    ParamRecord* part1 = popup->OwnRecord(TRIGGER_BEAT_PART_1);
    part1->previousValue = 0;
    part1->value = 1;
    ASSERT_TRUE(popup->EditParameter(part1));
    ASSERT_TRUE(popup->AnyBeatTriggerOn());
    const Proteus::BeatData& beats = Connection().GetBeatData();
    // A trigger's note is its layer's key plus the common offset; a trigger channel of -1 means
    // channel 0.
    const int key = beats.layers[0].triggerKey + beats.triggerOffset;
    const size_t mark = ToModule().size();
    view->ItemAs<ButtonCtrl>(View::SoundsOffItem)->OnClicked();
    EXPECT_EQ(part1->value, 0);
    EXPECT_FALSE(popup->AnyBeatTriggerOn());
    const int channel = beats.triggerChannel == -1 ? 0 : beats.triggerChannel;
    ASSERT_EQ(beats.layers[0].latch, 0);
    // The release is a note off with velocity 127 on that channel, and the part's record goes back
    // to 0.
    EXPECT_TRUE(SentSince(mark, Short(0x80 | (channel & 15), key, 127))) << channel << " " << key;
}

TEST_F(EditorsTest, ControllersMToPFollowTheCapabilityBothWays)
{
    // The audity profile lacks sixteen controllers, so item 1161 starts disabled, and only
    // Activate applies the added capability.
    Begin(R"({"base": "audity"})");
    ControllerPopup* popup = Controllers();
    EXPECT_FALSE(popup->Item(1161)->isEnabled());
    Connection().SetCapabilities(Connection().GetCapabilities() | CAP_16_CONTROLLERS);
    popup->Activate();
    EXPECT_TRUE(popup->Item(1161)->isEnabled());
}

} // namespace

namespace {

TEST_F(EditorsTest, MasterEffectsFollowTheirRoutingAtOnce)
{
    Begin(R"({"base": "full"})");
    MasterPopup* master = Master();
    master->Show(&owner, QString());
    // Each step edits as a control would, saving the old value first; the enable state is read
    // right after each edit without an Activate.
    auto set = [&](int id, int value) {
        ParamRecord* r = master->GetParameter(id);
        r->previousValue = r->value;
        r->value = value;
        ASSERT_TRUE(master->EditParameter(r));
    };
    set(MASTER_MIDI_MODE, 2);
    set(MULTIMODE_FX_CTRL_CHANNEL, -1);
    set(MASTER_FX_BYPASS, 1);
    // With MIDI mode 2, an FX control channel of -1 and the bypass on, all four items are on;
    // switching the bypass off turns them all off.
    for (int item : {1048, 1053, 1058, 1066})
        EXPECT_TRUE(master->Item(item)->isEnabled()) << item;
    set(MASTER_FX_BYPASS, 0);
    for (int item : {1048, 1053, 1058, 1066})
        EXPECT_FALSE(master->Item(item)->isEnabled()) << item;
}

TEST_F(EditorsTest, ControllersShowTheirOwnValuesAndTriggersNeedABeatsRiff)
{
    // The shipped modules with the beat ROM play a riff of it on the beat
    // channel: its name starts "BTS-", and the triggers work without TestUI.
    // Another riff leaves them off, but for TestUI.
    const struct {
        const char* profile;
        bool beatsRiff;
    } rows[] = {
        {R"({"base": "full"})", true},
        {R"({"base": "noLcd"})", true},
        {R"({"base": "full", "keymapSections": {"riffSimm": 4}})", false},
    };
    // Begin runs once for each row, so each profile gets a new panel and module.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile);
        Begin(row.profile);
        ControllerPopup* popup = Controllers();
        popup->Show(&owner, QString());
        // The popup shows its own controller records: the slider reads the same value as the
        // record, and expression starts at 127.
        EXPECT_EQ(Slider(popup, 1148)->ParameterAt(0)->value, popup->OwnRecord(CONTROLLER_A_CTRL)->value);
        EXPECT_GE(popup->OwnRecord(CONTROLLER_A_CTRL)->value, 0);
        EXPECT_EQ(popup->OwnRecord(CONTROLLER_EXPRESSION_CTRL)->value, 127);

        const Proteus::BeatData& beats = Connection().GetBeatData();
        const QString riff = popup->ItemAs<QLabel>(ControllerPopup::RiffNameItem)->text();
        EXPECT_EQ(riff, beats.riffName);
        // The riff name decides whether the first trigger (1165) and Clear are usable.
        EXPECT_EQ(riff.startsWith(QStringLiteral("BTS-")), row.beatsRiff) << riff.toStdString();
        EXPECT_EQ(popup->Item(1165)->isEnabled(), row.beatsRiff);
        EXPECT_EQ(popup->Item(ControllerPopup::ClearItem)->isEnabled(), row.beatsRiff);
        if (row.beatsRiff) {
            // Pressing the first part's trigger sends its note on the trigger channel.
            const size_t mark = ToModule().size();
            // A real mouse click: the note on must reach the module with a nonzero velocity, on
            // the trigger channel limited to 0 to 15.
            QTest::mouseClick(popup->Item(1165), Qt::LeftButton);
            const int channel = (beats.triggerChannel == -1 ? 0 : beats.triggerChannel) & 15;
            const int key = beats.layers[0].triggerKey + beats.triggerOffset;
            const std::vector<QByteArray> sent = Since(mark);
            EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const QByteArray& m) {
                return m.size() == 3 && uchar(m[0]) == (0x90 | channel) && m[1] == char(key) && m[2] != 0;
            })) << sent.size();
            continue;
        }
        // TestUI turns the triggers on despite the riff; it is turned off again so the global
        // setting does not carry over to later code.
        GetGlobalConfigurations().SetBool(TestUI, true);
        popup->Refresh();
        EXPECT_TRUE(popup->Item(1165)->isEnabled());
        EXPECT_TRUE(popup->Item(ControllerPopup::ClearItem)->isEnabled());
        GetGlobalConfigurations().SetBool(TestUI, false);
        popup->Refresh();
        EXPECT_FALSE(popup->Item(1165)->isEnabled());
    }

    // The beat labels go with the beats engine, and come back with it.
    ControllerPopup* popup = Controllers();
    EXPECT_TRUE(popup->Item(ControllerPopup::RiffNameItem)->isVisibleTo(popup));
    Connection().SetCapabilities(Connection().GetCapabilities() & ~CAP_ARPS_AND_BEATS);
    popup->Refresh();
    EXPECT_FALSE(popup->Item(ControllerPopup::RiffNameItem)->isVisibleTo(popup));
    Connection().SetCapabilities(Connection().GetCapabilities() | CAP_ARPS_AND_BEATS);
    popup->Refresh();
    EXPECT_TRUE(popup->Item(ControllerPopup::RiffNameItem)->isVisibleTo(popup));
}

TEST_F(EditorsTest, ClearTapsItsKeyAndReleasesTheHeldTriggers)
{
    Begin(R"({"base": "full"})");
    ControllerPopup* popup = Controllers();
    const Proteus::BeatData& beats = Connection().GetBeatData();
    const int channel = (beats.triggerChannel == -1 ? 0 : beats.triggerChannel) & 15;
    // Part 2 is held first so Clear has a trigger to release.
    ParamRecord* part2 = popup->OwnRecord(TRIGGER_BEAT_PART_2);
    part2->previousValue = 0;
    part2->value = 1;
    ASSERT_TRUE(popup->EditParameter(part2));
    const size_t mark = ToModule().size();
    ParamRecord* clear = popup->OwnRecord(TRIGGER_BEAT_CLEAR);
    clear->previousValue = 0;
    clear->value = 1;
    ASSERT_TRUE(popup->EditParameter(clear));
    // Clear is the trigger of layer 21. It is tapped around the release: its note on, then part
    // 2's note off, then its own note off, in that order.
    const int clearKey = beats.layers[21].triggerKey + beats.triggerOffset;
    const int part2Key = beats.layers[1].triggerKey + beats.triggerOffset;
    const std::vector<QByteArray> expected = {Short(0x90 | channel, clearKey, 127), Short(0x80 | channel, part2Key, 127),
                                              Short(0x80 | channel, clearKey, 127)};
    EXPECT_EQ(Since(mark), expected);
    EXPECT_EQ(part2->value, 0);
    // Trigger presses make no undo steps, so nothing can be undone afterwards.
    EXPECT_FALSE(popup->CanUndo()); // trigger presses are not recorded
}

} // namespace

namespace {

// A parent of the beat editor that writes down every edit it is handed and
// refuses the value itself, as a module that does not take it would.
class RefusingParent : public ChainedListener {
public:
    // Passes every edit it does not refuse on to the panel, so the module still gets them.
    explicit RefusingParent(ControlListener* view) : ChainedListener(view, false) {}
    // Keeps every id in order, and the text of each undo marker, then refuses only the id in
    // refuse.
    bool EditParameter(ParamRecord* record) override
    {
        ids.push_back(record->id);
        if (record->id == START_UNDO || record->id == END_UNDO)
            labels.push_back(record->text);
        if (record->id == refuse)
            return false;
        return ChainedListener::EditParameter(record);
    }
    // Set to -1 to take every edit, as no parameter here has that id.
    int refuse = BEAT_TRIGGER_KEY;
    std::vector<int> ids;
    std::vector<QString> labels;
};

TEST_F(EditorsTest, ARefusedBeatEditIsReportedAsRefusedAndTheLayerIsPutBack)
{
    Begin(R"({"base": "full"})");
    RefusingParent parent(view.get());
    // A beat editor of its own under the refusing parent, so the edits it hands up can be seen and
    // refused.
    BeatEditPopup beat(QStringLiteral("BeatEdit"), false, &parent, nullptr);
    beat.Activate();
    beat.Show(&owner, QString());
    beat.SelectRow(1);
    ParamRecord* key = beat.GetParameter(BEAT_TRIGGER_KEY);
    const int before = key->value;
    const int layerBefore = Connection().GetCurrentLayer();
    // Cleared so the edits made while activating and showing are not counted.
    parent.ids.clear();

    key->previousValue = key->value;
    key->value = before + 3;
    EXPECT_FALSE(beat.EditParameter(key));
    // Even a refused edit comes in one undo group, labelled with the parameter's name at both
    // ends, and switches the layer back; its result is still false.
    const std::vector<int> expected = {START_UNDO, BEAT_LAYER_SELECT, BEAT_TRIGGER_KEY, BEAT_LAYER_SELECT, END_UNDO};
    EXPECT_EQ(parent.ids, expected);
    EXPECT_EQ(parent.labels, (std::vector<QString>{QStringLiteral("BEAT_TRIGGER_KEY"), QStringLiteral("BEAT_TRIGGER_KEY")}));
    // The module is left on the layer it was on before the edit.
    EXPECT_EQ(Connection().GetCurrentLayer(), layerBefore);

    // Taken, the same edit answers true.
    parent.refuse = -1;
    key->value = before + 3;
    EXPECT_TRUE(beat.EditParameter(key));
    beat.Show(nullptr, QString());
}

} // namespace

namespace {

TEST_F(EditorsTest, ARefusedStopOfTheAuditionLeavesThePanelRecordAsItWas)
{
    Begin(R"({"base": "full"})");
    RefusingParent parent(view.get());
    // The parent refuses only the audition button.
    parent.refuse = AUDITION_BUTTON;
    ControllerPopup popup(QStringLiteral("Controllers"), false, &parent, nullptr);
    ParamRecord* audition = popup.GetParameter(AUDITION_BUTTON);
    ASSERT_EQ(audition->id, AUDITION_BUTTON);
    audition->value = 1;
    audition->previousValue = 0;

    ParamRecord* part = popup.OwnRecord(TRIGGER_BEAT_PART_5);
    part->previousValue = 0;
    part->value = 1;
    // Pressing a trigger while the audition is on asks the parent to stop it; the refusal must
    // leave the panel's record at 1 with previous 0, and the trigger press itself still succeeds.
    EXPECT_TRUE(popup.EditParameter(part));
    EXPECT_EQ(parent.ids, std::vector<int>{AUDITION_BUTTON});
    EXPECT_EQ(audition->value, 1);
    EXPECT_EQ(audition->previousValue, 0);
}

} // namespace

namespace {

TEST_F(EditorsTest, TriggerNotesSentElsewhereShowOnTheTriggersOnly)
{
    Begin(R"({"base": "full"})");
    ControllerPopup* popup = Controllers();
    const Proteus::BeatData& beats = Connection().GetBeatData();
    // The trigger channel is the basic one: the notes the panel sends there are the triggers'.
    Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->value =
        beats.triggerChannel == -1 ? 0 : beats.triggerChannel;
    const int part3Key = beats.layers[2].triggerKey + beats.triggerOffset;
    // Trigger switches are shown per key, so the switch for part 3's key is the first layer with
    // that key; the loop ends at 2 at most.
    int first = 0;
    while (beats.layers[std::size_t(first)].triggerKey != beats.layers[2].triggerKey)
        ++first; // the first layer with that key is the one shown
    auto* part = popup->ItemAs<SwitchCtrl>(1165 + first);
    const size_t mark = ToModule().size();
    // A note sent elsewhere only lights the switch: the record stays 0 and nothing is sent to the
    // module.
    popup->ShowTriggerNote(0x90, part3Key, 100);
    EXPECT_TRUE(part->IsOn());
    EXPECT_EQ(popup->OwnRecord(TRIGGER_BEAT_PART_1 + first)->value, 0); // display only
    popup->ShowTriggerNote(0x80, part3Key, 0);
    EXPECT_FALSE(part->IsOn());
    EXPECT_TRUE(Since(mark).empty());

    // On another channel than the basic one nothing shows.
    Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->value =
        (beats.triggerChannel == -1 ? 0 : beats.triggerChannel) + 1;
    // With a trigger channel of -1 the trigger channel counts as 0, so channel 1 is checked only
    // when a trigger channel is set.
    if (beats.triggerChannel != -1) {
        popup->ShowTriggerNote(0x90, part3Key, 100);
        EXPECT_FALSE(part->IsOn());
    }
}

} // namespace

namespace {

TEST_F(EditorsTest, EachKindOfMasterControlSendsItsParameterEdit)
{
    Begin(R"({"base": "full"})");
    MasterPopup* master = Master();
    master->Show(&owner, QString());
    master->MasterArpSwitch()->Toggle();
    MasterArpsPopup* arp = master->MasterArp();
    struct Case {
        BasicDialog* dialog;
        int item;
        int parameter;
        const char* kind;
    };
    // Two controls of each kind, menu, lamp and slider, one on the master and one on the arp
    // popup.
    const Case cases[] = {
        {master, 1039, MASTER_MIDI_MODE, "menu"},   {master, 1013, MASTER_MIDI_MODE_CHANGE, "lamp"},
        {master, 1087, MASTER_BEND_RANGE, "slider"}, {arp, 1165, MASTER_ARP_MODE, "menu"},
        {arp, 1164, MASTER_ARP_STATUS, "lamp"},      {arp, 1191, BEATS_TRIGGER_OFFSET, "slider"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto* control = dynamic_cast<ControlBase*>(c.dialog->Item(c.item));
        ASSERT_NE(control, nullptr) << c.item;
        ParamRecord* record = control->ParameterAt(0);
        ASSERT_EQ(record->id, c.parameter);
        const int before = record->value;
        // The new value always differs from the old: at the minimum it is one above, otherwise the
        // minimum. For example, with minimum 0, 0 becomes 1 and 5 becomes 0. A lamp ignores it and
        // toggles.
        const int wanted = before == record->minimum ? record->minimum + 1 : record->minimum;
        const size_t mark = ToModule().size();
        if (auto* menu = dynamic_cast<MenuLogic*>(control))
            menu->Choose(wanted);
        else if (auto* lamp = dynamic_cast<SwitchLogic*>(control))
            lamp->Toggle();
        else
            dynamic_cast<TrackerLogic*>(control)->SetValue(wanted);
        // The message is compared with the record's value after the edit, which is also how a
        // lamp's toggled value is checked.
        EXPECT_TRUE(SentSince(mark, EditMessage(c.parameter, record->value))) << c.item;
        EXPECT_NE(record->value, before);
        EXPECT_EQ(master->GetUndoText(), record->name);
        // One undo step puts the module's value back.
        const size_t undoMark = ToModule().size();
        // The master's Undo also undoes the arp controls' edits, each time the latest one, so the
        // cases can follow one another on the same history.
        master->OnCommand(cmd::Undo);
        EXPECT_TRUE(SentSince(undoMark, EditMessage(c.parameter, before))) << c.item;
    }
}

} // namespace

namespace {

TEST_F(EditorsTest, AControllerDragSendsEveryStepAndUndoesAsOneStep)
{
    // The profile gives controller A the number 21, so every message of the drag starts 0xB0 21 on
    // channel 0.
    Begin(R"({"base": "full", "values": {"391": 21}})");
    ControllerPopup* popup = Controllers();
    popup->Show(&owner, QString());
    Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->value = 0;
    TrackerLogic* a = Slider(popup, 1148);
    const int before = a->ParameterAt(0)->value;
    // The drag starts at the middle of the thumb and goes 6 pixels right five times, then is
    // released 30 pixels right.
    const Edges thumb = a->Thumb();
    const int x = (thumb.l + thumb.r) / 2;
    const int y = (thumb.t + thumb.b) / 2;
    const size_t mark = ToModule().size();
    a->MousePress(x, y);
    for (int step = 1; step <= 5; ++step)
        a->MouseMove(x + 6 * step, y);
    a->MouseRelease(x + 30, y);
    const std::vector<QByteArray> sent = Since(mark);
    // At least three control changes: the drag sends as it goes, not only on release.
    EXPECT_GE(sent.size(), 3u);
    for (const QByteArray& m : sent)
        EXPECT_EQ(m.left(2), Short(0xB0, 21, 0).left(2));
    ASSERT_TRUE(popup->CanUndo());
    // One group: the history begins and ends with its markers.
    for (int id : {popup->UndoHistory().front().id, popup->UndoHistory().back().id})
        EXPECT_TRUE(id == START_UNDO || id == END_UNDO) << id;

    const size_t undoMark = ToModule().size();
    popup->OnCommand(cmd::Undo);
    const std::vector<QByteArray> undone = Since(undoMark);
    ASSERT_FALSE(undone.empty());
    // One undo undoes the whole drag: its last message puts the starting value back, and nothing
    // is left to undo.
    EXPECT_EQ(undone.back(), Short(0xB0, 21, before));
    EXPECT_FALSE(popup->CanUndo());
    EXPECT_EQ(a->ParameterAt(0)->value, before);
}

} // namespace
