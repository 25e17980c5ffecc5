/*
 * A popup that plays the module's controllers A to P, the foot switches, modulation, expression,
 * portamento time and the beat triggers from the screen. MakeRecords creates the popup's own
 * records, and BindControls binds a ControlRow table of sliders, switches and buttons to them.
 * Edits come back through EditParameter, which handles the undo, redo and reset buttons itself. It
 * sends triggers to TriggerEdit as notes, outside the undo history. Controller edits go through
 * ApplyChange, which sends control changes on the basic channel, and then RecordChange.
 * ShowControlChange and ShowTriggerNote only move the display for messages sent elsewhere; Refresh
 * enables items by module capability and trigger reachability.
 */
#include "editors/ControllerPopup.h"

#include "ui_ControllerPopup.h"

#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "editors/ControllerTrackerCtrl.h"
#include "editors/FormControls.h"
#include "midi/MidiPort.h"
#include "module/Capabilities.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/LabelCtrl.h"

#include <QAction>
#include <QLabel>

namespace {

// Sixteen lettered controllers plus three foot switches; kNumberParameter, kLetters, kLabels and
// kControllerItems are all indexed by this row.
constexpr int kControllerRows = 19; // A-P, FS1-FS3
// The parameter holding each row's MIDI controller number.
constexpr int kNumberParameter[kControllerRows] = {
    MASTER_MIDI_A_CONTROL, MASTER_MIDI_B_CONTROL, MASTER_MIDI_C_CONTROL, MASTER_MIDI_D_CONTROL,
    MASTER_MIDI_E_CONTROL, MASTER_MIDI_F_CONTROL, MASTER_MIDI_G_CONTROL, MASTER_MIDI_H_CONTROL,
    MASTER_MIDI_I_CONTROL, MASTER_MIDI_J_CONTROL, MASTER_MIDI_K_CONTROL, MASTER_MIDI_L_CONTROL,
    MASTER_MIDI_M_CONTROL, MASTER_MIDI_N_CONTROL, MASTER_MIDI_O_CONTROL, MASTER_MIDI_P_CONTROL,
    MASTER_MIDI_FS1_CONTROL, MASTER_MIDI_FS2_CONTROL, MASTER_MIDI_FS3_CONTROL};
// The preset parameter holding the initial value of controllers A-P.
constexpr int kInitialParameter[16] = {PRESET_CTRL_A, PRESET_CTRL_B, PRESET_CTRL_C, PRESET_CTRL_D,
                                       PRESET_CTRL_E, PRESET_CTRL_F, PRESET_CTRL_G, PRESET_CTRL_H,
                                       PRESET_CTRL_I, PRESET_CTRL_J, PRESET_CTRL_K, PRESET_CTRL_L,
                                       PRESET_CTRL_M, PRESET_CTRL_N, PRESET_CTRL_O, PRESET_CTRL_P};
// kLetters is the key looked up in the controller-name table; kLabels gives the caption when a
// letter has no entry there.
const char16_t* const kLetters[kControllerRows] = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I", u"J",
                                                   u"K", u"L", u"M", u"N", u"O", u"P", u"FS1", u"FS2", u"FS3"};
const char16_t* const kLabels[kControllerRows] = {
    u"Tone",      u"Presence",  u"Shape", u"Image", u"Attack",       u"Decay/Rls",        u"Movement",
    u"Rate",      u"Dynamic 1", u"Dynamic 2", u"FX A", u"FX B",      u"Mod 1",            u"Mod 2",
    u"Arp Velocity", u"Arp Gate", u"Sustain Pedal", u"Portamento Pedal", u"Sostenuto Pedal"};
// The items of controllers A-P, FS1-FS3.
constexpr int kControllerItems[kControllerRows] = {1148, 1149, 1150, 1151, 1152, 1153, 1154, 1155, 1156, 1157,
                                                   1158, 1159, 1161, 1162, 1163, 1164, 1191, 1192, 1193};
// The items of triggers 9073-9095 (parts 1-16, groups 1-4, start/stop, clear, mute).
constexpr int kTriggerItems[23] = {1165, 1166, 1167, 1168, 1169, 1170, 1171, 1172, 1173, 1174, 1175, 1176,
                                   1185, 1186, 1187, 1188, 1177, 1178, 1179, 1180, 1181, 1182, 1183};
