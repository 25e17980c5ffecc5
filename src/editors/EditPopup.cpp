#include "editors/EditPopup.h"

#include "ui_EditPopup.h"

#include "app/SelectionDialogs.h"
#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "dump/LayerSection.h"
#include "editors/LayerPatchCordsPopup.h"
#include "editors/LinksPopup.h"
#include "editors/PresetArpsPopup.h"
#include "editors/PresetPatchCordsPopup.h"
#include "editors/SplitsPopup.h"
#include "editors/TuningEditPopup.h"
#include "module/Capabilities.h"
#include "module/ModuleLink.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "module/TriggerSets.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EnvGraphCtrl.h"
#include "ui/controls/NameEditCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/RestoreAudition.h"
#include "ui/framework/StackWaitCursor.h"
#include "ui/framework/TipEditorDlg.h"
#include "ui/reader/ScreenReader.h"

#include <QAction>
#include <QLineEdit>
#include <QLabel>

#include <algorithm>

namespace {

using Triggers = const TriggerSet& (*)();

// The form's controls in the order they are bound, set up and entered, each
// with its own trigger set (none for the buttons and switches).
const std::vector<ControlRow>& Rows()
{
    static const std::vector<ControlRow> rows = [] {
        std::vector<ControlRow> r;
        auto menu = [&](int item, int param, int fmt, Triggers t, int tip, NameMap& (*values)(), bool other = false,
                        int icon = 0) {
            ControlRow row{item, RowKind::Menu, param, fmt, tip, values, other, icon};
            row.triggers = t;
            r.push_back(row);
        };
        auto plain = [&](int item, RowKind kind, int param, int fmt, Triggers t, int tip) {
            ControlRow row{item, kind, param, fmt, tip};
            row.triggers = t;
            r.push_back(row);
        };
        auto popupSwitch = [&](int item, const char* name, int tip) {
            ControlRow row{item, RowKind::PopupSwitch};
            row.tooltip = tip;
            row.popup = name;
            r.push_back(row);
        };
        menu(1022, LAYER_SELECT, 0, &GetPresetTriggerSet, 20141, GetLayerNameList);
        r.push_back({.item = 1023, .kind = RowKind::Select, .parameter = LAYER_INSTRUMENT, .tooltip = 20142,
                     .objectKind = OBJECT_INSTRUMENT, .popup = "InstrumentSelection", .title = 172,
                     .triggers = &GetLayerTriggerSet});
        menu(1034, LAYER_GROUP, 0, &GetLayerTriggerSet, 20143, GetLayerGroupList);
        menu(1036, LAYER_SOLO, 0, &GetLayerTriggerSet, 20144, GetLayerSoloList);
        menu(1035, LAYER_SUBMIX, 0, &GetLayerTriggerSet, 20145, GetLayerSubmixList);
        popupSwitch(1020, "Splits", 20146);
        popupSwitch(1018, "LayerPatchCords", 20147);
        for (int i = 0; i < 4; ++i)
            plain(1203 + i, RowKind::Lamp, MUTELAYER1_BUTTON + i, 0, &GetLayerTriggerSet, 20219 + i);
        plain(1050, RowKind::Tracker, LAYER_VOLUME, vf::Decibels, &GetLayerTriggerSet, 20148);
        plain(1041, RowKind::Envelope, 1794, 0, &GetLayerTriggerSet, 20149);
        menu(1043, LAYER_VOL_ENV_MODE, 0, &GetLayerTriggerSet, 20150, GetLayerVolumeEnvelopeModeList);
        plain(1051, RowKind::Tracker, LAYER_PAN, vf::Pan, &GetLayerTriggerSet, 20151);
        plain(1039, RowKind::Envelope, 1820, 0, &GetLayerTriggerSet, 20152);
        menu(1044, LAYER_AUX_ENV_MODE, 0, &GetLayerTriggerSet, 20153, GetLayerEnvelopeModeList);
        plain(1046, RowKind::Lamp, LAYER_AUXENV_REPEAT, 0, &GetLayerTriggerSet, 20154);
        menu(1017, LAYER_FILT_TYPE, 0, &GetLayerTriggerSet, 20155, GetFilterNameList);
        plain(1019, RowKind::Tracker, LAYER_FILT_FREQ, 0, &GetFilterTriggerSet, 20156);
        plain(1037, RowKind::Tracker, LAYER_FILT_Q, 0, &GetLayerTriggerSet, 20157);
        plain(1040, RowKind::Envelope, 1807, 0, &GetLayerTriggerSet, 20158);
        menu(1042, LAYER_FILT_ENV_MODE, 0, &GetLayerTriggerSet, 20159, GetLayerEnvelopeModeList);
        plain(1045, RowKind::Lamp, LAYER_FENV_REPEAT, 0, &GetLayerTriggerSet, 20160);
        plain(1112, RowKind::Lamp, LAYER_NON_TRANSPOSE, 0, &GetLayerTriggerSet, 20161);
        plain(1111, RowKind::Tracker, LAYER_TRANSPOSE, vf::KeyOffset, &GetLayerTriggerSet, 20162);
        plain(1109, RowKind::Tracker, LAYER_CTUNE, 0, &GetLayerTriggerSet, 20163);
        plain(1110, RowKind::Tracker, LAYER_FTUNE, vf::FineTune, &GetLayerTriggerSet, 20164);
        plain(1113, RowKind::Tracker, LAYER_DBL_DETUNE, vf::NumberOrOff, &GetLayerTriggerSet, 20165);
        plain(1114, RowKind::Tracker, LAYER_DBL_DETUNE_WIDTH, 0, &GetLayerTriggerSet, 20166);
        plain(1115, RowKind::Tracker, LAYER_BEND, vf::SemitoneRangeOrMaster, &GetLayerTriggerSet, 20167);
        plain(1117, RowKind::Tracker, LAYER_GLIDE_RATE, vf::GlideRate, &GetLayerTriggerSet, 20168);
        menu(1116, LAYER_GLIDE_CURVE, 0, &GetLayerTriggerSet, 20169, GetLayerGlideCurveList, false, 162);
        plain(1119, RowKind::Lamp, LAYER_LOOP, 0, &GetLayerTriggerSet, 20223);
        menu(1118, LAYER_START_DELAY, vf::PlainNumber, &GetLayerTriggerSet, 20170, GetLayerLfoRateList, true);
        plain(1120, RowKind::Tracker, LAYER_START_OFFSET, 0, &GetLayerTriggerSet, 20171);
        menu(1026, LAYER_LFO1_SYNC, 0, &GetLayerTriggerSet, 20172, GetLayerLfoSyncList);
        menu(1024, LAYER_LFO1_SHAPE, 0, &GetLayerTriggerSet, 20173, GetLayerLfoShapeList);
        menu(1025, LAYER_LFO1_RATE, vf::LfoRate, &GetLayerTriggerSet, 20174, GetLayerLfoRateList, true);
        menu(1028, LAYER_LFO1_DELAY, vf::PlainNumber, &GetLayerTriggerSet, 20175, GetLayerLfoRateList, true);
        plain(1027, RowKind::Tracker, LAYER_LFO1_VAR, vf::Percent, &GetLayerTriggerSet, 20176);
        menu(1031, LAYER_LFO2_SYNC, 0, &GetLayerTriggerSet, 20177, GetLayerLfoSyncList);
        menu(1029, LAYER_LFO2_SHAPE, 0, &GetLayerTriggerSet, 20178, GetLayerLfoShapeList);
        menu(1030, LAYER_LFO2_RATE, vf::LfoRate, &GetLayerTriggerSet, 20179, GetLayerLfoRateList, true);
        menu(1033, LAYER_LFO2_DELAY, vf::PlainNumber, &GetLayerTriggerSet, 20180, GetLayerLfoRateList, true);
        plain(1032, RowKind::Tracker, LAYER_LFO2_VAR, vf::Percent, &GetLayerTriggerSet, 20181);
        r.push_back({.item = EditPopup::CategoryItem, .kind = RowKind::Name, .parameter = PRESET_NAME_CHAR_0,
                     .tooltip = 20182, .length = 3, .triggers = &GetPresetTriggerSet});
        r.push_back({.item = EditPopup::NameItem, .kind = RowKind::Name, .parameter = PRESET_NAME_CHAR_0 + 4, .tooltip = 20183,
                     .length = 12, .triggers = &GetPresetTriggerSet});
        r.push_back({.item = 1038, .kind = RowKind::Select, .parameter = PRESET_RIFF, .tooltip = 20184,
                     .objectKind = OBJECT_RIFF, .popup = "RiffSelection", .title = 171,
                     .triggers = &GetPresetTriggerSet});
        menu(1053, PRESET_TEMPO_OFFSET, 0, &GetPresetTriggerSet, 20185, GetPresetTempoOffsetList);
        menu(1048, PRESET_KBD_TUNE, 0, &GetPresetTriggerSet, 20186, GetPresetTuningNameList);
        popupSwitch(1003, "Tuning", 20251);
        popupSwitch(1054, "PresetLinks", 20187);
        popupSwitch(1021, "PresetPatchCords", 20188);
        // Controllers A-P: items, parameters and tooltips.
        const int ctrlItems[16] = {1081, 1082, 1083, 1084, 1085, 1086, 1087, 1088,
                                   1091, 1092, 1089, 1090, 1093, 1094, 1095, 1096};
        const int ctrlParams[16] = {915, 916, 917, 918, 919, 920, 921, 922, 924, 925, 926, 927, 967, 968, 969, 970};
        const int ctrlTips[16] = {20191, 20192, 20193, 20194, 20195, 20196, 20197, 20198,
                                  20199, 20200, 20201, 20202, 20224, 20225, 20226, 20227};
        for (int k = 0; k < 16; ++k)
            plain(ctrlItems[k], RowKind::Tracker, ctrlParams[k], vf::NumberOrCurrent, &GetPresetTriggerSet,
                  ctrlTips[k]);
        menu(1049, PRESET_FX_A_ALGORITHM, 0, &GetPresetTriggerSet, 20203, GetPresetFxaAlgorithmList);
        plain(1067, RowKind::Tracker, PRESET_FX_A_HFDAMP, 0, &GetPresetTriggerSet, 20204);
        plain(1068, RowKind::Tracker, PRESET_FX_A_DECAY, 0, &GetPresetTriggerSet, 20205);
        plain(1078, RowKind::Tracker, PRESET_FX_A_B, 0, &GetPresetTriggerSet, 20206);
        plain(1069, RowKind::Tracker, PRESET_FX_A_MIX_MAIN, 0, &GetPresetTriggerSet, 20207);
        plain(1070, RowKind::Tracker, PRESET_FX_A_MIX_SUB1, 0, &GetPresetTriggerSet, 20208);
        plain(1072, RowKind::Tracker, PRESET_FX_A_MIX_SUB2, 0, &GetPresetTriggerSet, 20209);
        plain(1071, RowKind::Tracker, PRESET_FX_A_MIX_SUB3, 0, &GetPresetTriggerSet, 20210);
        menu(1052, PRESET_FX_B_ALGORITHM, 0, &GetPresetTriggerSet, 20211, GetPresetFxbAlgorithmList);
        plain(1080, RowKind::Tracker, PRESET_FX_B_LFO_RATE, 0, &GetPresetTriggerSet, 20212);
        menu(1077, PRESET_FX_B_DELAY, vf::FiveMilliseconds, &GetPresetTriggerSet, 20213, GetLayerLfoRateList, true);
        plain(1079, RowKind::Tracker, PRESET_FX_B_FEEDBACK, 0, &GetPresetTriggerSet, 20214);
        plain(1073, RowKind::Tracker, PRESET_FX_B_MIX_MAIN, 0, &GetPresetTriggerSet, 20215);
        plain(1074, RowKind::Tracker, PRESET_FX_B_MIX_SUB1, 0, &GetPresetTriggerSet, 20216);
        plain(1076, RowKind::Tracker, PRESET_FX_B_MIX_SUB2, 0, &GetPresetTriggerSet, 20217);
        plain(1075, RowKind::Tracker, PRESET_FX_B_MIX_SUB4, 0, &GetPresetTriggerSet, 20218);
        plain(1056, RowKind::Button, UNDO_PARAMETER_BUTTON, 0, nullptr, 20228);
        plain(1057, RowKind::Button, REDO_PARAMETER_BUTTON, 0, nullptr, 20229);
        plain(1013, RowKind::Button, APPLY_PARAMETER_BUTTON, 0, nullptr, 20250);
        plain(1055, RowKind::Button, RANDOMISE_PRESET_BUTTON, 0, nullptr, 20189);
        plain(1014, RowKind::Button, EDIT_TOOLTIP_BUTTON, 0, nullptr, 20252);
        popupSwitch(1047, "PresetArp", 20190);
        return r;
    }();
    return rows;
}

// A child popup under its own name, with the editor as parent listener and window.
template <class P> std::unique_ptr<Popup> MakeChild(EditPopup* editor)
{
    return std::make_unique<P>(QString::fromLatin1(P::kName), false, editor, editor);
}

// The popup switches and the child popups they show, in the order the
// children are made.
struct ChildEntry {
    const char* name;
    int item;
    std::unique_ptr<Popup> (*make)(EditPopup* editor);
};
constexpr ChildEntry kChildren[] = {
    {PresetPatchCordsPopup::kName, EditPopup::PresetCordsItem, &MakeChild<PresetPatchCordsPopup>},
    {LinksPopup::kName, EditPopup::LinksItem, &MakeChild<LinksPopup>},
    {LayerPatchCordsPopup::kName, EditPopup::LayerCordsItem, &MakeChild<LayerPatchCordsPopup>},
    {SplitsPopup::kName, EditPopup::SplitsItem, &MakeChild<SplitsPopup>},
    {PresetArpsPopup::kName, EditPopup::PresetArpItem, &MakeChild<PresetArpsPopup>},
    {TuningEditPopup::kName, EditPopup::EditTuningItem, &MakeChild<TuningEditPopup>},
};

// How many of the values left by unsaved work a connect reads back to tell
// whether the module still holds them: a restarted module has lost them all.
constexpr int kMostValuesReadBack = 8;

constexpr unsigned kOverwriteQuestion = 300;
constexpr unsigned kSaveQuestion = 301;

} // namespace

