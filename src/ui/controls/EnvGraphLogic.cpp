/*
 * Holds the envelope's twelve parameters, six times followed by six levels, and lays out the
 * caption, the zoom boxes, the label and the graph. It maps values to pixels and back. A drag
 * edits a private copy of the values, which is what gets painted until the mouse is released. Only
 * then are the two changed parameters sent, between START_UNDO and END_UNDO markers. Key presses
 * edit the selected point's parameters one at a time through Change. Zoom shrinks the time span
 * that is shown.
 */
#include "ui/controls/EnvGraphLogic.h"

#include "module/ParameterIds.h"
#include "ui/framework/Caption.h"

#include <algorithm>
#include <cmath>

namespace {
// Both undo markers carry this text.
const QString kEnvelopeChange = QStringLiteral("Envelope Change");
} // namespace

void EnvGraphLogic::Setup(int tooltipId)
{
    SetToolTipId(tooltipId);
    LayOut();
}

void EnvGraphLogic::LayOut()
{
    // LayOut is called on resize, on activation, on F5 and after a matching parameter change.
    // Without a surface there is nothing to measure.
    if (!m_surface)
        return;
    const QSize size = m_surface->ClientSize();
    const QSize x = m_surface->TextSize(QStringLiteral("X"));
    // Edges as left, top, right, bottom with right and bottom exclusive.
    const int l = 1, t = 1, r = size.width() - 1, b = size.height() - 1;
    const int captionBottom = t + x.height() + 2;
    const int boxWidth = x.width() + 4;
    // QRect(QPoint, QPoint) takes inclusive corners, so the -1 turns the exclusive edges into
    // inclusive ones. Example: width 200 and an "X" 8 wide give boxWidth 12, a plus box over x
    // 187..198, a minus box over 171..182 and a caption ending at 166.
    m_plusBox = QRect(QPoint(r - boxWidth, t), QPoint(r - 1, captionBottom - 1));
    m_minusBox = QRect(QPoint(m_plusBox.left() - 4 - boxWidth, t), QPoint(m_plusBox.left() - 5, captionBottom - 1));
    m_captionRect = QRect(QPoint(l, t), QPoint(m_minusBox.left() - 5, captionBottom - 1));
    // The label shares the caption row when the widest one fits there a space
    // clear of the caption; else it takes a row of its own and the graph starts below it.
    int labelWidth = 0;
    // Each point is tried with the extreme times and levels, so the label's rectangle fits
    // whatever values it later shows.
    for (int i = 0; i < 6; ++i)
        for (int time : {Minimum(0), Maximum(0)})
            for (int level : {Minimum(6), Maximum(6)})
                labelWidth = std::max(labelWidth, m_surface->TextSize(Label(i, time, level)).width());
    const int gap = m_surface->TextSize(QStringLiteral(" ")).width();
    int graphTop = captionBottom + 2;
    if (CaptionTextRect().width() + gap + labelWidth <= m_captionRect.width()) {
        // The label is right-aligned at the caption row's end.
        m_labelRect = QRect(m_captionRect.right() + 1 - labelWidth, m_captionRect.top(), labelWidth, m_captionRect.height());
    } else {
        m_labelRect = QRect(QPoint(l, captionBottom), QPoint(r - 1, captionBottom + x.height() - 1));
        graphTop = m_labelRect.bottom() + 1 + 2;
    }
    m_graphRect = QRect(QPoint(l + 2, graphTop), QPoint(r - 3, b - 3));
    Repaint();
}

QRect EnvGraphLogic::CaptionTextRect() const
{
    const int width = m_surface ? m_surface->TextSize(CaptionText()).width() : 0;
    return QRect(m_captionRect.left(), m_captionRect.top(), width, m_captionRect.height());
}

QString EnvGraphLogic::CaptionText() const
{
    return m_surface ? AccessibleNameFromCaption(m_surface->Caption()) : QString();
}

