/*
 * Builds and runs the master settings popup. The constructor makes the Undo and Redo records,
 * creates the form and adds the owned master arpeggiator child. BindControls then ties form items
 * to master parameters through the row tables, the hand-bound device id edit and the button rows.
 * Refresh derives enable states from current parameter values and module capabilities, and
 * refreshes the child first. EditParameter runs the Undo and Redo buttons on the popup's own
 * history itself; every other record goes through ApplyChange to the base popup and is recorded
 * only when the base accepts it.
 */
#include "editors/MasterPopup.h"

#include "ui_MasterPopup.h"

#include "core/MessageBox.h"
#include "editors/MasterArpsPopup.h"
#include "module/Capabilities.h"
#include "module/ModuleChannel.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"

namespace {

// The bound controls of the form, in the order they are set up and entered.
const ControlRow kRows[] = {
    {1039, RowKind::Menu, MASTER_MIDI_MODE, vf::Number, 20481, &GetMasterMidiModeList},
    {1013, RowKind::Lamp, MASTER_MIDI_MODE_CHANGE, vf::Number, 20482},
    {1082, RowKind::Tracker, MASTER_MIDI_SYSEX_DELAY, vf::Milliseconds, 20484},
    {1087, RowKind::Tracker, MASTER_BEND_RANGE, vf::SemitoneRange, 20485},
    {1088, RowKind::Menu, MASTER_VEL_CURVE, vf::MasterVelocityCurve, 20486, &GetMasterVelocityCurveList, false, 164},
    {1040, RowKind::Menu, MASTER_TRANSPOSE, vf::Number, 20487, &GetMasterTransposeNameList},
    {1038, RowKind::Tracker, MASTER_TUNE, vf::FineTune, 20488},
    {1086, RowKind::Tracker, MASTER_CLOCK_TEMPO, vf::ClockTempo, 20489},
    {1085, RowKind::Tracker, MULTIMODE_TEMPO_CTRL_CHANNEL, vf::MidiChannel, 20490},
    {1076, RowKind::Tracker, MASTER_MIDI_TEMPO_CONTROL_DOWN, vf::ControllerNumber, 20492},
    {1075, RowKind::Tracker, MASTER_MIDI_TEMPO_CONTROL_UP, vf::ControllerNumber, 20491},
    {1067, RowKind::Tracker, MASTER_MIDI_A_CONTROL, vf::Number, 20496},
    {1068, RowKind::Tracker, MASTER_MIDI_B_CONTROL, vf::Number, 20497},
    {1069, RowKind::Tracker, MASTER_MIDI_C_CONTROL, vf::Number, 20498},
    {1070, RowKind::Tracker, MASTER_MIDI_D_CONTROL, vf::Number, 20499},
    {1071, RowKind::Tracker, MASTER_MIDI_E_CONTROL, vf::Number, 20500},
    {1072, RowKind::Tracker, MASTER_MIDI_F_CONTROL, vf::Number, 20501},
    {1073, RowKind::Tracker, MASTER_MIDI_G_CONTROL, vf::Number, 20502},
    {1074, RowKind::Tracker, MASTER_MIDI_H_CONTROL, vf::Number, 20503},
    {1083, RowKind::Tracker, MASTER_MIDI_I_CONTROL, vf::Number, 20504},
    {1084, RowKind::Tracker, MASTER_MIDI_J_CONTROL, vf::Number, 20505},
    {1077, RowKind::Tracker, MASTER_MIDI_K_CONTROL, vf::Number, 20506},
    {1078, RowKind::Tracker, MASTER_MIDI_L_CONTROL, vf::Number, 20507},
    {1092, RowKind::Tracker, MASTER_MIDI_M_CONTROL, vf::Number, 20531},
    {1093, RowKind::Tracker, MASTER_MIDI_N_CONTROL, vf::Number, 20532},
    {1094, RowKind::Tracker, MASTER_MIDI_O_CONTROL, vf::Number, 20533},
    {1095, RowKind::Tracker, MASTER_MIDI_P_CONTROL, vf::Number, 20534},
    {1079, RowKind::Tracker, MASTER_MIDI_FS1_CONTROL, vf::Number, 20493},
    {1080, RowKind::Tracker, MASTER_MIDI_FS2_CONTROL, vf::Number, 20494},
    {1081, RowKind::Tracker, MASTER_MIDI_FS3_CONTROL, vf::Number, 20495},
    {1089, RowKind::Menu, MASTER_OUTPUT_FORMAT, vf::Number, 20508, &GetMasterOutputFormatList},
    {1015, RowKind::Lamp, DEEP_EDIT, vf::Number, 20509},
    {1090, RowKind::Lamp, MASTER_QUICK_EDIT, vf::Number, 20510},
    {1016, RowKind::Lamp, EDIT_ALL_LAYERS, vf::Number, 20511},
    {1014, RowKind::Lamp, MASTER_MIDI_KNOB_OUT, vf::Number, 20512},
    {1012, RowKind::Lamp, MASTER_FX_BYPASS, vf::Number, 20514},
    {1091, RowKind::Tracker, MULTIMODE_FX_CTRL_CHANNEL, vf::MidiChannelOrMaster, 20513},
    {1048, RowKind::Menu, MASTER_FX_A_ALGORITHM, vf::Number, 20515, &GetMasterFxaAlgorithmList},
    {1053, RowKind::Tracker, MASTER_FX_A_DECAY, vf::Number, 20517},
    {1054, RowKind::Tracker, MASTER_FX_A_HFDAMP, vf::Number, 20519},
    {1055, RowKind::Tracker, MASTER_FXB_SEND_FXA, vf::Number, 20521},
    {1049, RowKind::Menu, MASTER_FX_B_ALGORITHM, vf::Number, 20516, &GetMasterFxbAlgorithmList},
    {1056, RowKind::Tracker, MASTER_FX_B_FEEDBACK, vf::Number, 20518},
    {1057, RowKind::Tracker, MASTER_FX_B_LFO_RATE, vf::Number, 20520},
    {1058, RowKind::Menu, MASTER_FX_B_DELAY, vf::FiveMilliseconds, 20522, &GetLayerLfoRateList, true},
    {1059, RowKind::Tracker, MASTER_FX_A_MIX_SEND1, vf::Number, 20523},
    {1060, RowKind::Tracker, MASTER_FX_A_MIX_SEND2, vf::Number, 20525},
    {1061, RowKind::Tracker, MASTER_FX_A_MIX_SEND3, vf::Number, 20527},
    {1062, RowKind::Tracker, MASTER_FX_A_MIX_SEND4, vf::Number, 20529},
    {1063, RowKind::Tracker, MASTER_FX_B_MIX_SEND1, vf::Number, 20524},
    {1064, RowKind::Tracker, MASTER_FX_B_MIX_SEND2, vf::Number, 20526},
    {1065, RowKind::Tracker, MASTER_FX_B_MIX_SEND3, vf::Number, 20528},
    {1066, RowKind::Tracker, MASTER_FX_B_MIX_SEND4, vf::Number, 20530},
};

// The device id is not in kRows: BindControls sets it up by hand as a NumericEditCtrl bound to
// MASTER_MIDI_ID, after the rows and before the buttons.
constexpr int kDeviceIdItem = 1351;

// After the device id: Undo and Redo (the popup's own records) and the master arpeggiator's switch.
const ControlRow kButtonRows[] = {
    {MasterPopup::UndoItem, RowKind::Button, UNDO_PARAMETER_BUTTON, 0, 20535},
    {MasterPopup::RedoItem, RowKind::Button, REDO_PARAMETER_BUTTON, 0, 20536},
    {.item = MasterPopup::MasterArpItem, .kind = RowKind::PopupSwitch, .tooltip = 20483, .popup = "MasterArp"},
};
// The items of controllers M to P, which kRows also binds; Refresh enables them only when the
// module reports CAP_16_CONTROLLERS.
constexpr int kControllerMToP[] = {1092, 1093, 1094, 1095};

} // namespace

