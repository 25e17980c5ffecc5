/*
 * A progress bar that clamps its position into its range, paints blocks inside a two-colour frame,
 * and gives screen readers a read-only value. SetRange and SetPos both note the percentage before
 * the change, place the position through Place, and then hand the old percentage to TellReaders.
 * TellReaders announces only when a five-percent band is crossed or 100 is reached. The accessible
 * interface comes from a factory that is installed once, on the first bar built.
 */
#include "ui/controls/ProgressCtrl.h"

#include "core/resources/GlobalStyle.h"
#include "ui/controls/ControlGeometry.h"
#include "ui/controls/SelfDrawnControl.h"
#include "ui/reader/ControlAccessibility.h"
#include "ui/reader/ScreenReader.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QPainter>

#include <algorithm>

namespace {

// ------------------------------------------------------------------ what a screen reader is told

// A progress bar named by what is in progress, its position a value a
// reader can ask for, read as a percentage.
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(ProgressCtrl* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    // Answers the value interface itself, so readers can query the current, minimum and maximum
    // values; every other interface comes from QAccessibleWidget.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            const QString name = Bar()->accessibleName().trimmed();
            return name.isEmpty() ? QStringLiteral("Progress") : name;
        }
        case QAccessible::Value:
            return QStringLiteral("%1%").arg(Bar()->Percent());
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }

    QVariant currentValue() const override { return Bar()->GetPos(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Bar()->Upper(); }
    QVariant minimumValue() const override { return Bar()->Lower(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    ProgressCtrl* Bar() const { return static_cast<ProgressCtrl*>(widget()); }
};

QAccessibleInterface* ProgressFactory(const QString& key, QObject* object)
{
    // Qt calls factories with the object's class name, so this answers for ProgressCtrl widgets
    // and returns null for everything else, which lets other factories try.
    if (object && object->isWidgetType() && key == QLatin1String("ProgressCtrl"))
        return new ProgressAccessible(static_cast<ProgressCtrl*>(object));
    return nullptr;
}

} // namespace

ProgressCtrl::ProgressCtrl(ControlListener* owner, QWidget* parent) : QWidget(parent), ControlBase(owner)
{
    SetControlWindow(this);
    InstallControlAccessibility();
    // The function-local static runs installFactory on the first bar constructed only, however
    // many bars follow.
    static const bool installed = (QAccessible::installFactory(&ProgressFactory), true);
    (void)installed;
}

void ProgressCtrl::SetRange(int lower, int upper)
{
    const int before = Percent();
    m_lower = lower;
    m_upper = upper;
    Place(m_position);
    TellReaders(before);
}

void ProgressCtrl::SetPos(int position)
{
    const int before = Percent();
    Place(position);
    TellReaders(before);
}

void ProgressCtrl::Place(int position)
{
    // An empty or reversed range pins the position to lower; otherwise the position is clamped, so
    // range 0..50 with position 70 gives 50.
    m_position = m_upper > m_lower ? std::max(m_lower, std::min(position, m_upper)) : m_lower;
    update();
}

int ProgressCtrl::Percent() const
{
    if (m_upper <= m_lower)
        return 0;
    // The arithmetic is widened to 64 bits so that multiplying by 100 cannot overflow; for
    // example, range 10..210 at position 60 gives (50*100)/200 = 25.
    return int((qint64(m_position) - m_lower) * 100 / (qint64(m_upper) - m_lower));
}

void ProgressCtrl::TellReaders(int percentBefore)
{
    // At every fifth percent and at the end, not at every step: a long
    // download has thousands, and a reader given more falls behind.
    constexpr int kEvery = 5;
    const int percent = Percent();
    // Stays silent when not reporting, when no reader listens, when the percentage is unchanged,
    // or when it stays in the same five-percent band below 100. For example, 23 to 24 is silent,
    // 24 to 25 speaks, and 97 to 100 speaks.
    if (!m_reported || percent == percentBefore || (percent / kEvery == percentBefore / kEvery && percent != 100) ||
        !ScreenReader::Listening())
        return;
    ScreenReader::Get().ValueNow(this, m_position);
}

void ProgressCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const GlobalStyle* style = TheGlobalStyle();
    const QRect client = rect();
    const QColor shadow = style ? style->Colour(ShadowColour) : palette().color(QPalette::Dark);
    const QColor fore = style ? style->Colour(ForegroundColour) : palette().color(QPalette::WindowText);
    if (style)
        style->PaintControlBackground(&p, parentWidget() ? mapTo(parentWidget(), QPoint()) : QPoint(), client);
    else
        p.fillRect(client, palette().window());
    // A disabled bar shows its frame and blocks in the disabled look.
    PaintControlContent(p, client, !isEnabled(), [&](QPainter& q) {
        if (client.width() > 1 && client.height() > 1) {
            // The top and left edges use the shadow colour and the right and bottom edges use the
            // foreground colour; a bar one pixel wide or high gets no frame.
            q.fillRect(QRect(client.left(), client.top(), client.width() - 1, 1), shadow);
            q.fillRect(QRect(client.left(), client.top(), 1, client.height() - 1), shadow);
            q.fillRect(QRect(client.right(), client.top(), 1, client.height()), fore);
            q.fillRect(QRect(client.left(), client.bottom(), client.width(), 1), fore);
        }
        // Blocks never spill over the frame on the right.
        q.setClipRect(client.adjusted(2, 2, -2, -2));
        // ProgressBlocks works the block rectangles out from the whole widget size, the range and
        // the position; the clip above trims them to the inside of the frame.
        for (const Edges& block : ProgressBlocks(width(), height(), m_lower, m_upper, m_position))
            q.fillRect(block.ToRect(), fore);
    });
}

void ProgressCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}