EditPopup::EditPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd), UndoRedo(this), m_ui(std::make_unique<Ui::EditPopup>())
{
    CreatePopup(*m_ui, QStringLiteral("Edit Layer"), kOwnTooltipId);
    MakeChildren();
    Refresh();
}

EditPopup::~EditPopup()
{
    // The children go first, in the order they were made to close, while the
    // editor they talk to still exists.
    for (const char* name : {"PresetArp", "PresetPatchCords", "PresetLinks", "LayerPatchCords", "Splits", "Tuning"})
        for (Child& c : m_children)
            if (c.name == QLatin1String(name))
                c.popup.reset();
}

// ------------------------------------------------------------------ set-up

void EditPopup::MakeRecords()
{
    auto make = [this](const char* name, int id, int value) {
        MakeRecord(QString::fromLatin1(name), id, value, 0, 1, 0);
    };
    make("MUTELAYER1_BUTTON", MUTELAYER1_BUTTON, 1);
    make("MUTELAYER2_BUTTON", MUTELAYER2_BUTTON, 1);
    make("MUTELAYER3_BUTTON", MUTELAYER3_BUTTON, 1);
    make("MUTELAYER4_BUTTON", MUTELAYER4_BUTTON, 1);
    make("UNDO_PARAMETER_BUTTON", UNDO_PARAMETER_BUTTON, 0);
    make("REDO_PARAMETER_BUTTON", REDO_PARAMETER_BUTTON, 0);
    make("APPLY_PARAMETER_BUTTON", APPLY_PARAMETER_BUTTON, 0);
    make("RANDOMISE_PRESET_BUTTON", RANDOMISE_PRESET_BUTTON, 0);
    make("EDIT_TOOLTIP_BUTTON", EDIT_TOOLTIP_BUTTON, 0);
    make("EDIT_TOOLTIP", EDIT_TOOLTIP, 0);
}

