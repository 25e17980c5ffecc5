// The main panel against the simulated module: binding and the disabled
// panel, connect and disconnect, the named popups, the channel range, the
// panel's edits as the bytes the module receives, the echo of volume and pan,
// the veto of a channel change, undo, tooltips, the octave and progress (as
// a screen reader finds it), and where the focus is after a connect.
#include "ViewFixture.h"

#include "app/ViewControls.h"
#include "core/GlobalResources.h"
#include "midi/PortSelection.h"
#include "module/Capabilities.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/LabelCtrl.h"
#include "app/Frame.h"
#include "ui/framework/Popup.h"
#include "ui/framework/TipEditor.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include <thread>

using namespace viewtest;

namespace {

// Each test starts where SetUp leaves it: the "minimal" module, with the panel bound to the
// document but not connected. Tests that need another module or another panel class call Start
// again, and Start tears down the previous set first.
class ViewTest : public ViewFixture {};

// Every item of the panel that is a registered control.
const int kControlItems[] = {View::PanItem,        View::ChannelItem,   View::VolumeItem,   View::SoundsOffItem,
                             View::MixItem,        View::ArpItem,       View::EditArpItem,  View::ProgChangeItem,
                             View::OctaveSpinItem, View::KeyboardItem,  View::LatchItem,    View::RepeatItem,
                             View::ChordItem,      View::ClearItem,     View::EnabledItem,  View::PresetItem,
                             View::AuditionItem,   View::ControllersItem, View::EditPresetItem, View::MasterItem,
                             View::SetupItem};

// The popup switches whose editors are not part of the program yet.
const int kEditorSwitches[] = {View::EditArpItem, View::ControllersItem, View::EditPresetItem, View::MasterItem,
                               View::SetupItem};

// Reports whether an item's editor is absent from the program. The fixture hands the panel editor
// rows whose make returns null, so these switches stay disabled even after a connect, while every
// other control item becomes enabled.
bool IsEditorSwitch(int item)
{
    return std::find(std::begin(kEditorSwitches), std::end(kEditorSwitches), item) != std::end(kEditorSwitches);
}

/// A panel that records the names entering the popup registry.
class RecordingView : public View {
public:
    using View::View;
    // Records the name before forwarding, so the list shows every registration in call order. A
    // second registration under the same name appears twice here, even though the registry itself
    // keeps only one entry.
    void AddPopup(const QString& name, QWidget* popup) override
    {
        added << name;
        View::AddPopup(name, popup);
    }
    // The test clears this after Start, so only the names registered by Connect and later remain
    // to be compared.
    QStringList added;
};

/// A control that refuses every change of the confirm set (an editor with
/// unsaved changes whose user said Cancel).
class VetoingControl : public ControlBase {
public:
    explicit VetoingControl(ControlListener* owner) : ControlBase(owner) {}
    // Counts every question and answers with the opposite of veto. While veto is true, the panel's
    // channel change and its QueryClose both get a refusal from this control.
    bool AllowParameterChange(ParamRecord*) override
    {
        ++asked;
        return !veto;
    }
    // Cleared by the test to let QueryClose succeed.
    bool veto = true;
    // Only checked for being above zero, because the panel may ask more than once per change.
    int asked = 0;
};

/// A stand-in for the Controllers popup, recording what the panel asks of it.
class FakeControllers : public Popup, public ControllerPopupCalls {
public:
    // The name passed here is the one the panel's popup registry lists it under; the test finds it
    // again with FindPopup("Controllers").
    FakeControllers(ControlListener* parent, QWidget* parentWnd)
        : Popup(QStringLiteral("Controllers"), 161, true, parent, parentWnd)
    {
        InitialisePopup();
    }
    // The test flips triggerOn to decide whether Sounds Off should release the beat triggers.
    bool AnyBeatTriggerOn() override { return triggerOn; }
    void ReleaseTriggers() override { calls << QStringLiteral("release"); }
    void ResetControllers() override { calls << QStringLiteral("reset"); }
    // The status is formatted in hex and the rest in decimal. A mod wheel message {0xB0, 1, 64} is
    // recorded as "cc b0 1 64".
    void ShowControlChange(int status, int controller, int value) override
    {
        calls << QStringLiteral("cc %1 %2 %3").arg(status, 0, 16).arg(controller).arg(value);
    }
    void ShowTriggerNote(int status, int note, int velocity) override
    {
        calls << QStringLiteral("note %1 %2 %3").arg(status, 0, 16).arg(note).arg(velocity);
    }
    bool triggerOn = false;
    // Every call the panel makes is appended here in call order; the test clears it between
    // phases.
    QStringList calls;
};

/// A panel whose Controllers popup is the stand-in.
class ViewWithControllers : public View {
public:
    using View::View;

protected:
    // Only the Controllers slot is replaced. Every other slot still goes to View::CreatePopup, so
    // the selection popups are built as in the program.
    std::unique_ptr<PopupBase> CreatePopup(int slot) override
    {
        if (slot == ControllersPopup)
            return std::make_unique<FakeControllers>(this, this);
        return View::CreatePopup(slot);
    }
};

} // namespace

TEST_F(ViewTest, PanelIsDisabledBeforeConnectAndEnabledAfter)
{
    // This is checked before any connect: the panel carries its own tooltip id from the moment it
    // is built.
    ASSERT_EQ(view->GetPanelTooltipId(), View::PanelTooltipId);
    for (int item : kControlItems) {
        SCOPED_TRACE(item);
        QWidget* w = view->Item(item);
        ASSERT_NE(w, nullptr);
        // FindControl returns non-null only for widgets the panel registered as controls, so every
        // listed item takes part in enabling and focus.
        EXPECT_NE(view->FindControl(w), nullptr); // registered
        EXPECT_FALSE(w->isEnabled());
    }
    // Before a connect the arp controls are hidden, not only disabled. The minimal profile has no
    // arps and keeps them hidden after a connect too.
    EXPECT_TRUE(view->Item(View::ArpItem)->isHidden());
    EXPECT_TRUE(view->Item(View::EditArpItem)->isHidden());
    // The Message Log is no part of the panel: it can be read without a module.
    ASSERT_NE(view->GetMessageLog(), nullptr);
    EXPECT_TRUE(view->GetMessageLog()->isEnabled());
    // The log stays enabled and findable by name while the rest of the panel is disabled.
    EXPECT_EQ(view->FindPopup(QStringLiteral("Message Log")), view->GetMessageLog());

    Connect();
    for (int item : kControlItems) {
        SCOPED_TRACE(item);
        // After a connect, an item is enabled exactly when it is not one of the editor switches
        // listed above.
        EXPECT_EQ(view->Item(item)->isEnabled(), !IsEditorSwitch(item));
    }
    EXPECT_TRUE(view->IsDeviceReady());
    // Its controls take the keyboard now, not the panel itself.
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);

    Disconnect();
    for (int item : kControlItems) {
        SCOPED_TRACE(item);
        // A disconnect disables every control again, the editor switches included.
        EXPECT_FALSE(view->Item(item)->isEnabled());
    }
    EXPECT_FALSE(view->IsDeviceReady());
}

