/*
 * Implements the slider's behaviour apart from painting: the range, the committed value and the
 * value shown during a drag, the layout of title, value text and channel, and the mouse and key
 * rules. Commits go through SetValue, which writes the bound parameter and hands it to the owner's
 * EditParameter, and rolls back if the owner refuses. LayOut is rerun after each change to range,
 * value or setup and ends in a repaint; m_layout is what Thumb and the mouse handlers read. A drag
 * keeps m_dragValue apart from m_value until mouse-up, can preview it live and can bracket it in
 * undo markers. The effects variants set the window's enabled state from routing records held by
 * the owner, after activation and after every parameter change.
 */
#include "ui/controls/TrackerLogic.h"

#include "module/ParameterIds.h"
#include "ui/framework/Caption.h"

#include <algorithm>
#include <cstdint>

// Orientation is only re-derived when a window is attached, otherwise m_horizontal keeps its value
// (true by default). Example: a 200x24 client is horizontal and a 24x200 one vertical; a square
// one counts as vertical, since its height is not less than its width.
void TrackerLogic::Setup(int tooltipId, bool undoable, bool live, bool showTicks, int tickLength)
{
    SetToolTipId(tooltipId);
    m_undoable = undoable;
    m_live = live;
    m_showTicks = showTicks;
    m_tickLength = tickLength;
    if (m_surface) {
        const QSize size = m_surface->ClientSize();
        m_horizontal = size.height() < size.width();
    }
    LayOut();
}

// The range is stored as given, even upside down, and the current value is not clamped here;
// Activate sets the position itself after setting the range.
void TrackerLogic::SetRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    LayOut();
}

void TrackerLogic::SetPosition(int value)
{
    SetValue(value);
    LayOut();
}

// m_value takes the new value first, so the thumb moves even with no bound parameter; the owner is
// consulted only when the record holds a different value. Example of a refusal: old 5, new 9 ends
// with value 5, previousValue 9 and m_value 5.
void TrackerLogic::SetValue(int value)
{
    m_value = value;
    ParamRecord* p = MainParameter();
    if (!p || p->value == value)
        return;
    const int old = p->value;
    p->previousValue = old;
    p->value = value;
    // With no owner the edit simply stays in the record; only an owner returning false undoes it.
    if (GetOwner() && !GetOwner()->EditParameter(p)) {
        m_value = old;
        p->previousValue = value;
        p->value = old;
        Repaint();
    }
}

// Example with 0..127: Clamp(200) is 127 and Clamp(-3) is 0. With 10..5 every input gives 10, the
// minimum.
int TrackerLogic::Clamp(int v) const
{
    // Not std::clamp: a range given upside down must not be undefined.
    return std::max(m_minimum, std::min(v, m_maximum));
}

// The thumb is placed from ShownValue, so during a drag it follows the pointer before anything is
// committed.
Edges TrackerLogic::Thumb() const
{
    return TrackerThumb(m_horizontal, m_layout.channel,
                        TrackerValueToPixel(m_horizontal, m_layout.channel, m_minimum, m_maximum, ShownValue()));
}

// Without a window nothing is measured and m_layout is left as it was.
void TrackerLogic::LayOut()
{
    if (!m_surface)
        return;
    TrackerMetrics metrics;
    // The caption is painted with its mnemonic letter underlined, not with the "&".
    const QSize title = m_surface->TextSize(CaptionText());
    metrics.titleWidth = title.width();
    metrics.titleHeight = title.height();
    ParamRecord* p = MainParameter();
    if (p && GetOwner() && GetOwner()->GetProteus()) {
        // Every value of the range counts: the widest text is often neither end's
        // ("Current" at 0 of -1..127, "-64" beside "63").
        metrics.valueWidth =
            m_surface->TextSize(WidestValueText()).width() + m_surface->TextSize(QStringLiteral("X")).width();
    } else {
        // Without formatted values a fixed width of three "X" characters is reserved for the
        // value.
        metrics.valueWidth = m_surface->TextSize(QStringLiteral("XXX")).width();
    }
    // Value height and gap come from one letter and one space of the same font, so the layout
    // follows the font.
    metrics.valueHeight = m_surface->TextSize(QStringLiteral("X")).height();
    metrics.gap = m_surface->TextSize(QStringLiteral(" ")).width();
    const QSize client = m_surface->ClientSize();
    m_layout = LayOutTracker(m_horizontal, client.width(), client.height(), metrics, m_minimum, m_maximum);
    Repaint();
}

