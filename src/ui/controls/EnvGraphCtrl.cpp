/*
 * Connects EnvGraphLogic to a real widget. The constructor registers the widget as the logic's
 * surface, so the logic can measure text and lay out its rectangles. paintEvent draws those
 * rectangles and ShownValues through PointPosition. The mouse and key handlers turn Qt events into
 * the logic's MousePress, MouseMove, MouseRelease, KeyPress and KeyRelease calls. An accessible
 * interface reports the selected point as the control's name and value, and every point in its
 * description, so that edits are spoken.
 */
#include "ui/controls/EnvGraphCtrl.h"

#include "core/resources/GlobalStyle.h"
#include "ui/framework/CommandIds.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <array>

EnvGraphCtrl::EnvGraphCtrl(ControlListener* owner, QWidget* parent) : SelfDrawnControl(parent), EnvGraphLogic(owner)
{
    // Without a surface, LayOut returns at once and every rectangle stays empty, so the surface
    // must be set before the first resize.
    SetSurface(this);
    SetControlWindow(this);
    setFocusPolicy(Qt::StrongFocus);
}

void EnvGraphCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const GlobalStyle* style = Style();
    // Without a global style, every colour slot falls back to the palette's WindowText colour.
    auto colour = [style, this](int slot) { return style ? style->Colour(slot) : palette().color(QPalette::WindowText); };
    // An envelope that cannot be used shows its texts and marks in the disabled look and no focus.
    const bool disabled = !isEnabled() || !DeviceReady();
    const bool focused = GlobalStyle::ShowsFocus(hasFocus(), disabled);
    const QColor text = colour(disabled ? DisabledColour : ForegroundColour);
    PaintBackground(painter, rect());
    PaintControlContent(painter, rect(), disabled, [&](QPainter& q) {
        q.setPen(text);
        q.drawText(CaptionRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, Caption());
        // The rectangle is shrunk by one pixel because a 1-pixel outline reaches one pixel past
        // the right and bottom edges; this keeps the box's outline inside the box.
        q.drawRect(PlusBox().adjusted(0, 0, -1, -1));
        q.drawText(PlusBox().adjusted(2, 2, -2, -2), Qt::AlignCenter, QStringLiteral("+"));
        q.drawRect(MinusBox().adjusted(0, 0, -1, -1));
        // The logic never zooms below 1, so at zoom 1 the minus sign is greyed out.
        q.setPen(Zoom() == 1 ? colour(DisabledColour) : text);
        q.drawText(MinusBox().adjusted(2, 2, -2, -2), Qt::AlignCenter, QStringLiteral("-"));
        if (!HasGraph())
            return;
        const QRect g = GraphRect();
        q.fillRect(g, colour(ShadowColour));
        q.setPen(Qt::black);
        q.drawRect(g.adjusted(0, 0, -1, -1));
        q.save();
        // With zoom above 1 the later points fall past the graph's right edge, and this clip cuts
        // them off.
        q.setClipRect(g);
        const std::array<int, 12> v = ShownValues();
        q.setPen(colour(ForegroundColour));
        // The axes: time 0 upwards over the level range, level 0 along the time span.
        std::array<int, 12> axis{};
        // All times in axis are zero, so point 0 sits at time 0. Setting its level to the maximum
        // and then the minimum gives the two ends of the vertical axis.
        axis[6] = ParameterAt(6)->maximum;
        const QPoint top = PointPosition(axis, 0);
        axis[6] = ParameterAt(6)->minimum;
        const QPoint bottom = PointPosition(axis, 0);
        q.drawLine(top, bottom);
        axis[6] = 0;
        const QPoint origin = PointPosition(axis, 0);
        // Level 0 with point 0's time set to TimeSpan gives the far end of the horizontal axis,
        // which is the full span at zoom 1.
        axis[0] = TimeSpan;
        q.drawLine(origin, PointPosition(axis, 0));
        QPoint previous = origin;
        // Each point's x comes from the sum of the times up to it, so the lines chain from the
        // origin through the six points in order.
        for (int i = 0; i < 6; ++i) {
            const QPoint p = PointPosition(v, i);
            q.setPen(colour(ForegroundColour));
            q.drawLine(previous, p);
            previous = p;
        }
        for (int i = 0; i < 6; ++i) {
            const QPoint p = PointPosition(v, i);
            // The selected point is drawn white only while the focus is shown. Otherwise all six
            // boxes look the same.
            q.setPen(focused && i == SelectedPoint() ? QColor(Qt::white) : colour(ForegroundColour));
            q.drawRect(QRect(p - QPoint(4, 4), QSize(8, 8)));
        }
        q.restore();
    });
    // The label is drawn outside the control content and clipped to its own rectangle, and only
    // while the focus is shown.
    if (focused) {
        painter.setPen(colour(ForegroundColour));
        painter.save();
        painter.setClipRect(LabelRect());
        painter.drawText(LabelRect(), Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, PointLabel());
        painter.restore();
        if (style)
            style->DrawFocusFrame(&painter, rect());
    }
}

void EnvGraphCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    MousePress(at.x(), at.y());
}

void EnvGraphCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    MouseMove(at.x(), at.y());
}

void EnvGraphCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    MouseRelease(at.x(), at.y());
}