TEST_F(ViewTest, FirstConnectCreatesTheSelectionPopupsInOrderAndASecondCreatesNone)
{
    // Start runs Stop first, so the SetUp panel and its module are discarded and the RecordingView
    // is bound to a fresh document.
    Start(R"({"base": "minimal"})", [](Document& d) { return std::make_unique<RecordingView>(d); });
    auto* recording = static_cast<RecordingView*>(view.get());
    // Anything registered while the panel was being built is dropped, so the comparison below sees
    // only what Connect registers.
    recording->added.clear();
    // Before a connect every popup slot is empty: the popups are created lazily on the first
    // connect.
    for (int slot = 0; slot < view->PopupCount(); ++slot)
        EXPECT_EQ(view->GetPopup(slot), nullptr);

    Connect();
    const QStringList selections = {QStringLiteral("PresetSelection"), QStringLiteral("InstrumentSelection"),
                                    QStringLiteral("ArpSelection"),    QStringLiteral("SetupSelection"),
                                    QStringLiteral("DemoSelection"),   QStringLiteral("RiffSelection")};
    // Exactly these six names, in this order, are registered by the first connect: the selection
    // popups and nothing else.
    EXPECT_EQ(recording->added, selections);
    std::vector<PopupBase*> made;
    for (int slot = 0; slot < view->PopupCount(); ++slot) {
        SCOPED_TRACE(slot);
        made.push_back(view->GetPopup(slot));
        // The slots from 0 up to RiffSelectionPopup are the selection popups. Every later slot
        // stays empty, because the fixture's editor rows make nothing.
        const bool selection = slot <= View::RiffSelectionPopup;
        EXPECT_EQ(made.back() != nullptr, selection);
        if (selection) {
            // PopupSlotName(slot) yields the name the slot's popup was registered under, so the
            // slot and the registry agree.
            EXPECT_EQ(view->FindPopup(View::PopupSlotName(slot)), made.back());
            EXPECT_NE(view->FindControl(made.back()), nullptr); // registered as a control
        }
    }

    // Popups outlive a disconnect and a reconnect makes none.
    Disconnect();
    Connect();
    // The list is unchanged after the second connect, and each slot holds the very pointer made
    // the first time.
    EXPECT_EQ(recording->added, selections);
    for (int slot = 0; slot < view->PopupCount(); ++slot)
        EXPECT_EQ(view->GetPopup(slot), made[size_t(slot)]);
}

TEST_F(ViewTest, ArpControlsShowOnlyWithArpsAndBeats)
{
    const struct {
        const char* profile;
        bool arps;
    } rows[] = {{R"({"base": "minimal"})", false}, {R"({"base": "full"})", true}};
    // Each row calls Start, which rebuilds the module from that profile, so the rows do not share
    // any state.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile);
        Start(row.profile);
        Connect();
        // isVisibleTo is used because the panel is never shown here, and isVisible would report
        // false for every child. Only the full profile, which has arps and beats, reveals the two
        // items.
        EXPECT_EQ(view->Item(View::ArpItem)->isVisibleTo(view.get()), row.arps);
        EXPECT_EQ(view->Item(View::EditArpItem)->isVisibleTo(view.get()), row.arps);
    }
}

TEST_F(ViewTest, UndoListIsEmptyAfterConnect)
{
    Connect();
    EXPECT_TRUE(view->UndoHistory().empty());
    EXPECT_TRUE(view->RedoHistory().empty());
    // The connect sent the channel but recorded nothing, so there is nothing to undo.
    EXPECT_FALSE(view->CanUndo());
    // The connect set the module's channel to the panel's all the same.
    EXPECT_EQ(ModuleValue(MULTIMODE_BASIC_CHANNEL), Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->value);
}

TEST_F(ViewTest, ChannelRangeFollowsTheModuleAndTheBPort)
{
    const struct {
        const char* name;
        const char* profile;
        bool bPort;
        int maximum;
        int format;
    } rows[] = {
        {"16 channels", R"({"base": "minimal"})", false, 15, vf::MidiChannel},
        {"16 channels, B port open", R"({"base": "minimal"})", true, 15, vf::MidiChannel},
        {"32 channels without B port", R"({"base": "full"})", false, 15, vf::MidiChannelPort},
        {"32 channels, B port open", R"({"base": "full"})", true, 31, vf::MidiChannelPort},
    };
    // The minimal module has 16 channels, so its maximum is 15 with or without the B port. The
    // full module reaches 31 only when the B port is open before the connect. The value format
    // follows the profile, not the port: the full module shows channel with port even while
    // limited to 15.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start(row.profile);
        // The B port is opened before Connect so that the connect sequence already sees it when it
        // sets the channel range.
        if (row.bPort)
            OpenBPort();
        Connect();
        auto* channel = view->ItemAs<TrackerCtrl>(View::ChannelItem);
        // The parameter record and the tracker must agree, because the tracker's limits come from
        // that record.
        EXPECT_EQ(Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->maximum, row.maximum);
        EXPECT_EQ(channel->Maximum(), row.maximum);
        EXPECT_EQ(channel->GetValueFormat(), row.format);
    }
}

TEST_F(ViewTest, ChannelRangeWidensWhenTheBPortOpensLater)
{
    Start(R"({"base": "full"})");
    Connect();
    auto* channel = view->ItemAs<TrackerCtrl>(View::ChannelItem);
    // Without the B port, the full module starts at the 16-channel maximum of 15.
    EXPECT_EQ(channel->Maximum(), 15);
    OpenBPort();
    // The widened maximum is checked after the panel is asked to recompute its range from the
    // now-open B port.
    view->UpdateChannelRange();
    EXPECT_EQ(channel->Maximum(), 31);
}