QString TrackerLogic::CaptionText() const
{
    return m_surface ? AccessibleNameFromCaption(m_surface->Caption()) : QString();
}

int TrackerLogic::WidestValue()
{
    FindWidestValue();
    return m_widestValue;
}

QString TrackerLogic::WidestValueText()
{
    FindWidestValue();
    return m_widestText;
}

// The result is cached under a key of format, bound range, whether the owner formats values and a
// font probe width; a change in any of them reruns the search. The minimum and its decimal text
// are set before searching, and that is what stays when nothing is bound.
void TrackerLogic::FindWidestValue()
{
    ParamRecord* p = MainParameter();
    WidestKey key;
    key.format = GetValueFormat();
    key.minimum = p ? p->minimum : 0;
    // An upside-down parameter range collapses to its minimum, so the loop below runs once and
    // never walks backwards.
    key.maximum = p ? std::max(p->minimum, p->maximum) : 0;
    key.formatted = p && GetOwner() && GetOwner()->GetProteus();
    key.fontWidth = m_surface ? m_surface->TextSize(QStringLiteral("0123456789 MXW")).width() : 0;
    if (m_widestKnown && key == m_widestKey)
        return;
    m_widestKey = key;
    m_widestKnown = true;
    m_widestValue = key.minimum;
    m_widestText = QString::number(key.minimum);
    if (!p)
        return;
    // A copy of the record is formatted, so the bound parameter's value is never touched while
    // probing.
    ParamRecord probe = *p;
    int widest = -1;
    auto consider = [&](int v) {
        probe.value = v;
        const QString text = GetValueText(&probe);
        const int width = m_surface ? m_surface->TextSize(text).width() : int(text.size());
        // Strictly greater: among texts of equal width the first probed, lowest value wins.
        if (width > widest) {
            widest = width;
            m_widestValue = v;
            m_widestText = text;
        }
    };
    // Up to 1024 steps every value is measured; a longer range is sampled, both ends included.
    const std::int64_t span = std::int64_t(key.maximum) - key.minimum;
    // Example: 0..127 gives span 127 and step 1, so all 128 values; 0..16383 gives step
    // (16383+1023)/1024 = 16. The 64-bit span cannot overflow even for the full int range.
    const std::int64_t step = std::max<std::int64_t>(1, (span + 1023) / 1024);
    for (std::int64_t v = key.minimum; v <= key.maximum; v += step)
        consider(int(v));
    // The maximum is measured explicitly since the step may skip it; measuring it twice changes
    // nothing, as only a strictly wider text replaces the answer.
    consider(key.maximum);
}

bool TrackerLogic::TextDisabled() const
{
    return (m_surface && !m_surface->IsWindowEnabled()) || !DeviceReady();
}

// Input is gated on the same condition that greys the text, so a slider drawn disabled never
// reacts.
bool TrackerLogic::Usable() const
{
    return !TextDisabled();
}

QString TrackerLogic::ValueText()
{
    return ValueTextOf(ShownValue());
}

QString TrackerLogic::ValueTextOf(int value)
{
    ParamRecord* p = MainParameter();
    if (!p)
        return QString::number(value);
    ParamRecord shown = *p;
    shown.value = value;
    return GetValueText(&shown);
}

QString TrackerLogic::SpokenTextOf(int value)
{
    return m_spoken ? m_spoken(value) : ValueTextOf(value);
}

