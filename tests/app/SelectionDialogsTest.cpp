// The object selection dialogs, offscreen: the private records they start
// from, the main panel's selection popup their selectors open through the
// parent chain, the export and copy lists and what shows with them, and the
// results after OK and Cancel.
#include "support/TestStyle.h"

#include "app/SelectionDialogs.h"
#include "core/ObjectKind.h"
#include "core/resources/GuiFont.h"
#include "midi/LoopbackBackend.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace {

/// The main panel as the dialogs see it: the current preset and arp pattern
/// records, the named popups and, when given, the module connection. Every
/// edit that reaches it is recorded: none should.
class PanelDouble : public ControlListener {
public:
    // Seeds the panel's preset record at ROM 5, number 7 and its arp record at ROM 2, number 40;
    // the dump dialog shows "Preset 5:7" and the copy-arp dialog "Arp 2:40", so the dialogs copy
    // from these records when they open.
    PanelDouble()
    {
        preset.romId = 5;
        preset.value = 7;
        arp.romId = 2;
        arp.value = 40;
        AddParameter(&preset);
        AddParameter(&arp);
    }
    // The double answers no value or range request; the dialogs must work from the records they
    // copy.
    bool RequestParameterValues(ParamRecord*) override { return false; }
    bool RequestParameterMinMax(ParamRecord*) override { return false; }
    // Each edit that reaches the panel is noted by id and reported as taken; the tests expect this
    // list to stay empty, so a dialog that pushed a choice to the panel would fail them.
    bool EditParameter(ParamRecord* record) override
    {
        edits.push_back(record->id);
        return true;
    }
    // Names are built as "<kind name> <ROM id>:<index>"; the expected selector texts such as
    // "&Preset: Preset 5:7 ()" depend on this format.
    QString GetObjectName(int kind, int romId, int index) override
    {
        return QStringLiteral("%1 %2:%3").arg(ObjectKindName(kind)).arg(romId).arg(index);
    }
    // Stays null unless a test sets it; only the user-bank test sets it, to give the dialogs a
    // SIMM layout.
    Proteus* GetProteus() override { return proteus; }
    MidiPort* GetAltPort() override { return nullptr; }
    bool IsDeviceReady() override { return true; }
    // A popup added under a name already in the map replaces the earlier one.
    void AddPopup(const QString& name, QWidget* popup) override { popups[name] = popup; }
    QWidget* FindPopup(const QString& name) override
    {
        // An unknown name yields null, as a panel with no such popup would.
        const auto it = popups.find(name);
        return it == popups.end() ? nullptr : it->second;
    }
    void RemovePopup(const QString& name) override { popups.erase(name); }

    // Both records start at value 0 and take their ROM id and number in the constructor.
    ParamRecord preset{QStringLiteral("MULTIMODE_PRESET"), MULTIMODE_PRESET, 0};
    ParamRecord arp{QStringLiteral("ARP_PATTERN_SELECT"), ARP_PATTERN_SELECT, 0};
    std::map<QString, QWidget*> popups;
    std::vector<int> edits;
    Proteus* proteus = nullptr;
};

// Each test gets a fresh panel, test style and font; the style works in the temporary directory
// declared before it.
class SelectionDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartTestStyle(&style, dir, true);
        InstallGuiFont();
    }
    void TearDown() override { StopTestStyle(&style); }

    /// A choice made in the selector's popup.
    static void Choose(SelectCtrl* selector, int romId, int value)
    {
        // Calls the selector's popup callback directly, as if the user had chosen in the popup;
        // every test passes OBJECT_PRESET, including for the arp and setup selectors.
        EXPECT_TRUE(selector->OnPopupSelect(OBJECT_PRESET, romId, value));
    }
    // The dialog's buttons are children named "item1", "item2" and so on; button 1 accepts the
    // dialog and button 2 rejects it, as the results checked after each press show.
    static void Press(QDialog& dialog, int button) { qobject_cast<QPushButton*>(dialog.findChild<QWidget*>(QStringLiteral("item%1").arg(button)))->click(); }
    static void ChooseEntry(QComboBox* list, const QString& text)
    {
        // ASSERT_GE stops only this helper, not the calling test, so the caller's following checks
        // still run after a missing entry.
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
    }
    static QStringList Entries(const QComboBox* list)
    {
        QStringList out;
        // Copies the combo box's entries in order so a whole list can be compared in one check.
        for (int i = 0; i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    }

    QTemporaryDir dir;
    GlobalStyle style;
    PanelDouble panel;
};