// Standard MIDI controller numbers for the three fixed controls: modulation wheel 1, portamento
// time 5, expression 11.
constexpr int kModulationCc = 1;
constexpr int kExpressionCc = 11;
constexpr int kPortamentoCc = 5;
// The trigger records are taken as consecutive ids, so part 1 is kFirstTrigger + 0 and the i-th
// trigger item matches kFirstTrigger + i.
constexpr int kFirstTrigger = TRIGGER_BEAT_PART_1;
constexpr int kLastTrigger = TRIGGER_BEAT_MUTE;
// Parts and groups end at group 4; ReleaseTriggers stops here and leaves start/stop, clear and
// mute alone.
constexpr int kLastGroupTrigger = TRIGGER_BEAT_GROUP4;

// A MIDI data byte: -1 and 128 are rejected, 0 and 127 accepted.
bool IsDataByte(int v)
{
    return v >= 0 && v <= 127;
}

bool StartsWithBeats(const QString& name)
{
    // Case-insensitive prefix test, so "bts-Funk" counts; names shorter than four characters never
    // match.
    return name.left(4).compare(QStringLiteral("BTS-"), Qt::CaseInsensitive) == 0;
}

} // namespace

ControllerPopup::ControllerPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd), UndoRedo(this),
      m_ui(std::make_unique<Ui::ControllerPopup>())
{
    // Captions and enable states are set only after the form has been created.
    CreatePopup(*m_ui, QStringLiteral("Controllers and Triggers"), kOwnTooltipId);
    SetControllerCaptions();
    Refresh();
}

ControllerPopup::~ControllerPopup() = default;

void ControllerPopup::MakeRecords()
{
    // Every own record has minimum 0; the arguments are the start value, the maximum and the
    // default.
    auto make = [this](const QString& name, int id, int value, int maximum, int defaultValue) {
        MakeRecord(name, id, value, 0, maximum, defaultValue);
    };
    for (int i = 0; i < 16; ++i)
        make(QStringLiteral("CONTROLLER_%1_CTRL").arg(QChar('A' + i)), CONTROLLER_A_CTRL + i, 0, 127, 0);
    for (int i = 0; i < 3; ++i)
        make(QStringLiteral("CONTROLLER_FS%1_CTRL").arg(i + 1), CONTROLLER_FS1_CTRL + i, 0, 1, 0);
    make(QStringLiteral("CONTROLLER_MODULATION_CTRL"), CONTROLLER_MODULATION_CTRL, 0, 127, 0);
    // Expression starts at 127; the later controller reset also gives it 127.
    make(QStringLiteral("CONTROLLER_EXPRESSION_CTRL"), CONTROLLER_EXPRESSION_CTRL, 127, 127, 0);
    make(QStringLiteral("CONTROLLER_PORTAMENTO_TIME_CTRL"), CONTROLLER_PORTAMENTO_TIME_CTRL, 0, 127, 0);
    make(QStringLiteral("RESET_CONTROLLERS_BUTTON"), RESET_CONTROLLERS_BUTTON, 0, 1, 0);
    for (int i = 0; i < 16; ++i)
        make(QStringLiteral("TRIGGER_BEAT_PART_%1").arg(i + 1), TRIGGER_BEAT_PART_1 + i, 0, 1, 0);
    for (int i = 0; i < 4; ++i)
        make(QStringLiteral("TRIGGER_BEAT_GROUP%1").arg(i + 1), TRIGGER_BEAT_GROUP1 + i, 0, 1, 0);
    make(QStringLiteral("TRIGGER_BEAT_STARTSTOP"), TRIGGER_BEAT_STARTSTOP, 0, 1, 0);
    make(QStringLiteral("TRIGGER_BEAT_CLEAR"), TRIGGER_BEAT_CLEAR, 0, 1, 0);
    make(QStringLiteral("TRIGGER_BEAT_MUTE"), TRIGGER_BEAT_MUTE, 0, 1, 0);
    // Trigger velocity starts and defaults to 127; it is read at each trigger press.
    make(QStringLiteral("TRIGGER_VELOCITY"), TRIGGER_VELOCITY, 127, 127, 127);
    make(QStringLiteral("UNDO_PARAMETER_BUTTON"), UNDO_PARAMETER_BUTTON, 0, 1, 0);
    make(QStringLiteral("REDO_PARAMETER_BUTTON"), REDO_PARAMETER_BUTTON, 0, 1, 0);
}

