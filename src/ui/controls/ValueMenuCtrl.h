#pragma once
// The value menu buttons: MenuCtrl and the effects variants FXMenuCtrl and
// MasterFXMenuCtrl. The logic is MenuLogic; these widgets paint the button
// (with the current value's icon where the menu has an icon strip), drop the
// menu down at the button (ValueMenuPopup: columns of sixteen, its first item
// highlighted, drawn in the skin's colours unless ReaderFriendly asks for
// plain items) and run the slider popup for "Other...".

#include "ui/controls/SelfDrawnControl.h"
#include "ui/controls/ValueMenuLogic.h"
#include "ui/controls/ValueMenuPopup.h"

#include <QColor>
#include <QPixmap>

#include <vector>

/// What a reader is told of a value menu (ValueMenuCtrl.cpp).
ControlAccessible* NewMenuAccessible(QWidget* control, MenuLogic& logic);

template <class Logic>
class MenuWidget : public SelfDrawnControl, public Logic {
public:
    explicit MenuWidget(ControlListener* owner, QWidget* parent) : SelfDrawnControl(parent), Logic(owner)
    {
        Logic::SetSurface(this);
        Logic::SetControlWindow(this);
        setFocusPolicy(Qt::StrongFocus);
    }
    ControlAccessible* NewAccessible() override { return NewMenuAccessible(this, *this); }
    /// The menu while it is open (tests drive it with keys); null otherwise.
    ValueMenuPopup* OpenMenuWidget() const { return m_menu; }
    /// The icons of the menu's strip (picture i for value i) in the text
    /// colour of now; empty without a strip.
    const std::vector<QPixmap>& Icons();

protected:
    std::optional<int> RunMenu(const std::vector<ValueMenuItem>& items) override;
    void RunOtherPopup(ParamRecord* record) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    ValueMenuPopup* m_menu = nullptr;
    std::vector<QPixmap> m_icons;
    QColor m_iconInk;
    int m_iconStrip = 0;
};

class MenuCtrl : public MenuWidget<MenuLogic> {
    Q_OBJECT
public:
    explicit MenuCtrl(ControlListener* owner = nullptr, QWidget* parent = nullptr) : MenuWidget(owner, parent) {}
    // As a form builds it; the owner is set when the control is bound.
    explicit MenuCtrl(QWidget* parent) : MenuCtrl(nullptr, parent) {}
};

class FXMenuCtrl : public MenuWidget<FXMenuLogic> {
    Q_OBJECT
public:
    explicit FXMenuCtrl(ControlListener* owner = nullptr, QWidget* parent = nullptr) : MenuWidget(owner, parent) {}
    // As a form builds it; the owner is set when the control is bound.
    explicit FXMenuCtrl(QWidget* parent) : FXMenuCtrl(nullptr, parent) {}
};

class MasterFXMenuCtrl : public MenuWidget<MasterFXMenuLogic> {
    Q_OBJECT
public:
    explicit MasterFXMenuCtrl(ControlListener* owner = nullptr, QWidget* parent = nullptr) : MenuWidget(owner, parent) {}
    // As a form builds it; the owner is set when the control is bound.
    explicit MasterFXMenuCtrl(QWidget* parent) : MasterFXMenuCtrl(nullptr, parent) {}
};
