/*
 * Dispatches on a row's kind to the matching Setup call, casting either the control logic or the
 * widget to the class that kind needs. Popup switches and name boxes are cast through the widget,
 * while every other kind goes through the ControlBase side. A control of the wrong class for its
 * row makes the reference dynamic_cast throw std::bad_cast.
 */
#include "ui/controls/RowSetUp.h"

#include "core/MessageBox.h"
#include "ui/controls/ButtonLogic.h"
#include "ui/controls/EnvGraphLogic.h"
#include "ui/controls/KeyboardLogic.h"
#include "ui/controls/NameEditCtrl.h"
#include "ui/controls/ObjectSelectLogic.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/TrackerLogic.h"
#include "ui/controls/ValueMenuLogic.h"

void SetUpRowControl(QWidget& widget, ControlBase& control, const ControlRow& row)
{
    switch (row.kind) {
    case RowKind::Tracker:
        // Trackers always show ticks with a tick length of 4; whether a drag is undoable and
        // whether it previews live come from the row.
        dynamic_cast<TrackerLogic&>(control).Setup(row.tooltip, row.undoable, row.live, true, 4);
        break;
    case RowKind::Menu:
        // row.values is called only when it is set, so a menu without its own entries gets null.
        dynamic_cast<MenuLogic&>(control).Setup(row.other, row.icons, row.values ? &row.values() : nullptr,
                                                row.tooltip);
        break;
    case RowKind::Lamp:
        dynamic_cast<LitButtonLogic&>(control).Setup(row.captionPlacement, row.tooltip);
        break;
    case RowKind::Select:
        dynamic_cast<SelectLogic&>(control).Setup(row.objectKind, row.userBankOnly, row.showLocation,
                                                  QString::fromLatin1(row.popup), LoadResourceString(row.title),
                                                  row.tooltip);
        break;
    case RowKind::Switch:
    case RowKind::BitmapSwitch:
        dynamic_cast<SwitchLogic&>(control).Setup(row.tooltip);
        break;
    case RowKind::Button:
    case RowKind::BitmapButton:
        dynamic_cast<ButtonLogic&>(control).Setup(row.tooltip);
        break;
    case RowKind::PopupSwitch:
        dynamic_cast<PopupSwitchCtrl&>(widget).Setup(QString::fromLatin1(row.popup), row.tooltip);
        break;
    case RowKind::Name:
        dynamic_cast<NameCtrl&>(widget).Setup(row.length, row.tooltip);
        break;
    case RowKind::Envelope:
        dynamic_cast<EnvGraphLogic&>(control).Setup(row.tooltip);
        break;
    case RowKind::Spin:
        control.SetToolTipId(row.tooltip);
        break;
    case RowKind::Keyboard:
        dynamic_cast<KeyboardLogic&>(control).Setup(row.tooltip);
        break;
    }
}