ControlBase* ControllerPopup::ControlOfRecord(int id) const
{
    // Only the first bound record is compared, and controls with no records are skipped; null when
    // no control matches.
    for (ControlBase* c : Controls())
        if (c->ParameterCount() > 0 && c->ParameterAt(0)->id == id)
            return c;
    return nullptr;
}

void ControllerPopup::BindControls()
{
    // The controllers follow the preset; the buttons, triggers and velocity
    // have no trigger set.
    std::vector<ControlRow> rows;
    auto slider = [&](int item, int id, int tooltip) {
        // A slider drag is one undo step, and the slider follows the preset's trigger set.
        rows.push_back({.item = item, .kind = RowKind::Tracker, .parameter = id, .format = vf::Number,
                        .tooltip = tooltip, .undoable = true, .triggers = &GetPresetTriggerSet});
    };
    for (int i = 0; i < 16; ++i)
        slider(kControllerItems[i], CONTROLLER_A_CTRL + i, 20061 + i);
    for (int i = 0; i < 3; ++i)
        rows.push_back({.item = kControllerItems[16 + i], .kind = RowKind::Switch, .parameter = CONTROLLER_FS1_CTRL + i,
                        .format = vf::Number, .tooltip = 20077 + i, .triggers = &GetPresetTriggerSet});
    slider(1194, CONTROLLER_EXPRESSION_CTRL, 20080);
    slider(1195, CONTROLLER_MODULATION_CTRL, 20081);
    slider(1196, CONTROLLER_PORTAMENTO_TIME_CTRL, 20086);
    // Positional rows: item, kind, parameter, format, tooltip; with no own trigger set and a null
    // table set, these rows bind with none.
    rows.push_back({ResetItem, RowKind::Button, RESET_CONTROLLERS_BUTTON, vf::Number, 20082});
    for (int i = 0; i < 23; ++i) {
        const int id = kFirstTrigger + i;
        // Clear is a push button on ClearItem (also entry 21 of kTriggerItems), so it does not
        // latch; each other trigger is a switch, for example part 1 on item 1165 with tooltip
        // 20900.
        if (id == TRIGGER_BEAT_CLEAR)
            rows.push_back({ClearItem, RowKind::Button, id, vf::Number, 20921});
        else
            rows.push_back({kTriggerItems[i], RowKind::Switch, id, vf::Number, 20900 + i});
    }
    rows.push_back({VelocityItem, RowKind::Tracker, TRIGGER_VELOCITY, vf::Number, 20083});
    rows.push_back({UndoItem, RowKind::Button, UNDO_PARAMETER_BUTTON, vf::Number, 20084});
    rows.push_back({RedoItem, RowKind::Button, REDO_PARAMETER_BUTTON, vf::Number, 20085});
    // SetUpRowControl supplies each row's value format, replacing the `vf::Number` given above.
    BindRows(*this, rows, nullptr, SetUpRowControl);
    // m_buttons keeps reset, clear, undo and redo in that order.
    for (int item : {int(ResetItem), int(ClearItem), int(UndoItem), int(RedoItem)})
        m_buttons.push_back(ItemAs<ButtonCtrl>(item));

    const int labels[4] = {BeatChannelItem, TriggerChannelItem, PresetNameItem, RiffNameItem};
    for (int i = 0; i < 4; ++i) {
        // The label order here, beat channel, trigger channel, preset name and riff name, is the
        // m_labels index order that UpdateBeatLabels relies on.
        m_labels[std::size_t(i)] = LabelCtrl::TakeOver(ItemAs<QLabel>(labels[i]), this);
        m_labels[std::size_t(i)]->Setup(nullptr, 0);
        AddControl(m_labels[std::size_t(i)]);
    }
}

// ------------------------------------------------------------------ helpers

bool ControllerPopup::HasCapability(std::uint32_t flag)
{
    Proteus* proteus = GetProteus();
    return proteus && proteus->HasCapability(flag);
}

