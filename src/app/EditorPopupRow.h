#pragma once
// One editor popup of the program as the main panel makes it at the first
// connect. The editors live in a layer above the panel: the program hands
// the panel their table (editors/EditorPopups.h), one row per editor, the
// only place an editor of the panel is registered.

#include <QString>

#include <memory>

class PopupBase;
class View;

struct EditorPopupRow {
    /// The View::PopupSlot it fills.
    int slot;
    /// Its registry and settings name; the panel's switch that shows it names it too.
    const char* name;
    /// Makes it under that name, top-level, with the view as parent listener and window.
    std::unique_ptr<PopupBase> (*make)(const QString& name, View& view);
};
