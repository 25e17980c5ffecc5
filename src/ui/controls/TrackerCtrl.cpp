#include "ui/controls/TrackerCtrl.h"

#include "core/resources/GlobalStyle.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

void Frame3d(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}

TrackerLogic::Key KeyOf(int key)
{
    switch (key) {
    case Qt::Key_Escape: return TrackerLogic::KeyEscape;
    case Qt::Key_PageUp: return TrackerLogic::KeyPageUp;
    case Qt::Key_PageDown: return TrackerLogic::KeyPageDown;
    case Qt::Key_Left: return TrackerLogic::KeyLeft;
    case Qt::Key_Right: return TrackerLogic::KeyRight;
    case Qt::Key_Up: return TrackerLogic::KeyUp;
    case Qt::Key_Down: return TrackerLogic::KeyDown;
    default: return TrackerLogic::KeyOther;
    }
}

} // namespace

void PaintTracker(SelfDrawnControl& widget, TrackerLogic& logic)
{
    using namespace trackercolours;
    QPainter p(&widget);
    const GlobalStyle* style = TheGlobalStyle();
    const QRect client = widget.rect();
    if (style)
        style->PaintControlBackground(&p, widget.parentWidget() ? widget.mapTo(widget.parentWidget(), QPoint()) : QPoint(),
                                      client);
    else
        p.fillRect(client, widget.palette().window());
    // A slider that cannot be used shows its texts and marks in the disabled look and no focus.
    const bool disabled = logic.TextDisabled();
    const bool focused = GlobalStyle::ShowsFocus(widget.hasFocus(), disabled);
    const QColor text = style ? style->TextColour(disabled) : widget.palette().color(QPalette::WindowText);
    PaintControlContent(p, client, disabled, [&](QPainter& q) {
        q.setPen(text);
        q.setFont(widget.font());
        const TrackerLayout& layout = logic.Layout();
        const bool horizontal = logic.IsHorizontal();
        // The value keeps to its own room: a text too wide for it is cut, never painted over the title.
        q.save();
        q.setClipRect(layout.valueClip.ToRect(), Qt::IntersectClip);
        q.drawText(layout.valueClip.ToRect(),
                   Qt::TextSingleLine | Qt::AlignVCenter | (horizontal ? Qt::AlignRight : Qt::AlignHCenter),
                   logic.ValueText());
        q.restore();

        const QRect channel = layout.channel.ToRect();
        q.fillRect(channel, ChannelFill);
        Frame3d(q, channel, ChannelLight, ChannelDark);

        const int length = horizontal ? layout.channel.Width() : layout.channel.Height();
        if (logic.ShowTicks() && layout.tickSpacing > 0) {
            const int count = length / layout.tickSpacing;
            for (int i = 0; i < count; ++i) {
                const int at = i * layout.tickSpacing;
                if (horizontal)
                    q.fillRect(QRect(layout.channel.l + at, layout.channel.b, 1, logic.TickLength()), Tick);
                else
                    q.fillRect(QRect(layout.channel.l - logic.TickLength(), layout.channel.b - 1 - at, logic.TickLength(), 1),
                               Tick);
            }
        }
        q.setPen(text);
        q.drawText(layout.title.ToRect(),
                   Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::AlignVCenter | (horizontal ? Qt::AlignLeft : Qt::AlignHCenter),
                   widget.Caption());

        const QRect thumb = logic.Thumb().ToRect();
        q.fillRect(thumb, focused ? ThumbFocused : Thumb);
        Frame3d(q, thumb, ThumbLight, ThumbDark);
    });
    if (style && focused)
        style->DrawFocusFrame(&p, client.adjusted(1, 1, -1, -1));
}

template <class Logic>
void TrackerWidget<Logic>::paintEvent(QPaintEvent*)
{
    PaintTracker(*this, *this);
}

template <class Logic>
void TrackerWidget<Logic>::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        Logic::MousePress(at.x(), at.y());
    }
}

template <class Logic>
void TrackerWidget<Logic>::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

template <class Logic>
void TrackerWidget<Logic>::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    Logic::MouseMove(at.x(), at.y());
}

template <class Logic>
void TrackerWidget<Logic>::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        Logic::MouseRelease(at.x(), at.y());
    }
}

template <class Logic>
void TrackerWidget<Logic>::keyPressEvent(QKeyEvent* event)
{
    const bool modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (Logic::KeyPress(KeyOf(event->key()), modifiers))
        event->accept();
    else
        event->ignore();
}

template <class Logic>
void TrackerWidget<Logic>::contextMenuEvent(QContextMenuEvent* event)
{
    Logic::ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}

template class TrackerWidget<TrackerLogic>;
template class TrackerWidget<FXTrackerLogic>;
template class TrackerWidget<MasterFXTrackerLogic>;