int ControllerPopup::BasicChannel()
{
    ParamRecord* r = GetParameter(MULTIMODE_BASIC_CHANNEL);
    // GetParameter may hand back a record with another id, so the id is checked; 0 stands in when
    // no matching record exists.
    return r && r->id == MULTIMODE_BASIC_CHANNEL ? r->value : 0;
}

int ControllerPopup::TriggerChannel()
{
    Proteus* proteus = GetProteus();
    const int channel = proteus ? proteus->GetBeatData().triggerChannel : -1;
    // -1 means the triggers follow the basic channel.
    return channel == -1 ? BasicChannel() : channel;
}

bool ControllerPopup::RiffIsBeats()
{
    Proteus* proteus = GetProteus();
    return proteus && StartsWithBeats(proteus->GetBeatData().riffName);
}

ParamRecord* ControllerPopup::ControllerNumber(int row)
{
    Proteus* proteus = GetProteus();
    if (!proteus || row < 0 || row >= kControllerRows)
        return nullptr;
    ParamRecord* r = proteus->FindParameter(kNumberParameter[row]);
    // Null both for a row outside 0-18 and for a record found under another id.
    return r && r->id == kNumberParameter[row] ? r : nullptr;
}

bool ControllerPopup::SendControlChange(int channel, int controller, int value)
{
    // A controller number of "Off", "Mpr" or "PWh" (-3 to -1), or any value
    // that is no data byte, would put a status byte into the message.
    if (!IsDataByte(controller) || !IsDataByte(value))
        return false;
    Proteus* proteus = GetProteus();
    if (!proteus)
        return false;
    // 0xB0 is the control-change status with a zero channel nibble; the channel is handed to
    // MakeShortMidiMsgParameter separately.
    const std::uint8_t packed[4] = {0xB0, std::uint8_t(controller), std::uint8_t(value), 0};
    ParamRecord message;
    Proteus::MakeShortMidiMsgParameter(channel, packed, &message);
    return proteus->ParameterEdit(&message);
}

bool ControllerPopup::SendTriggerNote(bool on, int channel, int key, int velocity)
{
    if (!IsDataByte(key) || !IsDataByte(velocity))
        return false;
    Proteus* proteus = GetProteus();
    if (!proteus)
        return false;
    // 0x90 is note on and 0x80 note off.
    const std::uint8_t packed[4] = {std::uint8_t(on ? 0x90 : 0x80), std::uint8_t(key), std::uint8_t(velocity), 0};
    ParamRecord message;
    Proteus::MakeShortMidiMsgParameter(channel, packed, &message);
    return proteus->ParameterEdit(&message);
}

// ------------------------------------------------------------------ window

void ControllerPopup::Activate()
{
    // UpdateBeatLabels runs Refresh again after setting the labels, before the base class
    // activates the window.
    Refresh();
    UpdateBeatLabels();
    Popup::Activate();
}

void ControllerPopup::Refresh()
{
    ItemAs<ButtonCtrl>(UndoItem)->setEnabled(CanUndo());
    ItemAs<ButtonCtrl>(RedoItem)->setEnabled(CanRedo());
    // The keyboard actions, named "command" plus the command id, follow the same undo and redo
    // state as the buttons.
    if (auto* key = findChild<QAction*>(QStringLiteral("command%1").arg(cmd::Undo)))
        key->setEnabled(CanUndo());
    if (auto* key = findChild<QAction*>(QStringLiteral("command%1").arg(cmd::Redo)))
        key->setEnabled(CanRedo());

    // Both ways: a module with sixteen controllers connected later enables M to P again.
    const bool sixteen = HasCapability(CAP_16_CONTROLLERS);
    // Rows 12-15 are controllers M to P.
    for (int i = 12; i < 16; ++i)
        Item(kControllerItems[i])->setEnabled(sixteen);

    const bool beats = HasCapability(CAP_ARPS_AND_BEATS);
    Proteus* proteus = GetProteus();
    const int triggerChannel = proteus ? proteus->GetBeatData().triggerChannel : -1;
    MidiPort* alt = GetAltPort();
    // A channel below 16 (or -1) counts as reachable; a higher one, such as 20, only when the
    // alternate port's output is open.
    const bool reachable = triggerChannel < 16 || (alt && alt->IsOutputOpen());
    // The TestUI setting enables the triggers regardless of module, channel or riff.
    const bool usable = (beats && reachable && RiffIsBeats()) || GetGlobalConfigurations().GetBool(TestUI);
    for (int item : kTriggerItems)
        Item(item)->setEnabled(usable);
    for (int item : {int(BeatChannelItem), int(TriggerChannelItem), int(PresetNameItem), int(RiffNameItem),
                     int(BeatChannelStatic), int(TriggerChannelStatic)})
        if (QWidget* w = Item(item))
            w->setVisible(beats);
}

