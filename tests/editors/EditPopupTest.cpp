// The preset editor against the simulated module, offscreen: every bound
// control shows the module's value, edits go out as parameter edit messages,
// the layer switch, capability gating, layer mutes, the save question and
// the save itself.
#include "PresetEditorFixture.h"
#include "support/Soon.h"

#include "app/SelectionDialogs.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "sim/DumpHandlers.h"
#include "sim/Fault.h"

#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "module/SimmData.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace presettest;

namespace {

/// A control elsewhere in the program that refuses every preset change.
class Veto : public ControlBase {
public:
    // The control has no parent widget; it only needs to exist long enough to be added to the
    // root's control list.
    Veto() : ControlBase(nullptr) {}
    // This returns false only for a real record whose id is MULTIMODE_PRESET. A null record or any
    // other id is allowed, so only a preset selection is blocked.
    bool AllowParameterChange(ParamRecord* record) override { return !record || record->id != MULTIMODE_PRESET; }
};

} // namespace

// For each listed item, the test checks that the form has a widget with that id, that the widget
// is a ControlBase, and that it appears in the popup's Controls() list.
TEST_F(PresetEditorTest, EveryTableControlIsBoundAndNoItemIsMissing)
{
    // 92 controls of the table plus the "Mute:" label, each an item of the form.
    const int items[] = {1022, 1023, 1034, 1036, 1035, 1020, 1018, 1203, 1204, 1205, 1206, 1050, 1041, 1043, 1051,
                         1039, 1044, 1046, 1017, 1019, 1037, 1040, 1042, 1045, 1112, 1111, 1109, 1110, 1113, 1114,
                         1115, 1117, 1116, 1119, 1118, 1120, 1026, 1024, 1025, 1028, 1027, 1031, 1029, 1030, 1033,
                         1032, 1098, 1097, 1038, 1053, 1048, 1003, 1054, 1021, 1081, 1082, 1083, 1084, 1085, 1086,
                         1087, 1088, 1091, 1092, 1089, 1090, 1093, 1094, 1095, 1096, 1049, 1067, 1068, 1078, 1069,
                         1070, 1072, 1071, 1052, 1080, 1077, 1079, 1073, 1074, 1076, 1075, 1056, 1057, 1013, 1055,
                         1014, 1047};
    // std::size counts the array at compile time, so an id added to or dropped from the table
    // fails here.
    EXPECT_EQ(std::size(items), 92u);
    for (int item : items) {
        QWidget* w = Item<QWidget>(item);
        ASSERT_NE(w, nullptr) << item;
        // A widget that is not a ControlBase gives nullptr here and fails the next assertion.
        auto* c = dynamic_cast<ControlBase*>(w);
        ASSERT_NE(c, nullptr) << item;
        const auto controls = popup->Controls();
        // The search compares pointers, so it requires this exact control object in the list, not
        // merely one of the same kind.
        EXPECT_NE(std::find(controls.begin(), controls.end(), c), controls.end()) << item;
    }
    // The envelopes take twelve records each, rates first.
    auto* venv = dynamic_cast<ControlBase*>(Item<QWidget>(1041));
    // Index 6 starts the second half of the twelve records. The id checks below pin the first and
    // last record of each half.
    ASSERT_EQ(venv->ParameterCount(), 12u);
    EXPECT_EQ(venv->ParameterAt(0)->id, 1794);
    EXPECT_EQ(venv->ParameterAt(1)->id, 1800);
    EXPECT_EQ(venv->ParameterAt(6)->id, 1795);
    EXPECT_EQ(venv->ParameterAt(11)->id, 1805);
    auto* name = dynamic_cast<ControlBase*>(Item<QWidget>(1097));
    ASSERT_EQ(name->ParameterCount(), 12u);
    // The name field's first record is offset 4 from PRESET_NAME_CHAR_0, not the first name
    // character itself.
    EXPECT_EQ(name->ParameterAt(0)->id, PRESET_NAME_CHAR_0 + 4);
    // The "Mute:" label is not in the table above, so it is checked on its own.
    ASSERT_NE(Item<QLabel>(EditPopup::MuteLabelItem), nullptr);
}