/// What one single-selector dialog shows and hands back.
struct SingleCase {
    const char* what;
    std::function<std::unique_ptr<SelectionDialog>(ControlListener*)> make;
    std::function<SelectCtrl*(SelectionDialog*)> selector;
    QString caption;
    int ownTooltip;
    int recordId;
    QString recordName;
    // For save the record starts as ROM 0, number 7, previous ROM 5: a save targets a user preset
    // and keeps the panel's ROM id as the previous one.
    int startRomId, startValue, startPreviousRomId;  // the record when the dialog is up
    int selectorTooltip;
    QString selectorText;
    // The pair read back from the dialog's own result fields after it closes.
    std::function<std::pair<int, int>(SelectionDialog*)> results;  // (ROM id or -1 when none, number)
    // Save and setup give -1 as ROM id because their results hold a number only.
    std::pair<int, int> chosen;                                     // the results after choosing SIMM 3, number 9
};

std::vector<SingleCase> SingleCases()
{
    // Selector() is called through each concrete dialog type, so each case casts the base pointer
    // back before calling this generic lambda.
    auto sel = [](auto* d) { return d->Selector(); };
    return {
        {"save", [](ControlListener* p) { return std::make_unique<SaveDlg>(QStringLiteral("Save Preset"), p, nullptr); },
         [sel](SelectionDialog* d) { return sel(static_cast<SaveDlg*>(d)); }, QStringLiteral("Save Preset"), 20640,
         SAVE_PRESET_BUTTON, QStringLiteral("SAVE_PRESET_BUTTON"), 0, 7, 5, 20641, QStringLiteral("&Preset: Preset 0:7 ()"),
         [](SelectionDialog* d) { return std::pair(-1, static_cast<SaveDlg*>(d)->m_presetNumber); }, {-1, 9}},
        {"dump", [](ControlListener* p) { return std::make_unique<DumpDlg>(QStringLiteral("Dump Preset"), p, nullptr); },
         [sel](SelectionDialog* d) { return sel(static_cast<DumpDlg*>(d)); }, QStringLiteral("Dump Preset"), 20120,
         DUMP_PRESET_BUTTON, QStringLiteral("DUMP_PRESET_BUTTON"), 5, 7, 0, 20121, QStringLiteral("&Preset: Preset 5:7 ()"),
         [](SelectionDialog* d) {
             auto* x = static_cast<DumpDlg*>(d);
             return std::pair(x->m_romId, x->m_presetNumber);
         },
         {3, 9}},
        {"copy arp", [](ControlListener* p) { return std::make_unique<CopyArpDlg>(QStringLiteral("Copy Arp"), p, nullptr); },
         [sel](SelectionDialog* d) { return sel(static_cast<CopyArpDlg*>(d)); }, QStringLiteral("Copy Arp Data"), 20095,
         COPY_ARP_SRC_BUTTON, QStringLiteral("COPY_ARP_SRC_BUTTON"), 2, 40, 0, 20096, QStringLiteral("&Arp: Arp 2:40"),
         [](SelectionDialog* d) {
             auto* x = static_cast<CopyArpDlg*>(d);
             return std::pair(x->m_romId, x->m_arpNumber);
         },
         {3, 9}},
        {"select setup", [](ControlListener* p) {
             auto d = std::make_unique<SetupSelectDlg>(QStringLiteral("Select Setup"), p, nullptr);
             // The panel has no setup record, so the setup dialog starts from the number set here:
             // its record opens as 0:4.
             d->m_setupNumber = 4;
             return d;
         },
         [sel](SelectionDialog* d) { return sel(static_cast<SetupSelectDlg*>(d)); }, QStringLiteral("Select Setup"), 20970,
         SELECT_SETUP_BUTTON, QStringLiteral("SELECT_SETUP_BUTTON"), 0, 4, 0, 20970, QStringLiteral("&Setup: Setup 0:4 ()"),
         [](SelectionDialog* d) { return std::pair(-1, static_cast<SetupSelectDlg*>(d)->m_setupNumber); }, {-1, 9}},
    };
}

} // namespace

