// The preset editor's child popups against the simulated module, each under
// a parent listener that sends to the module and keeps the undo history as
// the preset editor does: each opens showing the module's values, an edit of
// each kind of control reaches the module as a parameter edit, the parent's
// Undo and Redo put the module's value back and forth, and the controls
// follow the editor's preset and layer. Also: the links' off buttons (and a
// refused link-off, which leaves the link as it was), the arpeggiator's
// pattern list closed with the popup, and the layer cords' scrolling.
#include "ChildPopupFixture.h"

#include "editors/LayerPatchCordsPopup.h"
#include "editors/LinksPopup.h"
#include "editors/PresetArpsPopup.h"
#include "editors/PresetPatchCordsPopup.h"
#include "editors/SplitsPopup.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace childpopuptest;

namespace {

// Holds the one popup of type P for a test. DropPopups releases it during TearDown before the
// parent listener is destroyed, so the popup never outlives the parent it was entered in.
template <class P> class PopupTest : public ChildPopupTest {
protected:
    void DropPopups() override { popup.reset(); }
    // Make builds the popup under the parent, enters it and calls the parent's OnDeviceConnected,
    // so values set on the module before this call are what the popup shows. The title is empty
    // unless a test passes one.
    void Open(const QString& title = QString())
    {
        popup = Make<P>();
        popup->Show(&owner, title);
    }
    std::unique_ptr<P> popup;
};

// ------------------------------------------------------------------ splits

using SplitsTest = PopupTest<SplitsPopup>;

// Module values are set before Open because the popup reads them only when it is connected.
TEST_F(SplitsTest, OpensShowingTheLayersSplitsKeysAsNoteNames)
{
    SetModule(LAYER_KEY_LOW, 36);
    SetModule(LAYER_KEY_HIGHFADE, 12);
    SetModule(LAYER_VEL_HIGH, 100);
    SetModule(LAYER_RT_LOW, 5);
    Open();
    EXPECT_EQ(popup->Name(), QStringLiteral("Splits"));
    EXPECT_EQ(root->FindPopup(QStringLiteral("Splits")), popup.get());
    EXPECT_EQ(popup->Slider(0)->Value(), 36);
    // The note names in these tests count octaves from two below: 36 / 12 = 3 gives C1, 72 gives
    // C4 and 127 (10 octaves and 7 semitones) gives G8.
    EXPECT_EQ(popup->Slider(0)->ValueText(), QStringLiteral("C1"));
    EXPECT_EQ(popup->Slider(2)->ValueText(), QStringLiteral("G8")); // the module's high key, 127
    EXPECT_EQ(popup->Slider(3)->ValueText(), QStringLiteral("12"));
    EXPECT_EQ(popup->Slider(6)->ValueText(), QStringLiteral("100"));
    EXPECT_EQ(popup->Slider(8)->Value(), 5);
    // Tooltips are looked up by item id, not by slider index.
    EXPECT_EQ(popup->GetToolTipText(1096), QStringLiteral("The low keyboard limit"));
    EXPECT_EQ(popup->GetToolTipText(1108), QStringLiteral("The amount of fade beyond the high real-time limit"));
}

TEST_F(SplitsTest, EverySliderEditsItsParameterOnTheModule)
{
    Open();
    // The twelve sliders' parameters in slider order. They are the 1413 to 1424 range whose limits
    // the fixture requests at set-up.
    const int ids[12] = {1413, 1414, 1415, 1416, 1417, 1418, 1419, 1420, 1421, 1422, 1423, 1424};
    for (int i = 0; i < 12; ++i) {
        popup->Slider(i)->SetValue(40 + i);
        ASSERT_FALSE(Edits().empty());
        // Edits() reads each message's words from byte 7 as pairs of 7-bit bytes, low byte first.
        // For the first message, 05 0B gives 5 + 11 * 128 = 1413, and 28 00 gives 40.
        EXPECT_EQ(Edits().back(), Edit(ids[i], 40 + i)) << i;
        EXPECT_EQ(ModuleValue(ids[i]), 40 + i) << i;
    }
    // LAYER_KEY_LOW (1413 = 0B 05) to 40.
    EXPECT_EQ(EditMessages().front(), QStringLiteral("F0 18 0F 00 55 01 02 05 0B 28 00 F7"));
    // Each slider move is one step on the parent's undo history, so twelve moves leave twelve
    // steps.
    EXPECT_EQ(root->UndoHistory().size(), 12u);
}

TEST_F(SplitsTest, TheParentsUndoAndRedoPutTheModulesValueBack)
{
    SetModule(LAYER_VEL_LOW, 10);
    Open();
    popup->Slider(4)->SetValue(64);
    // ModuleValue first lets 200 ms of virtual time pass, so the sent edit has been handled before
    // the value is read.
    ASSERT_EQ(ModuleValue(LAYER_VEL_LOW), 64);
    root->Undo();
    EXPECT_EQ(ModuleValue(LAYER_VEL_LOW), 10);
    // Undo puts back both the module's value and the slider's value. Checking only the module
    // would miss a control left showing the undone value.
    EXPECT_EQ(popup->Slider(4)->Value(), 10);
    root->Redo();
    EXPECT_EQ(ModuleValue(LAYER_VEL_LOW), 64);
    EXPECT_EQ(popup->Slider(4)->Value(), 64);
}

TEST_F(SplitsTest, ChoosingAnotherLayerReloadsEverySlider)
{
    for (int i = 0; i < 12; ++i)
        link->withDevice([&](sim::Device&) { module->setParameterValueAt(LAYER_KEY_LOW + i, {2}, 70 + i); });
    Open();
    // A 0 here confirms the popup opened on a layer other than 2, which makes the reload check
    // below meaningful.
    ASSERT_EQ(popup->Slider(0)->Value(), 0);
    // Select sets the record's previous and new values and sends it through the parent. The parent
    // passes the change to every control, and each slider then reloads its own layer-2 value.
    Select(LAYER_SELECT, 2);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(popup->Slider(i)->Value(), 70 + i) << i;
}

// ------------------------------------------------------------------ preset arpeggiator

class PresetArpsTest : public PopupTest<PresetArpsPopup> {
protected:
    // Looks up a control by item id and casts it to the expected control class. A control of any
    // other class comes back null.
    template <class C> C* Ctrl(int item) { return dynamic_cast<C*>(popup->Control(item)); }
};

TEST_F(PresetArpsTest, OpensShowingThePresetsArpSettings)
{
    SetModule(PRESET_ARP_STATUS, 1);
    SetModule(PRESET_ARP_MODE, 2);
    SetModule(PRESET_ARP_VEL, 0);
    SetModule(PRESET_ARP_GATE_TIME, 50);
    SetModule(PRESET_ARP_KR_HIGH, 72);
    Open();
    EXPECT_EQ(popup->Name(), QStringLiteral("PresetArp"));
    EXPECT_TRUE(Ctrl<LitButtonCtrl>(1164)->IsOn());
    // Only PRESET_ARP_STATUS was set to 1, so 1164 is lit while 1177 stays off at the module's
    // value.
    EXPECT_FALSE(Ctrl<LitButtonCtrl>(1177)->IsOn());
    EXPECT_TRUE(Ctrl<MenuCtrl>(1165)->Text().endsWith(LookUpName(GetPresetArpModeList(), 2)))
        << Ctrl<MenuCtrl>(1165)->Text().toStdString();
    // A velocity of 0 shows as "Played" rather than as a number.
    EXPECT_EQ(Ctrl<TrackerCtrl>(1168)->ValueText(), QStringLiteral("Played"));
    EXPECT_EQ(Ctrl<TrackerCtrl>(1169)->Value(), 50);
    EXPECT_EQ(Ctrl<TrackerCtrl>(1179)->ValueText(), QStringLiteral("C4"));
    EXPECT_EQ(popup->GetToolTipText(1174), QStringLiteral("The post-delay of the pattern"));
}

TEST_F(PresetArpsTest, TheNoteTheModuleSendsShowsByItsName)
{
    Open(); // the simulated module's note value, a quarter as in real dumps
    // '&' marks a Qt mnemonic in the menu's text, so it is removed before the text is compared.
    EXPECT_EQ(QString(Ctrl<MenuCtrl>(1167)->Text()).remove(u'&'), QStringLiteral("Note: Quarter"));
}

// One control of each kind: a lit button, a menu, a tracker and a select. The undo order below
// follows the order of these edits.
TEST_F(PresetArpsTest, EachKindOfControlEditsItsParameterOnTheModule)
{
    Open();
    Ctrl<LitButtonCtrl>(1178)->Toggle();
    EXPECT_EQ(Edits().back(), Edit(PRESET_ARP_KBD_THRU, 1));
    Ctrl<MenuCtrl>(1182)->Choose(-2);
    EXPECT_EQ(Edits().back(), Edit(PRESET_ARP_PATTERN_SPEED, -2));
    // 11 08 gives 17 + 8 * 128 = 1041, and 7E 7F gives 126 + 127 * 128 = 16382. That is at least
    // 8192, so Edits() takes away 16384 and gets -2.
    EXPECT_EQ(EditMessages().back(), QStringLiteral("F0 18 0F 00 55 01 02 11 08 7E 7F F7"));
    Ctrl<TrackerCtrl>(1170)->SetValue(3);
    EXPECT_EQ(Edits().back(), Edit(PRESET_ARP_EXT_COUNT, 3));
    Ctrl<SelectCtrl>(1166)->OnPopupSelect(3, 0, 42);
    EXPECT_EQ(Edits().back(), Edit(PRESET_ARP_PATTERN, 42));
    EXPECT_EQ(ModuleValue(PRESET_ARP_KBD_THRU), 1);
    EXPECT_EQ(ModuleValue(PRESET_ARP_PATTERN_SPEED), -2);
    EXPECT_EQ(ModuleValue(PRESET_ARP_EXT_COUNT), 3);
    EXPECT_EQ(ModuleValue(PRESET_ARP_PATTERN), 42);

    // Undo takes them back in turn, Redo does them again.
    for (int i = 0; i < 4; ++i)
        root->Undo();
    EXPECT_EQ(ModuleValue(PRESET_ARP_KBD_THRU), 0);
    EXPECT_EQ(ModuleValue(PRESET_ARP_PATTERN_SPEED), 0);
    EXPECT_EQ(ModuleValue(PRESET_ARP_EXT_COUNT), 0);
    EXPECT_EQ(ModuleValue(PRESET_ARP_PATTERN), 0);
    EXPECT_FALSE(Ctrl<LitButtonCtrl>(1178)->IsOn());
    EXPECT_EQ(Ctrl<TrackerCtrl>(1170)->Value(), 0);
    // Redo replays in the original order, so two Redos bring back only the button and the speed.
    root->Redo();
    root->Redo();
    EXPECT_EQ(ModuleValue(PRESET_ARP_KBD_THRU), 1);
    EXPECT_EQ(ModuleValue(PRESET_ARP_PATTERN_SPEED), -2);
    EXPECT_TRUE(Ctrl<LitButtonCtrl>(1178)->IsOn());
}

TEST_F(PresetArpsTest, AnotherPresetReloadsEveryControl)
{
    Open();
    // Messages already sent are counted first, so only the reload's requests are counted below.
    const std::size_t before = ToModule().size();
    // The gate time is changed on the module alone, so the popup can show 77 only by asking for it
    // again after the preset changes.
    SetModule(PRESET_ARP_GATE_TIME, 77);
    Select(PRESET_SELECT, 3);
    EXPECT_EQ(Ctrl<TrackerCtrl>(1169)->Value(), 77);
    // One request per control at least: 18 controls, plus the selection itself.
    EXPECT_GE(ToModule().size() - before, 19u);
}

TEST_F(PresetArpsTest, HidingOrClosingClosesThePatternList)
{
    // The list is registered under the name the pattern selector looks for, and it is owned by the
    // test's stack frame, not by the popup.
    SelectionList list(QStringLiteral("ArpSelection"), root.get());
    Open();
    SelectCtrl* pattern = popup->PatternSelector();
    pattern->Toggle();
    ASSERT_EQ(list.Owner(), pattern);
    ASSERT_EQ(list.windowTitle(), QStringLiteral("Select Preset Arp Pattern"));
    // Showing with no owner hides the popup. The list must be released and hidden with it, or it
    // would stay open tied to a hidden selector.
    popup->Show(nullptr, QString());
    EXPECT_EQ(list.Owner(), nullptr);
    EXPECT_FALSE(list.isVisible());

    popup->Show(&owner, QString());
    pattern->Toggle();
    ASSERT_EQ(list.Owner(), pattern);
    // reject is the path of Esc and the close button, and it must release the list just as hiding
    // does.
    popup->reject(); // Esc or the window's close button
    EXPECT_EQ(list.Owner(), nullptr);
}

// ------------------------------------------------------------------ preset links

class LinksTest : public PopupTest<LinksPopup> {
protected:
    template <class C> C* Ctrl(int item) { return dynamic_cast<C*>(popup->Control(item)); }
};

TEST_F(LinksTest, OpensShowingBothLinksWithOffButtonsForLinksInUse)
{
    SetModule(LINK_2_PRESET, 12);
    SetModule(LINK_2_VOLUME, -6);
    SetModule(LINK_1_KEY_LOW, 48);
    SetModule(LINK_1_DELAY, 20);
    Open(QStringLiteral("Preset Links"));
    EXPECT_EQ(popup->Name(), QStringLiteral("PresetLinks"));
    // LINK_1_PRESET was never set, so it keeps the module's -1, and a link at -1 has nothing to
    // turn off.
    EXPECT_FALSE(popup->OffButton(1)->isEnabled()); // link 1 is off (-1)
    EXPECT_TRUE(popup->OffButton(2)->isEnabled());
    EXPECT_EQ(Ctrl<TrackerCtrl>(1064)->Value(), -6);
    EXPECT_EQ(Ctrl<TrackerCtrl>(1058)->ValueText(), QStringLiteral("C2"));
    // A link delay of 20 shows as "100 ms" in the menu's text.
    EXPECT_TRUE(Ctrl<MenuCtrl>(1067)->Text().contains(QStringLiteral("100 ms")))
        << Ctrl<MenuCtrl>(1067)->Text().toStdString();
    EXPECT_EQ(popup->GetToolTipText(1070), QStringLiteral("Whether link 2 is on or off"));
}

TEST_F(LinksTest, ALinkThatIsOffSaysSo)
{
    SetModule(LINK_2_PRESET, 12);
    Open(QStringLiteral("Preset Links"));
    // Compares the select's text without its '&' mnemonic marker.
    auto shown = [this](int item) { return QString(Ctrl<SelectCtrl>(item)->Text()).remove(u'&'); };
    EXPECT_EQ(shown(1054), QStringLiteral("Preset: Off")); // -1, as real modules send
    EXPECT_TRUE(shown(1062).startsWith(QStringLiteral("Preset: "))) << shown(1062).toStdString();
    // Link 2 holds preset 12, so its text names a preset and not Off.
    EXPECT_FALSE(shown(1062).startsWith(QStringLiteral("Preset: Off")));
}

TEST_F(LinksTest, EachKindOfControlEditsItsParameterOnTheModule)
{
    Open();
    Ctrl<SelectCtrl>(1054)->OnPopupSelect(1, 0, 7);
    EXPECT_EQ(ModuleValue(LINK_1_PRESET), 7);
    // Choosing a preset turns the link on: its off button is enabled.
    EXPECT_TRUE(popup->OffButton(1)->isEnabled());
    Ctrl<TrackerCtrl>(1063)->SetValue(-20);
    EXPECT_EQ(Edits().back(), Edit(LINK_2_PAN, -20));
    Ctrl<MenuCtrl>(1068)->Choose(40);
    EXPECT_EQ(Edits().back(), Edit(LINK_2_DELAY, 40));
    // 0E 0A gives 14 + 10 * 128 = 1294, LINK_2_DELAY's id, and 28 00 gives 40.
    EXPECT_EQ(EditMessages().back(), QStringLiteral("F0 18 0F 00 55 01 02 0E 0A 28 00 F7"));
    EXPECT_EQ(ModuleValue(LINK_2_PAN), -20);
    EXPECT_EQ(ModuleValue(LINK_2_DELAY), 40);

    root->Undo();
    root->Undo();
    EXPECT_EQ(ModuleValue(LINK_2_PAN), 0);
    EXPECT_EQ(ModuleValue(LINK_2_DELAY), 0);
    // The delay was undone last, so it is redone first. Redo here brings back the pan, because the
    // pan was undone second.
    root->Redo();
    EXPECT_EQ(ModuleValue(LINK_2_PAN), -20);
}

TEST_F(LinksTest, LinkOffSendsMinusOneInTheUserBankAndIsUndone)
{
    SetModule(LINK_1_PRESET, 9);
    Open();
    ASSERT_TRUE(popup->OffButton(1)->isEnabled());
    const std::size_t before = Edits().size();
    // The off button sends -1 as the link's preset.
    popup->OffButton(1)->OnClicked();
    const std::vector<Edit> sent = Edits();
    ASSERT_GT(sent.size(), before);
    EXPECT_EQ(sent.back(), Edit(LINK_1_PRESET, -1));
    EXPECT_EQ(ModuleValue(LINK_1_PRESET), -1);
    // With the link at -1 the button disables itself at once, and Undo must enable it again.
    EXPECT_FALSE(popup->OffButton(1)->isEnabled());
    // One step on the parent's history: the link's preset, not the button.
    ASSERT_EQ(root->UndoHistory().size(), 1u);
    // The history step is keyed by the preset parameter, so the parent's Undo sends the old preset
    // back through that parameter.
    EXPECT_EQ(root->UndoHistory().back().id, LINK_1_PRESET);

    root->Undo();
    EXPECT_EQ(ModuleValue(LINK_1_PRESET), 9);
    EXPECT_TRUE(popup->OffButton(1)->isEnabled());
}

TEST_F(LinksTest, ARefusedLinkOffLeavesTheLinkAsItWas)
{
    SetModule(LINK_2_PRESET, 21);
    Open();
    ParamRecord* preset = root->GetParameter(LINK_2_PRESET);
    // Every field of the record gets a value that a link-off would overwrite, so any change shows
    // up in the checks below.
    preset->romId = 3; // a preset of a sound SIMM
    preset->previousValue = 17;
    preset->previousRomId = 2;
    const std::size_t before = Edits().size();
    // The parent now refuses every edit whose id is below SHORT_MIDI_MSG, as this link preset's id
    // is.
    root->refuse = true;
    popup->OffButton(2)->OnClicked();
    // Nothing reaches the module, and every field of the record keeps its value. The popup must
    // not change its record before the parent accepts the edit.
    EXPECT_EQ(Edits().size(), before);
    EXPECT_EQ(preset->value, 21);
    EXPECT_EQ(preset->romId, 3);
    EXPECT_EQ(preset->previousValue, 17);
    EXPECT_EQ(preset->previousRomId, 2);
    EXPECT_TRUE(popup->OffButton(2)->isEnabled());
    EXPECT_TRUE(root->UndoHistory().empty());
}

// ------------------------------------------------------------------ preset patch cords

using PresetCordsTest = PopupTest<PresetPatchCordsPopup>;

TEST_F(PresetCordsTest, OpensShowingTheCordsAndEditsThemOnTheModule)
{
    const int source = std::next(GetPresetCordSourceList().begin(), 3)->first;
    const int destination = std::next(GetPresetCordDestinationList().begin(), 2)->first;
    // Each cord takes three ids in a row: source, destination and amount. + 3 * 11 is therefore
    // the twelfth cord, shown in row 11.
    SetModule(PRESET_CORD_0_SOURCE + 3 * 11, source);
    SetModule(PRESET_CORD_0_DEST + 3 * 11, destination);
    SetModule(PRESET_CORD_0_AMOUNT + 3 * 11, -35);
    Open();
    EXPECT_EQ(popup->Name(), QStringLiteral("PresetPatchCords"));
    EXPECT_TRUE(popup->Row(11).source->Text().endsWith(LookUpName(GetPresetCordSourceList(), source)));
    EXPECT_TRUE(popup->Row(11).destination->Text().endsWith(LookUpName(GetPresetCordDestinationList(), destination)));
    EXPECT_EQ(popup->Row(11).amount->Value(), -35);
    EXPECT_EQ(popup->Row(11).amount->Minimum(), -100);
    // Tooltips count cords from 1, so row 11 is patchcord 12.
    EXPECT_EQ(popup->GetToolTipText(1061), QStringLiteral("The amount for patchcord 12"));

    popup->Row(2).source->Choose(source);
    // + 6 is the third cord's source, the one Row(2) edits.
    EXPECT_EQ(Edits().back(), Edit(PRESET_CORD_0_SOURCE + 6, source));
    popup->Row(2).destination->Choose(destination);
    EXPECT_EQ(Edits().back(), Edit(PRESET_CORD_0_DEST + 6, destination));
    popup->Row(2).amount->SetValue(-100);
    // PRESET_CORD_2_AMOUNT (939 = 07 2B) to -100 (7F1C as 14 bits).
    EXPECT_EQ(EditMessages().back(), QStringLiteral("F0 18 0F 00 55 01 02 2B 07 1C 7F F7"));
    EXPECT_EQ(ModuleValue(PRESET_CORD_0_AMOUNT + 6), -100);

    // The amount was edited last, so it is undone first, and the row's slider follows the module
    // back to 0.
    root->Undo();
    EXPECT_EQ(ModuleValue(PRESET_CORD_0_AMOUNT + 6), 0);
    EXPECT_EQ(popup->Row(2).amount->Value(), 0);
    root->Undo();
    EXPECT_EQ(ModuleValue(PRESET_CORD_0_DEST + 6), 0);
    root->Redo();
    root->Redo();
    EXPECT_EQ(ModuleValue(PRESET_CORD_0_DEST + 6), destination);
    EXPECT_EQ(ModuleValue(PRESET_CORD_0_AMOUNT + 6), -100);
}

TEST_F(PresetCordsTest, AnotherPresetReloadsEveryControl)
{
    Open();
    // Ids 931 to 966 are the 12 cords' 36 parameters. Amount ids (933 + 3r) are multiples of 3 and
    // get -(p % 50), while the sources get 1 + p % 20. Row 0's source is 931, which gives 12, and
    // its amount is 933, which gives -33.
    for (int p = 931; p <= 966; ++p)
        SetModule(p, p % 3 == 0 ? -(p % 50) : 1 + p % 20);
    Select(PRESET_SELECT, 5);
    for (int r = 0; r < 12; ++r) {
        // The source is checked through its parameter's value, since its menu shows a name rather
        // than a number.
        EXPECT_EQ(popup->Row(r).source->MainParameter()->value, 1 + (931 + 3 * r) % 20) << r;
        EXPECT_EQ(popup->Row(r).amount->Value(), -((933 + 3 * r) % 50)) << r;
    }
}

// ------------------------------------------------------------------ layer patch cords

class LayerCordsTest : public PopupTest<LayerPatchCordsPopup> {
protected:
    /// Opens the popup `by` pixels shorter than its rows; its scroll bar.
    QScrollBar* OpenShorterBy(int by)
    {
        // The rows keep their full height inside the scroll area. Only the window shrinks, so the
        // rows' height is the full height the tests measure against.
        Open();
        popup->resize(popup->width(), popup->Rows()->height() - by);
        // Lets the resize reach the layout before the scroll bar's range is read.
        QCoreApplication::processEvents();
        return popup->ScrollBar();
    }
};

TEST_F(LayerCordsTest, OpensShowingTheLayersCordsAndEditsThemOnTheModule)
{
    const int source = std::prev(GetLayerCordSourceList().end())->first;
    SetModule(LAYER_CORD0_SRC + 3 * 23, source);
    SetModule(LAYER_CORD0_SRC + 3 * 23 + 2, 55);
    Open();
    EXPECT_EQ(popup->Name(), QStringLiteral("LayerPatchCords"));
    // The last entry of the source list shows as "Gain4X".
    EXPECT_TRUE(popup->Row(23).source->Text().endsWith(QStringLiteral("Gain4X"))) << popup->Row(23).source->Text().toStdString();
    EXPECT_EQ(popup->Row(23).amount->Value(), 55);
    // Row 23 is patchcord 24 in the tooltips, which count from 1.
    EXPECT_EQ(popup->GetToolTipText(1105), QStringLiteral("The destination for patchcord 24"));

    const int destination = std::next(GetLayerCordDestinationList().begin(), 5)->first;
    popup->Row(12).destination->Choose(destination);
    // Layer cords also take three ids each, so + 1 in row 12 is that cord's destination.
    EXPECT_EQ(Edits().back(), Edit(LAYER_CORD0_SRC + 3 * 12 + 1, destination));
    popup->Row(0).amount->SetValue(-7);
    // LAYER_CORD0_AMT (1923 = 0F 03) to -7.
    EXPECT_EQ(EditMessages().back(), QStringLiteral("F0 18 0F 00 55 01 02 03 0F 79 7F F7"));
    popup->Row(5).source->Choose(source);
    // + 15 is 3 * 5, the source of row 5.
    EXPECT_EQ(ModuleValue(LAYER_CORD0_SRC + 15), source);

    // The two newest edits, row 5's source and row 0's amount, are undone. The one Redo then
    // restores the amount, the edit undone last.
    root->Undo();
    root->Undo();
    EXPECT_EQ(ModuleValue(LAYER_CORD0_SRC + 15), 0);
    EXPECT_EQ(ModuleValue(LAYER_CORD0_SRC + 2), 0);
    EXPECT_EQ(popup->Row(0).amount->Value(), 0);
    root->Redo();
    EXPECT_EQ(ModuleValue(LAYER_CORD0_SRC + 2), -7);
}

TEST_F(LayerCordsTest, AnotherLayerShowsThatLayersCords)
{
    for (int k = 0; k < 24; ++k)
        link->withDevice([&](sim::Device&) { module->setParameterValueAt(LAYER_CORD0_SRC + 3 * k + 2, {3}, k - 12); });
    Open();
    Select(LAYER_SELECT, 3);
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(popup->Row(k).amount->Value(), k - 12) << k;
}

TEST_F(LayerCordsTest, ScrollBarAlwaysShownAndUsableOnlyWhenRowsAreHidden)
{
    Open();
    QScrollBar* bar = popup->ScrollBar();
    // The rows' own height is taken as the full height. At this window height nothing is hidden.
    const int full = popup->Rows()->height();
    popup->resize(popup->width(), full);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    // With nothing hidden the range is 0, and the bar is still shown but disabled. A step does not
    // move the rows.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(bar->isEnabled());
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(popup->Rows()->y(), 0);

    // 100 pixels shorter: 100 to scroll, by a 24th of the full height, never past the end.
    popup->resize(popup->width(), full - 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(popup->ScrollArea()->viewport()->height(), full - 100);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_TRUE(bar->isEnabled());
    // The line step is a 24th of the largest window height, but never less than 1.
    const int step = popup->LineStep();
    EXPECT_EQ(step, std::max(1, popup->ResizingPopup::GetMaxTrackSize().height() / 24));
    EXPECT_EQ(bar->singleStep(), step);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), step);
    EXPECT_EQ(popup->Rows()->y(), -step);
    // That makes eleven steps in all. The bar clamps at its maximum of 100, and the rows stop at
    // -100.
    for (int i = 0; i < 10; ++i)
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(popup->Rows()->y(), -100);
}