void EditPopup::BindControls()
{
    BindRows(*this, Rows(), nullptr, SetUpRowControl);
    m_instrument = ItemAs<SelectCtrl>(1023);
    m_riff = ItemAs<SelectCtrl>(1038);
    for (int i = 0; i < 4; ++i) {
        LitButtonCtrl* mute = ItemAs<LitButtonCtrl>(FirstMuteItem + i);
        m_muteSwitches[std::size_t(i)] = mute;
        // Named as the window shows it ("Mute:" before "1"), and checked
        // while the layer is muted: the switch is on (lit) while it sounds.
        if (mute) {
            mute->setAccessibleName(QStringLiteral("Mute %1").arg(i + 1));
            mute->SetCheckedWhenOff(true);
        }
    }
}

void EditPopup::MakeChildren()
{
    for (const ChildEntry& s : kChildren) {
        Child child{QString::fromLatin1(s.name), s.item, s.make(this)};
        if (child.popup)
            AddControl(child.popup.get());
        else if (QWidget* w = FindItem<QWidget>(this, s.item))
            w->setEnabled(false);
        m_children.push_back(std::move(child));
    }
}

Popup* EditPopup::ChildPopup(const QString& name) const
{
    for (const Child& c : m_children)
        if (c.name == name)
            return c.popup.get();
    return nullptr;
}

