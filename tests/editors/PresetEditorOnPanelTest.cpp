// The preset editor as the program builds it, on the main panel over the
// simulated module: the save question of a preset or channel change (Yes
// saves, then the change the user asked for goes ahead), "Edit Tuning"
// following the tuning of the preset that arrives, and each child popup
// opened from the editor, edited, closed and opened again on another preset.
#include "app/ViewFixture.h"

#include "EditorTestSupport.h"
#include "ScriptedEditPopup.h"
#include "editors/EditorPopups.h"
#include "editors/LayerPatchCordsPopup.h"
#include "editors/PatchCordRows.h"
#include "editors/PresetArpsPopup.h"
#include "editors/LinksPopup.h"
#include "editors/PresetPatchCordsPopup.h"
#include "editors/SplitsPopup.h"
#include "editors/TuningEditPopup.h"
#include "module/ParameterIds.h"
#include "core/ObjectKind.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/TrackerCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace {

using editortests::ScriptedEditPopup;
using editortests::ScriptedPresenter;

class PresetEditorOnPanelTest : public viewtest::ViewFixture {
protected:
    void SetUp() override { StartOn("full"); }
    /// The program's panel and editors over a module of profile, connected.
    void StartOn(const char* profile)
    {
        Start(QByteArray(R"({"base": ")") + profile + R"("})", [](Document& d) {
            auto v = std::make_unique<View>(d);
            std::vector<EditorPopupRow> editors = EditorPopupRows();
            for (EditorPopupRow& row : editors)
                if (std::string_view(row.name) == "Edit")
                    row.make = [](const QString& name, View& view) -> std::unique_ptr<PopupBase> {
                        return std::make_unique<ScriptedEditPopup>(name, true, &view, &view);
                    };
            v->SetEditorPopups(editors);
            return v;
        });
        presenter = std::make_shared<ScriptedPresenter>();
        SetMessagePresenter(presenter);
        SetModule(PRESET_KBD_TUNE, 13); // user tuning 2: the tuning editor can be opened
        Connect();
    }
    ScriptedEditPopup* Editor() { return dynamic_cast<ScriptedEditPopup*>(view->GetPopup(View::EditPopup)); }
    /// The panel's "Edit Preset" switch, pressed.
    void OpenEditor()
    {
        auto* on = view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem);
        ASSERT_NE(on, nullptr);
        on->Toggle();
        ASSERT_TRUE(Editor() && Editor()->isVisible());
    }
    /// A preset picked from the panel's preset list.
    void ChoosePreset(int preset)
    {
        auto* selector = view->ItemAs<SelectCtrl>(View::PresetItem);
        ASSERT_NE(selector, nullptr);
        selector->OnPopupSelect(0, 0, preset);
    }
    /// The panel's channel slider moved to channel (0-15).
    void ChooseChannel(int channel) { view->ItemAs<TrackerCtrl>(View::ChannelItem)->SetPosition(channel); }
    int PanelChannel() { return view->GetParameter(MULTIMODE_BASIC_CHANNEL)->value; }
    int PanelPreset() { return view->GetParameter(MULTIMODE_PRESET)->value; }

    /// Sets a value on the module once it has handled everything sent so far.
    void SetModule(int id, int value)
    {
        link->SleepMs(200); // virtual time
        link->withDevice([&](sim::Device&) { module->setParameterValue(id, value); });
    }
    /// The preset a channel of the module plays (-1: none selected since the start).
    int ModuleProgram(int channel)
    {
        link->settle();
        return link->withDevice([&](sim::Device&) { return module->state().programs[channel].preset; });
    }
    /// The program numbers of the program changes among messages, by channel.
    static std::vector<std::pair<int, int>> ProgramChanges(const std::vector<QByteArray>& messages)
    {
        std::vector<std::pair<int, int>> out;
        for (const QByteArray& m : messages)
            if (m.size() == 2 && (std::uint8_t(m[0]) & 0xF0) == 0xC0)
                out.emplace_back(std::uint8_t(m[0]) & 0x0F, std::uint8_t(m[1]));
        return out;
    }
    /// Where among messages the whole-preset upload into user preset n starts; -1 if none.
    static int SaveAt(const std::vector<QByteArray>& messages, int n)
    {
        QByteArray header = sim::Hex("F0 18 0F 00 55 10 01");
        header.append(char(n & 0x7F)).append(char((n >> 7) & 0x7F));
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (messages[i].startsWith(header))
                return int(i);
        return -1;
    }

