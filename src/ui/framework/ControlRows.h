#pragma once
// The controls of a window's form as a table: one row per control, in the
// order the controls are bound, set up and entered in the window. A row names
// the form item, what kind of control stands there (which says how it is set
// up), the parameter it shows and its value format, its tooltip, and what a
// kind of its own needs (a menu's entries, a selector's list, a name box's
// length). The main panel and every editor bind their forms' controls through
// these rows.
//
// Binding is the same for every window: the control is found on the form,
// the window becomes its owner, its records are bound, it is set up and then
// entered in the window. How each kind is set up belongs to the controls
// (SetUpRowControl, ui/controls/RowSetUp.h); a window hands BindRow that
// set-up, or one of its own that adds to it (the panel's letter pictures).

#include "module/NameLists.h"
#include "module/TriggerSets.h"

#include <functional>
#include <span>
#include <vector>

class BasicDialog;
class ControlBase;
class ControlListener;
class QWidget;

enum class RowKind {
    Tracker,      ///< a slider with ticks of 4
    Menu,         ///< a value menu
    Lamp,         ///< a lit button
    Switch,       ///< an on/off button
    Select,       ///< an object selector with its selection list
    Button,       ///< a push button
    PopupSwitch,  ///< a switch that shows a popup; bound to `parameter` when it has one
    Name,         ///< a name box: one record per character from `parameter`
    Envelope,     ///< an envelope graph: the twelve rates and levels from `parameter`
    Spin,         ///< a spin box: its tooltip only
    Keyboard,     ///< the on-screen keyboard
    BitmapSwitch, ///< an on/off button that shows a picture
    BitmapButton, ///< a push button that shows a picture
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

/// Sets the row's control up as its kind says; widget and control are the
/// same object.
using RowSetUp = void (*)(QWidget& widget, ControlBase& control, const ControlRow& row);

/// The ids of the records a row binds, in binding order: none for parameter
/// 0; a name box's characters; an envelope's rates, then its levels, each as
/// attack 1 and 2, decay 1 and 2, release 1 and 2.
std::vector<int> RowRecords(const ControlRow& row);

/// Makes owner the owner of widget's control, binds its records (with the
/// row's trigger set, else triggers), sets it up with setUp and enters it in
/// owner. Null, and nothing done, when widget is not a control.
ControlBase* BindRowControl(ControlListener& owner, QWidget* widget, const ControlRow& row,
                            const TriggerSet* triggers, RowSetUp setUp, const RowFormat& formatOf = {});

/// BindRowControl for the row's item on the dialog's form (a popup's).
ControlBase* BindRow(BasicDialog& dialog, const ControlRow& row, const TriggerSet* triggers, RowSetUp setUp,
                     const RowFormat& formatOf = {});

/// BindRow for every row, in order.
void BindRows(BasicDialog& dialog, std::span<const ControlRow> rows, const TriggerSet* triggers, RowSetUp setUp,
              const RowFormat& formatOf = {});
