#include "editors/EditorPopups.h"

#include "app/View.h"
#include "editors/ArpEditPopup.h"
#include "editors/ControllerPopup.h"
#include "editors/EditPopup.h"
#include "editors/MasterPopup.h"
#include "editors/SetupInfoPopup.h"
#include "ui/framework/Popup.h"

namespace {

template <class P> std::unique_ptr<PopupBase> Make(const QString& name, View& view)
{
    return std::make_unique<P>(name, /*topLevel*/ true, &view, &view);
}

} // namespace

const std::vector<EditorPopupRow>& EditorPopupRows()
{
    static const std::vector<EditorPopupRow> rows = {
        {View::MasterPopup, "Master", &Make<MasterPopup>},
        {View::EditPopup, "Edit", &Make<::EditPopup>},
        {View::ControllersPopup, "Controllers", &Make<ControllerPopup>},
        {View::ArpEditPopup, "ArpEdit", &Make<ArpEditPopup>},
        {View::SetupInfoPopup, "SetupInfo", &Make<SetupInfoPopup>},
    };
    return rows;
}
