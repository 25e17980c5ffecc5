#pragma once
// A value menu button made for a test: placed, captioned, bound and set up.
#include "ui/controls/ValueMenuCtrl.h"

#include <QRect>

inline MenuCtrl* MakeValueMenu(ControlListener* owner, QWidget* parent, const QRect& geometry, const QString& caption,
                               ParamRecord* record, const NameMap* values, int iconStrip, bool allowOther)
{
    auto* menu = new MenuCtrl(owner, parent);
    menu->setGeometry(geometry);
    menu->SetCaption(caption);
    menu->BindParameter(nullptr, 0, record);
    menu->Setup(allowOther, iconStrip, values, 0);
    return menu;
}