int EnvGraphLogic::Value(int index) const
{
    // The unsigned cast turns a negative index into a huge one, which fails the range check. Such
    // an index, or a missing record, reads as 0.
    ParamRecord* p = unsigned(index) < ParameterCount() ? m_parameters[size_t(index)] : nullptr;
    return p ? p->value : 0;
}

int EnvGraphLogic::Minimum(int index) const
{
    ParamRecord* p = unsigned(index) < ParameterCount() ? m_parameters[size_t(index)] : nullptr;
    return p ? p->minimum : 0;
}

int EnvGraphLogic::Maximum(int index) const
{
    ParamRecord* p = unsigned(index) < ParameterCount() ? m_parameters[size_t(index)] : nullptr;
    return p ? p->maximum : 0;
}

std::array<int, 12> EnvGraphLogic::ShownValues() const
{
    // While dragging, the private copy is shown; the parameters themselves stay untouched until
    // release.
    if (m_dragging)
        return m_drag;
    std::array<int, 12> v{};
    for (int i = 0; i < 12; ++i)
        v[size_t(i)] = Value(i);
    return v;
}

namespace {
/// The mapping of the graph: logical time and level to device pixels and back.
struct Mapping {
    double orgX, orgY, extX, extY; // viewport origin and extent
    double winExtX, winExtY;       // window extent
    int minLevel;
};
} // namespace

static Mapping MakeMapping(const QRect& g, int zoom, int minLevel, int maxLevel)
{
    Mapping m;
    // The origin is 5 pixels inside the graph's bottom-left corner. extY is negative, so higher
    // levels go up.
    m.orgX = g.left() + 5;
    m.orgY = g.top() + g.height() - 5;
    m.extX = g.width() - 10;
    m.extY = -(g.height() - 10);
    // Zoom 2 fits half of TimeSpan into the same width.
    m.winExtX = double(EnvGraphLogic::TimeSpan / std::max(zoom, 1));
    const int range = maxLevel - minLevel;
    // A level range below 2 uses 1, which keeps the divisor from becoming zero or negative.
    m.winExtY = range < 2 ? 1 : range;
    m.minLevel = minLevel;
    return m;
}

