/*
 * Implements the widget side that every self-drawn control shares. Calls from the control's logic
 * (repaint, focus, enabled state, measuring text) map onto the QWidget. A caption change also
 * updates the accessible name and tells screen readers. The command notification goes to a handler
 * if one is set, otherwise up to the nearest BasicDialog. Painting falls back to the palette when
 * no global style exists.
 */
#include "ui/controls/SelfDrawnControl.h"

#include "core/resources/GlobalStyle.h"
#include "ui/controls/ButtonLogic.h"
#include "ui/framework/BasicDialog.h"
#include "ui/framework/Caption.h"
#include "ui/framework/ItemId.h"

#include <QFontMetrics>
#include <QPainter>

void PaintControlContent(QPainter& painter, const QRect& area, bool disabled,
                         const std::function<void(QPainter&)>& paint)
{
    // With no style there is no disabled look: paint draws straight onto the painter.
    if (const GlobalStyle* style = TheGlobalStyle())
        style->PaintContent(&painter, area, disabled, paint);
    else
        paint(painter);
}

SelfDrawnControl::SelfDrawnControl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    InstallControlAccessibility();
}

ControlAccessible* SelfDrawnControl::NewAccessible()
{
    return new ControlAccessible(this, QAccessible::StaticText);
}

void SelfDrawnControl::SetCaption(const QString& caption)
{
    // The same caption again changes nothing (a reader would be told a
    // name change all the same).
    const QString name = AccessibleNameFromCaption(caption);
    // Both the caption and the derived accessible name must match before the call is skipped.
    if (caption == m_caption && accessibleName() == name)
        return;
    m_caption = caption;
    setAccessibleName(name);
    // The subclass hook runs before update(), so any new layout is in place for the next paint.
    CaptionChanged();
    update();
    AnnounceControlChange(this);
}

void SelfDrawnControl::Repaint(bool now)
{
    // A hidden control never paints at once; it only queues an update.
    if (now && isVisible())
        repaint();
    else
        update();
    // The logic repaints whenever what the control shows changes.
    AnnounceControlChange(this);
}

void SelfDrawnControl::TakeFocus()
{
    setFocus(Qt::MouseFocusReason);
}

bool SelfDrawnControl::HasKeyboardFocus() const
{
    return hasFocus();
}

bool SelfDrawnControl::IsWindowEnabled() const
{
    return isEnabled();
}

void SelfDrawnControl::SetWindowEnabled(bool enabled)
{
    setEnabled(enabled);
}

void SelfDrawnControl::SendCommand()
{
    // The handler gets m_controlId as stored, which may be -1, while the dialog gets ControlId().
    if (m_commandHandler) {
        m_commandHandler(m_controlId);
        return;
    }
    // If no BasicDialog encloses the control, the notification is dropped.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* dialog = qobject_cast<BasicDialog*>(w)) {
            dialog->OnCommand(ControlId());
            return;
        }
}

int SelfDrawnControl::ControlId() const
{
    return m_controlId >= 0 ? m_controlId : ItemIdOf(this);
}

QSize SelfDrawnControl::ClientSize() const
{
    return size();
}

QSize SelfDrawnControl::TextSize(const QString& text) const
{
    const QFontMetrics metrics(font());
    // The height is the font's line height, so an empty text measures 0 wide but a full line high.
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

const GlobalStyle* SelfDrawnControl::Style()
{
    return TheGlobalStyle();
}

ButtonFace SelfDrawnControl::CentredFace(QPainter* painter, const FaceState& state) const
{
    ButtonFace face;
    face.painter = painter;
    face.rect = rect();
    face.originInParent = OriginInParent();
    face.disabled = state.disabled;
    face.pressed = state.pressed;
    face.focused = state.focused;
    face.style = buttonstyle::BS_CENTER | buttonstyle::BS_VCENTER;
    return face;
}

QPoint SelfDrawnControl::OriginInParent() const
{
    // A control with no parent counts its origin as (0, 0).
    return parentWidget() ? mapTo(parentWidget(), QPoint(0, 0)) : QPoint(0, 0);
}

void SelfDrawnControl::PaintBackground(QPainter& painter, const QRect& rect) const
{
    if (const GlobalStyle* style = Style()) {
        // The colour fill goes first, so any area the skin leaves unpainted shows the background
        // colour.
        painter.fillRect(rect, style->Colour(BackgroundColour));
        style->PaintControlBackground(&painter, OriginInParent(), rect);
    } else {
        painter.fillRect(rect, palette().window());
    }
}
