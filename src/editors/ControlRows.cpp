/*
 * Turns one table row into a bound, set-up control. BindRow finds the row's form item and gives up
 * with null if it is no ControlBase. Otherwise it makes the popup the owner and binds every record
 * that RecordsOf lists, under the row's own trigger set or else the caller's. It then calls the
 * Setup of the row's kind and enters the control in the popup. RecordsOf decides how many records
 * a row binds: none for a popup switch, one per character for a name box, twelve reordered ones
 * for an envelope, and otherwise the single `parameter`.
 */
#include "editors/ControlRows.h"

#include "core/MessageBox.h"
#include "module/TriggerSets.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EnvGraphCtrl.h"
#include "ui/controls/NameEditCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/Popup.h"

#include <vector>

namespace {

// The records of a row, in binding order.
std::vector<int> RecordsOf(const ControlRow& row)
{
    switch (row.kind) {
    case RowKind::PopupSwitch:
        // A popup switch has no record, so BindParameter is never called for it.
        return {};
    case RowKind::Name: {
        std::vector<int> ids;
        for (int i = 0; i < row.length; ++i)
            ids.push_back(row.parameter + i);
        return ids;
    }
    case RowKind::Envelope: {
        // The graph takes the rates, then the levels, each as attack 1 and 2,
        // decay 1 and 2, release 1 and 2. The module numbers an envelope's
        // records rate, level by stage: attack 1, decay 1, release 1, attack 2,
        // decay 2, release 2.
        const int first = row.parameter;
        // With parameter 100 the graph gets the rates 100, 106, 102, 108, 104, 110 and then the
        // levels 101, 107, 103, 109, 105, 111: rates sit at even offsets and levels at odd ones,
        // and stage 2 is 6 above stage 1.
        return {first, first + 6, first + 2, first + 8, first + 4, first + 10,
                first + 1, first + 7, first + 3, first + 9, first + 5, first + 11};
    }
    default:
        return {row.parameter};
    }
}

} // namespace

ControlBase* BindRow(Popup& popup, const ControlRow& row, const TriggerSet* triggers, const RowFormat& formatOf)
{
    // Items that are no ControlBase (a plain label, say) return null before anything is owned,
    // bound or added.
    QWidget* widget = popup.Item(row.item);
    auto* control = dynamic_cast<ControlBase*>(widget);
    if (!control)
        return nullptr;
    control->SetOwner(&popup);
    // `row.triggers` is a function returning the set, so calling it yields a row-specific set; the
    // table-wide pointer may be null.
    const TriggerSet* rowTriggers = row.triggers ? &row.triggers() : triggers;
    // A table-wide formatOf overrides `row.format` for every record of the row.
    const int format = formatOf ? formatOf(row) : row.format;
    for (int id : RecordsOf(row))
        control->BindParameter(rowTriggers, format, popup.GetParameter(id));
    switch (row.kind) {
    case RowKind::Tracker:
        // Every slider gets ticks of 4 and the fixed `true` flag; only tooltip, undoable and live
        // come from the row.
        dynamic_cast<TrackerLogic*>(control)->Setup(row.tooltip, row.undoable, row.live, true, 4);
        break;
    case RowKind::Menu:
        dynamic_cast<MenuLogic*>(control)->Setup(row.other, row.icons, row.values ? &row.values() : nullptr,
                                                 row.tooltip);
        break;
    case RowKind::Lamp:
        dynamic_cast<LitButtonLogic*>(control)->Setup(row.captionPlacement, row.tooltip);
        break;
    case RowKind::Select:
        dynamic_cast<SelectLogic*>(control)->Setup(row.objectKind, row.userBankOnly, row.showLocation,
                                                   QString::fromLatin1(row.popup), LoadResourceString(row.title),
                                                   row.tooltip);
        break;
    case RowKind::Switch:
        dynamic_cast<SwitchLogic*>(control)->Setup(row.tooltip);
        break;
    case RowKind::Button:
        dynamic_cast<ButtonLogic*>(control)->Setup(row.tooltip);
        break;
    case RowKind::PopupSwitch:
        // PopupSwitch and Name are cast from the widget rather than from the ControlBase pointer.
        dynamic_cast<PopupSwitchCtrl*>(widget)->Setup(QString::fromLatin1(row.popup), row.tooltip);
        break;
    case RowKind::Name:
        dynamic_cast<NameCtrl*>(widget)->Setup(row.length, row.tooltip);
        break;
    case RowKind::Envelope:
        dynamic_cast<EnvGraphLogic*>(control)->Setup(row.tooltip);
        break;
    }
    // The control is entered only after its records are bound and it is set up.
    popup.AddControl(control);
    return control;
}

void BindRows(Popup& popup, std::span<const ControlRow> rows, const TriggerSet* triggers, const RowFormat& formatOf)
{
    for (const ControlRow& row : rows)
        BindRow(popup, row, triggers, formatOf);
}