TEST_F(SelectionDialogsTest, EachSelectorStartsFromItsOwnRecordAndHandsBackTheChoice)
{
    for (const SingleCase& c : SingleCases()) {
        SCOPED_TRACE(c.what);
        // OK after a choice: the results are the choice; the choice never reaches the panel.
        {
            std::unique_ptr<SelectionDialog> dialog = c.make(&panel);
            dialog->show();
            // Lets the events from show() run before the dialog's controls are read.
            QApplication::processEvents(); // the controls come alive
            EXPECT_EQ(dialog->windowTitle(), c.caption);
            EXPECT_EQ(dialog->OwnTooltipId(), c.ownTooltip);
            // The dialog keeps its own record for the button id, separate from the panel's.
            ParamRecord* record = dialog->Record(c.recordId);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->name, c.recordName);
            EXPECT_EQ(record->romId, c.startRomId);
            EXPECT_EQ(record->value, c.startValue);
            EXPECT_EQ(record->previousRomId, c.startPreviousRomId);
            SelectCtrl* selector = c.selector(dialog.get());
            // The selector is bound to the dialog's record, so a choice changes that record and
            // nothing in the panel.
            EXPECT_EQ(selector->ParameterAt(0), record);
            EXPECT_EQ(selector->GetToolTipId(), c.selectorTooltip);
            EXPECT_EQ(selector->GetTriggerSet(), nullptr);
            EXPECT_EQ(selector->Text(), c.selectorText);

            Choose(selector, 3, 9);
            // The choice lands in the dialog's record at once, before OK.
            EXPECT_EQ(record->value, 9);
            Press(*dialog, 1);
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            // OK copies the record into the result fields: after choosing SIMM 3, number 9, dump
            // and copy arp give (3, 9), save and setup (-1, 9).
            EXPECT_EQ(c.results(dialog.get()), c.chosen);
            EXPECT_TRUE(panel.edits.empty());
            EXPECT_EQ(panel.preset.value, 7) << "the panel's own record is not touched";
        }
        // Cancel after a choice: the results stay as the opener set them.
        std::unique_ptr<SelectionDialog> dialog = c.make(&panel);
        dialog->show();
        QApplication::processEvents();
        // Captured before the choice, so the check after Cancel compares with what the opener set.
        const std::pair<int, int> preset = c.results(dialog.get());
        Choose(c.selector(dialog.get()), 3, 9);
        Press(*dialog, 2);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(c.results(dialog.get()), preset);
    }
}

TEST_F(SelectionDialogsTest, ASelectorOpensThePanelsNamedPopupAndTakesItsChoice)
{
    NameSelectionPopup popup(OBJECT_PRESET, QStringLiteral("PresetSelection"), false, &panel, nullptr);
    // A user bank of 128 presets and ROM SIMM 5 with 512, so the popup can list the ROM preset the
    // dialog starts from.
    popup.List()->simmSlots = [] {
        SimmSlot user, rom;
        user.presets = 128;
        rom.simmId = 5;
        rom.presets = 512;
        rom.flag = 1;
        return std::vector<SimmSlot>{user, rom};
    };
    // Registered by name on the panel; the dialog's selector looks it up there through its parent
    // chain.
    panel.AddPopup(QStringLiteral("PresetSelection"), &popup);

    DumpDlg dialog(QStringLiteral("Dump Preset"), &panel, nullptr);
    dialog.show();
    QApplication::processEvents();
    // Toggling the selector opens the panel's popup and makes the selector its owner.
    dialog.Selector()->Toggle();
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.Owner(), dialog.Selector());
    EXPECT_EQ(popup.windowTitle(), QStringLiteral("Select Preset"));
    // The key puts the ROM id in the high 16 bits and the number in the low ones: (5 << 16) | 7 is
    // 327687 for ROM 5, preset 7.
    EXPECT_EQ(popup.List()->SelectedKey(), (5 << 16) | 7);

    // A choice in the popup moves the dialog's record to user preset 12 and updates the selector's
    // text.
    EXPECT_TRUE(popup.OnPopupSelect(OBJECT_PRESET, 0, 12));
    EXPECT_EQ(dialog.Record(DUMP_PRESET_BUTTON)->romId, 0);
    EXPECT_EQ(dialog.Record(DUMP_PRESET_BUTTON)->value, 12);
    EXPECT_EQ(dialog.Selector()->Text(), QStringLiteral("&Preset: Preset 0:12 ()"));
    // A second toggle closes the popup.
    dialog.Selector()->Toggle();
    EXPECT_FALSE(popup.isVisible());
    Press(dialog, 1);
    EXPECT_EQ(dialog.m_romId, 0);
    EXPECT_EQ(dialog.m_presetNumber, 12);
    EXPECT_TRUE(panel.edits.empty());
    // The panel outlives this local popup, so its entry is removed before the popup is destroyed.
    panel.RemovePopup(QStringLiteral("PresetSelection"));
}

