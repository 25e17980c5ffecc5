#pragma once
// One editor popup of the program as the main panel makes it at the first
// connect. The editors live in a layer above the panel: the program hands
// the panel their table (editors/EditorPopups.h), one row per editor, the
// only place an editor of the panel is registered. From its row the panel
// takes the editor's slot (its place in the table), the switch that shows
// it, the switch's pseudo-parameter record (whose edits the panel does not
// record) and its entry among the named popups.

#include <QString>

#include <memory>

class PopupBase;
class View;

struct EditorPopupRow {
    /// Its registry and settings name; the panel's switch that shows it names it too.
    const char* name;
    /// Makes it under that name, top-level, with the view as parent listener and window.
    std::unique_ptr<PopupBase> (*make)(const QString& name, View& view);
    /// The panel's switch that shows it: a PopupSwitchCtrl of the panel's form, item<switchItem>.
    int switchItem;
    /// The switch's tooltip.
    int tooltip;
    /// The switch's pseudo-parameter, a record of the panel whose edits are
    /// not recorded; 0: none (the switch only shows and hides the popup).
    int parameter = 0;
};