MasterPopup::MasterPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd), UndoRedo(this), m_ui(std::make_unique<Ui::MasterPopup>())
{
    // The Undo and Redo buttons get parameter records of their own; EditParameter recognises them
    // by id and runs the history instead of editing a module value.
    MakeRecord(QStringLiteral("UNDO_PARAMETER_BUTTON"), UNDO_PARAMETER_BUTTON);
    MakeRecord(QStringLiteral("REDO_PARAMETER_BUTTON"), REDO_PARAMETER_BUTTON);
    CreatePopup(*m_ui, QStringLiteral("Master Settings"), kOwnTooltipId);

    // The master arpeggiator: a child that sends its edits through this popup.
    m_masterArp = std::make_unique<MasterArpsPopup>(QStringLiteral("MasterArp"), false, this, this);
    // Added as one of this popup's controls, which is why the destructor calls ForgetControls
    // before resetting m_masterArp.
    AddControl(m_masterArp.get());
    // Refresh uses form items, so it must follow CreatePopup; m_masterArp is already set here, so
    // the child is refreshed too.
    Refresh();
}

MasterPopup::~MasterPopup()
{
    // The switch may still have the master arpeggiator open; it is closed before the child is
    // destroyed below.
    if (m_arpSwitch)
        m_arpSwitch->ClosePopup();
    // The child goes once nothing here reaches it any more.
    ForgetControls();
    m_masterArp.reset();
}