// Each case reads the value first, then moves the slider. Between edits, the same module value
// must match the message that was sent.
TEST_F(PresetEditorTest, ShowsTheModulesValuesAndSendsEachEdit)
{
    struct Case {
        int item, param, value;
    };
    const Case cases[] = {
        {1050, LAYER_VOLUME, -7}, {1037, LAYER_FILT_Q, 40}, {1081, PRESET_CTRL_A, 33}, {1111, LAYER_TRANSPOSE, -5}};
    Open();
    for (const Case& c : cases) {
        auto* tracker = Item<TrackerCtrl>(c.item);
        ASSERT_NE(tracker, nullptr) << c.item;
        // The slider is compared before it is moved, so this checks what Open loaded from the
        // module.
        EXPECT_EQ(tracker->ParameterAt(0)->value, ModuleValue(c.param)) << c.item;
        tracker->SetPosition(c.value);
        // Sent checks that the exact parameter edit message went out. The ModuleValue check then
        // shows the module accepted it.
        EXPECT_TRUE(Sent(EditMessage(c.param, c.value))) << c.item;
        EXPECT_EQ(ModuleValue(c.param), c.value) << c.item;
    }
    // After the four edits, Apply and Undo must both be enabled, and the Undo caption names the
    // step.
    EXPECT_TRUE(popup->IsModified());
    EXPECT_TRUE(Item<ButtonCtrl>(EditPopup::ApplyItem)->isEnabled());
    EXPECT_TRUE(Item<ButtonCtrl>(EditPopup::UndoItem)->isEnabled());
    EXPECT_TRUE(Item<ButtonCtrl>(EditPopup::UndoItem)->Caption().startsWith(QStringLiteral("Undo ")));

    // Undo sends the old value back.
    const int before = popup->UndoHistory().back().value;
    // This is the same command the later tests mark as Undo.
    popup->OnCommand(57643);
    EXPECT_EQ(ModuleValue(LAYER_TRANSPOSE), before);
    // Undoing a step makes it redoable.
    EXPECT_TRUE(Item<ButtonCtrl>(EditPopup::RedoItem)->isEnabled());
}

// The Undo and Redo captions name the step ("Undo LAYER_DBL_DETUNE_WIDTH"):
// each shows whole inside its button, or cut short with an ellipsis and then
// whole at the head of its tooltip.
TEST_F(PresetEditorTest, UndoAndRedoCaptionsFitTheirButtonsOrShowWholeInTheTooltip)
{
    // Tooltips are switched on so that GetToolTipText returns the text checked below. The global
    // setting is set back at the end of the test.
    GetGlobalConfigurations().SetDword(EnableTooltips, 1);
    Open();
    // Captions are measured with the application font, the same font used for the room check.
    const QFontMetrics metrics(QGuiApplication::font());
    auto check = [&](int item, const char* step) {
        SCOPED_TRACE(step);
        auto* button = Item<ButtonCtrl>(item);
        const QString caption = button->Caption();
        // Caption() is the full text; ShownCaption() is what is drawn, possibly shortened.
        ASSERT_TRUE(caption.endsWith(QLatin1String(step))) << caption.toStdString();
        const QString shown = button->ShownCaption();
        ButtonFace face;
        face.rect = button->rect();
        // The room is the content width that the global text-button layout leaves inside the
        // button's rectangle.
        const int room = GlobalStyle::TextButtonLayout(face).content.width();
        // TextShowMnemonic makes an '&' in the caption count as an underline marker, not as a
        // character.
        EXPECT_LE(metrics.size(Qt::TextSingleLine | Qt::TextShowMnemonic, shown).width(), room)
            << shown.toStdString();
        // The first four characters ("Undo" or "Redo") must survive any shortening.
        EXPECT_TRUE(shown.startsWith(caption.left(4))) << "the start is never cut: " << shown.toStdString();
        // When the whole caption fits, there is no ellipsis and no tooltip to check.
        if (shown == caption)
            return;
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Removing the trailing ellipsis must leave an exact prefix of the full caption, so text
        // is cut only from the end.
        EXPECT_TRUE(caption.startsWith(shown.chopped(1))) << shown.toStdString();
        const QString tip = popup->GetToolTipText(item);
        // The tooltip begins with the full caption and a newline; anything it carries after that
        // is not checked.
        EXPECT_TRUE(tip.startsWith(caption + QLatin1Char('\n'))) << tip.toStdString();
    };
    const struct {
        int item, param, value;
        const char* name;
    } edits[] = {
        {1037, LAYER_FILT_Q, 40, "LAYER_FILT_Q"},
        {1114, LAYER_DBL_DETUNE_WIDTH, 9, "LAYER_DBL_DETUNE_WIDTH"},
        {1120, LAYER_START_OFFSET, 30, "LAYER_START_OFFSET"},
    };
    // After each edit, the Undo caption must name that edit. The third name, LAYER_START_OFFSET,
    // is the one then undone.
    for (const auto& e : edits) {
        ASSERT_NE(Item<TrackerCtrl>(e.item), nullptr) << e.name;
        Item<TrackerCtrl>(e.item)->SetPosition(e.value);
        ASSERT_TRUE(Sent(EditMessage(e.param, e.value))) << e.name;
        check(EditPopup::UndoItem, e.name);
    }
    popup->OnCommand(57643); // Undo
    // After one undo, Redo names the step just undone and Undo names the step before it.
    check(EditPopup::RedoItem, "LAYER_START_OFFSET");
    check(EditPopup::UndoItem, "LAYER_DBL_DETUNE_WIDTH");
    // A long caption is cut: the longest parameter name does not fit.
    EXPECT_NE(Item<ButtonCtrl>(EditPopup::UndoItem)->ShownCaption(), Item<ButtonCtrl>(EditPopup::UndoItem)->Caption());
    // This puts the global tooltip setting back for the tests that follow.
    GetGlobalConfigurations().SetDword(EnableTooltips, 0);
}