QPoint EnvGraphLogic::PointPosition(const std::array<int, 12>& values, int i) const
{
    const Mapping m = MakeMapping(m_graphRect, m_zoom, Minimum(6), Maximum(6));
    int time = 0;
    // The times are per-segment durations, so a point's x is the sum of the times up to and
    // including its own.
    for (int k = 0; k <= i; ++k)
        time += values[size_t(k)];
    const double x = m.orgX + time * m.extX / m.winExtX;
    // Example: a graph 110 pixels tall with levels 0..100 gives extY = -100 and winExtY = 100, so
    // level 50 sits 50 pixels above orgY.
    const double y = m.orgY + (values[size_t(i + 6)] - m.minLevel) * m.extY / m.winExtY;
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

std::pair<int, int> EnvGraphLogic::PositionAt(int x, int y) const
{
    const Mapping m = MakeMapping(m_graphRect, m_zoom, Minimum(6), Maximum(6));
    // This is the inverse of PointPosition, guarded against zero extents.
    const double logicalX = m.extX != 0 ? (x - m.orgX) * m.winExtX / m.extX : 0;
    const double logicalY = m.extY != 0 ? m.minLevel + (y - m.orgY) * m.winExtY / m.extY : m.minLevel;
    int before = 0;
    // The times of the earlier points are subtracted, so the result is the dragged point's own
    // time. It is then clamped to its parameter's range; the max() guards a maximum that lies
    // below the minimum.
    for (int k = 0; k < m_dragPoint; ++k)
        before += m_drag[size_t(k)];
    const int time = std::clamp(int(std::lround(logicalX)) - before, Minimum(0), std::max(Minimum(0), Maximum(0)));
    const int level = std::clamp(int(std::lround(logicalY)), Minimum(6), std::max(Minimum(6), Maximum(6)));
    return {time, level};
}

bool EnvGraphLogic::Usable() const
{
    return (!m_surface || m_surface->IsWindowEnabled()) && DeviceReady();
}

void EnvGraphLogic::MousePress(int x, int y)
{
    if (m_surface)
        m_surface->TakeFocus();
    // The focus is taken even when the press is ignored. The hit area is widened by 4 pixels, so
    // points drawn on the graph's border can still be grabbed.
    if (!Usable() || !HasGraph() || !m_graphRect.adjusted(-4, -4, 4, 4).contains(x, y))
        return;
    const std::array<int, 12> values = ShownValues();
    // The points are tested from last to first, so where boxes overlap, as with points at zero
    // time, the later point is picked.
    for (int i = 5; i >= 0; --i) {
        const QPoint p = PointPosition(values, i);
        if (std::abs(x - p.x()) <= 4 && std::abs(y - p.y()) <= 4) {
            m_dragging = true;
            m_dragPoint = i;
            // The offset keeps the point from jumping onto the cursor. MouseMove subtracts it
            // again.
            m_dragOffset = QPoint(x, y) - p;
            m_drag = values;
            m_captured = true;
            Repaint();
            return;
        }
    }
}

void EnvGraphLogic::MouseMove(int x, int y)
{
    if (!m_dragging)
        return;
    const auto [time, level] = PositionAt(x - m_dragOffset.x(), y - m_dragOffset.y());
    m_drag[size_t(m_dragPoint)] = time;
    m_drag[size_t(m_dragPoint + 6)] = level;
    Repaint(true);
}

void EnvGraphLogic::MouseRelease(int x, int y)
{
    if (!Usable())
        return;
    // The zoom boxes are tested before the end of a drag, so a release over a box zooms.
    if (m_plusBox.contains(x, y)) {
        ++m_zoom;
    } else if (m_minusBox.contains(x, y)) {
        if (m_zoom > 1)
            --m_zoom;
    } else if (m_dragging) {
        MouseMove(x, y);
        m_dragging = false;
        m_droppedPoint = m_dragPoint;
        m_captured = false;
        ParamRecord* time = ParameterAt(unsigned(m_dragPoint));
        ParamRecord* level = unsigned(m_dragPoint + 6) < ParameterCount() ? ParameterAt(unsigned(m_dragPoint + 6)) : nullptr;
        if (m_owner) {
            if (ParamRecord* start = m_owner->GetParameter(START_UNDO)) {
                start->SetText(kEnvelopeChange);
                m_owner->EditParameter(start);
            }
            // The commit is sent five times over, as the module's edit path expects.
            for (int n = 0; n < 5; ++n)
                for (auto [record, value] : {std::pair{time, m_drag[size_t(m_dragPoint)]},
                                             std::pair{level, m_drag[size_t(m_dragPoint + 6)]}}) {
                    if (!record)
                        continue;
                    // The previous value is stored before every edit, and each of the repeated
                    // sends repeats this step.
                    record->previousValue = record->value;
                    record->value = value;
                    m_owner->EditParameter(record);
                }
            if (ParamRecord* end = m_owner->GetParameter(END_UNDO)) {
                end->SetText(kEnvelopeChange);
                m_owner->EditParameter(end);
            }
        }
    }
    Repaint();
}

void EnvGraphLogic::Change(int index, int amount)
{
    ParamRecord* p = unsigned(index) < ParameterCount() ? ParameterAt(unsigned(index)) : nullptr;
    if (!p || amount == 0)
        return;
    // Example: value 3, amount -10 and minimum 0 give 0. If the result equals the current value,
    // no edit is sent.
    const int result = amount < 0 ? std::max(p->value + amount, p->minimum) : std::min(p->value + amount, p->maximum);
    if (result == p->value)
        return;
    p->previousValue = p->value;
    p->value = result;
    if (m_owner)
        m_owner->EditParameter(p);
    Repaint();
}

bool EnvGraphLogic::KeyPress(Key key, bool shift, bool ctrl, bool alt)
{
    // Returning true here means the caller treats the key as handled and does not pass it on.
    if (!Usable() || alt)
        return true; // dropped
    // A key for the selected point brings the label back to it from the last dragged one.
    if (key != KeyPlus && key != KeyMinus && key != KeyOther)
        m_droppedPoint = -1;
    const int step = shift ? 10 : 1;
    const int t = m_selected;
    const int l = m_selected + 6;
    switch (key) {
    case KeyLeft:
        if (ctrl)
            m_selected = std::max(m_selected - 1, 0), Repaint();
        else
            Change(t, -step);
        return true;
    case KeyRight:
        if (ctrl)
            m_selected = std::min(m_selected + 1, 5), Repaint();
        else
            Change(t, step);
        return true;
    case KeyUp:
        if (ctrl)
            m_selected = std::min(m_selected + 1, 5), Repaint();
        else
            Change(l, step);
        return true;
    case KeyDown:
        if (ctrl)
            m_selected = std::min(m_selected + 1, 5), Repaint();
        else
            Change(l, -step);
        return true;
    case KeyPageUp: Change(l, 10); return true;
    case KeyPageDown: Change(l, -10); return true;
    // Home moves the time to 0. End moves it toward 127, and Change clamps that to the parameter's
    // maximum.
    case KeyHome: Change(t, -Value(t)); return true;
    case KeyEnd: Change(t, 127 - Value(t)); return true;
    case KeyPlus: ++m_zoom; Repaint(); return true;
    case KeyMinus:
        if (m_zoom > 1)
            --m_zoom;
        Repaint();
        return true;
    default: return false;
    }
}

void EnvGraphLogic::KeyRelease(bool escape, bool f5)
{
    if (!Usable())
        return;
    // The parameters were never changed during a drag, so dropping the copy puts the graph back as
    // it was.
    if (escape && m_dragging) {
        m_dragging = false;
        m_captured = false;
        Repaint();
    }
    if (f5)
        LayOut();
}

void EnvGraphLogic::Activate()
{
    PressableLogic::Activate();
    LayOut();
}

void EnvGraphLogic::ParameterChanged(ParamRecord* record)
{
    bool matched = false;
    // Matching is by id, so every slot that holds the same id is updated. The base class is told
    // in all cases.
    for (ParamRecord* p : m_parameters)
        if (p && record && p->id == record->id) {
            matched = true;
            if (p->value != record->value) {
                p->previousValue = p->value;
                p->value = record->value;
            }
        }
    if (matched)
        LayOut();
    PressableLogic::ParameterChanged(record);
}

QString EnvGraphLogic::PointName(int i)
{
    static const char* const names[6] = {"Atk 1", "Atk 2", "Dcy 1", "Dcy 2", "Rel 1", "Rel 2"};
    return i >= 0 && i < 6 ? QString::fromLatin1(names[i]) : QString();
}

int EnvGraphLogic::LabelPoint() const
{
    // The label follows the dragged point, then the last dropped point, then the selected one. A
    // key other than plus, minus or an unknown key clears the dropped point.
    if (m_dragging)
        return m_dragPoint;
    return m_droppedPoint >= 0 ? m_droppedPoint : m_selected;
}

QString EnvGraphLogic::PointLabel() const
{
    const int i = LabelPoint();
    const std::array<int, 12> v = ShownValues();
    return Label(i, v[size_t(i)], v[size_t(i + 6)]);
}

QString EnvGraphLogic::Label(int point, int time, int level)
{
    // Example: Label(2, 40, 90) gives "Dcy 1 (40,90)".
    return QStringLiteral("%1 (%2,%3)").arg(PointName(point)).arg(time).arg(level);
}
