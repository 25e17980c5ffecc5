/*
 * Builds the table of editor popups that the main panel makes. Each row holds a name, a maker that
 * builds the popup as a top-level editor with the view as its listener and parent window, the
 * panel switch's item and tooltip, and an optional pseudo-parameter. A compile-time check ties
 * each of the view's slot constants to its row's name.
 */
#include "editors/EditorPopups.h"

#include "app/View.h"
#include "editors/ArpEditPopup.h"
#include "editors/ControllerPopup.h"
#include "editors/EditPopup.h"
#include "editors/MasterPopup.h"
#include "editors/SetupInfoPopup.h"
#include "module/ParameterIds.h"
#include "ui/framework/Popup.h"

#include <iterator>
#include <string_view>

namespace {

template <class P> std::unique_ptr<PopupBase> Make(const QString& name, View& view)
{
    // The view serves as both the control listener and the parent widget of every editor.
    return std::make_unique<P>(name, /*topLevel*/ true, &view, &view);
}

// Name, maker, the panel switch's item and tooltip, and its pseudo-parameter.
constexpr EditorPopupRow kEditors[] = {
    {"Master", &Make<MasterPopup>, View::MasterItem, 20419},
    {"Edit", &Make<::EditPopup>, View::EditPresetItem, 20417, EDIT_PRESET_BUTTON},
    {"Controllers", &Make<ControllerPopup>, View::ControllersItem, 20416, EDIT_CONTROLLER_BUTTON},
    {"ArpEdit", &Make<ArpEditPopup>, View::EditArpItem, 20411, EDIT_ARP_BUTTON},
    {"SetupInfo", &Make<SetupInfoPopup>, View::SetupItem, 20426, EDIT_SETUP_BUTTON},
};

// The editors the panel's code names have the slots it knows them by.
constexpr bool InSlot(int slot, std::string_view name)
{
    // A row's index is its slot minus View::FirstEditorPopup, so moving a row without moving its
    // slot fails the static_assert below.
    return name == kEditors[slot - View::FirstEditorPopup].name;
}
static_assert(InSlot(View::MasterPopup, "Master") && InSlot(View::EditPopup, "Edit") &&
              InSlot(View::ControllersPopup, "Controllers") && InSlot(View::ArpEditPopup, "ArpEdit") &&
              InSlot(View::SetupInfoPopup, "SetupInfo"));

} // namespace

const std::vector<EditorPopupRow>& EditorPopupRows()
{
    // Built on the first call only; every later call returns the same vector.
    static const std::vector<EditorPopupRow> rows(std::begin(kEditors), std::end(kEditors));
    return rows;
}
