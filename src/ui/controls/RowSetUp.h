#pragma once
// How each kind of control row (ui/framework/ControlRows.h) is set up: the
// set-up the main panel and the editors hand BindRow and BindRows.

#include "ui/framework/ControlRows.h"

/// Sets the row's control up as its kind says: a slider with ticks of 4 (a
/// drag one undo step, a live preview, as the row says), a value menu with
/// the row's entries, "Other..." and icons, a lamp with its caption placed,
/// a selector with its objects and list, a switch that shows its popup, a
/// name box of the row's length; every kind with the row's tooltip.
void SetUpRowControl(QWidget& widget, ControlBase& control, const ControlRow& row);