// ------------------------------------------------------------------ what a screen reader is told

namespace {

// The number a text shows when it is a plain number ("16", "-12", "2.5");
// none for a word, a note or a number with a unit.
std::optional<double> NumberIn(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    const QString plain = text.trimmed();
    if (!number.match(plain).hasMatch())
        return std::nullopt;
    return plain.toDouble();
}

// What a reader is given as a slider's value for value: the number the
// slider shows (or says, SpokenTextOf), else (a word or a note) the value itself.
double ReaderNumber(TrackerLogic& tracker, int value)
{
    return NumberIn(tracker.SpokenTextOf(value)).value_or(value);
}

// Whether every value of the slider's range shows as a plain number (long
// ranges sampled, both ends always).
bool ShowsOnlyNumbers(TrackerLogic& tracker)
{
    const std::int64_t low = tracker.Minimum();
    const std::int64_t high = tracker.Maximum();
    const std::int64_t step = std::max<std::int64_t>(1, (high - low) / 256);
    for (std::int64_t v = low; v < high; v += step)
        if (!NumberIn(tracker.SpokenTextOf(int(v))))
            return false;
    return NumberIn(tracker.SpokenTextOf(int(high))).has_value();
}

// A slider gives a reader the number it shows as its value, and its
// formatted value after its name. One that shows words or notes for some
// values ("C", "1 R", "Off", "G8") is presented as a spin box whose text is
// what it shows: readers speak a spin box's text at each change, a slider's
// number only.
class TrackerAccessible : public ValueAccessible {
public:
    TrackerAccessible(QWidget* control, TrackerLogic& tracker)
        : ValueAccessible(control, QAccessible::Slider), m_tracker(tracker), m_shownText([this] { return ValueText(); })
    {
    }

    // Known from what the slider showed when last painted: a reader may ask
    // while the window around it is being taken down.
    QAccessible::Role role() const override { return Spoken().numbers ? QAccessible::Slider : QAccessible::SpinBox; }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && role() == QAccessible::SpinBox)
            return static_cast<QAccessibleTextInterface*>(&m_shownText);
        return ValueAccessible::interface_cast(type);
    }

    // What the slider shows, or, where its window shows its value elsewhere,
    // that text (a tuning key's cents).
    QString ValueText() const override { return m_tracker.SpokenTextOf(m_tracker.ShownValue()); }
    QVariant SpokenValue() const override { return ValueText(); }

    // Whether the slider shows numbers only, found again when its range or
    // the texts of its ends change.
    void NoteShown() override
    {
        SpokenState& spoken = Spoken();
        const QString ends = QStringLiteral("%1 %2 %3\n%4")
                                 .arg(m_tracker.Minimum())
                                 .arg(m_tracker.Maximum())
                                 .arg(m_tracker.SpokenTextOf(m_tracker.Minimum()), m_tracker.SpokenTextOf(m_tracker.Maximum()));
        if (ends != spoken.numbersFor) {
            spoken.numbersFor = ends;
            spoken.numbers = ShowsOnlyNumbers(m_tracker);
        }
    }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + ValueAccessible::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == increaseAction() || action == decreaseAction())
            m_tracker.SetPosition(m_tracker.Value() + (action == increaseAction() ? 1 : -1));
        else
            ValueAccessible::doAction(action);
    }

    QVariant currentValue() const override { return ReaderNumber(m_tracker, m_tracker.ShownValue()); }
    void setCurrentValue(const QVariant& value) override
    {
        if (!widget()->isEnabled())
            return;
        // The value whose number is nearest the one asked for.
        const double wanted = value.toDouble();
        int best = m_tracker.Value();
        for (int v = m_tracker.Minimum(); v <= m_tracker.Maximum(); ++v)
            if (std::abs(ReaderNumber(m_tracker, v) - wanted) < std::abs(ReaderNumber(m_tracker, best) - wanted))
                best = v;
        m_tracker.SetPosition(best);
    }
    QVariant maximumValue() const override { return Ends().second; }
    QVariant minimumValue() const override { return Ends().first; }

private:
    // The numbers of the range's ends, the smaller first.
    std::pair<double, double> Ends() const
    {
        const double low = ReaderNumber(m_tracker, m_tracker.Minimum());
        const double high = ReaderNumber(m_tracker, m_tracker.Maximum());
        return {std::min(low, high), std::max(low, high)};
    }

    TrackerLogic& m_tracker;
    ReadOnlyText m_shownText;
};

} // namespace

ControlAccessible* NewTrackerAccessible(QWidget* control, TrackerLogic& logic)
{
    return new TrackerAccessible(control, logic);
}
