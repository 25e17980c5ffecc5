/*
 * Builds the twelve-row preset patch cord panel by handing PatchCordRows the preset's item grid,
 * trigger set, source and destination lists, and the first parameter and tooltip. The bound
 * controls land in m_rows, one entry per cord.
 */
#include "editors/PresetPatchCordsPopup.h"

#include "ui_PresetPatchCordsPopup.h"

#include "editors/PatchCordRows.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "module/TriggerSets.h"

namespace {

// Each row's items: source menu, destination menu, amount slider.
constexpr int kRowItems[PresetPatchCordsPopup::kCordCount][3] = {
    {1023, 1024, 1027}, {1025, 1026, 1028}, {1029, 1030, 1031}, {1035, 1036, 1037},
    {1038, 1039, 1040}, {1041, 1042, 1043}, {1044, 1045, 1046}, {1047, 1048, 1049},
    {1050, 1051, 1052}, {1053, 1054, 1055}, {1056, 1057, 1058}, {1059, 1060, 1061},
};
// The source tooltip of cord 1; row r uses this plus 3r to 3r+2. Example: cord 12 (r = 11) uses
// 20624, 20625 and 20626.
constexpr int kFirstTooltip = 20591;

} // namespace

PresetPatchCordsPopup::PresetPatchCordsPopup(const QString& name, bool topLevel, ControlListener* parent,
                                             QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd),
      m_ui(std::make_unique<Ui::PresetPatchCordsPopup>())
{
    CreatePopup(*m_ui, QStringLiteral("Preset Patch Cords"), kOwnTooltipId);
}

PresetPatchCordsPopup::~PresetPatchCordsPopup() = default;

void PresetPatchCordsPopup::BindControls()
{
    // The count passed is kCordCount, which matches both the rows of kRowItems and the size of
    // m_rows; parameters start at PRESET_CORD_0_SOURCE.
    BuildPatchCordRows(*this,
                       {.items = kRowItems,
                        .triggers = &GetPresetTriggerSet(),
                        .sources = &GetPresetCordSourceList,
                        .destinations = &GetPresetCordDestinationList,
                        .firstParameter = PRESET_CORD_0_SOURCE,
                        .firstTooltip = kFirstTooltip},
                       m_rows.data(), kCordCount);
}
