/*
 * Implements the three self-drawn push buttons: one with a caption, one with a picture and one
 * with a colour swatch. Mouse and key events pass through shared templates into the ButtonLogic or
 * ColourSwatchLogic base, which holds the press and capture state. Each paintEvent builds a
 * ButtonFace from that state and gives it to the global style, painting only a background when
 * there is no style. ButtonAccessible reports the button's pressed state to a screen reader, and
 * its Press action runs the same steps as the space bar.
 */
#include "ui/controls/ButtonCtrl.h"

#include "core/resources/GlobalStyle.h"
#include "ui/framework/Caption.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

bool controlevents::IsSpace(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Space;
}

namespace {

// Only the left button reaches the logic; presses of any other button return without touching it
// or accepting the event.
template <class Logic>
void PressEvent(Logic& logic, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    logic.MousePress();
    event->accept();
}

template <class Logic>
void ReleaseEvent(Logic& logic, QWidget* widget, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The release counts as inside only when its point lies in the widget's own rect, so dragging
    // off the button before letting go passes false.
    logic.MouseRelease(widget->rect().contains(event->position().toPoint()));
    event->accept();
}

// Only the space bar is handled here; any other key is ignored so that Qt hands it on to the
// parent widget.
template <class Logic>
void KeyDown(Logic& logic, QKeyEvent* event, QWidget* widget)
{
    if (controlevents::IsSpace(event)) {
        logic.SpaceDown();
        event->accept();
        return;
    }
    event->ignore();
}

template <class Logic>
void KeyRelease(Logic& logic, QKeyEvent* event)
{
    if (event->isAutoRepeat()) // a held key repeats its press, not its release
        return;
    // Every non-repeated release calls KeyUp; the flag tells the logic whether the key was the
    // space bar, which clicks.
    logic.KeyUp(controlevents::IsSpace(event));
}

} // namespace

// The logic repaints and sends its command through the surface; without SetSurface, both Repaint
// and SendCommand do nothing.
ButtonCtrl::ButtonCtrl(ControlListener* owner, QWidget* parent) : SelfDrawnControl(parent), ButtonLogic(owner)
{
    SetSurface(this);
    SetControlWindow(this);
}

ButtonFace ButtonCtrl::MakeFace(QPainter* painter) const
{
    return CentredFace(painter, Face());
}

QString ButtonCtrl::ShownCaption() const
{
    // The face is built without a painter, only so that the style can work out the text it would
    // show.
    ButtonFace face = MakeFace(nullptr);
    face.text = Caption();
    return GlobalStyle::ShownButtonText(face);
}

void ButtonCtrl::GetToolTipText(QString* out)
{
    ButtonLogic::GetToolTipText(out);
    // The tooltip stays as it is when out is null or the caption is shown whole; otherwise the
    // whole caption is put on a line above it, or becomes the tooltip when there was none.
    if (!out || ShownCaption() == Caption())
        return;
    const QString whole = AccessibleNameFromCaption(Caption());
    *out = out->isEmpty() ? whole : whole + QLatin1Char('\n') + *out;
}

void ButtonCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ButtonFace face = MakeFace(&painter);
    face.text = Caption();
    if (const GlobalStyle* style = Style())
        style->DrawTextButton(face);
    else
        PaintBackground(painter, rect());
}

void ButtonCtrl::mousePressEvent(QMouseEvent* event)
{
    PressEvent<ButtonLogic>(*this, event);
}

void ButtonCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click comes as this event instead.
    PressEvent<ButtonLogic>(*this, event);
}

void ButtonCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    ReleaseEvent<ButtonLogic>(*this, this, event);
}

void ButtonCtrl::keyPressEvent(QKeyEvent* event)
{
    KeyDown<ButtonLogic>(*this, event, this);
}

void ButtonCtrl::keyReleaseEvent(QKeyEvent* event)
{
    KeyRelease<ButtonLogic>(*this, event);
}

void ButtonCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

// ---- bitmap button ------------------------------------------------------------------------------

