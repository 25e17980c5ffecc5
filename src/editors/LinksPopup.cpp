/*
 * Binds the preset links editor from one table of rows, ten per link, and turns each Link Off
 * button into an edit of its link's preset. The constructor makes the two off records, which
 * belong to this popup; every other record is looked up with GetParameter. Refresh enables each
 * off button from its link's preset record and runs on activation and before any change reaches
 * the controls. EditParameter catches the off records and hands them to SwitchLinkOff, which
 * writes -1 into the shared preset record, sends it up with EditParameter and restores it if the
 * edit is refused.
 */
#include "editors/LinksPopup.h"

#include "ui_LinksPopup.h"

#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"

namespace {

const ControlRow kRows[] = {
    {.item = 1054, .kind = RowKind::Select, .parameter = LINK_1_PRESET, .format = vf::Number, .tooltip = 20351,
     .objectKind = 1, .showLocation = true, .popup = "PresetSelection", .title = LinksPopup::kLink1Title},
    {1056, RowKind::Tracker, LINK_1_VOLUME, vf::Number, 20352},
    {1055, RowKind::Tracker, LINK_1_PAN, vf::Number, 20353},
    {1057, RowKind::Tracker, LINK_1_TRANSPOSE, vf::Number, 20354},
    {1067, RowKind::Menu, LINK_1_DELAY, vf::FiveMilliseconds, 20355, &GetLayerLfoRateList, true},
    {1058, RowKind::Tracker, LINK_1_KEY_LOW, vf::NoteName, 20357},
    {1059, RowKind::Tracker, LINK_1_KEY_HIGH, vf::NoteName, 20358},
    {1060, RowKind::Tracker, LINK_1_VEL_LOW, vf::Number, 20359},
    {1061, RowKind::Tracker, LINK_1_VEL_HIGH, vf::Number, 20360},
    {LinksPopup::kLink1OffItem, RowKind::Button, PRESET_LINK_1_OFF, vf::Number, 20356},
    {.item = 1062, .kind = RowKind::Select, .parameter = LINK_2_PRESET, .format = vf::Number, .tooltip = 20361,
     .objectKind = 1, .showLocation = true, .popup = "PresetSelection", .title = LinksPopup::kLink2Title},
    {1064, RowKind::Tracker, LINK_2_VOLUME, vf::Number, 20362},
    {1063, RowKind::Tracker, LINK_2_PAN, vf::Number, 20363},
    {1065, RowKind::Tracker, LINK_2_TRANSPOSE, vf::Number, 20364},
    {1068, RowKind::Menu, LINK_2_DELAY, vf::FiveMilliseconds, 20365, &GetLayerLfoRateList, true},
    {1066, RowKind::Tracker, LINK_2_KEY_LOW, vf::NoteName, 20367},
    {1093, RowKind::Tracker, LINK_2_KEY_HIGH, vf::NoteName, 20368},
    {1094, RowKind::Tracker, LINK_2_VEL_LOW, vf::Number, 20369},
    {1095, RowKind::Tracker, LINK_2_VEL_HIGH, vf::Number, 20370},
    {LinksPopup::kLink2OffItem, RowKind::Button, PRESET_LINK_2_OFF, vf::Number, 20366},
};

} // namespace

LinksPopup::LinksPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd),
      m_ui(std::make_unique<Ui::LinksPopup>())
{
    MakeRecord(QStringLiteral("PRESET_LINK_1_OFF"), PRESET_LINK_1_OFF);
    MakeRecord(QStringLiteral("PRESET_LINK_2_OFF"), PRESET_LINK_2_OFF);
    CreatePopup(*m_ui, QStringLiteral("Preset Links"), kOwnTooltipId);
}

LinksPopup::~LinksPopup() = default;

void LinksPopup::BindControls()
{
    // The two link-off records are this popup's own; the rest are found up the chain.
    for (const ControlRow& row : kRows)
        m_controls.push_back(BindRow(*this, row, &GetPresetTriggerSet(), SetUpRowControl));
}

// This is a linear search. m_controls has one entry per kRows row in table order because
// BindControls pushes them in that order, so an index into one is an index into the other. An item
// not in the table gives nullptr.
ControlBase* LinksPopup::Control(int item) const
{
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].item == item)
            return m_controls[i];
    return nullptr;
}

ButtonCtrl* LinksPopup::OffButton(int link) const
{
    // Any link other than 1 gives link 2's button.
    return ItemAs<ButtonCtrl>(link == 1 ? kLink1OffItem : kLink2OffItem);
}

QString LinksPopup::GetObjectName(int kind, int romId, int index)
{
    // A link's preset of -1 is a link switched off (every real module sends
    // it for an unused link): the selector says so instead of showing no name.
    if (kind == OBJECT_PRESET && index == -1)
        return QStringLiteral("Off");
    // Every other name, including a preset kind with a real index, comes from the base class.
    return Popup::GetObjectName(kind, romId, index);
}

void LinksPopup::Refresh()
{
    // Each entry pairs a link's preset parameter with the item of that link's off button.
    const std::pair<ParameterId, int> links[] = {{LINK_1_PRESET, kLink1OffItem}, {LINK_2_PRESET, kLink2OffItem}};
    for (const auto& [presetId, item] : links) {
        ParamRecord* preset = GetParameter(presetId);
        // A record whose id differs from the one asked for is treated the same as a missing
        // record.
        if (!preset || preset->id != presetId)
            continue; // not known: the button stays as it is
        // For example, LINK_1_PRESET at -1 disables item 1069, and any other value, 0 included,
        // enables it.
        if (QWidget* button = Item(item))
            button->setEnabled(preset->value != -1);
    }
}

void LinksPopup::Activate()
{
    Popup::Activate();
    Refresh();
}

void LinksPopup::ParameterChanged(ParamRecord* record)
{
    // The buttons are refreshed first, so they already match the new value when the controls
    // update.
    Refresh();
    Popup::ParameterChanged(record);
}

bool LinksPopup::EditParameter(ParamRecord* record)
{
    // The call is caught only while the link's preset record is known. Otherwise the off record
    // takes the ordinary road up through the base class.
    if (record && record->id == PRESET_LINK_1_OFF)
        if (ParamRecord* preset = GetParameter(LINK_1_PRESET); preset && preset->id == LINK_1_PRESET)
            return SwitchLinkOff(LINK_1_PRESET);
    if (record && record->id == PRESET_LINK_2_OFF)
        if (ParamRecord* preset = GetParameter(LINK_2_PRESET); preset && preset->id == LINK_2_PRESET)
            return SwitchLinkOff(LINK_2_PRESET);
    return Popup::EditParameter(record);
}

bool LinksPopup::SwitchLinkOff(ParameterId presetId)
{
    // Both callers have checked that this record exists before calling.
    ParamRecord* preset = GetParameter(presetId);
    // A full copy is taken so that a refused edit can put back value, romId and the previous
    // fields together.
    const ParamRecord before = *preset;
    preset->previousValue = preset->value;
    preset->value = -1;
    preset->previousRomId = preset->romId;
    preset->romId = 0;
    // This re-enters EditParameter with the preset record, which is not an off record, so it falls
    // through to Popup::EditParameter and goes up to the editor.
    const bool done = EditParameter(preset);
    if (!done) {
        // Refused (a save question answered Cancel, no module): the shared
        // record keeps what the module still has.
        preset->CopyValues(before);
        Refresh();
    }
    return done;
}
