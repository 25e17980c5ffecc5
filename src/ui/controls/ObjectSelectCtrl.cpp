/*
 * Puts SelectLogic on a self-drawn Qt widget. Mouse and key events become calls on the logic
 * (MousePress, MouseRelease, KeyUp), and the logic decides whether the popup opens. Painting draws
 * the logic's Text() as a button face. A screen reader sees a popup button whose press is the same
 * KeyUp(true) that a space release gives, and whose open state is the logic's IsOpen().
 */
#include "ui/controls/ObjectSelectCtrl.h"

#include "core/resources/GlobalStyle.h"
#include "ui/framework/CommandIds.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

SelectCtrl::SelectCtrl(ControlListener* owner, QWidget* parent) : SelfDrawnControl(parent), SelectLogic(owner)
{
    SetSurface(this);
    SetControlWindow(this);
    setFocusPolicy(Qt::StrongFocus);
}

void SelectCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const FaceState state = Face();
    ButtonFace face = CentredFace(&painter, state);
    face.text = Text();
    if (const GlobalStyle* style = Style())
        style->DrawTextButton(face);
    else
        PaintBackground(painter, rect());
}

void SelectCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        MousePress();
}

void SelectCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        MouseRelease(rect().contains(event->position().toPoint()));
}

void SelectCtrl::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat releases are dropped, so holding space toggles the popup once rather than on
    // every repeat.
    if (event->isAutoRepeat())
        return;
    KeyUp(event->key() == Qt::Key_Space);
}

void SelectCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

// ------------------------------------------------------------------ what a screen reader is told

namespace {

// A button with a popup whose name carries the object's name.
class SelectAccessible : public PopupButtonAccessible {
public:
    SelectAccessible(QWidget* control, SelectLogic& select)
        : PopupButtonAccessible(control, [&select] { select.KeyUp(true); }, [&select] { return select.Text(); }),
          m_select(select)
    {
    }

protected:
    bool IsOpen() const override { return m_select.IsOpen(); }

private:
    SelectLogic& m_select;
};

} // namespace

ControlAccessible* SelectCtrl::NewAccessible()
{
    return new SelectAccessible(this, *this);
}
