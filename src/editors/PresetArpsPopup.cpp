/*
 * Builds the preset arpeggiator panel from kRows. BindControls binds each row against the preset
 * trigger set, keeps the controls in table order and keeps the pattern selector. Control maps a
 * form item back to its control through that shared order. Show and OnClose close the pattern
 * selection list.
 */
#include "editors/PresetArpsPopup.h"

#include "ui_PresetArpsPopup.h"

#include "core/MessageBox.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"

namespace {

// In the order the controls are set up and entered.
const ControlRow kRows[] = {
    {.item = 1164, .kind = RowKind::Lamp, .parameter = PRESET_ARP_STATUS, .format = vf::Number, .tooltip = 20561,
     .captionPlacement = 2},
    {1165, RowKind::Menu, PRESET_ARP_MODE, vf::Number, 20562, &GetPresetArpModeList},
    {.item = 1166, .kind = RowKind::Select, .parameter = PRESET_ARP_PATTERN, .format = vf::Number, .tooltip = 20563,
     .objectKind = 3, .showLocation = true, .popup = "ArpSelection", .title = PresetArpsPopup::kPatternTitle},
    {1167, RowKind::Menu, PRESET_ARP_NOTE, vf::Number, 20570, &GetPresetArpNoteList},
    {1168, RowKind::Tracker, PRESET_ARP_VEL, vf::VelocityOrPlayed, 20567},
    {1169, RowKind::Tracker, PRESET_ARP_GATE_TIME, vf::Percent, 20568},
    {1170, RowKind::Tracker, PRESET_ARP_EXT_COUNT, vf::Number, 20576},
    {1171, RowKind::Tracker, PRESET_ARP_EXT_INT, vf::Number, 20577},
    {1172, RowKind::Menu, PRESET_ARP_SYNC, vf::Number, 20571, &GetPresetArpSync2List},
    {1173, RowKind::Menu, PRESET_ARP_PREDELAY, vf::Number, 20564, &GetPresetArpDurationList},
    {1175, RowKind::Menu, PRESET_ARP_DURATION, vf::PresetArpDuration, 20565, &GetPresetArpDurationList},
    {1176, RowKind::Menu, PRESET_ARP_RECYCLE, vf::Number, 20572, &GetPresetArpRecycleList},
    {.item = 1178, .kind = RowKind::Lamp, .parameter = PRESET_ARP_KBD_THRU, .format = vf::Number, .tooltip = 20573,
     .captionPlacement = 2},
    {.item = 1177, .kind = RowKind::Lamp, .parameter = PRESET_ARP_LATCH, .format = vf::Number, .tooltip = 20574,
     .captionPlacement = 2},
    {1180, RowKind::Tracker, PRESET_ARP_KR_LOW, vf::NoteName, 20569},
    {1179, RowKind::Tracker, PRESET_ARP_KR_HIGH, vf::NoteName, 20578},
    {1182, RowKind::Menu, PRESET_ARP_PATTERN_SPEED, vf::Number, 20575, &GetArpSpeedList},
    {1174, RowKind::Menu, PRESET_ARP_POSTDELAY, vf::Number, 20566, &GetPresetArpDurationList},
};

} // namespace

PresetArpsPopup::PresetArpsPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd),
      m_ui(std::make_unique<Ui::PresetArpsPopup>())
{
    CreatePopup(*m_ui, QStringLiteral("Preset Arpeggiator Settings"), kOwnTooltipId);
}

PresetArpsPopup::~PresetArpsPopup() = default;

void PresetArpsPopup::BindControls()
{
    // m_controls gets exactly one entry per kRows row, in table order; Control relies on the index
    // of a row matching the index of its control.
    for (const ControlRow& row : kRows)
        m_controls.push_back(BindRow(*this, row, &GetPresetTriggerSet(), SetUpRowControl));
    // The pattern's selection list is the only child list, and it is kept so Show and OnClose can
    // close it.
    m_pattern = ItemAs<SelectCtrl>(1166);
}

ControlBase* PresetArpsPopup::Control(int item) const
{
    // A linear search of kRows. The match's index picks the control, so BindControls must have run
    // first. An item not in the table gives nullptr.
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].item == item)
            return m_controls[i];
    return nullptr;
}

void PresetArpsPopup::Show(PopupListener* owner, const QString& title)
{
    // m_pattern stays null until BindControls has run, hence the check.
    if (!owner && m_pattern)
        m_pattern->ClosePopup();
    Popup::Show(owner, title);
}

void PresetArpsPopup::OnClose()
{
    // Closing the popup closes the pattern list even when it is not hiding through Show.
    if (m_pattern)
        m_pattern->ClosePopup();
}