void ControllerPopup::OnCommand(int id)
{
    // Undo and redo commands are consumed first; anything else goes to the base popup.
    if (RunUndoRedoCommand(*this, id))
        return;
    Popup::OnCommand(id);
}

void ControllerPopup::SetControllerCaptions()
{
    std::map<QString, QString> names;
    GlobalResources* resources = TheGlobalResources();
    // When no name table is available the captions stay as they are.
    if (!resources || !resources->GetControllerNames(GetGlobalConfigurations().KeyName(), names))
        return;
    for (int row = 0; row < kControllerRows; ++row) {
        const QString letter = QString::fromUtf16(kLetters[row]);
        const auto found = names.find(letter);
        const QString caption = found != names.end() ? found->second : QString::fromUtf16(kLabels[row]);
        if (auto* w = qobject_cast<SelfDrawnControl*>(Item(kControllerItems[row])))
            w->SetCaption(caption);
    }
}

void ControllerPopup::UpdateBeatLabels()
{
    // With 32 channels the format also shows the port.
    const int format = HasCapability(CAP_32_CHANNELS) ? vf::MidiChannelPortOrBasic : vf::MidiChannelOrBasic;
    if (ParamRecord* r = GetParameter(BEATS_CHANNEL); r && r->id == BEATS_CHANNEL)
        m_labels[0]->SetText(FormatValue(format, r->value));
    if (ParamRecord* r = GetParameter(BEATS_TRIGGER_CHANNEL); r && r->id == BEATS_TRIGGER_CHANNEL)
        m_labels[1]->SetText(FormatValue(format, r->value));
    if (Proteus* proteus = GetProteus()) {
        m_labels[2]->SetText(proteus->GetBeatData().presetName);
        m_labels[3]->SetText(proteus->GetBeatData().riffName);
    }
    // Refresh follows because a new riff name can change whether the triggers are usable.
    Refresh();
}

void ControllerPopup::ClearTriggerDisplay()
{
    for (int id = kFirstTrigger; id <= kLastTrigger; ++id) {
        ParamRecord* r = OwnRecord(id);
        // Only triggers showing 1 change; they drop to 0 with previousValue 1 and the control is
        // redrawn. Nothing is sent, unlike ReleaseTriggers, which goes through EditParameter.
        if (r->value != 1)
            continue;
        r->previousValue = 1;
        r->value = 0;
        if (ControlBase* c = ControlOfRecord(id)) {
            c->ParameterChanged(r);
            if (QWidget* w = c->GetControlWindow())
                w->update();
        }
    }
}

bool ControllerPopup::IsTriggerActive()
{
    for (int id = kFirstTrigger; id <= kLastTrigger; ++id)
        if (OwnRecord(id)->value == 1)
            return true;
    return false;
}

// ------------------------------------------------------------------ panel calls

void ControllerPopup::ResetControllers()
{
    Proteus* proteus = GetProteus();
    // The loop spans A-P, the foot switches, modulation, expression and portamento: foot switches,
    // modulation and portamento reset to 0, expression to 127, A-P to the preset's initial value.
    for (int id = CONTROLLER_A_CTRL; id <= CONTROLLER_PORTAMENTO_TIME_CTRL; ++id) {
        ParamRecord* r = OwnRecord(id);
        int reset = 0;
        if (id <= CONTROLLER_P_CTRL) {
            const int initialId = kInitialParameter[id - CONTROLLER_A_CTRL];
            ParamRecord* initial = proteus ? proteus->FindParameter(initialId) : nullptr;
            if (initial && initial->id == initialId) {
                // The module's preset record is no own record, so this asks the base popup.
                const bool answered = RequestParameterValues(initial);
                // -1 ("Off": the preset sets no initial value) is no position
                // of the slider and no controller value: the controller starts at 0.
                if ((answered || GetGlobalConfigurations().GetBool(TestUI)) && IsDataByte(initial->value))
                    reset = initial->value;
            }
        } else if (id == CONTROLLER_EXPRESSION_CTRL) {
            reset = 127;
        }
        // The reset value also becomes the default, and module listeners hear of each record.
        r->previousValue = r->value;
        r->value = reset;
        r->defaultValue = reset;
        if (proteus)
            proteus->DistributeParameterChanged(r);
    }
    // A reset cannot be undone: the history is cleared.
    ClearHistory();
}