void MasterPopup::BindControls()
{
    // Only the two channel rows change format; the lambda keeps every other row's own format.
    // Example: on a module with CAP_32_CHANNELS, MULTIMODE_TEMPO_CTRL_CHANNEL binds as
    // vf::MidiChannelPort instead of vf::MidiChannel.
    const bool wide = HasCapability(CAP_32_CHANNELS);
    BindRows(*this, kRows, &GetMasterTriggerSet(), SetUpRowControl, [wide](const ControlRow& row) -> int {
        if (row.parameter == MULTIMODE_TEMPO_CTRL_CHANNEL)
            return wide ? vf::MidiChannelPort : vf::MidiChannel;
        if (row.parameter == MULTIMODE_FX_CTRL_CHANNEL)
            return wide ? vf::MidiChannelPortOrMaster : vf::MidiChannelOrMaster;
        return row.format;
    });

    // The result is used without a null check, so the form must hold item 1351 as a
    // NumericEditCtrl.
    auto* deviceId = ItemAs<NumericEditCtrl>(kDeviceIdItem);
    deviceId->SetOwner(this);
    deviceId->SetControlWindow(deviceId);
    deviceId->SetToolTipId(20537);
    deviceId->BindParameter(&GetMasterTriggerSet(), vf::Number, GetParameter(MASTER_MIDI_ID));
    AddControl(deviceId);

    // The button rows have no trigger set. The switch pointer is read only after BindRows has set
    // up its item.
    BindRows(*this, kButtonRows, nullptr, SetUpRowControl);
    m_arpSwitch = ItemAs<PopupSwitchCtrl>(MasterArpItem);
}

ControlBase* MasterPopup::ControlOf(int itemId) const
{
    // FindControl is asked only about a widget that exists on the form; an unknown item id gives
    // nullptr.
    QWidget* w = Item(itemId);
    return w ? FindControl(w) : nullptr;
}

bool MasterPopup::HasCapability(std::uint32_t flag)
{
    // With no channel connected every capability counts as absent, so the channel formats stay
    // narrow and the arp switch is hidden.
    ModuleChannel* channel = GetChannel();
    return channel && channel->HasCapability(flag);
}

int MasterPopup::ValueOf(int id, int fallback)
{
    // GetParameter's record counts only when its id matches the one asked for. Example:
    // ValueOf(DEEP_EDIT, 0) with no matching record gives 0, which leaves Quick Edit enabled.
    ParamRecord* r = GetParameter(id);
    return r && r->id == id ? r->value : fallback;
}