    std::shared_ptr<ScriptedPresenter> presenter;
};

TEST_F(PresetEditorOnPanelTest, YesToTheSaveQuestionSavesThenTheChosenPresetComes)
{
    OpenEditor();
    const int channel = PanelChannel();
    const int before = PanelPreset();
    const int saved = 5, chosen = 9;
    ASSERT_NE(before, chosen);
    Editor()->findChild<TrackerCtrl*>(QStringLiteral("item1050"))->SetPosition(-4); // the layer's volume
    ASSERT_TRUE(Editor()->IsModified());

    Editor()->savePreset = saved;
    presenter->answers = {msgbox::IdYes, msgbox::IdYes}; // save the settings; overwrite preset 5
    const std::size_t mark = ToModule().size();
    ChoosePreset(chosen);

    const std::vector<QByteArray> sent = Since(mark);
    const int save = SaveAt(sent, saved);
    ASSERT_GE(save, 0) << TranscriptText().right(4000).toStdString();
    // After the save the module is sent the chosen preset, and only that one.
    const auto changes = ProgramChanges(std::vector<QByteArray>(sent.begin() + save, sent.end()));
    ASSERT_FALSE(changes.empty());
    for (const auto& [ch, program] : changes) {
        EXPECT_EQ(ch, channel);
        EXPECT_EQ(program, chosen);
    }
    EXPECT_EQ(ModuleProgram(channel), chosen);
    EXPECT_EQ(PanelPreset(), chosen);
    EXPECT_FALSE(Editor()->IsModified());
    EXPECT_TRUE(presenter->answers.empty());
}

TEST_F(PresetEditorOnPanelTest, YesToTheSaveQuestionOfAChannelChangeLeavesTheNewChannelsPreset)
{
    OpenEditor();
    const int channel = PanelChannel();
    const int other = (channel + 1) % 16;
    Editor()->findChild<TrackerCtrl*>(QStringLiteral("item1050"))->SetPosition(-4);
    Editor()->savePreset = 5;
    presenter->answers = {msgbox::IdYes, msgbox::IdYes};
    const int otherBefore = ModuleProgram(other);
    const std::size_t mark = ToModule().size();
    ChooseChannel(other);

    const std::vector<QByteArray> sent = Since(mark);
    ASSERT_GE(SaveAt(sent, 5), 0);
    EXPECT_EQ(PanelChannel(), other);
    // The saved preset is not forced onto the channel the user went to.
    for (const auto& [ch, program] : ProgramChanges(sent))
        EXPECT_NE(ch, other) << "program " << program;
    EXPECT_EQ(ModuleProgram(other), otherBefore);
    EXPECT_FALSE(Editor()->IsModified());
}

TEST_F(PresetEditorOnPanelTest, EditTuningFollowsTheTuningOfThePresetThatArrives)
{
    struct Case {
        const char* change;
        int tuning;
        bool enabled;
    };
    const Case cases[] = {{"preset", 3, false}, {"preset", 14, true}, {"channel", 2, false}, {"channel", 12, true}};
    OpenEditor();
    QWidget* editTuning = Editor()->findChild<QWidget*>(QStringLiteral("item%1").arg(::EditPopup::EditTuningItem));
    ASSERT_TRUE(editTuning->isEnabled()); // user tuning 2
    int preset = 20;
    for (const Case& c : cases) {
        SetModule(PRESET_KBD_TUNE, c.tuning); // the tuning of the preset that comes next
        if (QByteArray(c.change) == "preset")
            ChoosePreset(++preset);
        else
            ChooseChannel((PanelChannel() + 1) % 16);
        EXPECT_EQ(editTuning->isEnabled(), c.enabled) << c.change << " to tuning " << c.tuning;
    }
}

/// One child popup of the editor, opened with its switch: a slider the user
/// moves to `value`, the message that edit sends, and the value the same
/// slider shows when the popup is opened again on a preset that `nextPreset`
/// prepares on the module.
struct ChildCase {
    const char* name;
    int switchItem;
    std::function<TrackerCtrl*(Popup*)> slider;
    int value;
    QByteArray sent; ///< the start of the message the edit sends
    std::function<void()> nextPreset;
    int next;
};