TEST_F(ViewTest, PanelEditsSendTheirParameterEdits)
{
    Connect();
    struct Row {
        const char* name;
        int id;
        int value;
        std::function<void()> edit;
    };
    // Each row pairs a control action with the parameter id and value it must produce. The enabled
    // lamp expects 0 because a toggle from the connected state turns the channel off.
    const Row rows[] = {
        {"volume tracker", MULTIMODE_VOLUME, 100,
         [&] { view->ItemAs<TrackerCtrl>(View::VolumeItem)->SetPosition(100); }},
        {"enabled lamp", MULTIMODE_CHANNEL_ENABLE, 0,
         [&] { view->ItemAs<LitButtonCtrl>(View::EnabledItem)->Toggle(); }},
        {"mix menu", MULTIMODE_MIX_OUTPUT, 2, [&] { view->ItemAs<MenuCtrl>(View::MixItem)->Choose(2); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The current count of messages is the mark, so Since returns only what this row's edit
        // sent.
        const size_t mark = ToModule().size();
        const size_t undo = view->UndoHistory().size();
        row.edit();
        const std::vector<QByteArray> sent = Since(mark);
        ASSERT_FALSE(sent.empty());
        // The edit must be the last message sent, byte for byte as EditMessage builds it for this
        // id and value.
        EXPECT_EQ(sent.back(), EditMessage(row.id, row.value));
        // ModuleValue waits for the module to apply the edit, because an edit gets no reply to
        // wait for.
        EXPECT_EQ(ModuleValue(row.id), row.value);
        EXPECT_EQ(view->UndoHistory().size(), undo + 1);
        // The front of the undo history is the newest entry, and it names this row's parameter.
        EXPECT_EQ(view->UndoHistory().front().id, row.id);
    }
}

TEST_F(ViewTest, SoundsOffSendsNotesOffSoundOffAndResetOnEveryChannel)
{
    const struct {
        const char* profile;
        bool thirtyTwo;
    } rows[] = {{R"({"base": "minimal"})", false}, {R"({"base": "full"})", true}};
    // Both profiles run with the B port open. Only the 32-channel module also receives the whole
    // sequence on the B device.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile);
        Start(row.profile);
        OpenBPort();
        Connect();
        const size_t mark = ToModule().size();
        // The B device is cleared first so that only messages from the click are compared.
        bDevice->ClearReceived();
        view->ItemAs<ButtonCtrl>(View::SoundsOffItem)->OnClicked();

        std::vector<QByteArray> expected;
        for (int c = 0; c < 16; ++c) {
            // 0xB0 + c is a control change on channel c + 1; c = 15 gives 0xBF. Controller 0x7B
            // (123) is All Notes Off, 0x78 (120) is All Sound Off, and 0xFF is a system reset. The
            // three repeat for each of the 16 channels, 48 messages in all.
            expected.push_back(QByteArray(1, char(0xB0 + c)) + sim::Hex("7B 00"));
            expected.push_back(QByteArray(1, char(0xB0 + c)) + sim::Hex("78 00"));
            expected.push_back(sim::Hex("FF"));
        }
        EXPECT_EQ(Since(mark), expected);
        std::vector<QByteArray> onB;
        for (const std::vector<std::uint8_t>& m : bDevice->Received())
            onB.push_back(QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.size())));
        // The minimal module sends nothing on B even though the port is open.
        EXPECT_EQ(onB, row.thirtyTwo ? expected : std::vector<QByteArray>{});
        // Sounds Off is an action, not a parameter change, so it leaves no undo entry.
        EXPECT_TRUE(view->UndoHistory().empty()); // not recorded
    }
}

TEST_F(ViewTest, LatchAndRepeatExcludeEachOtherAndBothChangesAreRecorded)
{
    Connect();
    auto* latch = view->ItemAs<BitmapSwitchCtrl>(View::LatchItem);
    auto* repeat = view->ItemAs<BitmapSwitchCtrl>(View::RepeatItem);
    auto* keyboard = view->ItemAs<ViewKeyboard>(View::KeyboardItem);
    // Mode 2 is the mode repeat selects, as this check shows.
    repeat->Toggle();
    EXPECT_EQ(keyboard->Mode(), 2);
    // Turning latch on turns repeat off: mode becomes 1 and only latch stays lit.
    latch->Toggle();
    EXPECT_EQ(keyboard->Mode(), 1);
    EXPECT_TRUE(latch->IsOn());
    EXPECT_FALSE(repeat->IsOn());
    // The repeat parameter is reset to 0 along with its switch, not only in the keyboard.
    EXPECT_EQ(view->GetParameter(KEYBOARD_REPEAT_BUTTON)->value, 0);
    // Newest first: latch on, repeat off, repeat on.
    ASSERT_EQ(view->UndoHistory().size(), 3u);
    EXPECT_EQ(view->UndoHistory()[0].id, KEYBOARD_LATCH_BUTTON);
    EXPECT_EQ(view->UndoHistory()[1].id, KEYBOARD_REPEAT_BUTTON);
    // Each entry keeps the value to go back to, so undoing the repeat-off entry restores 1.
    EXPECT_EQ(view->UndoHistory()[1].value, 1); // undoing it turns repeat on again

    // The exclusion works both ways: turning repeat on again turns latch off.
    repeat->Toggle();
    EXPECT_EQ(keyboard->Mode(), 2);
    EXPECT_FALSE(latch->IsOn());
    // Chord is independent of latch and repeat and only sets the keyboard's chord flag.
    view->ItemAs<BitmapSwitchCtrl>(View::ChordItem)->Toggle();
    EXPECT_TRUE(keyboard->Chord());
}

TEST_F(ViewTest, VolumeAndPanControlChangesMoveTheTrackersWithoutSendingAnEdit)
{
    Connect();
    auto* volume = view->ItemAs<TrackerCtrl>(View::VolumeItem);
    auto* pan = view->ItemAs<TrackerCtrl>(View::PanItem);
    const size_t mark = ToModule().size();
    // A short message is four bytes: status, two data bytes, and an unused fourth byte. Only the
    // first three go to the module.
    const std::uint8_t cc7[4] = {0xB0, 7, 42, 0};
    ASSERT_TRUE(Connection().SendShortMidiMessage(cc7));
    // The outgoing controller message moves the tracker and the parameter record together to 42.
    EXPECT_EQ(volume->Value(), 42);
    EXPECT_EQ(Connection().FindParameter(MULTIMODE_VOLUME)->value, 42);
    const std::uint8_t cc10[4] = {0xB0, 10, 20, 0};
    ASSERT_TRUE(Connection().SendShortMidiMessage(cc10));
    EXPECT_EQ(pan->Value(), 20);
    // Only the two controller messages went out: the module has the values already.
    const std::vector<QByteArray> sent = Since(mark);
    // 42 is 0x2A and 20 is 0x14. Only the two controller messages appear, with no parameter edit
    // for either value.
    EXPECT_EQ(sent, (std::vector<QByteArray>{sim::Hex("B0 07 2A"), sim::Hex("B0 0A 14")}));
    // Echoes of sent controller messages never go onto the undo list.
    EXPECT_TRUE(view->UndoHistory().empty());
}

