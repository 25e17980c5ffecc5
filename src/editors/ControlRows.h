#pragma once
// The controls of an editor's form as a table: one row per control, in the
// order the controls are bound, set up and entered in the editor. A row names
// the form item, what kind of control stands there (which says how it is set
// up), the parameter it shows and its value format, its tooltip, and what a
// kind of its own needs (a menu's entries, a selector's list, a name box's
// length). Every editor binds its form's controls through these rows.

#include "module/NameLists.h"
#include "module/TriggerSets.h"

#include <functional>
#include <span>

class ControlBase;
class Popup;

enum class RowKind {
    Tracker,     ///< a slider with ticks of 4
    Menu,        ///< a value menu
    Lamp,        ///< a lit button
    Switch,      ///< an on/off button
    Select,      ///< an object selector with its selection list
    Button,      ///< a push button
    PopupSwitch, ///< a switch that shows a popup; bound to nothing
    Name,        ///< a name box: one record per character from `parameter`
    Envelope,    ///< an envelope graph: the twelve rates and levels from `parameter`
};

struct ControlRow {
    int item;
    RowKind kind;
    int parameter = 0; ///< the record bound; 0: none
    int format = 0;    ///< the value format
    int tooltip = 0;
    NameMap& (*values)() = nullptr; ///< a menu's entries
    bool other = false;             ///< a menu's "Other..." entry
    int icons = 0;                  ///< a menu's icon strip
    int captionPlacement = 3;       ///< a lamp's caption
    int objectKind = 0;             ///< a selector's objects
    bool userBankOnly = false;      ///< a selector offers the user bank only
    bool showLocation = false;      ///< a selector shows where its object is
    const char* popup = nullptr;    ///< a selector's list, a switch's popup
    unsigned title = 0;             ///< a selector's list title (a string id)
    int length = 0;                 ///< a name box's characters
    bool undoable = false;          ///< a slider's drag is one undo step, between markers
    bool live = false;              ///< a slider previews its value while it is dragged
    /// The row's own trigger set instead of the table's; none for a row
    /// that follows the table.
    const TriggerSet& (*triggers)() = nullptr;
};

/// The value format a table gives a row; unset: the row's own.
using RowFormat = std::function<int(const ControlRow& row)>;

/// Finds the row's control on the popup's form, makes the popup its owner,
/// binds its records (with the row's trigger set, else triggers) and sets it
/// up, then enters it in the popup. Null, and nothing done, when the form has
/// no control there.
ControlBase* BindRow(Popup& popup, const ControlRow& row, const TriggerSet* triggers, const RowFormat& formatOf = {});

/// BindRow for every row, in order.
void BindRows(Popup& popup, std::span<const ControlRow> rows, const TriggerSet* triggers,
              const RowFormat& formatOf = {});