// Markers are parameter records with the START_UNDO or END_UNDO id, sent through the same
// EditParameter path as edits and named after the bound parameter; EditParameter's answer is
// ignored.
void TrackerLogic::SendMarker(bool start)
{
    if (!GetOwner())
        return;
    ParamRecord marker(start ? QStringLiteral("START_UNDO") : QStringLiteral("END_UNDO"), start ? START_UNDO : END_UNDO,
                       0);
    if (ParamRecord* p = MainParameter())
        marker.SetText(p->name);
    GetOwner()->EditParameter(&marker);
}

// Focus is taken even when the slider is unusable. A press on the thumb starts a drag; a press
// elsewhere in the channel only captures, and the value is decided at release; a press outside
// both is ignored.
void TrackerLogic::MousePress(int x, int y)
{
    if (m_surface)
        m_surface->TakeFocus();
    if (!Usable())
        return;
    const Edges thumb = Thumb();
    if (thumb.Contains(x, y)) {
        if (m_undoable) {
            SendMarker(true);
            m_groupOpen = true;
        }
        m_dragging = true;
        // The grab offset keeps the thumb from jumping under the pointer. Example: a horizontal
        // thumb with left edge 40 pressed at x 46 gives offset 6, so a later move to x 100 maps
        // pixel 94 to a value.
        m_grabOffset = Coordinate(x, y) - (m_horizontal ? thumb.l : thumb.t);
        m_dragValue = m_value;
        m_captured = true;
    } else if (m_layout.channel.Contains(x, y)) {
        m_captured = true;
    }
}

void TrackerLogic::MouseMove(int x, int y)
{
    // Only a drag tracks; a captured channel click waits for release. The dragged value is
    // reported, previewed and painted but not committed, so m_value stays until mouse-up.
    if (!m_dragging)
        return;
    m_dragValue =
        Clamp(TrackerPixelToValue(m_horizontal, m_layout.channel, m_minimum, m_maximum, Coordinate(x, y) - m_grabOffset));
    OnTrack(m_dragValue);
    if (m_live && GetOwner())
        if (ParamRecord* p = MainParameter())
            GetOwner()->PreviewParameterValue(p, m_dragValue);
    Repaint(true);
}

void TrackerLogic::MouseRelease(int x, int y)
{
    if (!m_captured)
        return;
    // A channel click commits only if the button comes up still inside the channel; a drag commits
    // wherever it is released.
    const bool take = m_dragging || m_layout.channel.Contains(x, y);
    m_dragging = false;
    if (m_groupOpen) {
        m_groupOpen = false;
        SendMarker(false);
    }
    m_captured = false;
    if (take) {
        const int v = Clamp(
            TrackerPixelToValue(m_horizontal, m_layout.channel, m_minimum, m_maximum, Coordinate(x, y) - m_grabOffset));
        SetValue(v);
    }
    Repaint(true);
}

// When unusable or with modifiers held, every used key except Esc is swallowed without effect,
// while Esc goes on to the dialog. Each key step commits at once through SetPosition.
bool TrackerLogic::KeyPress(Key key, bool modifiers)
{
    if (key == KeyOther)
        return false;
    if (!Usable())
        return key != KeyEscape;
    if (modifiers)
        return key != KeyEscape; // swallowed: a modified step does nothing at all
    // Page keys move a tenth of the range by integer division: 0..127 gives 12, and a range under
    // 10 wide gives 0, so Page keys do not move it.
    const int step = (m_maximum - m_minimum) / 10;
    switch (key) {
    case KeyEscape:
        if (!m_dragging)
            return false; // Esc then belongs to the dialog
        m_captured = false;
        m_dragging = false;
        if (m_groupOpen) {
            // The drag is cancelled, but the group it opened is closed, empty.
            m_groupOpen = false;
            SendMarker(false);
        }
        // m_value is untouched, so the repaint shows the thumb back at the committed value.
        Repaint(true);
        return true;
    case KeyPageUp:
        SetPosition(std::min(m_value + step, m_maximum));
        return true;
    case KeyPageDown:
        SetPosition(std::max(m_value - step, m_minimum));
        return true;
    case KeyLeft:
    case KeyDown:
        if (m_value > m_minimum)
            SetPosition(m_value - 1);
        return true;
    case KeyUp:
    case KeyRight:
        if (m_value < m_maximum)
            SetPosition(m_value + 1);
        return true;
    case KeyOther:
        break;
    }
    return false;
}