TEST_F(ViewTest, AnEchoFromAnotherThreadWaitsForTheUserInterfaceThread)
{
    Connect();
    auto* volume = view->ItemAs<TrackerCtrl>(View::VolumeItem);
    const int before = volume->Value();
    // Choosing 98 when the tracker already shows 99 makes the new value always differ from the old
    // one.
    const std::uint8_t cc7[4] = {0xB0, 7, std::uint8_t(before == 99 ? 98 : 99), 0};
    std::thread ticker([&] { view->OnShortMessageSent(cc7); });
    // Joining first guarantees the other thread's call has returned before the unchanged value is
    // checked.
    ticker.join();
    // The echo from a non-UI thread does not touch the control directly; it waits for the event
    // loop.
    EXPECT_EQ(volume->Value(), before);
    QCoreApplication::processEvents();
    // processEvents runs the queued update, and only then does the tracker show the new value.
    EXPECT_EQ(volume->Value(), cc7[2]);
}

TEST_F(ViewTest, AVetoedChannelChangeFailsAndRecordsNothing)
{
    Connect();
    VetoingControl editor(view.get());
    int window = 0;
    editor.SetControlWindow(reinterpret_cast<QWidget*>(&window));
    // Once registered, the control is asked before any change of the confirm set, the basic
    // channel included.
    view->AddControl(&editor);
    auto* channel = view->ItemAs<TrackerCtrl>(View::ChannelItem);
    const int before = channel->Value();
    const size_t mark = ToModule().size();

    channel->SetPosition(before + 2);
    EXPECT_GT(editor.asked, 0);
    // A refused change puts the tracker back to its old position.
    EXPECT_EQ(channel->Value(), before);
    EXPECT_EQ(Connection().FindParameter(MULTIMODE_BASIC_CHANNEL)->value, before);
    // Nothing reaches the module, the parameter keeps its value, and the undo list stays empty.
    EXPECT_TRUE(Since(mark).empty());
    EXPECT_TRUE(view->UndoHistory().empty());
    // QueryClose asks the same control and fails while the control refuses.
    EXPECT_FALSE(view->QueryClose());

    editor.veto = false;
    EXPECT_TRUE(view->QueryClose());
    // The control is a local of this test and is destroyed before TearDown deletes the panel, so
    // the panel must drop its pointer first.
    view->ForgetControls(); // the panel is going; nothing may reach the test's control
}

TEST_F(ViewTest, UndoOfAChannelChangeSendsTheOldChannelBack)
{
    Connect();
    auto* channel = view->ItemAs<TrackerCtrl>(View::ChannelItem);
    const int before = channel->Value();
    // A move of 3 keeps the channel within range for both 16- and 32-channel modules.
    channel->SetPosition(before + 3);
    EXPECT_EQ(ModuleValue(MULTIMODE_BASIC_CHANNEL), before + 3);
    // The undo text is the name of the parameter the next Undo would restore.
    ASSERT_EQ(view->GetUndoText(), QStringLiteral("MULTIMODE_BASIC_CHANNEL"));

    const size_t mark = ToModule().size();
    view->Undo();
    EXPECT_EQ(ModuleValue(MULTIMODE_BASIC_CHANNEL), before);
    EXPECT_EQ(channel->Value(), before);
    const std::vector<QByteArray> sent = Since(mark);
    // The old channel's edit must be among the messages sent. The search covers all of them,
    // because an undo may send more than that one edit.
    EXPECT_NE(std::find(sent.begin(), sent.end(), EditMessage(MULTIMODE_BASIC_CHANNEL, before)), sent.end());
    // The undone change becomes available to redo.
    EXPECT_TRUE(view->CanRedo());
}

TEST_F(ViewTest, ChannelChangeLooksUpThePresetOfTheNewChannel)
{
    // The full profile is chosen because it keeps a setup buffer to look up a channel's preset.
    Start(R"({"base": "full"})"); // a module with a setup buffer to look the preset up in
    Connect();
    int romId = -1;
    int preset = -1;
    // This reads, from the connection's copy of the module's setup, what channel 4 plays; it is
    // the expected answer below.
    ASSERT_TRUE(Connection().GetChannelPreset(4, romId, preset));
    // The channel change makes the panel's preset record take the new channel's ROM and preset
    // number.
    view->ItemAs<TrackerCtrl>(View::ChannelItem)->SetPosition(4);
    const ParamRecord* shown = Connection().FindParameter(MULTIMODE_PRESET);
    EXPECT_EQ(shown->romId, romId);
    EXPECT_EQ(shown->value, preset);
    int r = -1;
    int p = -1;
    // GetCurrentPreset reports the same pair the preset record now holds.
    view->GetCurrentPreset(r, p);
    EXPECT_EQ(r, romId);
    EXPECT_EQ(p, preset);
}

TEST_F(ViewTest, AddPopupWithANameAlreadyPresentReplacesIt)
{
    int first = 0;
    int second = 0;
    // No connect is needed: the registry is usable as soon as the panel is built.
    view->AddPopup(QStringLiteral("Names"), reinterpret_cast<QWidget*>(&first));
    view->AddPopup(QStringLiteral("Names"), reinterpret_cast<QWidget*>(&second));
    // Registering a second widget under an existing name replaces the first, so only the second is
    // found.
    EXPECT_EQ(view->FindPopup(QStringLiteral("Names")), reinterpret_cast<QWidget*>(&second));
    // Exact, case-sensitive names.
    EXPECT_EQ(view->FindPopup(QStringLiteral("names")), nullptr);
    // Once removed, the name finds nothing.
    view->RemovePopup(QStringLiteral("Names"));
    EXPECT_EQ(view->FindPopup(QStringLiteral("Names")), nullptr);
}

