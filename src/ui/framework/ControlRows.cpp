/*
 * Turns table rows into bound controls. Each row is expanded into the ids of its records, the
 * matching records are fetched from the owner and bound to the widget's control, the row's set-up
 * function runs, and the control is entered in the owner. The order is fixed: AddControl indexes
 * only the ids that are already bound.
 */
#include "ui/framework/ControlRows.h"

#include "ui/framework/BasicDialog.h"
#include "ui/framework/ControlBase.h"
#include "ui/framework/ControlListener.h"

#include <QWidget>

std::vector<int> RowRecords(const ControlRow& row)
{
    // Parameter 0 binds nothing, whatever the kind.
    if (row.parameter == 0)
        return {};
    switch (row.kind) {
    case RowKind::Name: {
        std::vector<int> ids;
        // For example, parameter 100 with length 3 gives 100, 101, 102; length 0 gives none.
        for (int i = 0; i < row.length; ++i)
            ids.push_back(row.parameter + i);
        return ids;
    }
    case RowKind::Envelope: {
        // The module numbers an envelope's records rate, level by stage:
        // attack 1, decay 1, release 1, attack 2, decay 2, release 2.
        const int first = row.parameter;
        // For example, first = 200 gives the rates 200, 206, 202, 208, 204, 210, then the levels
        // 201, 207, 203, 209, 205, 211.
        return {first, first + 6, first + 2, first + 8, first + 4, first + 10,
                first + 1, first + 7, first + 3, first + 9, first + 5, first + 11};
    }
    default:
        return {row.parameter};
    }
}

ControlBase* BindRowControl(ControlListener& owner, QWidget* widget, const ControlRow& row,
                            const TriggerSet* triggers, RowSetUp setUp, const RowFormat& formatOf)
{
    // A null widget or one that is not a control gives null here, and nothing is changed.
    auto* control = dynamic_cast<ControlBase*>(widget);
    if (!control)
        return nullptr;
    control->SetOwner(&owner);
    // The row's own trigger set takes the place of the table's when one is given.
    const TriggerSet* rowTriggers = row.triggers ? &row.triggers() : triggers;
    const int format = formatOf ? formatOf(row) : row.format;
    // A record the owner does not know comes back null and is not appended. A row with no ids
    // never calls BindParameter, so the control keeps its earlier trigger set and format.
    for (int id : RowRecords(row))
        control->BindParameter(rowTriggers, format, owner.GetParameter(id));
    setUp(*widget, *control, row);
    owner.AddControl(control);
    return control;
}

ControlBase* BindRow(BasicDialog& dialog, const ControlRow& row, const TriggerSet* triggers, RowSetUp setUp,
                     const RowFormat& formatOf)
{
    // The dialog is itself the owner; the widget comes from the dialog's item for row.item.
    return BindRowControl(dialog, dialog.Item(row.item), row, triggers, setUp, formatOf);
}

void BindRows(BasicDialog& dialog, std::span<const ControlRow> rows, const TriggerSet* triggers, RowSetUp setUp,
              const RowFormat& formatOf)
{
    for (const ControlRow& row : rows)
        BindRow(dialog, row, triggers, setUp, formatOf);
}
