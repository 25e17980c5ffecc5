/*
 * Wraps Qt's standard widgets so that each one joins the control framework. Every constructor ties
 * the ControlBase part to its widget with SetControlWindow and then gives the widget the shared
 * style's colours, and every context-menu event opens the common control menu. The numeric edit
 * sends its text when it loses the focus. The list box adds a focus frame and manages what a
 * screen reader hears when it gains the focus or its current entry changes. The spin button paints
 * the parent's skin under itself.
 */
#include "ui/controls/EditCtrls.h"

#include "core/resources/GlobalStyle.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QPainter>

void ApplyControlColours(QWidget* widget)
{
    // Without a global style the widget keeps its own palette unchanged.
    const GlobalStyle* style = TheGlobalStyle();
    if (!style)
        return;
    QPalette palette = widget->palette();
    // Base and Window both get the background colour, since text fields fill with Base while other
    // widgets fill with Window.
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
        palette.setColor(role, style->Colour(BackgroundColour));
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, style->Colour(ForegroundColour));
    style->SetDisabledColours(&palette);
    widget->setPalette(palette);
}

EditCtrl::EditCtrl(ControlListener* owner, QWidget* parent) : QLineEdit(parent), ControlBase(owner)
{
    SetControlWindow(this);
    ApplyControlColours(this);
}

void EditCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

NumericEditCtrl::NumericEditCtrl(ControlListener* owner, QWidget* parent) : QLineEdit(parent), NumericEditLogic(owner)
{
    SetControlWindow(this);
    ApplyControlColours(this);
}

void NumericEditCtrl::focusOutEvent(QFocusEvent* event)
{
    // The text is committed before the base handler runs, so a number that was typed and then left
    // with Tab or a click is still sent.
    Commit(text());
    QLineEdit::focusOutEvent(event);
}

void NumericEditCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

ComboCtrl::ComboCtrl(QWidget* parent) : QComboBox(parent), ControlBase(nullptr)
{
    SetControlWindow(this);
    ApplyControlColours(this);
}

void ComboCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

ListCtrl::ListCtrl(ControlListener* owner, QWidget* parent) : QTreeView(parent), ControlBase(owner)
{
    SetControlWindow(this);
    // With no root decoration the first column loses its expand indent, and the tree view reads as
    // a flat report list.
    setRootIsDecorated(false);
    ApplyControlColours(this);
}

void ListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

TreeCtrl::TreeCtrl(ControlListener* owner, QWidget* parent) : QTreeWidget(parent), ControlBase(owner)
{
    SetControlWindow(this);
    ApplyControlColours(this);
}

void TreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

ListBoxCtrl::ListBoxCtrl(ControlListener* owner, QWidget* parent) : QListWidget(parent), ControlBase(owner)
{
    SetControlWindow(this);
    ApplyControlColours(this);
}

void ListBoxCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

void ListBoxCtrl::paintEvent(QPaintEvent* event)
{
    // The list paints first, and the focus frame is drawn over its viewport afterwards. Drawing
    // the frame first would let the list cover it.
    QListWidget::paintEvent(event);
    const GlobalStyle* style = TheGlobalStyle();
    if (style && GlobalStyle::ShowsFocus(hasFocus(), !isEnabled())) {
        QPainter painter(viewport());
        // The frame drawing gets the list's base brush as its background.
        painter.setBackground(viewport()->palette().base());
        style->DrawFocusFrame(&painter, viewport()->rect());
    }
}

void ListBoxCtrl::focusInEvent(QFocusEvent* event)
{
    // This is read before the base handler, which can make an entry current by itself. Only a list
    // that already had a current entry gets the queued announcement.
    const bool hadCurrent = currentIndex().isValid();
    QListWidget::focusInEvent(event);
    // Repainting the viewport makes paintEvent add or drop the focus frame.
    viewport()->update();
    // A reader hears the entry the keys reach as the list takes the focus
    // (a line that says why there are no entries, chosen by nobody), after
    // the list itself; the list view tells it only when that entry changes.
    if (hadCurrent && QAccessible::isActive())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The call is queued, so it runs after the focus change has been handled and the
                // reader has heard the list itself. The focus, the current entry or the reader may
                // have gone by then, so all three are checked again.
                if (!hasFocus() || !currentIndex().isValid() || !QAccessible::isActive())
                    return;
                QAccessibleEvent told(this, QAccessible::Focus);
                // The child is the current row, so the reader names that entry.
                told.setChild(currentRow());
                QAccessible::updateAccessibility(&told);
            },
            Qt::QueuedConnection);
}

void ListBoxCtrl::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    viewport()->update();
}

void ListBoxCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The list view tells a reader its current entry as the focus. A list
    // the program fills while the user is elsewhere (the ports that came)
    // has not the focus: a reader would announce it as if it had.
    if (hasFocus())
        QListWidget::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

SpinButtonCtrl::SpinButtonCtrl(QWidget* parent) : QSpinBox(parent), ControlBase(nullptr)
{
    SetControlWindow(this);
    ApplyControlColours(this);
}

void SpinButtonCtrl::paintEvent(QPaintEvent* event)
{
    if (const GlobalStyle* style = TheGlobalStyle()) {
        QPainter p(this);
        // The widget origin is mapped into the parent's coordinates so that the skin drawn here
        // lines up with what the parent painted around it. Qt's spin box then paints over it.
        style->PaintControlBackground(&p, parentWidget() ? mapTo(parentWidget(), QPoint()) : QPoint(), rect());
    }
    QSpinBox::paintEvent(event);
}

void SpinButtonCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}