void ControllerPopup::ReleaseTriggers()
{
    // Each held part or group trigger goes through EditParameter and thus TriggerEdit, so its note
    // off is sent.
    for (int id = kFirstTrigger; id <= kLastGroupTrigger; ++id) {
        ParamRecord* r = OwnRecord(id);
        if (r->value != 1)
            continue;
        r->previousValue = 1;
        r->value = 0;
        EditParameter(r);
    }
}

void ControllerPopup::SetControllerDisplay(int id, int value)
{
    ControlBase* c = ControlOfRecord(id);
    if (!c)
        return;
    if (id >= CONTROLLER_FS1_CTRL && id <= CONTROLLER_FS3_CTRL) {
        if (auto* s = dynamic_cast<SwitchCtrl*>(c)) {
            // A foot switch shows on from 64 up: 63 is off, 64 on.
            s->SetState(value >= 64);
            s->update();
        }
        return;
    }
    if (auto* t = dynamic_cast<TrackerLogic*>(c))
        t->SetPosition(value);
}

void ControllerPopup::ShowControlChange(int status, int controller, int value)
{
    Q_UNUSED(status);
    // A row is matched by the controller number it is set to, and the first match wins. Rows 16-18
    // land on the foot-switch records because their ids follow P.
    for (int row = 0; row < kControllerRows; ++row) {
        ParamRecord* number = ControllerNumber(row);
        if (number && number->value == controller) {
            SetControllerDisplay(CONTROLLER_A_CTRL + row, value);
            return;
        }
    }
    // Fixed numbers apply only when no row uses them: with controller A set to 1, CC 1 moves A
    // rather than modulation.
    if (controller == kExpressionCc)
        SetControllerDisplay(CONTROLLER_EXPRESSION_CTRL, value);
    else if (controller == kModulationCc)
        SetControllerDisplay(CONTROLLER_MODULATION_CTRL, value);
    else if (controller == kPortamentoCc)
        SetControllerDisplay(CONTROLLER_PORTAMENTO_TIME_CTRL, value);
}

void ControllerPopup::ShowTriggerNote(int status, int note, int velocity)
{
    Q_UNUSED(velocity);
    Proteus* proteus = GetProteus();
    // Trigger notes are followed only when the trigger channel is the basic channel.
    if (!proteus || TriggerChannel() != BasicChannel())
        return;
    const Proteus::BeatData& beats = proteus->GetBeatData();
    int layer = -1;
    // The first of the 24 layers whose key plus offset equals the note is taken; layers past mute
    // (index 22) are ignored.
    for (int i = 0; i < 24; ++i)
        if (beats.layers[std::size_t(i)].triggerKey + beats.triggerOffset == note) {
            layer = i;
            break;
        }
    if (layer < 0 || layer > kLastTrigger - kFirstTrigger)
        return;
    // Any status from 0x90 up counts as on, 0x80 as off.
    const bool on = status >= 0x90;
    const int id = kFirstTrigger + layer;
    ControlBase* c = ControlOfRecord(id);
    // Clear only shows as held, and its press releases held parts and groups.
    if (id == TRIGGER_BEAT_CLEAR) {
        if (auto* clear = dynamic_cast<EditorTriggerButtonCtrl*>(c))
            clear->ShowHeld(on);
        if (on)
            ReleaseTriggers();
        return;
    }
    if (auto* s = dynamic_cast<SwitchCtrl*>(c)) {
        s->SetState(on);
        s->update();
    }
}

// ------------------------------------------------------------------ requests and edits

