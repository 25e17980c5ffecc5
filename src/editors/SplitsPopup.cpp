/*
 * Sets up the splits popup from its UI template and binds its twelve sliders to the layer trigger
 * set's parameters. The kSliders table gives each slider's item id, parameter, value format and
 * tooltip. BindControls walks the table in order, so the slider array follows the table's order.
 */
#include "editors/SplitsPopup.h"

#include "ui_SplitsPopup.h"

#include "module/ParameterIds.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/TrackerCtrl.h"

namespace {

// Key limits read as note names; fades, velocities and controller values as numbers.
const ControlRow kSliders[SplitsPopup::kSliderCount] = {
    {1096, RowKind::Tracker, LAYER_KEY_LOW, vf::NoteName, 20651},
    {1098, RowKind::Tracker, LAYER_KEY_LOWFADE, vf::Number, 20652},
    {1099, RowKind::Tracker, LAYER_KEY_HIGH, vf::NoteName, 20653},
    {1100, RowKind::Tracker, LAYER_KEY_HIGHFADE, vf::Number, 20654},
    {1101, RowKind::Tracker, LAYER_VEL_LOW, vf::Number, 20655},
    {1102, RowKind::Tracker, LAYER_VEL_LOWFADE, vf::Number, 20656},
    {1103, RowKind::Tracker, LAYER_VEL_HIGH, vf::Number, 20657},
    {1104, RowKind::Tracker, LAYER_VEL_HIGHFADE, vf::Number, 20658},
    {1105, RowKind::Tracker, LAYER_RT_LOW, vf::Number, 20659},
    {1106, RowKind::Tracker, LAYER_RT_LOWFADE, vf::Number, 20660},
    {1107, RowKind::Tracker, LAYER_RT_HIGH, vf::Number, 20661},
    {1108, RowKind::Tracker, LAYER_RT_HIGHFADE, vf::Number, 20662},
};

} // namespace

// m_ui is built in the initializer list, so it already exists when the constructor body hands it
// to CreatePopup.
SplitsPopup::SplitsPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd), m_ui(std::make_unique<Ui::SplitsPopup>())
{
    CreatePopup(*m_ui, QStringLiteral("Layer Splits"), kOwnTooltipId);
}

// Defaulted here, where Ui::SplitsPopup is a complete type, because the unique_ptr must see the
// full type to delete it.
SplitsPopup::~SplitsPopup() = default;

void SplitsPopup::BindControls()
{
    // Slot i receives the control of table row i, which is what Slider(i) returns. The
    // dynamic_cast gives null if BindRow returns a control that is not a TrackerCtrl.
    for (std::size_t i = 0; i < std::size(kSliders); ++i)
        m_sliders[i] = dynamic_cast<TrackerCtrl*>(BindRow(*this, kSliders[i], &GetLayerTriggerSet(), SetUpRowControl));
}