// The bound value is clamped into its range before it is committed; if the clamp changed it,
// SetPosition sends that edit to the owner.
void TrackerLogic::Activate()
{
    ControlBase::Activate();
    ParamRecord* p = MainParameter();
    if (!p)
        return;
    SetRange(p->minimum, p->maximum);
    SetPosition(std::max(p->minimum, std::min(p->value, p->maximum)));
    ParameterChanged(p);
}

void TrackerLogic::ParameterChanged(ParamRecord* record)
{
    ParamRecord* p = MainParameter();
    if (p && record) {
        if (record->id == p->id) {
            if (record->value != p->value) {
                p->previousValue = p->value;
                p->value = record->value;
            }
            // p already holds the new value, so SetValue finds nothing to edit and sends nothing
            // back to the owner.
            if (p->value != m_value)
                SetPosition(p->value);
            return;
        }
        if (IsTriggeredBy(record))
            Repaint();
    }
    // Records for the bound id return early and never reach the base; all others, and every record
    // when nothing is bound, end up here.
    ControlBase::ParameterChanged(record);
}

// ---- effects sliders ----------------------------------------------------------------------------

bool FXControlEnabled(int midiMode, int fxControlChannel, int basicChannel, int fxBypass)
{
    // Outside MIDI mode 2 an effects control is enabled; in mode 2 only when the effects control
    // channel equals the basic channel and bypass reads 1. Example: mode 2, channels 3 and 3,
    // bypass 1 enables it; bypass 0 disables it.
    return midiMode != 2 || (fxControlChannel == basicChannel && fxBypass == 1);
}

bool MasterFXControlEnabled(int midiMode, int fxControlChannel, int fxBypass)
{
    // All three must hold here, so unlike the per-channel rule any mode other than 2 disables the
    // master control.
    return fxControlChannel == -1 && fxBypass == 1 && midiMode == 2;
}

namespace {

// The value of the owner's record for id; 0 when the owner holds none. A root
// that holds no such record may answer with a placeholder of another id.
int RecordValue(ControlListener* owner, int id)
{
    ParamRecord* r = owner ? owner->GetParameter(id) : nullptr;
    return r && r->id == id ? r->value : 0;
}

} // namespace

bool FXControlEnabledBy(ControlListener* owner)
{
    return FXControlEnabled(RecordValue(owner, MASTER_MIDI_MODE), RecordValue(owner, MULTIMODE_FX_CTRL_CHANNEL),
                            RecordValue(owner, MULTIMODE_BASIC_CHANNEL), RecordValue(owner, MASTER_FX_BYPASS));
}

bool MasterFXControlEnabledBy(ControlListener* owner)
{
    return MasterFXControlEnabled(RecordValue(owner, MASTER_MIDI_MODE),
                                  RecordValue(owner, MULTIMODE_FX_CTRL_CHANNEL), RecordValue(owner, MASTER_FX_BYPASS));
}

bool FXTrackerLogic::EnabledByRouting()
{
    return FXControlEnabledBy(GetOwner());
}

// MasterFXTrackerLogic inherits Activate, ParameterChanged and ApplyRule; only this override
// changes which rule they apply.
bool MasterFXTrackerLogic::EnabledByRouting()
{
    return MasterFXControlEnabledBy(GetOwner());
}

// The enabled state is what TextDisabled and Usable read, so the rule greys the slider and blocks
// its input together.
void FXTrackerLogic::ApplyRule()
{
    if (m_surface)
        m_surface->SetWindowEnabled(EnabledByRouting());
}

void FXTrackerLogic::Activate()
{
    TrackerLogic::Activate();
    ApplyRule();
}

void FXTrackerLogic::ParameterChanged(ParamRecord* record)
{
    // The rule is reapplied after every record, since any routing record may have changed.
    TrackerLogic::ParameterChanged(record);
    ApplyRule();
}