void EnvGraphCtrl::keyPressEvent(QKeyEvent* event)
{
    Key key = KeyOther;
    switch (event->key()) {
    case Qt::Key_Left: key = KeyLeft; break;
    case Qt::Key_Right: key = KeyRight; break;
    case Qt::Key_Up: key = KeyUp; break;
    case Qt::Key_Down: key = KeyDown; break;
    case Qt::Key_PageUp: key = KeyPageUp; break;
    case Qt::Key_PageDown: key = KeyPageDown; break;
    case Qt::Key_Home: key = KeyHome; break;
    case Qt::Key_End: key = KeyEnd; break;
    // Only the keypad plus and minus zoom. The main keyboard's keys go on to the base handler.
    case Qt::Key_Plus: key = (event->modifiers() & Qt::KeypadModifier) ? KeyPlus : KeyOther; break;
    case Qt::Key_Minus: key = (event->modifiers() & Qt::KeypadModifier) ? KeyMinus : KeyOther; break;
    default: break;
    }
    const Qt::KeyboardModifiers m = event->modifiers();
    // KeyPress returns true for keys it drops while the graph is unusable or Alt is held, so those
    // keys are accepted here too. They never reach the base handler.
    if (key != KeyOther && KeyPress(key, m & Qt::ShiftModifier, m & Qt::ControlModifier, m & Qt::AltModifier)) {
        update();
        event->accept();
        return;
    }
    SelfDrawnControl::keyPressEvent(event);
}

void EnvGraphCtrl::keyReleaseEvent(QKeyEvent* event)
{
    // Only Escape and F5 matter to the logic. Every release still goes on to the base handler.
    KeyRelease(event->key() == Qt::Key_Escape, event->key() == Qt::Key_F5);
    SelfDrawnControl::keyReleaseEvent(event);
}

void EnvGraphCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

// ------------------------------------------------------------------ what a screen reader is told

namespace {

// The envelope graph: a graphic whose name gives its selected point and
// whose description gives all points; its value is one number that changes
// with what its name says, so that a reader speaks the name at each edit.
class EnvGraphAccessible : public ValueAccessible {
public:
    // The reference is to the control's own logic part, as passed in by NewAccessible.
    EnvGraphAccessible(QWidget* control, EnvGraphLogic& graph) : ValueAccessible(control, QAccessible::Graphic), m_graph(graph)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Description)
            return ValueAccessible::text(t);
        const QString tip = Tooltip();
        const QString points = Points();
        // With a graph the description is the list of points, then ". ", then the tooltip; without
        // a graph it is the tooltip alone.
        return points.isEmpty() ? tip : points + QStringLiteral(". ") + tip;
    }
    QString ValueText() const override { return m_graph.HasGraph() ? m_graph.PointLabel() : QString(); }
    QVariant SpokenValue() const override
    {
        // The spoken value covers all the points, then a line break, then the selected point's
        // label, so it changes at every edit.
        return m_graph.HasGraph() ? Points() + QLatin1Char('\n') + m_graph.PointLabel() : QString();
    }
    void AnnounceValue() override
    {
        // The description is updated before the value is announced, so the reader already holds
        // the new list of points.
        QAccessibleEvent event(widget(), QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
        ValueAccessible::AnnounceValue();
    }

    // The selected point, its time and its level in one number (point x
    // 1,000,000 + time x 1,000 + level).
    QVariant currentValue() const override
    {
        if (!m_graph.HasGraph())
            return 0.0;
        const int point = m_graph.LabelPoint();
        const std::array<int, 12> values = m_graph.ShownValues();
        // Example: point 2 with time 40 and level 90 gives 2,000,000 + 40,000 + 90 = 2,040,090.
        return point * 1e6 + values[size_t(point)] * 1e3 + values[size_t(point + 6)];
    }
    QVariant maximumValue() const override { return 5 * 1e6 + 999 * 1e3 + 999; }

    /// The name as it is with point selected.
    QString NameAtPoint(int point) const
    {
        if (!m_graph.HasGraph())
            return NameWith(QString());
        const std::array<int, 12> values = m_graph.ShownValues();
        // Only the point differs from the current state; the label is built from the shown values
        // with this point's time and level.
        return NameWith(EnvGraphLogic::Label(point, values[size_t(point)], values[size_t(point + 6)]));
    }

private:
    // The points: "Atk 1 (time,level), ...".
    QString Points() const
    {
        if (!m_graph.HasGraph())
            return {};
        const std::array<int, 12> values = m_graph.ShownValues();
        QStringList points;
        for (int i = 0; i < 6; ++i)
            points << EnvGraphLogic::Label(i, values[size_t(i)], values[size_t(i + 6)]);
        return points.join(QStringLiteral(", "));
    }

    EnvGraphLogic& m_graph;
};

} // namespace

ControlAccessible* EnvGraphCtrl::NewAccessible()
{
    // The control passes itself as the graph, so the interface reads the same state that it
    // paints.
    return new EnvGraphAccessible(this, *this);
}

QString EnvGraphCtrl::SpokenChange(unsigned index) const
{
    // The six times come first, then the six levels.
    auto* told = dynamic_cast<EnvGraphAccessible*>(QAccessible::queryAccessibleInterface(const_cast<EnvGraphCtrl*>(this)));
    return told ? told->NameAtPoint(int(index % 6)) : EnvGraphLogic::SpokenChange(index);
}