PopupSwitchCtrl* EditPopup::ChildSwitch(int item) const
{
    return ItemAs<PopupSwitchCtrl>(item);
}

// ------------------------------------------------------------------ window

void EditPopup::CloseChildren()
{
    for (const Child& c : m_children)
        if (PopupSwitchCtrl* s = ChildSwitch(c.item); s && c.popup)
            s->ClosePopup();
    if (m_instrument)
        m_instrument->ClosePopup();
    if (m_riff)
        m_riff->ClosePopup();
}

void EditPopup::Show(PopupListener* owner, const QString& title)
{
    if (!owner)
        CloseChildren();
    Popup::Show(owner, title);
}

void EditPopup::OnClose()
{
    CloseChildren();
}

void EditPopup::Refresh()
{
    for (const Child& c : m_children)
        if (c.popup && c.name != QLatin1String("Tuning"))
            c.popup->Refresh();

    RefreshUndoRedo(*this, UndoItem, RedoItem);

    // Edit Tuning: only for a user tuning on a module that takes tuning dumps
    // (and only while the tuning editor is part of the program).
    if (QWidget* tuning = FindItem<QWidget>(this, EditTuningItem)) {
        bool enable = ChildPopup(QStringLiteral("Tuning")) != nullptr;
        Proteus* proteus = enable ? GetProteus() : nullptr;
        enable = proteus && proteus->HasCapability(CAP_TUNING_DUMPS);
        if (enable) {
            ParamRecord* tune = GetParameter(PRESET_KBD_TUNE);
            enable = tune && tune->id == PRESET_KBD_TUNE && tune->value >= 12;
        }
        tuning->setEnabled(enable);
    }

    ItemAs<ButtonCtrl>(ApplyItem)->setEnabled(IsModified());

    if (m_instrument) {
        ParamRecord* mute = MuteRecordOfLayer(CurrentLayer());
        m_instrument->setEnabled(!mute || mute->value != 0);
    }
}