bool ControllerPopup::RequestParameterValues(ParamRecord* record)
{
    if (!record)
        return false;
    // An own record already holds its value; only other records are asked of the base popup.
    if (OwnRecord(record->id) == record)
        return true;
    return Popup::RequestParameterValues(record);
}

bool ControllerPopup::RequestParameterMinMax(ParamRecord* record)
{
    if (!record)
        return false;
    const int id = record->id;
    int maximum = -1;
    // Sliders get 0-127 and foot switches and triggers 0-1; any other id goes to the base popup.
    if (id >= CONTROLLER_A_CTRL && id <= CONTROLLER_P_CTRL)
        maximum = 127;
    else if ((id >= CONTROLLER_FS1_CTRL && id <= CONTROLLER_FS3_CTRL) || (id >= kFirstTrigger && id <= kLastTrigger))
        maximum = 1;
    else if (id >= CONTROLLER_MODULATION_CTRL && id <= CONTROLLER_PORTAMENTO_TIME_CTRL)
        maximum = 127;
    if (maximum < 0)
        return Popup::RequestParameterMinMax(record);
    // Only the range: the value and its default are what the last reset or
    // move left, so showing the popup shows the preset's initial values.
    record->minimum = 0;
    record->maximum = maximum;
    return true;
}

void ControllerPopup::EditOwn(int id)
{
    EditParameter(OwnRecord(id));
}

bool ControllerPopup::EditParameter(ParamRecord* record)
{
    if (!record)
        return false;
    const int id = record->id;
    // Undo and redo presses are consumed even when there is nothing to undo or redo.
    if (id == UNDO_PARAMETER_BUTTON) {
        if (CanUndo())
            Undo(true);
        return true;
    }
    if (id == REDO_PARAMETER_BUTTON) {
        if (CanRedo())
            Redo();
        return true;
    }
    if (id == RESET_CONTROLLERS_BUTTON) {
        // ResetControllers only stores the values; EditOwn then sends each one. Because those
        // edits are recorded, the history is cleared again afterwards.
        ResetControllers();
        for (int c = CONTROLLER_A_CTRL; c <= CONTROLLER_PORTAMENTO_TIME_CTRL; ++c)
            EditOwn(c);
        ClearHistory();
        if (Proteus* proteus = GetProteus())
            proteus->DistributeParameterChanged(record);
        return true;
    }
    // Trigger presses bypass ApplyChange and RecordChange, so they never enter the undo history.
    if (id >= kFirstTrigger && id <= kLastTrigger)
        return TriggerEdit(record);
    // Velocity is only stored; the next trigger press uses it.
    if (id == TRIGGER_VELOCITY)
        return true;
    // A change is recorded only when ApplyChange succeeded.
    if (!ApplyChange(record))
        return false;
    RecordChange(record);
    return true;
}

bool ControllerPopup::TriggerEdit(ParamRecord* record)
{
    Proteus* proteus = GetProteus();
    if (!proteus)
        return false;
    const int id = record->id;
    // A trigger press other than clear stops the panel's audition through the parent listener; a
    // refused edit restores the whole audition record.
    if (id != TRIGGER_BEAT_CLEAR && record->value == 1) {
        // A trigger stops the panel's audition.
        ParamRecord* audition = GetParameter(AUDITION_BUTTON);
        if (audition && audition->id == AUDITION_BUTTON && audition->value == 1 && GetParentListener()) {
            const ParamRecord before = *audition;
            audition->previousValue = 1;
            audition->value = 0;
            if (!GetParentListener()->EditParameter(audition))
                *audition = before; // refused: the panel's record stays as it was
        }
    }
    const int layer = id - kFirstTrigger;
    const Proteus::BeatData& beats = proteus->GetBeatData();
    // The note is the layer's trigger key plus the offset: key 36 with offset 12 sends note 48.
    const int key = beats.layers[std::size_t(layer)].triggerKey + beats.triggerOffset;
    const int latch = id == TRIGGER_BEAT_CLEAR ? 0 : beats.layers[std::size_t(layer)].latch;
    const int velocity = OwnRecord(TRIGGER_VELOCITY)->value;
    const int channel = TriggerChannel();
    // A latching layer gets a note on and off at every edit; otherwise value 1 sends a note on and
    // 0 a note off.
    if (latch == 1) {
        SendTriggerNote(true, channel, key, velocity);
        SendTriggerNote(false, channel, key, velocity);
    } else {
        SendTriggerNote(record->value == 1, channel, key, velocity);
    }
    proteus->DistributeParameterChanged(record);
    // Clear's latch is forced to 0, so its press sent a note on; the held triggers are released
    // before its note off.
    if (id == TRIGGER_BEAT_CLEAR && record->value == 1) {
        ReleaseTriggers();
        SendTriggerNote(false, channel, key, velocity);
    }
    return true;
}