TEST_F(PresetEditorOnPanelTest, EachChildPopupEditsTheModuleAndFollowsThePreset)
{
    auto param = [this](int id, int value) { return [this, id, value] { SetModule(id, value); }; };
    QByteArray tuningOnKey12(16, ' ');
    for (int key = 0; key < 128; ++key)
        tuningOnKey12.append(char(key == 12 ? 15 : key)).append(char(0)).append(char(0));
    const ChildCase cases[] = {
        {"Splits", ::EditPopup::SplitsItem, [](Popup* p) { return static_cast<SplitsPopup*>(p)->Slider(0); }, 40,
         viewtest::EditMessage(LAYER_KEY_LOW, 40), param(LAYER_KEY_LOW, 24), 24},
        {"LayerPatchCords", ::EditPopup::LayerCordsItem,
         [](Popup* p) { return static_cast<LayerPatchCordsPopup*>(p)->Row(0).amount; }, -7,
         viewtest::EditMessage(LAYER_CORD0_SRC + 2, -7), param(LAYER_CORD0_SRC + 2, 30), 30},
        {"PresetPatchCords", ::EditPopup::PresetCordsItem,
         [](Popup* p) { return static_cast<PresetPatchCordsPopup*>(p)->Row(2).amount; }, -100,
         viewtest::EditMessage(PRESET_CORD_0_AMOUNT + 6, -100), param(PRESET_CORD_0_AMOUNT + 6, 12), 12},
        {"PresetLinks", ::EditPopup::LinksItem,
         [](Popup* p) { return dynamic_cast<TrackerCtrl*>(static_cast<LinksPopup*>(p)->Control(1063)); }, -20,
         viewtest::EditMessage(LINK_2_PAN, -20), param(LINK_2_PAN, 9), 9},
        {"PresetArp", ::EditPopup::PresetArpItem,
         [](Popup* p) { return dynamic_cast<TrackerCtrl*>(static_cast<PresetArpsPopup*>(p)->Control(1169)); }, 60,
         viewtest::EditMessage(PRESET_ARP_GATE_TIME, 60), param(PRESET_ARP_GATE_TIME, 77), 77},
        // Replicate mode: key C of the octave one semitone down, heard at once
        // on tuning program 1; the next preset plays user tuning 3 (program 2),
        // whose C of that octave sounds three semitones up.
        {"Tuning", ::EditPopup::EditTuningItem, [](Popup* p) { return static_cast<TuningEditPopup*>(p)->KeySlider(0); },
         -1, sim::Hex("F0 7F 00 08 02 01"),
         [this, tuningOnKey12] {
             SetModule(PRESET_KBD_TUNE, 14);
             link->withDevice([&](sim::Device&) { module->state().tunings[2] = tuningOnKey12; });
         },
         3},
    };
    OpenEditor();
    int preset = 30;
    for (const ChildCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetModule(PRESET_KBD_TUNE, 13);
        ChoosePreset(++preset); // each child starts on a preset of its own, without edits
        auto* onOff = Editor()->ChildSwitch(c.switchItem);
        Popup* child = Editor()->ChildPopup(QString::fromLatin1(c.name));
        ASSERT_TRUE(onOff && child);
        ASSERT_TRUE(onOff->isEnabled());
        onOff->Toggle();
        ASSERT_TRUE(child->isVisible());

        TrackerCtrl* slider = c.slider(child);
        ASSERT_NE(slider, nullptr);
        const std::size_t mark = ToModule().size();
        slider->SetPosition(c.value);
        const std::vector<QByteArray> sent = Since(mark);
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const QByteArray& m) { return m.startsWith(c.sent); }))
            << sim::ToHex(c.sent).toStdString();
        EXPECT_EQ(slider->Value(), c.value);

        onOff->Toggle();
        EXPECT_FALSE(child->isVisible());
        c.nextPreset();
        presenter->answers = {msgbox::IdNo}; // the edit is not kept
        ChoosePreset(++preset);
        EXPECT_TRUE(presenter->answers.empty()); // the edit was held as unsaved: the question came
        EXPECT_EQ(PanelPreset(), preset);
        onOff->Toggle();
        ASSERT_TRUE(child->isVisible());
        EXPECT_EQ(slider->Value(), c.next);
        onOff->Toggle();
    }
}