TEST_F(ViewTest, PanelPseudoParametersAreThePanelsOwnRecords)
{
    const struct {
        const char* name;
        int id;
    } rows[] = {{"SOUNDS_OFF_BUTTON", 9018},     {"EDIT_ARP_BUTTON", 9020},      {"KEYBOARD_LATCH_BUTTON", 9021},
                {"KEYBOARD_REPEAT_BUTTON", 9022}, {"KEYBOARD_CHORD_BUTTON", 9023}, {"KEYBOARD_CLEAR_BUTTON", 9024},
                {"AUDITION_BUTTON", 9017},       {"EDIT_CONTROLLER_BUTTON", 9019}, {"EDIT_PRESET_BUTTON", 9016},
                {"EDIT_SETUP_BUTTON", 9025},     {"UPLOAD_SYSEX", 9003}};
    // Each panel pseudo-parameter is a two-state switch: range 0 to 1, default and value 0,
    // writable, ROM 0. The name and id must match the row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The qualified call bypasses View's lookup, so only the panel's own table answers and the
        // connection's parameters cannot satisfy the check.
        const ParamRecord* r = view->ControlListener::GetParameter(row.id); // the panel's own table only
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->name, QString::fromLatin1(row.name));
        EXPECT_EQ(r->id, row.id);
        EXPECT_EQ(r->value, 0);
        EXPECT_EQ(r->minimum, 0);
        EXPECT_EQ(r->maximum, 1);
        EXPECT_EQ(r->defaultValue, 0);
        EXPECT_FALSE(r->readOnly);
        EXPECT_EQ(r->romId, 0);
    }
    // The undo group markers are records of the same table too.
    for (int marker : {START_UNDO, END_UNDO}) {
        const ParamRecord* r = view->ControlListener::GetParameter(marker);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id, marker);
    }
}

TEST_F(ViewTest, PanelButtonsAreNotRecordedTheSwitchesAre)
{
    Connect();
    const struct {
        int id;
        bool recorded;
    } rows[] = {{EDIT_PRESET_BUTTON, false}, {EDIT_CONTROLLER_BUTTON, false}, {EDIT_ARP_BUTTON, false},
                {KEYBOARD_CLEAR_BUTTON, false}, {EDIT_SETUP_BUTTON, false}, {KEYBOARD_CHORD_BUTTON, true},
                {UPLOAD_SYSEX, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        ParamRecord* r = view->GetParameter(row.id);
        const size_t before = view->UndoHistory().size();
        // Setting previousValue to the current value first gives EditParameter the before and
        // after pair a control change would produce.
        r->previousValue = r->value;
        r->value = 1;
        EXPECT_TRUE(view->EditParameter(r));
        // The momentary buttons (edit, clear, setup) add nothing to the undo history. The chord
        // switch and UPLOAD_SYSEX each add one entry.
        EXPECT_EQ(view->UndoHistory().size(), before + (row.recorded ? 1 : 0));
    }
}

TEST_F(ViewTest, TooltipsFollowTheTooltipSetting)
{
    Connect();
    QWidget* volume = view->Item(View::VolumeItem);
    const struct {
        int setting;
        bool shown;
    } rows[] = {{0, false}, {1, true}, {2, true}};
    view->resize(view->size());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        GetGlobalConfigurations().SetDword(EnableTooltips, std::uint32_t(row.setting));
        // The tip of the previous row is hidden first, so isVisible reflects only this row's
        // event.
        QToolTip::hideText();
        const QPoint at = volume->geometry().center();
        // geometry() is in the parent's coordinates and the event goes to the panel. mapToGlobal
        // supplies the matching screen position.
        QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
        QCoreApplication::sendEvent(view.get(), &help);
        EXPECT_EQ(QToolTip::isVisible(), row.shown);
        if (row.shown) {
            // Only containment is checked, so a tip with more text than the volume description
            // still passes.
            EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("The volume of the main output")));
        }
    }
    QToolTip::hideText();
    EXPECT_EQ(view->GetToolTipText(View::VolumeItem), QStringLiteral("The volume of the main output"));
    // Items without their own tip text, and item 0, fall back to the panel's text.
    EXPECT_EQ(view->GetToolTipText(View::OutPortItem), QStringLiteral("The Main Panel"));
    EXPECT_EQ(view->GetToolTipText(0), QStringLiteral("The Main Panel"));
}

TEST_F(ViewTest, OctaveSpinMovesTheKeyboardAndRefusesSteppingOutOfRange)
{
    Connect();
    auto* low = view->ItemAs<LabelCtrl>(View::LowNoteItem);
    auto* high = view->ItemAs<LabelCtrl>(View::HighNoteItem);
    // At connect the spin is at 1: the keyboard plays notes 12 to 91.
    EXPECT_EQ(view->KeyboardOctave(), 1);
    EXPECT_EQ(low->text(), QStringLiteral("C-1"));
    EXPECT_EQ(high->text(), QStringLiteral("G5"));
    // Big enough to hit with the pointer.
    const QWidget* spin = view->Item(View::OctaveSpinItem);
    ASSERT_NE(spin, nullptr);
    EXPECT_GE(spin->width(), 20);
    EXPECT_GE(spin->height(), 40);
    const struct {
        int delta;
        bool taken;
        int octave;
        const char* low;
        const char* high;
    } rows[] = {{-1, true, 0, "C-2", "G4"}, {-1, false, 0, "C-2", "G4"}, {4, true, 4, "C2", "G8"},
                {1, false, 4, "C2", "G8"},  {-2, true, 2, "C0", "G6"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.delta);
        // The return value tells whether the step was taken. A refused step leaves both the octave
        // and the labels as they were.
        EXPECT_EQ(view->OnOctaveDeltaPos(row.delta), row.taken);
        EXPECT_EQ(view->KeyboardOctave(), row.octave);
        EXPECT_EQ(low->text(), QString::fromLatin1(row.low));
        EXPECT_EQ(high->text(), QString::fromLatin1(row.high));
    }
    // The picture's first key is C of the chosen octave.
    auto* keyboard = view->ItemAs<ViewKeyboard>(View::KeyboardItem);
    // At octave 2 the keyboard's first key plays 2 × 12 = 24, which is labelled C0.
    const std::optional<KeyHit> first = keyboard->NoteAt(6, 60);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->note, 24);
}