TEST_F(PresetEditorTest, OpeningAsksTheModuleForNothingTwice)
{
    // The name and category fields among them: each character is asked once,
    // not once more for every character the field refreshes.
    const QByteArray name = "Upright Bass";
    // The twelve characters of "Upright Bass" fill the twelve records of the name field, starting
    // at offset 4.
    for (int i = 0; i < name.size(); ++i)
        SetModuleValue(PRESET_NAME_CHAR_0 + 4 + i, name[i]);
    // Settling first puts the setup writes into the transcript before its size is taken, so they
    // are not counted as requests made by Open.
    link->settle();
    // Only transcript entries after this index are searched for repeats.
    const std::size_t before = link->withDevice([](sim::Device& d) { return d.transcript().size(); });
    Open();
    link->settle();
    QStringList repeats;
    int asked = 0;
    link->withDevice([&](sim::Device& d) {
        // The module reports every request sent to it more than once since the given index. Each
        // repeat is turned into a dump line so a failure shows it.
        for (const sim::TranscriptEntry& e : static_cast<sim::Module&>(d).repeatedRequests(before))
            repeats << sim::DumpLine(e);
        for (const QByteArray& m : d.transcript().toModule())
            asked += m.startsWith(sim::Hex("F0 18 0F 00 55 02 01 07 07")) ? 1 : 0; // PRESET_NAME_CHAR_4
    });
    EXPECT_EQ(repeats, QStringList());
    EXPECT_EQ(asked, 1);
    // The name assembled from the twelve records appears in the field.
    EXPECT_EQ(Item<QLineEdit>(1097)->text(), QString::fromLatin1(name));
}

// The values a real module sends (the simulated module's own, or set on it)
// show by their names, never as a bare number.
TEST_F(PresetEditorTest, ListValuesShowTheirNames)
{
    struct Case {
        int item, param;
        // Cases with a value write it to the module before Open; the others keep the simulated
        // module's default.
        std::optional<int> value; // none: what the simulated module holds
        const char* shown;
    };
    const Case cases[] = {
        {1035, LAYER_SUBMIX, {}, "Submix: Send 1"},
        {1042, LAYER_FILT_ENV_MODE, {}, "Mode: Time"},
        {1044, LAYER_AUX_ENV_MODE, 2, "Mode: Tempo"},
        {1043, LAYER_VOL_ENV_MODE, 0, "Mode: Factory"},
    };
    // All values are set before Open, so the editor reads them while loading rather than through
    // later updates.
    for (const Case& c : cases)
        if (c.value)
            SetModuleValue(c.param, *c.value);
    Open();
    for (const Case& c : cases) {
        auto* menu = Item<MenuCtrl>(c.item);
        ASSERT_NE(menu, nullptr) << c.item;
        // The menu text is its caption, a colon and the value's name.
        EXPECT_EQ(menu->Text(), QString::fromLatin1(c.shown)) << c.item;
    }
}

TEST_F(PresetEditorTest, ChoosingALayerReloadsTheLayerControlsAndIsNoModification)
{
    // LAYER_SELECT chooses which layer the layer parameters write to. Layer 2 gets -11, layer 1
    // gets -2, and the module is left on layer 1 so the editor opens there.
    SetModuleValue(LAYER_SELECT, 1);
    SetModuleValue(LAYER_VOLUME, -11);
    SetModuleValue(LAYER_SELECT, 0);
    SetModuleValue(LAYER_VOLUME, -2);
    Open();
    auto* volume = Item<TrackerCtrl>(1050);
    EXPECT_EQ(volume->ParameterAt(0)->value, -2);
    ParamRecord* layer = popup->GetParameter(LAYER_SELECT);
    // Setting previousValue first gives EditParameter the old and new layer, as a real edit would.
    layer->previousValue = layer->value;
    layer->value = 1;
    ASSERT_TRUE(popup->EditParameter(layer));
    // The same slider now shows layer 2's value, reloaded from the module.
    EXPECT_EQ(volume->ParameterAt(0)->value, -11);
    // A layer switch changes what is shown, not the preset, so Apply stays disabled.
    EXPECT_FALSE(popup->IsModified());
    EXPECT_FALSE(Item<ButtonCtrl>(EditPopup::ApplyItem)->isEnabled());
}

