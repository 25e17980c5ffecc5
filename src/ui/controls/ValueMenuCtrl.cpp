/*
 * Implements the value menu widget for the three logic kinds: it paints the button with the
 * current value's icon, drops the menu down for the logic, runs the "Other..." slider popup,
 * forwards left-button and key-release input, and builds what screen readers are told. The logic
 * decides when a menu opens and what to do with its result; RunMenu blocks in the popup's own
 * event loop, and m_menu points at the popup only for that time. The three explicit instantiations
 * at the end are the MenuWidget types this file compiles.
 */
#include "ui/controls/ValueMenuCtrl.h"

#include "core/Settings.h"
#include "core/resources/GlobalStyle.h"
#include "ui/controls/CurveIcons.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/framework/CommandIds.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

// Pixmaps are rebuilt only when the strip id or the text colour changes or the cache is empty, so
// repeated paints reuse them; without a strip or value list the cache is cleared. m_iconStrip is
// updated on each call, including to 0.
template <class Logic>
const std::vector<QPixmap>& MenuWidget<Logic>::Icons()
{
    const GlobalStyle* style = Style();
    const QColor ink = style ? style->TextColour(false) : palette().color(QPalette::WindowText);
    const int strip = Logic::IconBitmapId();
    if (!strip || !Logic::m_values) {
        m_icons.clear();
    } else if (strip != m_iconStrip || ink != m_iconInk || m_icons.empty()) {
        m_icons = curveicons::MakeStrip(strip, *Logic::m_values, ink);
        m_iconInk = ink;
    }
    m_iconStrip = strip;
    return m_icons;
}

template <class Logic>
std::optional<int> MenuWidget<Logic>::RunMenu(const std::vector<ValueMenuItem>& items)
{
    if (items.empty())
        return std::nullopt;
    const bool plain = GetGlobalConfigurations().GetBool(ReaderFriendly);
    ValueMenuPopup menu(items, &Icons(), plain, this);
    menu.SetCurrent(0); // opens with its first item highlighted
    // m_menu points at this local popup and is cleared before the popup is destroyed on return.
    m_menu = &menu;
    const std::optional<int> chosen = menu.Exec(mapToGlobal(QPoint(0, 0)));
    m_menu = nullptr;
    return chosen;
}

template <class Logic>
void MenuWidget<Logic>::RunOtherPopup(ParamRecord* record)
{
    PopupTrackerDlg popup(Logic::PlainCaption(), false, Logic::GetOwner(), this, mapToGlobal(QPoint(0, 0)), this);
    popup.Configure(Logic::PlainCaption(), record, Logic::GetValueFormat(), true, 4);
    popup.exec();
}

template <class Logic>
void MenuWidget<Logic>::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const FaceState state = Logic::Face();
    ButtonFace face = CentredFace(&painter, state);
    face.text = Logic::Text();
    // The current value's picture, where the menu has an icon strip.
    if (const ParamRecord* main = Logic::MainParameter(); main && !Icons().empty()) {
        face.imageList = &m_icons;
        // The picture is indexed from the range's minimum: minimum -1 and value 2 pick picture 3.
        face.imageIndex = main->value - main->minimum;
    }
    if (const GlobalStyle* style = Style())
        style->DrawTextButton(face);
    else
        PaintBackground(painter, rect());
}

template <class Logic>
void MenuWidget<Logic>::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Logic::MousePress();
    event->accept();
}

template <class Logic>
void MenuWidget<Logic>::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    // The logic is told whether the release landed inside the button, so dragging off it before
    // letting go can be told apart.
    Logic::MouseRelease(rect().contains(event->position().toPoint()));
}

template <class Logic>
void MenuWidget<Logic>::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    // Auto-repeat releases are ignored, so a held key gives one release; the logic learns only
    // whether it was Space.
    Logic::KeyUp(event->key() == Qt::Key_Space);
}

template <class Logic>
void MenuWidget<Logic>::contextMenuEvent(QContextMenuEvent* event)
{
    Logic::ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

template class MenuWidget<MenuLogic>;
template class MenuWidget<FXMenuLogic>;
template class MenuWidget<MasterFXMenuLogic>;

// ------------------------------------------------------------------ what a screen reader is told

namespace {

// A value menu: a button with a popup whose name carries the value shown;
// its open list is its child, where a reader walking the tree finds it
// (popups are no windows of the application's own).
class MenuAccessible : public PopupButtonAccessible {
public:
    // The press action goes through the same Space-release path the keyboard uses, and the name is
    // read from the logic on each query, so it follows the value; both lambdas hold the logic by
    // reference.
    MenuAccessible(QWidget* control, MenuLogic& menu)
        : PopupButtonAccessible(control, [&menu] { menu.KeyUp(true); }, [&menu] { return menu.Text(); })
    {
    }

    // While the drop-down is open one extra child is reported, after the button's own children.
    int childCount() const override { return PopupButtonAccessible::childCount() + (OpenList() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override
    {
        if (QWidget* list = OpenList(); list && index == PopupButtonAccessible::childCount())
            return QAccessible::queryAccessibleInterface(list);
        return PopupButtonAccessible::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (QWidget* list = OpenList(); list && child && child->object() == list)
            return PopupButtonAccessible::childCount();
        return PopupButtonAccessible::indexOfChild(child);
    }

protected:
    bool IsOpen() const override { return OpenList() != nullptr; }

private:
    // The drop-down while it is open; null otherwise.
    QWidget* OpenList() const
    {
        // Only direct child popups are searched; RunMenu creates the popup with this widget as its
        // parent.
        for (ValueMenuPopup* popup : widget()->findChildren<ValueMenuPopup*>(Qt::FindDirectChildrenOnly))
            if (popup->isVisible())
                return popup;
        return nullptr;
    }
};

} // namespace

ControlAccessible* NewMenuAccessible(QWidget* control, MenuLogic& logic)
{
    return new MenuAccessible(control, logic);
}
