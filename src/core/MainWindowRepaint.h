#pragma once
// Repainting the main window from code below the user interface. A wait for
// the module blocks the user-interface thread; on every pass it has the main
// window paint at once what has changed (not the whole window). Core knows no widgets: the application installs what
// repaints its window, and until then (and in tests) there is nothing to do.

#include <functional>

/// Installs the repaint of the main window; an empty function removes it.
/// User-interface thread only.
void SetMainWindowRepaint(std::function<void()> repaint);

/// Paints what has changed in the main window now, when a repaint is installed.
void RepaintMainWindow();
