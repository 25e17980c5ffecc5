#pragma once
// The editor popups the main panel makes at the first connect: the master
// settings, the preset editor, the real-time controllers, the arp pattern
// editor and the multisetup editor. The program hands this table to the
// panel (View::SetEditorPopups). An editor of the panel is registered here
// and nowhere else, in one row: its name (which the panel's switch for it
// names), its maker, its switch on the panel (the form's item, its tooltip)
// and the switch's pseudo-parameter. Its slot is its place in the table.

#include "app/EditorPopupRow.h"

#include <vector>

/// The program's editor popups, one row each, in the order of their slots.
const std::vector<EditorPopupRow>& EditorPopupRows();