TEST_F(PresetEditorTest, CapabilityGatingFollowsEachModuleBothWays)
{
    auto* arp = Item<QWidget>(EditPopup::PresetArpItem);
    auto* ctrlM = Item<QWidget>(EditPopup::FirstWideControllerItem);
    auto* mute = Item<QWidget>(EditPopup::FirstMuteItem);
    auto* muteLabel = Item<QWidget>(EditPopup::MuteLabelItem);

    // With only CAP_TESTED, the arpeggiator switch and the mute row are hidden, while the wide
    // controller is kept but disabled.
    proteus->SetCapabilities(CAP_TESTED);
    // Activate applies the gating again for the capabilities the module has now.
    popup->Activate();
    EXPECT_TRUE(arp->isHidden());
    EXPECT_FALSE(ctrlM->isEnabled());
    EXPECT_TRUE(mute->isHidden());
    EXPECT_TRUE(muteLabel->isHidden());

    // A more capable module connected afterwards gets everything back.
    proteus->SetCapabilities(CAP_TESTED | CAP_16_CONTROLLERS | CAP_ARPS_AND_BEATS | CAP_SYSEX_DUMPS);
    popup->Activate();
    EXPECT_FALSE(arp->isHidden());
    EXPECT_TRUE(ctrlM->isEnabled());
    EXPECT_FALSE(mute->isHidden());
    EXPECT_FALSE(muteLabel->isHidden());
}

TEST_F(PresetEditorTest, EditTuningNeedsAUserTuningAndTuningDumps)
{
    struct Case {
        std::uint32_t caps;
        int tuning;
        bool enabled;
    };
    // Each case changes one condition from the first. The tuning button is enabled only with
    // tuning 13 together with the tuning-dump capability; tuning 4 or a missing capability
    // disables it.
    const Case cases[] = {{CAP_TUNING_DUMPS, 13, true}, {CAP_TUNING_DUMPS, 4, false}, {0, 13, false}};
    for (const Case& c : cases) {
        proteus->SetCapabilities(CAP_TESTED | c.caps);
        Open();
        ParamRecord* tune = popup->GetParameter(PRESET_KBD_TUNE);
        tune->previousValue = tune->value;
        tune->value = c.tuning;
        // Only the edit of PRESET_KBD_TUNE decides the button here, after Open.
        ASSERT_TRUE(popup->EditParameter(tune));
        EXPECT_EQ(Item<QWidget>(EditPopup::EditTuningItem)->isEnabled(), c.enabled) << c.tuning;
    }
}

TEST_F(PresetEditorTest, ChildPopupsNotYetInTheProgramKeepTheirSwitchesDisabled)
{
    // Tuning must be found, so the lookup itself works.
    EXPECT_NE(popup->ChildPopup(QStringLiteral("Tuning")), nullptr);
    for (const char* name : {"Splits", "LayerPatchCords", "PresetPatchCords", "PresetLinks", "PresetArp"}) {
        const bool present = popup->ChildPopup(QString::fromLatin1(name)) != nullptr;
        // The ternary maps each child popup name to the item of the switch that opens it; the last
        // branch is PresetArp.
        const int item = QString::fromLatin1(name) == QLatin1String("Splits")             ? EditPopup::SplitsItem
                         : QString::fromLatin1(name) == QLatin1String("LayerPatchCords")  ? EditPopup::LayerCordsItem
                         : QString::fromLatin1(name) == QLatin1String("PresetPatchCords") ? EditPopup::PresetCordsItem
                         : QString::fromLatin1(name) == QLatin1String("PresetLinks")      ? EditPopup::LinksItem
                                                                                          : EditPopup::PresetArpItem;
        // Each switch is enabled exactly when its child popup exists.
        EXPECT_EQ(Item<QWidget>(item)->isEnabled(), present) << name;
    }
}

TEST_F(PresetEditorTest, MutingALayerKeepsItsInstrumentAndUnmutingPutsItBack)
{
    const int instrument = 77;
    // The instrument is set on layer 2. The module is put back on layer 1 so that the editor
    // switches layers itself.
    SetModuleValue(LAYER_SELECT, 1);
    SetModuleValue(LAYER_INSTRUMENT, instrument);
    SetModuleValue(LAYER_SELECT, 0);
    Open();
    ParamRecord* layer = popup->GetParameter(LAYER_SELECT);
    layer->previousValue = layer->value;
    layer->value = 1;
    ASSERT_TRUE(popup->EditParameter(layer));

    // FirstMuteItem + 1 is the second layer's switch, the one whose record is MUTELAYER2_BUTTON.
    auto* muteSwitch = Item<LitButtonCtrl>(EditPopup::FirstMuteItem + 1);
    muteSwitch->Toggle();
    ParamRecord* mute = popup->OwnRecord(MUTELAYER2_BUTTON);
    EXPECT_EQ(mute->value, 0);
    // A mute stores the layer's instrument in romId and sets the switch value to 0.
    EXPECT_EQ(mute->romId, instrument);
    // The module's layer 2 instrument is set to 0 while it is muted.
    EXPECT_EQ(ModuleValue(LAYER_INSTRUMENT), 0); // the module's layer is silent
    EXPECT_FALSE(Item<QWidget>(EditPopup::InstrumentItem)->isEnabled());
    ParamRecord* shown = popup->GetParameter(LAYER_INSTRUMENT);
    // Reading the parameter again gives the saved instrument, not the module's 0.
    ASSERT_TRUE(popup->RequestParameterValues(shown));
    EXPECT_EQ(shown->value, instrument); // the editor shows the saved instrument
    EXPECT_FALSE(popup->IsModified());   // a mute is no edit of the preset

    // Unmuting writes romId back to the module, clears it to 0, and re-enables the instrument
    // control.
    muteSwitch->Toggle();
    EXPECT_EQ(mute->value, 1);
    EXPECT_EQ(mute->romId, 0);
    EXPECT_EQ(ModuleValue(LAYER_INSTRUMENT), instrument);
    EXPECT_TRUE(Item<QWidget>(EditPopup::InstrumentItem)->isEnabled());
}