TEST_F(ViewTest, ProgressShowsAndEndsWithTheWaitCursorBalanced)
{
    auto* text = view->ItemAs<LabelCtrl>(View::ProgressTextItem);
    auto* bar = view->ItemAs<ProgressCtrl>(View::ProgressBarItem);
    WaitCursorState& cursor = style->GetWaitCursorState();
    // The count is taken before any progress, because the style may already hold wait cursors.
    const int cursors = cursor.Count();
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_TRUE(bar->isHidden());

    // Beginning progress shows the text and the bar, and the bar takes the given range as its
    // limits.
    view->OnBeginProgress(0, 10, QStringLiteral("Checking Hardware"));
    EXPECT_TRUE(view->IsProgressActive());
    EXPECT_EQ(text->text(), QStringLiteral("Checking Hardware"));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->Upper(), 10);
    view->OnProgressStep();
    view->OnProgressStep();
    EXPECT_EQ(bar->GetPos(), 2);
    // A second begin nests inside the first and adds a second wait cursor. The text can then
    // change without a new begin.
    view->OnBeginProgress(0, 3, QStringLiteral("Getting"));
    view->OnProgressText(QStringLiteral("Getting Presets"));
    EXPECT_EQ(text->text(), QStringLiteral("Getting Presets"));
    EXPECT_EQ(cursor.Count(), cursors + 2);
    view->OnEndProgress();
    view->OnEndProgress();
    // Two begins are matched by two ends, and the cursor count returns to where it started. The
    // extra end does not push it lower.
    view->OnEndProgress(); // one too many changes nothing
    EXPECT_EQ(cursor.Count(), cursors);
    EXPECT_FALSE(view->IsProgressActive());
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_TRUE(bar->isHidden());
    // While no progress is active a step is ignored, and the bar stays at the 0 it was reset to.
    view->OnProgressStep(); // not active: nothing
    EXPECT_EQ(bar->GetPos(), 0);
}

TEST_F(ViewTest, AScreenReaderFindsTheProgressAsANamedProgressBarWithItsValue)
{
    auto* bar = view->ItemAs<ProgressCtrl>(View::ProgressBarItem);
    // The interface is looked up as an assistive technology would look it up, not through the
    // control's own methods.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface* value = reader->valueInterface();
    ASSERT_NE(value, nullptr);

    view->OnBeginProgress(0, 8, QStringLiteral("Loading User Data"));
    view->OnProgressStep();
    view->OnProgressStep();
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Loading User Data"));
    EXPECT_EQ(value->currentValue().toInt(), 2);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 8);
    // Two steps of a range from 0 to 8 give 2/8 = 25%.
    EXPECT_EQ(reader->text(QAccessible::Value), QStringLiteral("25%"));
    view->OnProgressText(QStringLiteral("Master Settings"));
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Master Settings"));
    view->OnEndProgress();
    // When progress ends, the accessible name falls back to "Progress".
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Progress"));
}

TEST_F(ViewTest, AfterAConnectTheFocusIsOnTheControlThatHadItElseOnTheFirst)
{
    // The panel is shown because focus exists only in a visible window.
    view->show();
    Connect();
    QWidget* first = view->focusWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isEnabled());
    // After the first connect the focus goes to an enabled control that takes focus by tab.
    EXPECT_TRUE(first->focusPolicy() & Qt::TabFocus);

    // The panel is disabled while there is no module, and its controls lose
    // the focus; the one that had it takes it again at the next connect.
    QWidget* volume = view->Item(View::VolumeItem);
    // The volume item must differ from the first focused control, or the check below would prove
    // nothing.
    ASSERT_NE(volume, first);
    volume->setFocus();
    Disconnect();
    // While the panel is disabled, the volume control loses the focus.
    EXPECT_NE(view->focusWidget(), volume);
    Connect();
    // The next connect gives the focus back to the control that had it, not to the first control.
    EXPECT_EQ(view->focusWidget(), volume);
}

TEST_F(ViewTest, PortNamesShowTheDocumentsPorts)
{
    EXPECT_EQ(view->ItemAs<LabelCtrl>(View::OutPortItem)->text(), QStringLiteral("Proteus"));
    EXPECT_EQ(view->ItemAs<LabelCtrl>(View::InPortItem)->text(), QStringLiteral("Proteus"));
    // Port 1 is "Proteus B". An input of -1 selects no port, and its label becomes empty.
    document->SetOutputPort(1);
    document->SetInputPort(-1);
    // The labels change only when OnUpdate refreshes them.
    view->OnUpdate();
    EXPECT_EQ(view->ItemAs<LabelCtrl>(View::OutPortItem)->text(), QStringLiteral("Proteus B"));
    EXPECT_TRUE(view->ItemAs<LabelCtrl>(View::InPortItem)->text().isEmpty());
}

// Port numbers move when ports go away: the labels go on naming the ports
// the program is connected to, and once those are closed, the ports chosen
// (kept by name), not whatever port took their numbers.
TEST_F(ViewTest, PortNamesNameThePortsInUseAfterTheNumbersMoved)
{
    auto* out = view->ItemAs<LabelCtrl>(View::OutPortItem);
    auto* in = view->ItemAs<LabelCtrl>(View::InPortItem);
    // The ports of "Proteus B" (number 1) are chosen, with their names, and open.
    StorePortChoice(InputPort, 1, QStringLiteral("Proteus B"));
    StorePortChoice(OutputPort, 1, QStringLiteral("Proteus B"));
    document->SetInputPort(1);
    document->SetOutputPort(1);
    // The first two arguments are the input and output numbers, so this opens the "Proteus B"
    // ports.
    ASSERT_TRUE(Connection().OpenPort(1, 1, 0, 1000, 0, 0, false));
    view->OnUpdate();
    EXPECT_EQ(out->text(), QStringLiteral("Proteus B"));

    // "Proteus" goes away: "Proteus B" is number 0 now, and 1 names no port.
    backend->RemoveDevice(QStringLiteral("Proteus"));
    view->OnUpdate();
    EXPECT_EQ(out->text(), QStringLiteral("Proteus B"));
    EXPECT_EQ(in->text(), QStringLiteral("Proteus B"));

    // Closed, as when the module is lost; a new port takes number 1.
    Connection().ClosePort();
    // The new device takes number 1, but the labels still show the stored name rather than
    // "Other".
    backend->AddDevice(QStringLiteral("Other"));
    view->OnUpdate();
    EXPECT_EQ(out->text(), QStringLiteral("Proteus B"));
    EXPECT_EQ(in->text(), QStringLiteral("Proteus B"));
}