void EditPopup::OnCommand(int id)
{
    if (id == cmd::Undo) {
        if (CanUndo())
            DoUndo();
        return;
    }
    if (id == cmd::Redo) {
        if (CanRedo())
            DoRedo();
        return;
    }
    Popup::OnCommand(id);
}

void EditPopup::DoUndo()
{
    Undo(true);
    ItemAs<ButtonCtrl>(ApplyItem)->setEnabled(IsModified());
}

void EditPopup::DoRedo()
{
    Redo();
    ItemAs<ButtonCtrl>(ApplyItem)->setEnabled(IsModified());
}

// ------------------------------------------------------------------ ControlBase

void EditPopup::Activate()
{
    // Each activation sets every capability-dependent control from the
    // module now connected, both ways: a module with fewer capabilities hides
    // what one before it showed, and one with more shows it again.
    Proteus* proteus = GetProteus();
    auto has = [proteus](std::uint32_t flag) { return proteus && proteus->HasCapability(flag); };
    if (QWidget* arp = FindItem<QWidget>(this, PresetArpItem))
        arp->setVisible(has(CAP_ARPS_AND_BEATS));
    for (int item = FirstWideControllerItem; item < FirstWideControllerItem + 4; ++item)
        if (QWidget* w = FindItem<QWidget>(this, item))
            w->setEnabled(has(CAP_16_CONTROLLERS));
    const bool mutes = has(CAP_SYSEX_DUMPS);
    for (LitButtonCtrl* s : m_muteSwitches)
        if (s)
            s->setVisible(mutes);
    if (QWidget* label = FindItem<QWidget>(this, MuteLabelItem))
        label->setVisible(mutes);
    // A connect: the work left unsaved when the link ended keeps its
    // tooltip text unless the module turns out not to hold the work.
    m_connecting = true;
    m_workHeld.reset();
    if (!m_unsaved.any)
        SetTooltipText();
    Popup::Activate();
    Refresh();
}

void EditPopup::Deactivate()
{
    // The link ended: what the unsaved work left on the module, for the
    // next connect to look for.
    m_unsaved = TakeUnsavedWork();
    m_connecting = false;
    Popup::Deactivate();
}

EditPopup::UnsavedWork EditPopup::TakeUnsavedWork()
{
    UnsavedWork work;
    bool muted = false;
    for (int i = 0; i < 4; ++i)
        muted = muted || OwnRecord(MUTELAYER1_BUTTON + i)->value == 0;
    work.any = muted || IsModified();
    if (!work.any)
        return work;
    if (ParamRecord* preset = GetParameter(MULTIMODE_PRESET); preset && preset->id == MULTIMODE_PRESET) {
        work.presetRomId = preset->romId;
        work.preset = preset->value;
    }
    work.layer = CurrentLayer();

    // The history, newest first: each parameter's newest value is what the
    // module holds, and its oldest record has the value from before. An
    // edit is on the layer selected when it was made: going back past a
    // layer choice goes back to the layer it left.
    ProteusData* data = GetModuleData();
    int layer = work.layer;
    for (const ParamRecord& r : UndoHistory()) {
        if (IsBarrier(r.id))
            break; // what came before it was replaced
        if (r.id == LAYER_SELECT) {
            layer = r.value;
            continue;
        }
        if (r.id <= 0 || r.id >= SHORT_MIDI_MSG)
            continue; // the editor's own: nothing on the module
        const int at = data && data->LayerParameters.Contains(r.id) ? layer : -1;
        auto it = std::find_if(work.values.begin(), work.values.end(),
                               [&](const LeftValue& v) { return v.layer == at && v.id == r.id; });
        if (it == work.values.end()) {
            work.values.push_back({at, r.id, r.previousValue, r.previousRomId, r.value, r.romId,
                                   ModuleLink::GetRomIdParameter(&r, nullptr) >= 0});
        } else {
            it->before = r.value;
            it->romIdBefore = r.romId;
        }
    }
    // A muted layer holds instrument 0 (the editor keeps the layer's own).
    for (int i = 0; i < 4; ++i) {
        const ParamRecord* mute = OwnRecord(MUTELAYER1_BUTTON + i);
        if (mute->value != 0)
            continue;
        auto it = std::find_if(work.values.begin(), work.values.end(),
                               [&](const LeftValue& v) { return v.layer == i && v.id == LAYER_INSTRUMENT; });
        if (it == work.values.end())
            work.values.push_back({i, LAYER_INSTRUMENT, 0, 0, mute->romId, 0, false});
        else {
            it->value = 0;
            it->withRomId = false;
        }
    }
    return work;
}

bool EditPopup::ModuleReports(const LeftValue& left)
{
    Proteus* proteus = GetProteus();
    ParamRecord* shared = proteus ? proteus->FindParameter(left.id) : nullptr;
    if (!shared || shared->id != left.id)
        return false;
    ParamRecord probe(*shared);
    return proteus->ParameterRequest(&probe) && probe.value == left.value &&
           (!left.withRomId || probe.romId == left.romId);
}