TEST_F(PresetEditorTest, ALayerDumpOfAnotherLengthIsNotChangedAndNothingIsSent)
{
    // The module's layer section (0x21) is 78 bytes: 7 + preset, layer, count
    // + 31 values + the trailing pair + F7.
    const struct {
        const char* name;
        sim::Fault fault;
    } rows[] = {
        {"cut after byte 12, still ended by F7", sim::Fault::Truncate(13, true)},
        {"one byte short", sim::Fault::Truncate(76, true)},
        {"four bytes short", sim::Fault::Truncate(73, true)},
        {"one byte more", sim::Fault::OverLong(1)},
        {"two bytes more", sim::Fault::OverLong(2)},
        {"four bytes more", sim::Fault::OverLong(4)},
        {"80 bytes more", sim::Fault::OverLong(80)},
    };
    // The second pass gives the dump state the module's preset layout; the first pass leaves it
    // empty.
    const PresetLayout moduleLayout{56, 19, 16, 20, 4, 31, 3, 10, 42, 72};
    // Every fault row runs once with each layout, so both the known and unknown paths must refuse
    // the dump.
    for (const PresetLayout& layout : {PresetLayout{}, moduleLayout}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (layout.empty() ? ", layout unknown" : ", layout known"));
            // TearDown and SetUp give each row a fresh module and editor, so one row's faults and
            // mute state do not carry into the next.
            TearDown();
            SetUp();
            proteus->GetDumpState().presetLayout = layout;
            SetModuleValue(LAYER_INSTRUMENT, 77);
            Open();
            // The fault is added after Open, so only the traffic caused by the mute below meets
            // it.
            AddFault(sim::Fault(row.fault).on(0x11));
            auto* muteSwitch = Item<LitButtonCtrl>(EditPopup::FirstMuteItem);
            // FirstMuteItem is layer 1's switch; its record is MUTELAYER1_BUTTON.
            muteSwitch->Toggle();
            ParamRecord* mute = popup->OwnRecord(MUTELAYER1_BUTTON);
            // Because the layer dump cannot be read, the mute does not happen: value 1, no saved
            // instrument, and the module's instrument is untouched.
            EXPECT_EQ(mute->value, 1); // the switch shows the layer sounding, as it does
            EXPECT_EQ(mute->romId, 0);
            EXPECT_EQ(ModuleValue(LAYER_INSTRUMENT), 77);
            // No layer section was sent back to the module.
            EXPECT_TRUE(link->withDevice([&](sim::Device&) { return sim::Dumps(*module).sectionUploads.empty(); }));
        }
    }
}

TEST_F(PresetEditorTest, APresetChangeWithEditsAsksFirst)
{
    Open();
    Item<TrackerCtrl>(1050)->SetPosition(-3);
    ASSERT_TRUE(popup->IsModified());
    // This record is a request to change to preset 4. It is not one of the popup's own records.
    ParamRecord preset(QStringLiteral("MULTIMODE_PRESET"), MULTIMODE_PRESET, 4);

    // Each answer is used by one question. Cancel refuses the change and keeps the edits.
    presenter->answers = {msgbox::IdCancel};
    EXPECT_FALSE(popup->AllowParameterChange(&preset));
    EXPECT_TRUE(popup->IsModified());

    // No allows the change, drops the edits, and opens no save dialog.
    presenter->answers = {msgbox::IdNo};
    EXPECT_TRUE(popup->AllowParameterChange(&preset));
    EXPECT_FALSE(popup->IsModified());
    EXPECT_EQ(popup->saveDialogs, 0);
    // One question per answer, so two texts, both the save question.
    EXPECT_EQ(presenter->texts.size(), 2);
    EXPECT_EQ(presenter->texts.front(), QStringLiteral("Do you want to save the current settings to the module?"));

    // Unmodified: no question at all.
    EXPECT_TRUE(popup->AllowParameterChange(&preset));
    EXPECT_EQ(presenter->texts.size(), 2);
}

