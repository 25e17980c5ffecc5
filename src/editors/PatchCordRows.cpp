/*
 * Binds the rows of a patch-cord popup. For row r it takes three consecutive parameters and
 * tooltips starting at the set's bases plus 3r. It binds the source menu, the destination menu and
 * the amount tracker with the set's trigger set, stores them in the caller's row array, and gives
 * each a screen-reader name.
 */
#include "editors/PatchCordRows.h"

#include "module/ValueFormats.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/Popup.h"

void BuildPatchCordRows(Popup& popup, const PatchCordRowSet& set, PatchCordRow* rows, int count)
{
    for (int r = 0; r < count; ++r) {
        // Example: with firstParameter P, row 2 (cord 3) uses P+6, P+7 and P+8, and tooltips
        // firstTooltip+6 to +8.
        const int first = set.firstParameter + 3 * r;
        const int tip = set.firstTooltip + 3 * r;
        const ControlRow cord[3] = {
            {set.items[r][0], RowKind::Menu, first, vf::Number, tip, set.sources},
            {set.items[r][1], RowKind::Menu, first + 1, vf::Number, tip + 1, set.destinations},
            {set.items[r][2], RowKind::Tracker, first + 2, vf::Number, tip + 2},
        };
        PatchCordRow& row = rows[r];
        // A control bound as another type casts to null, and the naming loop below then skips that
        // part.
        row.source = dynamic_cast<MenuCtrl*>(BindRow(popup, cord[0], set.triggers, SetUpRowControl));
        row.destination = dynamic_cast<MenuCtrl*>(BindRow(popup, cord[1], set.triggers, SetUpRowControl));
        row.amount = dynamic_cast<TrackerCtrl*>(BindRow(popup, cord[2], set.triggers, SetUpRowControl));
        // What a screen reader calls them: the row's number and the part.
        const QString cordName = QStringLiteral("Cord %1 ").arg(r + 1);
        const std::pair<QWidget*, const char*> parts[] = {
            {row.source, "Source"}, {row.destination, "Destination"}, {row.amount, "Amount"}};
        for (const auto& [widget, part] : parts)
            if (widget)
                widget->setAccessibleName(cordName + QLatin1String(part));
    }
}