// The arp list is one popup for every arp selector. Open from the preset's
// arpeggiator while the arp editor is open, it shows a renamed arp at once.
TEST_F(PresetEditorOnPanelTest, AnArpRenamedInTheArpEditorShowsSoInTheOpenArpList)
{
    OpenEditor();
    auto* arpSwitch = Editor()->ChildSwitch(::EditPopup::PresetArpItem);
    Popup* presetArp = Editor()->ChildPopup(QStringLiteral("PresetArp"));
    ASSERT_TRUE(arpSwitch && presetArp);
    arpSwitch->Toggle();
    ASSERT_TRUE(presetArp->isVisible());
    auto* pattern = presetArp->findChild<SelectCtrl*>(QStringLiteral("item1166"));
    ASSERT_NE(pattern, nullptr);
    pattern->Toggle();
    auto* list = dynamic_cast<NameSelectionPopup*>(view->GetPopup(View::ArpSelectionPopup));
    ASSERT_TRUE(list && list->isVisible());

    auto* arpEditorSwitch = view->ItemAs<PopupSwitchCtrl>(View::EditArpItem);
    ASSERT_NE(arpEditorSwitch, nullptr);
    arpEditorSwitch->Toggle();
    PopupBase* arpEditor = view->GetPopup(View::ArpEditPopup);
    ASSERT_TRUE(arpEditor && arpEditor->isVisible());
    const int arp = view->GetParameter(ARP_PATTERN_SELECT)->value;
    const int key = arp; // the user bank's (SIMM 0) arp
    auto shownName = [&] {
        const int row = list->List()->Model().RowOf(key);
        return row < 0 ? QStringLiteral("(not shown)")
                       : list->List()->Model().data(list->List()->Model().index(row, 0), Qt::DisplayRole).toString();
    };
    const QString before = shownName();
    ASSERT_NE(before, QStringLiteral("(not shown)"));

    // The arp editor takes the module's new name into the name cache once
    // its name is typed (the simulated module keeps a user arp's name apart
    // from its name characters, so the new name is given here as the module
    // would answer it).
    ASSERT_TRUE(view->GetProteus()->SetUserObjectName(OBJECT_ARP, arp, QStringLiteral("Rain:Drops")));
    const QString renamed = view->GetObjectName(OBJECT_ARP, 0, arp);
    ASSERT_EQ(renamed, QStringLiteral("Rain:Drops"));

    EXPECT_TRUE(list->isVisible());
    EXPECT_NE(shownName(), before);
    EXPECT_EQ(shownName(), QStringLiteral("Drops"));
    arpEditorSwitch->Toggle();
    pattern->Toggle();
}

// The editor opens with the names of the layer's instrument and the preset's
// riff, and the controllers' initial amounts as a module sends them ("Current"
// for 0), on each kind of module.
TEST_F(PresetEditorOnPanelTest, TheEditorOpensWithTheInstrumentAndRiffNamesAndTheControllerAmounts)
{
    for (const char* profile : {"minimal", "full"}) {
        SCOPED_TRACE(profile);
        StartOn(profile);
        OpenEditor();
        auto moduleValue = [this](int id) {
            return link->withDevice([&](sim::Device&) { return module->parameterValue(id).value_or(-9999); });
        };
        const struct {
            int item;
            int kind;
            int value, romId;
            const char* caption;
        } selectors[] = {
            {::EditPopup::InstrumentItem, OBJECT_INSTRUMENT, LAYER_INSTRUMENT, LAYER_INST_ROM_ID, "Instrument"},
            {::EditPopup::RiffItem, OBJECT_RIFF, PRESET_RIFF, PRESET_RIFF_ROM_ID, "Riff"},
        };
        for (const auto& s : selectors) {
            SCOPED_TRACE(s.caption);
            const int romId = moduleValue(s.romId);
            const int index = moduleValue(s.value);
            const QString name = view->GetObjectName(s.kind, romId, index);
            EXPECT_FALSE(name.trimmed().isEmpty()) << "SIMM " << romId << " object " << index;
            auto* selector = Editor()->findChild<SelectCtrl*>(QStringLiteral("item%1").arg(s.item));
            ASSERT_NE(selector, nullptr);
            EXPECT_TRUE(selector->Text().startsWith(QStringLiteral("%1: %2").arg(QLatin1String(s.caption), name)))
                << selector->Text().toStdString();
        }
        const int controllers[16] = {1081, 1082, 1083, 1084, 1085, 1086, 1087, 1088,
                                     1091, 1092, 1089, 1090, 1093, 1094, 1095, 1096};
        for (int item : controllers) {
            auto* amount = Editor()->findChild<TrackerCtrl*>(QStringLiteral("item%1").arg(item));
            ASSERT_NE(amount, nullptr) << item;
            if (amount->isVisibleTo(Editor()) && amount->isEnabled()) {
                EXPECT_EQ(amount->ValueText(), QStringLiteral("Current")) << item;
            }
        }
        view->ItemAs<PopupSwitchCtrl>(View::EditPresetItem)->Toggle(); // closed again
    }
}

} // namespace