bool EditPopup::ModuleStillHolds(const UnsavedWork& work)
{
    // Another preset on the channel has another edit buffer.
    ParamRecord* preset = GetParameter(MULTIMODE_PRESET);
    if (!preset || preset->id != MULTIMODE_PRESET || preset->romId != work.presetRomId || preset->value != work.preset)
        return false;
    // The newest telling values of the layer the module has selected (the
    // connect selects the first) and of the whole preset; then, on the
    // layer the editor showed, selected again so that the work goes on
    // where it was left, the values of that layer. Values of other layers
    // are not read: that would select each of them on the module.
    int read = 0;
    auto reads = [&](int layer, bool presetWide) {
        for (const LeftValue& v : work.values) {
            if (read == kMostValuesReadBack)
                return true;
            if (!v.Telling() || (v.layer < 0 ? !presetWide : v.layer != layer))
                continue;
            ++read;
            if (!ModuleReports(v))
                return false;
        }
        return true;
    };
    const int selected = CurrentLayer();
    if (!reads(selected, true))
        return false;
    if (work.layer == selected || work.layer < 0 || work.layer > 3)
        return true;
    ParamRecord* layer = GetParameter(LAYER_SELECT);
    if (!layer || layer->id != LAYER_SELECT)
        return true;
    const ParamRecord before = *layer;
    layer->previousValue = layer->value;
    layer->value = work.layer;
    if (!Popup::EditParameter(layer)) {
        layer->CopyValues(before);
        return true;
    }
    return reads(work.layer, false);
}

bool EditPopup::KeepsWorkAcrossConnect()
{
    // Asked once per connect, which sets the channel twice.
    if (!m_connecting)
        return false;
    if (!m_workHeld) {
        m_workHeld = m_unsaved.any && ModuleStillHolds(m_unsaved);
        m_unsaved = {};
    }
    return *m_workHeld;
}

void EditPopup::SetTooltipText()
{
    ParamRecord* preset = GetParameter(MULTIMODE_PRESET);
    ParamRecord* tip = GetParameter(EDIT_TOOLTIP);
    if (!preset || preset->id != MULTIMODE_PRESET || !tip || tip->id != EDIT_TOOLTIP)
        return;
    if (GlobalResources* resources = TheGlobalResources())
        tip->SetText(resources->GetObjectTooltip(OBJECT_PRESET, preset->romId, preset->value));
}

void EditPopup::ParameterChanged(ParamRecord* record)
{
    // The connect sets the module's channel without asking the editor: the
    // unsaved work stays (to be offered before the next preset change) when
    // the edit buffer is still the one it was done in.
    if (record && (record->id == MULTIMODE_PRESET || record->id == MULTIMODE_BASIC_CHANNEL) &&
        !KeepsWorkAcrossConnect()) {
        // Another preset is in the edit buffer: nothing recorded can be
        // undone into it, and none of its layers is muted.
        ClearHistory();
        if (m_instrument)
            m_instrument->setEnabled(true);
        for (int i = 0; i < 4; ++i) {
            ParamRecord* mute = OwnRecord(MUTELAYER1_BUTTON + i);
            mute->previousValue = mute->value;
            mute->value = 1;
            mute->previousRomId = mute->romId;
            mute->romId = 0;
            if (LitButtonCtrl* s = m_muteSwitches[std::size_t(i)])
                s->ParameterChanged(mute);
        }
        SetTooltipText();
    }
    Popup::ParameterChanged(record);
    // Only now do the controls hold the new preset's values (its tuning among
    // them, which "Edit Tuning" depends on).
    if (record && (record->id == MULTIMODE_PRESET || record->id == MULTIMODE_BASIC_CHANNEL))
        Refresh();
}

bool EditPopup::AllowParameterChange(ParamRecord* record)
{
    m_connecting = false; // a change asked for: the connect is over
    if (!Popup::AllowParameterChange(record))
        return false;
    if (record && (record->id == ANY_PARAMETER || record->id == MULTIMODE_PRESET || record->id == MULTIMODE_BASIC_CHANNEL))
        return QuerySaveChanges();
    return true;
}

// ------------------------------------------------------------------ ControlListener

int EditPopup::CurrentLayer()
{
    ParamRecord* layer = GetParameter(LAYER_SELECT);
    return layer && layer->id == LAYER_SELECT ? layer->value : -1;
}

ParamRecord* EditPopup::MuteRecordOfLayer(int layer)
{
    if (layer < 0 || layer > 3)
        return nullptr;
    return OwnRecord(MUTELAYER1_BUTTON + layer);
}