TEST_F(LayerCordsTest, APageClickMovesByTheLineStepAndTheThumbShowsATwentyFourthOfTheRange)
{
    // A 300-pixel range gives a page of 300 / 24 = 12. That page sets only the thumb's size:
    // clicks in the trough move by LineStep.
    QScrollBar* bar = OpenShorterBy(300);
    const int full = popup->Rows()->height();
    ASSERT_EQ(bar->maximum(), 300);
    // The thumb's size: a page of a 24th of the range, not the viewport's height.
    EXPECT_EQ(bar->pageStep(), 300 / 24);
    const int step = popup->LineStep();
    // A click in the trough below the thumb (the thumb is at the top), then above it.
    const QPoint below(bar->width() / 2, bar->height() - bar->width() - 4);
    QTest::mouseClick(bar, Qt::LeftButton, {}, below);
    EXPECT_EQ(bar->value(), step);
    EXPECT_EQ(popup->Rows()->y(), -step);
    QTest::mouseClick(bar, Qt::LeftButton, {}, below);
    EXPECT_EQ(bar->value(), 2 * step);
    const QPoint above(bar->width() / 2, bar->width() + 2);
    QTest::mouseClick(bar, Qt::LeftButton, {}, above);
    EXPECT_EQ(bar->value(), step);
    EXPECT_EQ(popup->Rows()->y(), -step);
    // The page stays a 24th of the range when the window changes height.
    popup->resize(popup->width(), full - 120);
    QCoreApplication::processEvents();
    // With a 120-pixel range the page becomes 120 / 24 = 5.
    EXPECT_EQ(bar->pageStep(), 120 / 24);
}