BitmapButtonCtrl::BitmapButtonCtrl(ControlListener* owner, const QPixmap& normal, const QPixmap& disabled,
                                   QWidget* parent)
    : ButtonCtrl(owner, parent)
{
    SetBitmaps(normal, disabled);
}

void BitmapButtonCtrl::SetBitmaps(const QPixmap& normal, const QPixmap& disabled)
{
    m_normal = normal;
    m_disabled = disabled;
    // A 20x16 picture gives a 26x21 button; a null normal picture leaves the size unchanged.
    if (!m_normal.isNull())
        resize(m_normal.width() + 6, m_normal.height() + 5);
    update();
}

void BitmapButtonCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ButtonFace face = MakeFace(&painter);
    // The picture shown follows the face's disabled state, not the widget's.
    face.bitmap = face.disabled ? &m_disabled : &m_normal;
    if (const GlobalStyle* style = Style())
        style->DrawBitmapButton(face);
    else
        PaintBackground(painter, rect());
}

// ---- colour swatch ------------------------------------------------------------------------------

ColourSwatchCtrl::ColourSwatchCtrl(ControlListener* owner, QWidget* parent)
    : SelfDrawnControl(parent), ColourSwatchLogic(owner)
{
    SetSurface(this);
    SetControlWindow(this);
    // The chooser packs the chosen colour as 0x00BBGGRR, with red in the low byte: red 0x12, green
    // 0x34 and blue 0x56 give 0x00563412. A cancelled dialog returns an invalid colour, which
    // becomes nullopt.
    SetChooser([this](std::uint32_t initial) -> std::optional<std::uint32_t> {
        const QColor start = ColorFromColorRef(initial);
        const QColor chosen = QColorDialog::getColor(start, this, QString());
        if (!chosen.isValid())
            return std::nullopt;
        return std::uint32_t(chosen.red()) | std::uint32_t(chosen.green()) << 8 | std::uint32_t(chosen.blue()) << 16;
    });
}

void ColourSwatchCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const FaceState state = Face();
    ButtonFace face = CentredFace(&painter, state);
    // The swatch shows the parameter's value, or 0 when no parameter is bound; with no style, the
    // whole widget is filled with it.
    face.swatch = ColorFromColorRef(Colour());
    if (const GlobalStyle* style = Style())
        style->DrawColourButton(face);
    else
        painter.fillRect(rect(), face.swatch);
}

void ColourSwatchCtrl::mousePressEvent(QMouseEvent* event)
{
    PressEvent<ColourSwatchLogic>(*this, event);
}

void ColourSwatchCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    PressEvent<ColourSwatchLogic>(*this, event);
}

void ColourSwatchCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    ReleaseEvent<ColourSwatchLogic>(*this, this, event);
}

void ColourSwatchCtrl::keyPressEvent(QKeyEvent* event)
{
    KeyDown<ColourSwatchLogic>(*this, event, this);
}

void ColourSwatchCtrl::keyReleaseEvent(QKeyEvent* event)
{
    KeyRelease<ColourSwatchLogic>(*this, event);
}

void ColourSwatchCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

// ------------------------------------------------------------------ what a screen reader is told

namespace {

// A push button: pressed while held down or while it holds the mouse;
// Press does what the space bar does.
class ButtonAccessible : public ControlAccessible {
public:
    ButtonAccessible(QWidget* control, ButtonLogic& button)
        : ControlAccessible(control, QAccessible::Button,
                            [&button] {
                                // Pressing through a screen reader runs the same sequence as a
                                // space bar press and release, so it clicks once.
                                button.SpaceDown();
                                button.KeyUp(true);
                            }),
          m_button(button)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = ControlAccessible::state();
        // The button counts as pressed while a key holds it down or while it holds the mouse
        // capture.
        s.pressed = m_button.IsPressed() || m_button.HoldsCapture();
        return s;
    }

private:
    ButtonLogic& m_button;
};

} // namespace

ControlAccessible* ButtonCtrl::NewAccessible()
{
    return new ButtonAccessible(this, *this);
}

ControlAccessible* ColourSwatchCtrl::NewAccessible()
{
    // A colour swatch is a ButtonLogic too, so it uses the same push-button presentation.
    return new ButtonAccessible(this, *this);
}