bool EditPopup::RequestParameterValues(ParamRecord* record)
{
    if (!record)
        return false;
    if (record->id == LAYER_INSTRUMENT) {
        // A muted layer holds instrument 0 on the module; the editor shows
        // the instrument it will get back.
        ParamRecord* mute = MuteRecordOfLayer(CurrentLayer());
        if (mute && mute->value == 0) {
            record->previousValue = record->value;
            record->value = mute->romId;
            return true;
        }
    } else if (record->id == LAYER_SELECT) {
        Refresh();
    }
    return Popup::RequestParameterValues(record);
}

bool EditPopup::EditParameter(ParamRecord* record)
{
    if (!record)
        return false;
    m_connecting = false; // an edit: the connect is over
    switch (record->id) {
    case UNDO_PARAMETER_BUTTON:
        DoUndo();
        return true;
    case REDO_PARAMETER_BUTTON:
        DoRedo();
        return true;
    case APPLY_PARAMETER_BUTTON:
        SavePreset();
        return true;
    case EDIT_TOOLTIP_BUTTON:
        OnEditTooltip();
        return true;
    case MUTELAYER1_BUTTON:
    case MUTELAYER2_BUTTON:
    case MUTELAYER3_BUTTON:
    case MUTELAYER4_BUTTON:
        OnMuteSwitch(record);
        return true;
    default:
        break;
    }
    // A refused edit is not recorded; the control that made it puts the
    // record back to its former value (SwapWithPrevious) and shows it again.
    if (!ApplyChange(record))
        return false;
    RecordChange(record);
    return true;
}

void EditPopup::RevertLastEdit()
{
    Undo(false);
}

// ------------------------------------------------------------------ UndoRedo

bool EditPopup::ApplyChange(ParamRecord* record)
{
    switch (record->id) {
    case RANDOMISE_PRESET_BUTTON: {
        StackWaitCursor wait;
        Proteus* proteus = GetProteus();
        if (!proteus)
            return false;
        proteus->RandomiseEditBuffer();
        proteus->DistributeParameterChanged(record);
        // A reader hears the new preset as it hears an undone change: by
        // what shows it, its name.
        QStringList words;
        for (int item : {CategoryItem, NameItem})
            if (auto* field = ItemAs<NameCtrl>(item))
                words << field->SpokenChange(0);
        words.removeAll(QString());
        ScreenReader::Get().SayChangeOf(ItemAs<QWidget>(NameItem), words.join(QStringLiteral(", ")), this);
        return true;
    }
    case START_UNDO:
    case END_UNDO:
    case EDIT_TOOLTIP:
        return true;
    default:
        return Popup::EditParameter(record);
    }
}

// ------------------------------------------------------------------ commands

void EditPopup::OnMuteSwitch(ParamRecord* record)
{
    const int layer = record->id - MUTELAYER1_BUTTON;
    int instrument = record->romId;
    if (!MuteLayer(layer, record->value == 0, &instrument)) {
        // The module's layer did not change: the switch goes back to the
        // state that matches it, so the saved instrument stays right.
        record->SwapWithPrevious();
        if (LitButtonCtrl* s = m_muteSwitches[std::size_t(layer)])
            s->ParameterChanged(record);
        return;
    }
    record->previousRomId = record->romId;
    record->romId = instrument;
    Refresh();
    if (m_instrument && CurrentLayer() == layer)
        m_instrument->ParameterChanged(GetParameter(LAYER_INSTRUMENT));
}

bool EditPopup::MuteLayer(int layer, bool mute, int* instrument)
{
    Proteus* proteus = GetProteus();
    if (!proteus)
        return false;
    ByteBlockList blocks;
    if (!proteus->DownloadPreset(LAYER_SECTION_GENERAL, 0, -1, layer, false, blocks) || blocks.empty() || !blocks.front())
        return false;
    // Muting writes instrument 0 and keeps the one the layer had; unmuting
    // writes the kept one back.
    int sounding = 0;
    TPtr<_ByteBlock> changed = LayerSectionWithInstrument(blocks.front()->Bytes(), mute ? 0 : *instrument,
                                                          proteus->GetDumpState().presetLayout, &sounding);
    if (!changed)
        return false;
    blocks.front() = changed;
    if (!proteus->UploadPreset(true, -1, layer, blocks))
        return false;
    *instrument = mute ? sounding : 0;
    return true;
}

void EditPopup::UnmuteAllLayers()
{
    for (int layer = 0; layer < 4; ++layer) {
        ParamRecord* mute = OwnRecord(MUTELAYER1_BUTTON + layer);
        if (mute->value != 0)
            continue;
        int instrument = mute->romId;
        if (MuteLayer(layer, false, &instrument)) {
            mute->previousValue = 0;
            mute->value = 1;
            mute->previousRomId = mute->romId;
            mute->romId = 0;
        }
    }
}

bool EditPopup::ChooseSavePreset(int* preset)
{
    SaveDlg dlg(QStringLiteral("Save Preset"), this, this);
    if (ParamRecord* current = GetParameter(MULTIMODE_PRESET))
        dlg.m_presetNumber = current->value;
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *preset = dlg.m_presetNumber;
    return true;
}