void MasterPopup::ChooseChannelFormats()
{
    // BindControls applies the same rule at binding time. Applying it again to the bound controls
    // lets a module with a different channel count, connected later, switch the formats.
    const bool wide = HasCapability(CAP_32_CHANNELS);
    if (ControlBase* c = ControlOf(ControlChannelItem))
        c->SetValueFormat(wide ? vf::MidiChannelPort : vf::MidiChannel);
    if (ControlBase* c = ControlOf(FxCtrlItem))
        c->SetValueFormat(wide ? vf::MidiChannelPortOrMaster : vf::MidiChannelOrMaster);
}

// ------------------------------------------------------------------ window

void MasterPopup::Show(PopupListener* owner, const QString& title)
{
    // A null owner hides the popup, so the arpeggiator popup is closed before the base hides this
    // one.
    if (!owner && m_arpSwitch)
        m_arpSwitch->ClosePopup();
    Popup::Show(owner, title);
    // Refresh runs only when the popup is being shown.
    if (owner)
        Refresh();
}

void MasterPopup::OnClose()
{
    if (m_arpSwitch)
        m_arpSwitch->ClosePopup();
}

void MasterPopup::Activate()
{
    // Shown again when a module with arps and beats follows one without.
    m_arpSwitch->setVisible(HasCapability(CAP_ARPS_AND_BEATS));
    // The formats are chosen before the base activation, so the controls it activates already use
    // the module's channel format.
    ChooseChannelFormats();
    Popup::Activate();
    // The enable rules are applied last, after the controls have been activated.
    Refresh();
}

void MasterPopup::Refresh()
{
    // The child's refresh comes first, ahead of this popup's own rules.
    if (m_masterArp)
        m_masterArp->Refresh();

    // A nonzero clock tempo enables Control Channel and the tempo up and down controller numbers;
    // at 0 all three are disabled.
    const bool clockTempo = ValueOf(MASTER_CLOCK_TEMPO, 0) != 0;
    for (int item : {int(ControlChannelItem), int(TempoUpItem), int(TempoDownItem)})
        Item(item)->setEnabled(clockTempo);
    // Quick Edit is enabled only while DEEP_EDIT is 0. FX Ctrl is enabled only while the MIDI mode
    // value is exactly 2.
    Item(QuickEditItem)->setEnabled(ValueOf(DEEP_EDIT, 0) == 0);
    Item(FxCtrlItem)->setEnabled(ValueOf(MASTER_MIDI_MODE, 0) == 2);

    RefreshUndoRedo(*this, UndoItem, RedoItem);

    // Controllers M to P exist only on modules with sixteen controllers; a
    // more capable module connected later enables them again.
    const bool sixteen = HasCapability(CAP_16_CONTROLLERS);
    for (int item : kControllerMToP)
        Item(item)->setEnabled(sixteen);
}

void MasterPopup::OnCommand(int id)
{
    // Commands that RunUndoRedoCommand handles stop here; every other command goes to the base
    // popup.
    if (RunUndoRedoCommand(*this, id))
        return;
    Popup::OnCommand(id);
}

// ------------------------------------------------------------------ edits

bool MasterPopup::EditParameter(ParamRecord* record)
{
    // A null record is refused and nothing is recorded.
    if (!record)
        return false;
    // The Undo and Redo buttons report the edit as handled even when the history is empty. That
    // keeps the press from going further and from being recorded itself.
    if (record->id == UNDO_PARAMETER_BUTTON) {
        if (CanUndo())
            Undo(true);
        return true;
    }
    if (record->id == REDO_PARAMETER_BUTTON) {
        if (CanRedo())
            Redo();
        return true;
    }
    // A refused change leaves the history untouched; only accepted records reach RecordChange.
    if (!ApplyChange(record))
        return false;
    RecordChange(record);
    return true;
}

bool MasterPopup::ApplyChange(ParamRecord* record)
{
    // The START_UNDO and END_UNDO records are accepted here without being passed to the base
    // popup.
    if (record->id == START_UNDO || record->id == END_UNDO)
        return true;
    return Popup::EditParameter(record);
}