// What the window shows of the MIDI system comes from the ports the latest
// listing found, without asking the system again: the support information
// the Message Log appends and the name of a chosen port that is closed.
TEST_F(ViewTest, SupportInfoAndPortNamesListNoPortsAgain)
{
    Connect();
    Disconnect();
    backend->AddDevice(QStringLiteral("Came Later"));
    // No name was stored for this choice, so the label must come from the latest listing, where
    // number 1 is "Proteus B".
    document->SetOutputPort(1); // "Proteus B", closed, chosen without a name kept
    view->OnUpdate();
    EXPECT_EQ(view->ItemAs<LabelCtrl>(View::OutPortItem)->text(), QStringLiteral("Proteus B"));

    LoggerPopup* log = view->GetMessageLog();
    // The support button appends the MIDI system's description to the log. The lines are then read
    // back from the log.
    log->SupportButton()->OnClicked();
    QStringList lines;
    for (int i = 0; i < log->Lines().Count(); ++i)
        lines << log->Lines().Line(i);
    // Both output lines match the two devices of the listing made in Start. "Came Later" was added
    // after that listing and is absent, which shows the lines come from the listing and not a new
    // query.
    EXPECT_EQ(lines.filter(QStringLiteral("Output Device: ")),
              QStringList({QStringLiteral("Output Device: Proteus, Manufacturer: 0x0, Product:0x0, Version:0.0, "
                                          "Technology:Unknown Technology, Voices:0, Notes:0, Chan. Mask:0x0, Support:"),
                           QStringLiteral("Output Device: Proteus B, Manufacturer: 0x0, Product:0x0, Version:0.0, "
                                          "Technology:Unknown Technology, Voices:0, Notes:0, Chan. Mask:0x0, Support:")}));
    EXPECT_EQ(lines.filter(QStringLiteral("Input Device: ")).size(), 2);
    // No listing was asked of the backend during the update or the support report.
    EXPECT_EQ(backend->ListingsAsked(), 0);
}

TEST_F(ViewTest, SoundsOffStopsARunningAuditionAndRecordsIt)
{
    Connect();
    // The short sleep gives the module time to take the button press, because nothing answers it.
    // The lambda then counts the presses the module has received so far.
    auto pressed = [&] {
        link->SleepMs(50);
        return link->withDevice([&](sim::Device&) { return int(module->state().buttonsPressed.size()); });
    };
    auto* audition = view->ItemAs<SwitchCtrl>(View::AuditionItem);
    audition->Toggle();
    // Turning audition on is one press of the module's button.
    EXPECT_EQ(pressed(), 1);
    EXPECT_EQ(view->GetParameter(AUDITION_BUTTON)->value, 1);

    view->ItemAs<ButtonCtrl>(View::SoundsOffItem)->OnClicked();
    // Sounds Off presses the button once more to stop the audition, and resets the switch and its
    // parameter to 0.
    EXPECT_EQ(pressed(), 2); // pressed once more: audition stops
    EXPECT_EQ(view->GetParameter(AUDITION_BUTTON)->value, 0);
    EXPECT_FALSE(audition->IsOn());
    // Two entries: starting the audition and stopping it. The newest, at the front, is the
    // audition.
    ASSERT_EQ(view->UndoHistory().size(), 2u);
    EXPECT_EQ(view->UndoHistory().front().id, AUDITION_BUTTON);
}

TEST_F(ViewTest, AChannelChangeRunsWithTheAuditionPaused)
{
    Connect();
    auto pressed = [&] {
        link->SleepMs(50);
        return link->withDevice([&](sim::Device&) { return int(module->state().buttonsPressed.size()); });
    };
    view->ItemAs<SwitchCtrl>(View::AuditionItem)->Toggle();
    ASSERT_EQ(pressed(), 1);
    auto* channel = view->ItemAs<TrackerCtrl>(View::ChannelItem);
    // The channel change goes through while the audition runs.
    channel->SetPosition(channel->Value() + 1);
    // Three presses in total: 1 to start, 2 to stop before the change, and 3 to start again after
    // it.
    EXPECT_EQ(pressed(), 3); // stopped for the change, started again after it
    // The switch still reads on, because the pause is not visible in the audition parameter.
    EXPECT_EQ(view->GetParameter(AUDITION_BUTTON)->value, 1);
}

TEST_F(ViewTest, TipEditorEditsTheFocusedControlsTooltipOnlyWhenTooltipsAreLong)
{
    Connect();
    QStringList asked;
    // The runner replaces the editor dialog. It records the tip text it is given and returns a new
    // text as if the user had typed it.
    SetTipEditorRunner([&](const QString&, ControlListener*, QWidget*, const QString& text) -> std::optional<QString> {
        asked << text;
        return QStringLiteral("How loud the channel plays");
    });
    view->show();
    view->activateWindow();
    QWidget* volume = view->Item(View::VolumeItem);
    volume->setFocus();
    // The show, activation and focus requests take effect only after the event loop runs.
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), volume);

    for (int setting : {0, 1}) {
        GetGlobalConfigurations().SetDword(EnableTooltips, std::uint32_t(setting));
        // With settings 0 and 1 the tip editor does not run at all.
        view->OnTipEditor();
    }
    EXPECT_TRUE(asked.isEmpty());
    GetGlobalConfigurations().SetDword(EnableTooltips, 2);
    view->OnTipEditor();
    // Only with setting 2 is the editor given the focused control's current tip.
    EXPECT_EQ(asked, QStringList{QStringLiteral("The volume of the main output")});
    // The returned text becomes the control's tooltip.
    EXPECT_EQ(view->GetToolTipText(View::VolumeItem), QStringLiteral("How loud the channel plays"));
    // The runner is cleared so that no later test reaches this lambda.
    SetTipEditorRunner(nullptr);
}