TEST_F(PresetEditorTest, ApplySavesIntoTheChosenPresetWithMutedLayersRestored)
{
    const int instrument = 77;
    SetModuleValue(LAYER_SELECT, 1);
    SetModuleValue(LAYER_INSTRUMENT, instrument);
    SetModuleValue(LAYER_SELECT, 0);
    Open();
    Item<TrackerCtrl>(1050)->SetPosition(-4);
    // Layer 2 is muted before the save, so the save has to restore it.
    Item<LitButtonCtrl>(EditPopup::FirstMuteItem + 1)->Toggle();
    ASSERT_EQ(popup->OwnRecord(MUTELAYER2_BUTTON)->value, 0);

    // Cancel in the dialog or No to the overwrite question: nothing goes out.
    const std::size_t sentBefore = ToModule().size();
    // With savePreset at -1, SavePreset returns false before any question.
    popup->savePreset = -1;
    EXPECT_FALSE(popup->SavePreset());
    popup->savePreset = 3;
    // With a target preset, SavePreset asks before overwriting; No returns false.
    presenter->answers = {msgbox::IdNo};
    EXPECT_FALSE(popup->SavePreset());
    // Neither refusal sent anything to the module.
    EXPECT_EQ(ToModule().size(), sentBefore);
    EXPECT_TRUE(presenter->texts.back().startsWith(QStringLiteral("Are you sure you want to overwrite")));

    // A Yes saves: the edits are cleared, layer 2's mute switch is back at 1, and the editor's
    // current preset becomes 3.
    presenter->answers = {msgbox::IdYes};
    ASSERT_TRUE(popup->SavePreset());
    EXPECT_FALSE(popup->IsModified());
    EXPECT_EQ(popup->OwnRecord(MUTELAYER2_BUTTON)->value, 1);
    // The module is switched to layer 2 so its instrument can be read back.
    SetModuleValue(LAYER_SELECT, 1);
    EXPECT_EQ(ModuleValue(LAYER_INSTRUMENT), instrument);
    EXPECT_EQ(popup->GetParameter(MULTIMODE_PRESET)->value, 3);
}