bool EditPopup::EditTooltipText(QString* text)
{
    TipEditorDlg dlg(QStringLiteral("Tip Editor"), this, this);
    dlg.SetText(*text);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *text = dlg.Text();
    return true;
}

bool EditPopup::SavePreset(bool selectSaved)
{
    int preset = 0;
    if (!ChooseSavePreset(&preset))
        return false;
    Proteus* proteus = GetProteus();
    const QString name = proteus ? proteus->GetSimmObjectName(OBJECT_PRESET, 0, preset) : QString();
    if (ShowMessage(this, msgbox::YesNo | msgbox::IconQuestion, false, kOverwriteQuestion, name) != msgbox::IdYes)
        return false;
    if (!proteus)
        return false;
    UnmuteAllLayers();
    bool done = false;
    {
        RestoreAudition audition(proteus, GetParameter(AUDITION_BUTTON));
        done = proteus->SaveEditBuffer(preset) || GetGlobalConfigurations().GetBool(TestUI);
    }
    if (!done) {
        // The preset on the module was not written (or not confirmed): the
        // edits stay, and the user learns why nothing changed.
        ShowMessage(this, msgbox::Ok | msgbox::IconError, false, kFailedWith, QStringLiteral("save the preset"),
                    QStringLiteral("no confirmation from the module"));
        return false;
    }

    if (ParamRecord* tip = GetParameter(EDIT_TOOLTIP); tip && tip->id == EDIT_TOOLTIP)
        if (GlobalResources* resources = TheGlobalResources())
            resources->SetObjectTooltip(OBJECT_PRESET, 0, preset, tip->text);
    bool ok = false;
    QString saved;
    if (proteus->GetObjectName(OBJECT_PRESET, 0, preset, ok, saved) && ok && !saved.isEmpty())
        proteus->SetUserObjectName(OBJECT_PRESET, preset, saved);
    ClearHistory();
    OnUndoStackChanged();
    if (!selectSaved)
        return true;
    if (ParamRecord* current = GetParameter(MULTIMODE_PRESET); current && current->id == MULTIMODE_PRESET) {
        // A refused selection leaves the shared record as it was, so the
        // panel keeps showing what the module has.
        const ParamRecord before = *current;
        current->previousRomId = current->romId;
        current->romId = 0;
        current->previousValue = current->value;
        current->value = preset;
        if (!proteus->ParameterEdit(current))
            current->CopyValues(before);
    }
    if (ParamRecord* channel = proteus->FindParameter(MULTIMODE_BASIC_CHANNEL);
        channel && channel->id == MULTIMODE_BASIC_CHANNEL)
        proteus->ParameterEdit(channel);
    return true;
}

void EditPopup::ForgetEdits()
{
    UnmuteAllLayers();
    ClearHistory();
    OnUndoStackChanged();
    ItemAs<ButtonCtrl>(ApplyItem)->setEnabled(false);
}

bool EditPopup::QuerySaveChanges()
{
    if (!IsModified())
        return true;
    const int answer = ShowMessage(this, msgbox::YesNoCancel | msgbox::IconQuestion, false, kSaveQuestion);
    if (answer == msgbox::IdYes) {
        // Whatever asked goes ahead once the edits are safe: a preset or
        // channel change brings its own preset into the edit buffer (on a
        // channel change the panel already names the new channel, so
        // selecting the saved preset would put it there), and a closing
        // program leaves the module's edit buffer holding what was saved.
        return SavePreset(false);
    }
    if (answer == msgbox::IdNo) {
        ForgetEdits();
        return true;
    }
    // Cancel, or nobody answered (the question closed with the module's
    // loss): the edits stay, and whatever asked is refused.
    return false;
}

void EditPopup::OnEditTooltip()
{
    ParamRecord* tip = GetParameter(EDIT_TOOLTIP);
    if (!tip || tip->id != EDIT_TOOLTIP)
        return;
    QString text = tip->text;
    if (!EditTooltipText(&text))
        return;
    tip->SetText(text);
    EditParameter(tip);
}

// ------------------------------------------------------------------ the File commands

QString EditPopup::GetTitleText()
{
    auto text = [this](int item) {
        auto* edit = FindItem<QLineEdit>(this, item);
        return edit ? edit->text() : QString();
    };
    return text(1098) + QLatin1Char(':') + text(1097);
}

QString EditPopup::GetTooltipText()
{
    ParamRecord* tip = GetParameter(EDIT_TOOLTIP);
    return tip && tip->id == EDIT_TOOLTIP ? tip->text : QString();
}

void EditPopup::SetTooltipText(const QString& text)
{
    ParamRecord* tip = GetParameter(EDIT_TOOLTIP);
    if (!tip || tip->id != EDIT_TOOLTIP)
        return;
    tip->SetText(text);
    EditParameter(tip);
}