TEST_F(LayerCordsTest, ThumbDragMovesTheRowsOnlyWhenReleased)
{
    QScrollBar* bar = OpenShorterBy(100);
    // While the thumb is held down, moving it leaves the rows in place. Only releasing it applies
    // position 60.
    bar->setSliderDown(true);
    bar->setSliderPosition(60);
    EXPECT_EQ(popup->Rows()->y(), 0);
    bar->setSliderDown(false);
    EXPECT_EQ(popup->Rows()->y(), -60);
}

TEST_F(LayerCordsTest, RowsStayAlignedWhenTheWindowGrowsWhileScrolled)
{
    Open();
    const int full = popup->Rows()->height();
    popup->resize(popup->width(), full - 100);
    QCoreApplication::processEvents();
    QScrollBar* bar = popup->ScrollBar();
    // The bar is at the end of its 100-pixel range, so the last row's bottom is at the window's
    // bottom.
    bar->setValue(100);
    ASSERT_EQ(popup->Rows()->y(), -100);
    // Growing to 40 pixels short cuts the range to 40, and the value is clamped from 100 to 40.
    popup->resize(popup->width(), full - 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 40);
    EXPECT_EQ(bar->value(), 40);
    // The rows' top is where the bar says, the last row's bottom at the window's bottom.
    EXPECT_EQ(popup->Rows()->y(), -bar->value());
    // -40 + full equals the viewport's height of full - 40, so there is no gap below the last row.
    EXPECT_EQ(popup->Rows()->y() + full, popup->ScrollArea()->viewport()->height());
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // One step up leaves 40 - step, but the rows never move below 0 when the step is larger than
    // 40.
    EXPECT_EQ(popup->Rows()->y(), -std::max(0, 40 - popup->LineStep()));
}

TEST_F(LayerCordsTest, TheWindowIsAsWideAsTheRowsAndTheBarAndNoTaller)
{
    Open();
    const QSize most = popup->GetMaxTrackSize();
    // The popup's largest size sets its maximum height, so the window cannot grow taller than the
    // rows need.
    EXPECT_EQ(popup->maximumHeight(), most.height());
    EXPECT_EQ(popup->minimumWidth(), most.width());
    // The viewport is exactly as wide as the rows, so no horizontal scrolling is ever needed.
    EXPECT_EQ(popup->ScrollArea()->viewport()->width(), popup->Rows()->width());
}

} // namespace