// A save from a ROM preset numbered beyond the user bank (CMP Preset 510
// on a module of 128 user presets): "Save Preset" starts on the bank's last
// preset, the question names it, and the preset written is that one.
TEST_F(PresetEditorTest, ASaveFromARomPresetBeyondTheUserBankGoesToAUserPresetTheModuleHas)
{
    // The module as a connection leaves it: a ROM of 512 presets and 128
    // user presets, the last one's name read from the module.
    SimmSlot rom;
    // A ROM slot with id 4 and 512 presets, and the user slot with id 0 and 128 presets, so ROM
    // numbers run past the user bank's last index, 127.
    rom.simmId = 4;
    rom.presets = 512;
    SimmSlot user;
    user.simmId = 0;
    user.presets = 128;
    proteus->hardwareConfig.AddSimm(rom);
    proteus->hardwareConfig.AddSimm(user);
    proteus->AddSimmData(TPtr<_SimmData>(new _SimmData(0, 128, 0, 0, 0, 0, 0, 0)));
    bool ok = false;
    QString last;
    // The name of user preset 127 is read from the module and stored as the user name that the
    // dialog and question will show.
    ASSERT_TRUE(proteus->GetObjectName(OBJECT_PRESET, 0, 127, ok, last) && ok);
    ASSERT_FALSE(last.trimmed().isEmpty());
    proteus->SetUserObjectName(OBJECT_PRESET, 127, last);
    Open();
    ParamRecord* current = popup->GetParameter(MULTIMODE_PRESET);
    // The current preset becomes ROM 4 preset 510, a number the user bank does not have.
    current->romId = 4;
    current->value = 510;
    Item<TrackerCtrl>(1050)->SetPosition(-4);
    ASSERT_TRUE(popup->IsModified());

    // The real SaveDlg is shown, so its selector's starting text can be read.
    popup->realSaveDialog = true;
    presenter->answers = {msgbox::IdYes};
    QString offered;
    // This is queued before SavePreset, which opens the modal dialog it looks for. Return accepts
    // the dialog's starting choice.
    Soon([&] {
        auto* dialog = qobject_cast<SaveDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->Selector()->Text();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(popup->SavePreset());
    // The dialog starts on preset 127, whose name it shows.
    EXPECT_TRUE(offered.contains(last.trimmed())) << offered.toStdString();
    ASSERT_FALSE(presenter->texts.isEmpty());
    // The question uses the name exactly as stored, including any trailing spaces.
    EXPECT_EQ(presenter->texts.front(), QStringLiteral("Are you sure you want to overwrite %1?").arg(last));
    const std::vector<std::vector<QByteArray>> uploads =
        link->withDevice([&](sim::Device&) { return sim::Dumps(*module).acceptedUploads; });
    ASSERT_EQ(uploads.size(), 1u);
    const QByteArray header = uploads.front().front();
    // The preset number is split over two 7-bit bytes, low first. For 127, byte 7 is 0x7F and byte
    // 8 is 0, giving 0x7F | (0 << 7) = 127.
    EXPECT_EQ((header[7] & 0x7F) | ((header[8] & 0x7F) << 7), 127);
    // The shared record now points at user preset 127 instead of ROM 4 preset 510.
    EXPECT_EQ(current->romId, 0);
    EXPECT_EQ(current->value, 127);
}

// A save made with the keyboard (Apply, OK in "Save Preset", Yes) disables
// Apply while it has the focus: the focus goes back to the control last
// edited, not on to "Randomise Preset", which cannot be undone, and the
// editor opened again starts there.
TEST_F(PresetEditorTest, AfterAKeyboardSaveTheFocusIsBackOnTheControlLastEdited)
{
    // The range as a connection reads it from the module.
    ASSERT_TRUE(root->RequestParameterMinMax(proteus->FindParameter(LAYER_VOLUME)));
    // Focus checks need an active window, so the popup is activated and the test waits for it.
    Open();
    popup->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popup.get()));
    auto* volume = Item<TrackerCtrl>(1050);
    auto* apply = Item<ButtonCtrl>(EditPopup::ApplyItem);
    volume->setFocus(Qt::TabFocusReason);
    // The Down key on the focused slider makes the edit that enables Apply.
    QTest::keyClick(volume, Qt::Key_Down);
    ASSERT_TRUE(popup->IsModified());
    // TabTo moves the focus to Apply with the keyboard, as a user would.
    ASSERT_TRUE(editortests::TabTo(popup.get(), apply));

    popup->realSaveDialog = true;
    presenter->answers = {msgbox::IdYes};
    bool dialogShown = false;
    Soon([&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialogShown = dialog->windowTitle() == QLatin1String("Save Preset");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // Space on the focused Apply starts the save; the queued lambda accepts the dialog, and the
    // stored Yes answers the question.
    QTest::keyClick(apply, Qt::Key_Space);
    EXPECT_TRUE(dialogShown);
    ASSERT_FALSE(popup->IsModified()) << "saved";
    // With Apply disabled after the save, the focus cannot stay on it and must go back to the
    // slider.
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(popup->focusWidget(), volume);

    // Closing and reopening the popup keeps the slider as the starting focus.
    popup->Show(nullptr, QString());
    popup->Show(&owner, QStringLiteral("Edit Layer"));
    EXPECT_EQ(popup->focusWidget(), volume);
    // A count of zero shows the focus never reached and triggered Randomise.
    EXPECT_EQ(link->withDevice([&](sim::Device&) { return module->state().randomisations; }), 0);
}

TEST_F(PresetEditorTest, ARefusedPresetSelectionAfterASaveLeavesTheSharedRecordAsItWas)
{
    Open();
    ParamRecord* current = popup->GetParameter(MULTIMODE_PRESET);
    const int value = current->value;
    // The static keeps the veto alive after the test ends, while the root listener may still hold
    // it.
    static Veto veto; // outlives the root listener that holds it
    // Once registered on the root, the veto refuses the preset selection that follows the save.
    root->AddControl(&veto);
    Item<TrackerCtrl>(1050)->SetPosition(-4);
    // A target different from the current preset, so the save tries to select a new preset.
    popup->savePreset = value + 2;
    presenter->answers = {msgbox::IdYes};
    popup->SavePreset();
    // The refused selection leaves the shared preset record at its old value.
    EXPECT_EQ(current->value, value);
}

TEST_F(PresetEditorTest, RandomiseIsRecordedButCannotBeUndone)
{
    Open();
    Item<ButtonCtrl>(EditPopup::RandomiseItem)->OnClicked();
    // Randomise counts as a modification but adds no undoable step.
    EXPECT_TRUE(popup->IsModified());
    EXPECT_FALSE(popup->CanUndo());
    Item<TrackerCtrl>(1050)->SetPosition(-6);
    // The slider edit that follows is undoable.
    EXPECT_TRUE(popup->CanUndo());
    popup->OnCommand(57643);
    // Undoing it leaves nothing to undo, but the randomised values remain, so Apply stays enabled.
    EXPECT_FALSE(popup->CanUndo());
    EXPECT_TRUE(Item<ButtonCtrl>(EditPopup::ApplyItem)->isEnabled());
}

TEST_F(PresetEditorTest, TooltipEditIsOneUndoableStep)
{
    Open();
    // The Edit Tooltip button takes its new text from tipText.
    popup->tipText = QStringLiteral("A warm pad");
    Item<ButtonCtrl>(EditPopup::EditTooltipItem)->OnClicked();
    EXPECT_EQ(popup->OwnRecord(EDIT_TOOLTIP)->text, QStringLiteral("A warm pad"));
    EXPECT_TRUE(popup->IsModified());
    // A single undo brings the empty text back, so the tooltip edit was one step.
    popup->OnCommand(57643);
    EXPECT_EQ(popup->OwnRecord(EDIT_TOOLTIP)->text, QString());
}

TEST_F(PresetEditorTest, AGlideCurveChosenWithKeysFromItsPicturedMenuReachesTheModule)
{
    // Starting at value 0, two Down presses land on value 2.
    SetModuleValue(LAYER_GLIDE_CURVE, 0);
    // The range as a connection reads it from the module.
    ParamRecord* glide = proteus->FindParameter(LAYER_GLIDE_CURVE);
    // The editor's menu lists one item per value of this range, so it is read first.
    ASSERT_TRUE(root->RequestParameterMinMax(glide));
    // The range must reach past 2 for the two presses to stay inside it.
    ASSERT_GT(glide->maximum, 2);
    Open();
    auto* menu = Item<MenuCtrl>(1116);
    ASSERT_NE(menu, nullptr);
    // One icon for each glide curve.
    EXPECT_EQ(menu->Icons().size(), 9u) << "a picture for each glide curve";
    menu->setFocus();
    std::vector<QString> offered;
    bool icons = false;
    // This runs once the menu opened by Space exists; it records the items and chooses the third
    // one.
    Soon([&] {
        ValueMenuPopup* open = menu->OpenMenuWidget();
        ASSERT_NE(open, nullptr);
        // A menu that is not plain draws the icons.
        icons = !open->IsPlain();
        for (const ValueMenuItem& item : open->Logic().Items())
            offered.push_back(item.text);
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Down);
        QTest::keyClick(open, Qt::Key_Return);
    });
    QTest::keyClick(menu, Qt::Key_Space);
    EXPECT_TRUE(icons);
    // The item count must equal the size of the range.
    ASSERT_EQ(offered.size(), size_t(glide->maximum - glide->minimum + 1));
    EXPECT_EQ(offered[2], "Very Slow");
    // The chosen item reached the module as value 2, and the menu's text now names it.
    EXPECT_EQ(ModuleValue(LAYER_GLIDE_CURVE), 2);
    EXPECT_EQ(menu->Text(), "Glide Curve: Very Slow");
}

TEST_F(PresetEditorTest, ASavedNameShowsInTheNameListOpenedAgainAndTheFilterFindsIt)
{
    // The user bank as a connection leaves it, its names read from the module.
    SimmSlot user;
    user.simmId = 0;
    user.presets = 8;
    // The user bank has 8 presets; each name read from the module is stored as the user name the
    // list shows.
    proteus->AddSimmData(TPtr<_SimmData>(new _SimmData(0, 8, 0, 0, 0, 0, 0, 0)));
    proteus->hardwareConfig.AddSimm(user);
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        QString name;
        ASSERT_TRUE(proteus->GetObjectName(OBJECT_PRESET, 0, i, ok, name) && ok);
        proteus->SetUserObjectName(OBJECT_PRESET, i, name);
    }
    NameSelectionPopup names(OBJECT_PRESET, QStringLiteral("PresetSelection"), false, root.get(), nullptr);
    // The lambda finds the row whose key is preset 3 and returns the text of the given column.
    auto shown = [&](int column) {
        const int row = names.List()->Model().RowOf(3);
        return names.List()->model()->data(names.List()->model()->index(row, column), Qt::DisplayRole).toString();
    };
    names.Show(&owner, QStringLiteral("Select Preset"));
    const QString before = shown(0);
    EXPECT_NE(before, "Velvet Haze");
    // The list is closed so that showing it again reloads the names.
    names.Show(nullptr, QString());

    // The edit buffer is named anew and saved into preset 3.
    const QByteArray name = QByteArray("Pad:Velvet Haze").leftJustified(16, ' ');
    for (int i = 0; i < 16; ++i)
        SetModuleValue(PRESET_NAME_CHAR_0 + i, name[i]);
    Open();
    popup->savePreset = 3;
    presenter->answers = {msgbox::IdYes};
    // Saving into preset 3 must update the stored name that the list reads.
    ASSERT_TRUE(popup->SavePreset());

    names.Show(&owner, QStringLiteral("Select Preset"));
    // The name splits at the colon: "Velvet Haze" in column 0, "Pad" in column 1.
    EXPECT_EQ(shown(0), "Velvet Haze");
    EXPECT_EQ(shown(1), "Pad");
    // The lowercase filter still finds the capitalised name.
    QTest::keyClicks(names.FilterEdit(), QStringLiteral("velvet"));
    ASSERT_EQ(names.List()->model()->rowCount(), 1);
    // The single remaining row is preset 3.
    EXPECT_EQ(names.List()->Model().KeyAt(0), 3);
    names.Show(nullptr, QString());
}