bool ControllerPopup::ApplyChange(ParamRecord* record)
{
    const int id = record->id;
    // Undo markers carry no value to send.
    if (id == START_UNDO || id == END_UNDO)
        return true;
    Proteus* proteus = GetProteus();
    if (id >= CONTROLLER_A_CTRL && id <= CONTROLLER_FS3_CTRL) {
        const int row = id - CONTROLLER_A_CTRL;
        ParamRecord* number = ControllerNumber(row);
        if (!number || !proteus)
            return true;
        // The row is the id's offset from A. Foot switches send 127 for any non-zero value, else
        // 0.
        const int value = id <= CONTROLLER_P_CTRL ? record->value : (record->value != 0 ? 127 : 0);
        // An unusable number such as "Off" sends nothing, yet the edit still counts as applied.
        SendControlChange(BasicChannel(), number->value, value);
        proteus->DistributeParameterChanged(record);
        return true;
    }
    if (id >= CONTROLLER_MODULATION_CTRL && id <= CONTROLLER_PORTAMENTO_TIME_CTRL) {
        // Modulation sends CC 1, expression CC 11 and portamento time CC 5, all on the basic
        // channel.
        const int cc = id == CONTROLLER_MODULATION_CTRL   ? kModulationCc
                       : id == CONTROLLER_EXPRESSION_CTRL ? kExpressionCc
                                                          : kPortamentoCc;
        SendControlChange(BasicChannel(), cc, record->value);
        return Popup::EditParameter(record);
    }
    return Popup::EditParameter(record);
}

void ControllerPopup::ParameterChanged(ParamRecord* record)
{
    if (!record)
        return;
    const int id = record->id;
    if (id == BEATS_CHANNEL || id == BEATS_TRIGGER_CHANNEL)
        UpdateBeatLabels();
    if (id == MULTIMODE_PRESET) {
        Proteus* proteus = GetProteus();
        const int basic = BasicChannel();
        const int beat = proteus ? proteus->GetBeatData().beatChannel : -1;
        // A preset change matters only when the beat channel, or the basic channel standing in for
        // -1, is the basic channel.
        if ((beat == -1 ? basic : beat) == basic) {
            UpdateBeatLabels();
            if (!RiffIsBeats())
                ClearTriggerDisplay();
        }
    }
    switch (id) {
    case BEAT_TRIGGER_KEY:
    case BEAT_TRIGGER_LATCH:
    case BEATS_VELOCITY:
    case BEATS_XPOSE:
    case BEATS_GROUP:
        if (Proteus* proteus = GetProteus()) {
            // An edit to the current beat layer shows that layer's trigger as released without
            // sending a note.
            const int layer = proteus->GetCurrentLayer();
            if (layer >= 0 && layer <= kLastTrigger - kFirstTrigger) {
                ParamRecord* trigger = OwnRecord(kFirstTrigger + layer);
                if (trigger->value == 1) {
                    trigger->previousValue = 1;
                    trigger->value = 0;
                    ParameterChanged(trigger);
                }
            }
        }
        break;
    case BEATS_CHANNEL:
        if (!RiffIsBeats())
            ClearTriggerDisplay();
        break;
    case BEATS_TRIGGER_CHANNEL:
        // A new trigger channel clears the trigger display and re-checks whether the triggers are
        // reachable.
        ClearTriggerDisplay();
        Refresh();
        break;
    case BEATS_TRIGGER_OFFSET:
        ClearTriggerDisplay();
        break;
    case SETUP_RELOAD_NOTIFIER:
        // Reloaded setup may bring new controller names.
        SetControllerCaptions();
        break;
    default:
        break;
    }
    // The base popup hears every record, including those handled above.
    Popup::ParameterChanged(record);
}