TEST_F(ViewTest, TheControllersPopupHearsWhatThePanelTellsItOnceItExists)
{
    // Without the popup nothing is asked (the other tests); with it:
    Start(R"({"base": "full"})", [](Document& d) { return std::make_unique<ViewWithControllers>(d); });
    Connect();
    // The fake sits in the Controllers slot, because the derived panel created it there on
    // connect.
    auto* controllers = dynamic_cast<FakeControllers*>(view->GetPopup(View::ControllersPopup));
    ASSERT_NE(controllers, nullptr);
    EXPECT_EQ(view->FindPopup(QStringLiteral("Controllers")), controllers);
    // Only the Controllers switch is enabled, because its popup exists. The other editor switches
    // still have none.
    EXPECT_TRUE(view->Item(View::ControllersItem)->isEnabled()); // its switch works
    EXPECT_FALSE(view->Item(View::EditPresetItem)->isEnabled()); // the others still wait for their editors
    controllers->calls.clear();

    const std::uint8_t modWheel[4] = {0xB0, 1, 64, 0};
    const std::uint8_t volume[4] = {0xB0, 7, 64, 0};
    const std::uint8_t noteOn[4] = {0x90, 60, 100, 0};
    Connection().SendShortMidiMessage(modWheel);
    Connection().SendShortMidiMessage(volume);
    Connection().SendShortMidiMessage(noteOn);
    // The mod wheel and the note reach the popup. Volume (controller 7) does not; the panel
    // handles it itself.
    EXPECT_EQ(controllers->calls, (QStringList{QStringLiteral("cc b0 1 64"), QStringLiteral("note 90 60 100")}));

    controllers->calls.clear();
    view->ItemAs<TrackerCtrl>(View::ChannelItem)->SetPosition(2);
    // A channel change resets the controllers exactly once.
    EXPECT_EQ(controllers->calls.count(QStringLiteral("reset")), 1);

    // Audition and Sounds Off release the beat triggers only while one is on.
    controllers->calls.clear();
    view->ItemAs<ButtonCtrl>(View::SoundsOffItem)->OnClicked();
    // While no trigger is on, Sounds Off does not ask to release anything.
    EXPECT_FALSE(controllers->calls.contains(QStringLiteral("release")));
    controllers->triggerOn = true;
    view->ItemAs<ButtonCtrl>(View::SoundsOffItem)->OnClicked();
    EXPECT_TRUE(controllers->calls.contains(QStringLiteral("release")));
}

TEST_F(ViewTest, TheFramesTitleIsBuiltAgainAtConnect)
{
    // The panel inside a main window: the frame makes its own panel.
    document->SetView(nullptr);
    view.reset();
    Frame frame(*document);
    View* inFrame = frame.GetView();
    inFrame->OnInitialUpdate();
    // A stale title is set so the check below shows the connect rebuilt it.
    frame.setWindowTitle(QStringLiteral("stale"));
    Connect();
    // The connect replaces the stale title with the program's own title.
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Tabrine"));
    EXPECT_TRUE(inFrame->Item(View::VolumeItem)->isEnabled());
    Disconnect();
    // The frame's panel is enabled and disabled by connect and disconnect like the fixture's own
    // panel.
    EXPECT_FALSE(inFrame->Item(View::VolumeItem)->isEnabled());
}

TEST_F(ViewTest, WithUseLcdThePresetIsFoundByTheNameOnTheModulesScreen)
{
    Start(R"({"base": "full"})");
    Connect();
    const int simm = module->profile().simms.front().id;
    // The name of preset 5 on the first SIMM is the name the module's screen will show.
    const QByteArray wanted = module->objectName(sim::ObjectKind::Preset, simm, 5).value();
    auto showName = [&](const QByteArray& name) {
        link->withDevice([&](sim::Device&) {
            for (int i = 0; i < 16; ++i)
                module->setParameterValue(PRESET_NAME_CHAR_0 + i, i < name.size() ? uchar(name[i]) : ' ');
            return 0;
        });
    };
    // With UseLCD on, the current preset is found by matching the name on the screen, not by
    // asking for preset numbers.
    GetGlobalConfigurations().SetBool(UseLCD, true);
    showName(wanted);
    int romId = -1;
    int preset = -1;
    view->GetCurrentPreset(romId, preset);
    EXPECT_EQ(romId, simm);
    // The screen name maps back to the SIMM's id and preset 5.
    EXPECT_EQ(preset, 5);

}

TEST_F(ViewTest, APresetThatCannotBeLookedUpLeavesTheOneShown)
{
    // The minimal module keeps no setup buffer to look the channel's preset up in.
    Connect();
    int romId = -1;
    int preset = -1;
    // The minimal module gives no answer for channel 3, so the lookup fails.
    ASSERT_FALSE(Connection().GetChannelPreset(3, romId, preset));
    ParamRecord* shown = Connection().FindParameter(MULTIMODE_PRESET);
    shown->romId = 0;
    // ROM 0, preset 7 is set by hand, so the test can show the change keeps whatever was shown.
    shown->value = 7;
    view->ItemAs<TrackerCtrl>(View::ChannelItem)->SetPosition(3);
    // The channel change itself still reaches the module.
    EXPECT_EQ(ModuleValue(MULTIMODE_BASIC_CHANNEL), 3);
    EXPECT_EQ(shown->romId, 0);
    // The failed lookup leaves the preset record untouched.
    EXPECT_EQ(shown->value, 7);
}

TEST_F(ViewTest, APresetChosenInThePresetListSelectsItOnThePanelsChannel)
{
    Connect();
    auto* preset = view->ItemAs<SelectCtrl>(View::PresetItem);
    // Toggling the selector opens its list popup.
    preset->Toggle(); // the list opens for the selector
    ASSERT_TRUE(view->GetPopup(View::PresetSelectionPopup)->isVisible());
    const size_t mark = ToModule().size();
    EXPECT_TRUE(preset->OnPopupSelect(1, 0, 5));
    // Bank select (ROM 0, bank 0) and program change 5 on channel 1.
    const std::vector<QByteArray> sent = Since(mark);
    const std::vector<QByteArray> select = {sim::Hex("B0 00 00"), sim::Hex("B0 20 00"), sim::Hex("C0 05")};
    // The three messages must appear together and in this order: controller 0 (bank MSB),
    // controller 32 (bank LSB), then program change 5 on channel 1. They may sit among other
    // messages.
    EXPECT_NE(std::search(sent.begin(), sent.end(), select.begin(), select.end()), sent.end())
        << TranscriptText().right(1500).toStdString();
    // The preset record takes the chosen number, and the change becomes the newest undo entry.
    EXPECT_EQ(Connection().FindParameter(MULTIMODE_PRESET)->value, 5);
    ASSERT_FALSE(view->UndoHistory().empty());
    EXPECT_EQ(view->UndoHistory().front().id, MULTIMODE_PRESET);

    // A disconnect closes the list.
    Disconnect();
    // The popup still exists after the disconnect; it is only hidden.
    EXPECT_FALSE(view->GetPopup(View::PresetSelectionPopup)->isVisible());
}