TEST_F(SelectionDialogsTest, TheSetupDialogAsksToStoreOrToRestore)
{
    // Store and restore differ in the prompt only; the record and the result are checked to be the
    // same for both.
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "store");
        SetupSelectDlg dialog(QStringLiteral("Select Setup"), &panel, nullptr);
        dialog.m_restore = restore;
        dialog.m_setupNumber = 6;
        dialog.show();
        QApplication::processEvents();
    QApplication::processEvents();
        EXPECT_EQ(dialog.Prompt()->text(), restore ? QStringLiteral("Select the Setup You Wish to Restore:")
                                                   : QStringLiteral("Select the Setup You Wish to Store:"));
        const ParamRecord* record = dialog.Record(SELECT_SETUP_BUTTON);
        EXPECT_EQ(record->value, 6);
        // The setup record has no previous number; it stays 0.
        EXPECT_EQ(record->previousValue, 0);
        EXPECT_EQ(dialog.Selector()->PopupTitle(), QStringLiteral("Select Setup"));
        Press(dialog, 1);
        // OK with no choice hands back the number the opener set.
        EXPECT_EQ(dialog.m_setupNumber, 6);
    }
}

TEST_F(SelectionDialogsTest, TheExportSectionDecidesTheSubRequestAndWhatIsShown)
{
    ExportDataDlg dialog(QStringLiteral("Export Preset"), &panel, nullptr);
    dialog.show();
    QApplication::processEvents();
    // The caption is the dialog's own, not the title it was opened with.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export Data"));
    EXPECT_EQ(Entries(dialog.SectionList()),
              (QStringList{"Preset", "Preset Parameters", "Preset General", "Preset Arp", "Preset FX", "Preset Link",
                           "Layer Parameters", "Layer General", "Layer Filter", "Layer LFO", "Layer Envelope", "Layer Cords"}));
    EXPECT_EQ(Entries(dialog.LayerList()), (QStringList{"Layer 1", "Layer 2", "Layer 3", "Layer 4"}));
    EXPECT_EQ(dialog.Selector()->PopupTitle(), QStringLiteral("Select Source Preset"));
    // The closed-loop switch starts on, which the first step's sub-request 2 reflects.
    EXPECT_EQ(dialog.Record(CLOSED_LOOP_BUTTON)->value, 1);
    EXPECT_EQ(dialog.OwnTooltipId(), 20230);
    EXPECT_EQ(dialog.FindControl(dialog.SectionList())->GetToolTipId(), 20231);
    EXPECT_EQ(dialog.Selector()->GetToolTipId(), 20232);
    EXPECT_EQ(dialog.FindControl(dialog.LayerList())->GetToolTipId(), 20233);
    EXPECT_EQ(dialog.ClosedLoopSwitch()->GetToolTipId(), 20234);

    struct Step {
        const char* what;
        std::function<void()> act;
        int subRequest;
        bool layersShown, switchShown;
        int layer;
    };
    LitButtonCtrl* loop = dialog.ClosedLoopSwitch();
    // The switch shows and counts only for the whole preset: it flips the sub-request between 2
    // (on) and 4 (off), while a section gives its own code, 0x13 for Preset FX and 0x22 for Layer
    // Filter, and hides the switch.
    const Step steps[] = {
        {"as it opens", [] {}, 2, false, true, 0},
        {"switch off", [&] { QTest::mouseClick(loop, Qt::LeftButton); }, 4, false, true, 0},
        {"switch on again", [&] { QTest::mouseClick(loop, Qt::LeftButton); }, 2, false, true, 0},
        {"switch off once more", [&] { QTest::mouseClick(loop, Qt::LeftButton); }, 4, false, true, 0},
        {"a preset section", [&] { ChooseEntry(dialog.SectionList(), "Preset FX"); }, 0x13, false, false, 0},
        {"a layer section", [&] { ChooseEntry(dialog.SectionList(), "Layer Filter"); }, 0x22, true, false, 0},
        {"a layer", [&] { ChooseEntry(dialog.LayerList(), "Layer 3"); }, 0x22, true, false, 2},
        {"the whole preset, switch still off", [&] { ChooseEntry(dialog.SectionList(), "Preset"); }, 4, false, true, 2},
    };
    // Steps run in order on one dialog, so each starts from the state the last one left.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(dialog.m_subRequest, s.subRequest);
        EXPECT_EQ(!dialog.LayerList()->isHidden(), s.layersShown);
        EXPECT_EQ(!loop->isHidden(), s.switchShown);
        // The layer is a 0-based index: "Layer 3" gives 2, and it stays 2 after going back to the
        // whole preset.
        EXPECT_EQ(dialog.m_layer, s.layer);
    }
    Choose(dialog.Selector(), 3, 9);
    Press(dialog, 1);
    EXPECT_EQ(dialog.m_romId, 3);
    EXPECT_EQ(dialog.m_presetNumber, 9);
    // Back on the whole preset with the switch off, the result keeps sub-request 4.
    EXPECT_EQ(dialog.m_subRequest, 4);
    EXPECT_TRUE(panel.edits.empty()) << "the switch's edits stay in the dialog";
}

TEST_F(SelectionDialogsTest, TheCopyCommandDecidesWhichLayerListsAreShown)
{
    CopyPresetDlg dialog(QStringLiteral("Copy Preset"), &panel, nullptr);
    // As the copy command opens it: the whole preset, layer 1 to layer 1.
    dialog.m_copyCommand = 32;
    dialog.m_sourceLayer = 0;
    dialog.m_destinationLayer = 0;
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Copy Preset Data"));
    EXPECT_EQ(Entries(dialog.CopyList()),
              (QStringList{"Preset", "Preset Common", "Preset Arp", "Preset FX", "Preset Link", "Layer", "Layer Common",
                           "Layer Filter", "Layer LFO", "Layer Envelope", "Layer Cords"}));
    EXPECT_EQ(Entries(dialog.SourceLayerList()), (QStringList{"All Layers", "Layer 1", "Layer 2", "Layer 3", "Layer 4"}));
    EXPECT_EQ(Entries(dialog.DestinationLayerList()), (QStringList{"Layer 1", "Layer 2", "Layer 3", "Layer 4"}));
    EXPECT_EQ(dialog.SourceSelector()->PopupTitle(), QStringLiteral("Select Source Preset"));
    EXPECT_EQ(dialog.DestinationSelector()->PopupTitle(), QStringLiteral("Select Destination Preset"));
    EXPECT_EQ(dialog.OwnTooltipId(), 20100);
    EXPECT_EQ(dialog.FindControl(dialog.CopyList())->GetToolTipId(), 20101);
    EXPECT_EQ(dialog.SourceSelector()->GetToolTipId(), 20102);
    EXPECT_EQ(dialog.FindControl(dialog.SourceLayerList())->GetToolTipId(), 20103);
    EXPECT_EQ(dialog.DestinationSelector()->GetToolTipId(), 20104);
    EXPECT_EQ(dialog.FindControl(dialog.DestinationLayerList())->GetToolTipId(), 20105);

    struct Step {
        const char* what;
        std::function<void()> act;
        int command;
        bool sourceShown, destinationShown;
        int sourceLayer, destinationLayer;
    };
    // The expected commands are 0x20 plus the entry's index in the copy list: Preset FX is entry
    // 3, giving 0x23, and Layer Cords entry 10, giving 0x2A; the destination layer list shows only
    // when a single source layer is chosen.
    const Step steps[] = {
        // The source layer list shows "All Layers": that is what a layer copy takes.
        {"as it opens", [] {}, 0x20, false, false, -1, 0},
        {"a layer, all layers", [&] { ChooseEntry(dialog.CopyList(), "Layer"); }, 0x25, true, false, -1, 0},
        {"from layer 2", [&] { ChooseEntry(dialog.SourceLayerList(), "Layer 2"); }, 0x25, true, true, 1, 0},
        {"into layer 4", [&] { ChooseEntry(dialog.DestinationLayerList(), "Layer 4"); }, 0x25, true, true, 1, 3},
        {"another layer part", [&] { ChooseEntry(dialog.CopyList(), "Layer Cords"); }, 0x2A, true, true, 1, 3},
        {"all layers again", [&] { ChooseEntry(dialog.SourceLayerList(), "All Layers"); }, 0x2A, true, false, -1, 3},
        {"a preset part", [&] { ChooseEntry(dialog.CopyList(), "Preset FX"); }, 0x23, false, false, -1, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(dialog.m_copyCommand, s.command);
        EXPECT_EQ(!dialog.SourceLayerList()->isHidden(), s.sourceShown);
        EXPECT_EQ(!dialog.DestinationLayerList()->isHidden(), s.destinationShown);
        // Source and destination layers are 0-based indexes, with -1 for "All Layers"; the
        // destination keeps its last index, 3, while its list is hidden.
        EXPECT_EQ(dialog.m_sourceLayer, s.sourceLayer);
        EXPECT_EQ(dialog.m_destinationLayer, s.destinationLayer);
    }
    Choose(dialog.SourceSelector(), 3, 9);
    Choose(dialog.DestinationSelector(), 0, 11);
    Press(dialog, 1);
    EXPECT_EQ(dialog.m_sourceRomId, 3);
    EXPECT_EQ(dialog.m_sourcePreset, 9);
    // No destination ROM id is checked: the destination is a user preset.
    EXPECT_EQ(dialog.m_destinationPreset, 11);
    EXPECT_TRUE(panel.edits.empty());
}

// The copy's destination and the preset a save overwrites are user presets
// the module has: a ROM preset's number beyond the user bank becomes the
// bank's last preset.
TEST_F(SelectionDialogsTest, TheCopyDestinationAndTheSavedPresetAreUserPresetsWithinTheUserBank)
{
    // The SIMM layout is ROM SIMM 5 with 512 presets and a user bank of 128, numbered 0 to 127.
    Proteus proteus(std::make_shared<LoopbackBackend>());
    SimmSlot rom, user;
    rom.simmId = 5;
    rom.presets = 512;
    rom.flag = 1;
    user.presets = 128;
    const SimmSlot simms[] = {rom, user};
    proteus.hardwareConfig.SetSimms(simms);
    panel.proteus = &proteus;

    struct Case {
        int romId, value;
        int destination, destinationPrevious;
    };
    // Number 300 or 128 on ROM 5 is past the user bank and becomes 127, keeping the old number as
    // previous; 127 fits and keeps previous 0; user preset 3 stays 3.
    for (const Case& c : {Case{5, 300, 127, 300}, Case{5, 128, 127, 128}, Case{5, 127, 127, 0}, Case{0, 3, 3, 0}}) {
        SCOPED_TRACE(c.value);
        panel.preset.romId = c.romId;
        panel.preset.value = c.value;
        // Each pass opens new dialogs, which copy the panel's record as just set.
        CopyPresetDlg dialog(QStringLiteral("Copy Preset"), &panel, nullptr);
        dialog.show();
        QApplication::processEvents();
    QApplication::processEvents();
        // A user preset whose SIMM id and number before are kept as the previous ones.
        const auto expectUserPreset = [&](const ParamRecord* r) {
            EXPECT_EQ(r->romId, 0);
            EXPECT_EQ(r->previousRomId, c.romId);
            EXPECT_EQ(r->value, c.destination);
            EXPECT_EQ(r->previousValue, c.destinationPrevious);
        };
        // The source keeps the panel's ROM id and number unchanged; only the destination is moved
        // into the user bank.
        const ParamRecord* source = dialog.Record(COPY_PRESET_SRC_BUTTON);
        EXPECT_EQ(source->romId, c.romId);
        EXPECT_EQ(source->value, c.value);
        expectUserPreset(dialog.Record(COPY_PRESET_DST_BUTTON));
        Press(dialog, 1);
        EXPECT_EQ(dialog.m_destinationPreset, c.destination);
        EXPECT_EQ(dialog.m_sourcePreset, c.value);

        // The save dialog applies the same user-bank rule, so its result matches the copy's
        // destination.
        SaveDlg save(QStringLiteral("Save Preset"), &panel, nullptr);
        save.show();
        QApplication::processEvents();
        expectUserPreset(save.Record(SAVE_PRESET_BUTTON));
        Press(save, 1);
        EXPECT_EQ(save.m_presetNumber, c.destination);
    }
    // The local Proteus dies with this test while the panel lives on, so the panel's pointer is
    // cleared.
    panel.proteus = nullptr;
}

TEST_F(SelectionDialogsTest, WithoutAPanelRecordTheSelectorStartsFromTheOpenersResults)
{
    // Opened with no parent listener: nothing to copy, the preset results count.
    DumpDlg dialog(QStringLiteral("Dump Preset"), nullptr, nullptr);
    dialog.m_romId = 4;
    dialog.m_presetNumber = 21;
    dialog.show();
    QApplication::processEvents();
    // With no listener there is no panel record, so the record is built from the result fields set
    // above.
    EXPECT_EQ(dialog.Record(DUMP_PRESET_BUTTON)->romId, 4);
    EXPECT_EQ(dialog.Record(DUMP_PRESET_BUTTON)->value, 21);
    Press(dialog, 1);
    EXPECT_EQ(dialog.m_romId, 4);
    EXPECT_EQ(dialog.m_presetNumber, 21);
}
