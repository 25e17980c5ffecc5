#include "ui/controls/ControlAccessibility.h"

#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EnvGraphCtrl.h"
#include "ui/controls/KeyBoardCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/controls/ValueMenuPopup.h"
#include "ui/framework/Caption.h"
#include "ui/framework/ReaderSupport.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace {

// ------------------------------------------------------------------ names

// The caption as a name: no mnemonic markers, no closing colon.
QString CaptionName(const SelfDrawnControl* control)
{
    return NameFromLabel(control->Caption());
}

QString TooltipOf(const SelfDrawnControl* control)
{
    QString text;
    if (auto* base = dynamic_cast<ControlBase*>(const_cast<SelfDrawnControl*>(control)))
        base->GetToolTipText(&text);
    return text.trimmed();
}

// The smallest group box of control's window that frames it (a group box
// of a form is a sibling of the controls it frames); null when none does.
const QGroupBox* GroupOf(const QWidget* control)
{
    QWidget* window = control->window();
    const QPoint centre = RectInWindow(control).center();
    const QGroupBox* best = nullptr;
    for (const QGroupBox* group : window->findChildren<QGroupBox*>()) {
        if (group->window() != window || group->title().isEmpty())
            continue;
        const QRect area = RectInWindow(group);
        if (area.contains(centre) && (!best || area.width() * area.height() < best->width() * best->height()))
            best = group;
    }
    return best;
}

QString LabelText(const QLabel* label)
{
    return NameFromLabel(label->text());
}

// The heading of control's block inside its group: the nearest text above
// it that starts where it starts ("1:" over the first LFO's controls).
QString SubHeading(const QWidget* control, const QGroupBox* group)
{
    const QRect at = RectInWindow(control);
    const QRect area = RectInWindow(group);
    const QLabel* best = nullptr;
    for (const QLabel* label : control->window()->findChildren<QLabel*>()) {
        const QRect l = RectInWindow(label);
        if (label->window() != control->window() || label->isHidden() || !area.contains(l.center()) ||
            l.bottom() > at.top() + 2 || std::abs(l.left() - at.left()) > 8 || LabelText(label).isEmpty())
            continue;
        if (!best || l.bottom() > RectInWindow(best).bottom())
            best = label;
    }
    return best ? LabelText(best) : QString();
}

// The heading of control's row: the texts just before the row's first
// control, on its line or the line above ("Channel 1" before a channel's
// controls), in reading order.
QString RowHeading(const QWidget* control, const QGroupBox* group)
{
    constexpr int kNear = 40;
    const QRect at = RectInWindow(control);
    QWidget* window = control->window();
    int rowStart = at.left();
    for (const SelfDrawnControl* other : window->findChildren<SelfDrawnControl*>()) {
        const QRect o = RectInWindow(other);
        if (other->window() == window && !other->isHidden() && o.top() <= at.bottom() && o.bottom() >= at.top() &&
            GroupOf(other) == group)
            rowStart = std::min(rowStart, o.left());
    }
    // The texts on the row's own line; without any, those on the line above
    // ("Key" heads the key row, not the velocity row below it with a text of
    // its own).
    std::vector<std::pair<int, QString>> texts;
    std::vector<std::pair<int, QString>> above;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        const QRect l = RectInWindow(label);
        if (label->window() != window || label->isHidden() || l.right() > rowStart + 2 || rowStart - l.right() > kNear ||
            l.center().y() < at.top() - 30 || l.center().y() > at.bottom() || GroupOf(label) != group ||
            LabelText(label).isEmpty())
            continue;
        (l.center().y() >= at.top() ? texts : above).emplace_back(l.left(), LabelText(label));
    }
    if (texts.empty())
        texts = std::move(above);
    std::sort(texts.begin(), texts.end());
    QStringList words;
    for (const auto& [x, text] : texts)
        words << text;
    return words.join(QLatin1Char(' '));
}

// Whether another self-drawn control of control's window has the same caption.
bool CaptionRepeats(const SelfDrawnControl* control, const QString& caption)
{
    QWidget* window = control->window();
    for (const SelfDrawnControl* other : window->findChildren<SelfDrawnControl*>())
        if (other != control && other->window() == window && CaptionName(other).compare(caption, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A tooltip's words up to the caption's words within them, after at least
// one word of their own; empty where they hold no such words.
QString ShortTooltipName(const QString& words, const QString& caption)
{
    for (qsizetype at = words.indexOf(caption, 1, Qt::CaseInsensitive); at > 0;
         at = words.indexOf(caption, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + caption.size();
        if (words[at - 1] == QLatin1Char(' ') && (end == words.size() || words[end] == QLatin1Char(' ')))
            return words.left(end);
    }
    return {};
}

// What the control is, without its value.
QString BaseName(const SelfDrawnControl* control)
{
    const QString caption = CaptionName(control);
    // A name given by the program (or by the label beside the control, or
    // its tooltip where nothing else names it) wins.
    const QString given = control->accessibleName().trimmed();
    if (!given.isEmpty() && given != AccessibleNameFromCaption(control->Caption()).trimmed())
        return given;
    if (caption.size() <= 1) {
        const QString words = NameFromTooltip(TooltipOf(control));
        return words.isEmpty() ? caption : words;
    }
    if (!CaptionRepeats(control, caption))
        return caption;
    // Where the caption repeats: what frames the control says which one it is.
    QStringList parts;
    const QGroupBox* group = GroupOf(control);
    if (group)
        parts << AccessibleNameFromCaption(group->title()).trimmed() << SubHeading(control, group);
    parts << RowHeading(control, group) << caption;
    parts.removeAll(QString());
    if (parts.size() > 1)
        return parts.join(QLatin1Char(' '));
    // Else the tooltip's words up to the caption's own ("Auxilliary envelope
    // mode" of "The auxilliary envelope mode for this layer") where no other
    // control of that caption gets the same; the whole tooltip stays the
    // description.
    const QString words = NameFromTooltip(TooltipOf(control));
    const QString shortName = ShortTooltipName(words, caption);
    bool alone = !shortName.isEmpty();
    for (const SelfDrawnControl* other : control->window()->findChildren<SelfDrawnControl*>())
        if (alone && other != control && other->window() == control->window() &&
            CaptionName(other).compare(caption, Qt::CaseInsensitive) == 0)
            alone = ShortTooltipName(NameFromTooltip(TooltipOf(other)), caption).compare(shortName, Qt::CaseInsensitive) != 0;
    if (alone)
        return shortName;
    // Else the caption alone where every other control of that caption is
    // named by what frames it ("Filter Repeat" beside "Repeat"); the tooltip
    // stays the description.
    bool framedOthers = true;
    for (const SelfDrawnControl* other : control->window()->findChildren<SelfDrawnControl*>())
        if (framedOthers && other != control && other->window() == control->window() &&
            CaptionName(other).compare(caption, Qt::CaseInsensitive) == 0) {
            const QGroupBox* otherGroup = GroupOf(other);
            framedOthers = otherGroup || !RowHeading(other, otherGroup).isEmpty();
        }
    if (words.isEmpty() || framedOthers)
        return caption;
    return caption + QStringLiteral(", ") + words;
}

// The value part of a "caption: value" text.
QString ShownValue(const QString& text, const QString& caption)
{
    const QString plain = AccessibleNameFromCaption(text).trimmed();
    if (!caption.isEmpty() && plain.startsWith(caption)) {
        QString rest = plain.mid(caption.size()).trimmed();
        if (rest.startsWith(QLatin1Char(':')))
            rest = rest.mid(1).trimmed();
        return rest;
    }
    return plain;
}

QString WithValue(const QString& name, const QString& value)
{
    if (value.isEmpty())
        return name;
    if (name.isEmpty())
        return value;
    return name + QStringLiteral(": ") + value;
}

// The keyboard's value: its octave and the notes it holds.
QString KeyboardValue(const KeyboardLogic& keyboard)
{
    const QString octave = QStringLiteral("Octave %1").arg(keyboard.OctaveOffset());
    QStringList held;
    for (int note : keyboard.Marked())
        held << FormatNoteName(note);
    if (held.isEmpty())
        return octave + QStringLiteral(", no note held");
    return octave + QStringLiteral(", holding ") + held.join(QLatin1Char(' '));
}

// The keyboard's octave and held notes in one number (octave x 10,000,000 +
// notes held x 100,000 + the sum of the held notes): the number changes
// whenever what the keyboard says changes, so a reader hears each note.
double KeyboardNumber(const KeyboardLogic& keyboard)
{
    double sum = 0;
    for (int note : keyboard.Marked())
        sum += note;
    return keyboard.OctaveOffset() * 1e7 + double(keyboard.Marked().size()) * 1e5 + sum;
}

// The envelope's points: "Atk 1 (time,level), ...".
QString EnvelopePoints(const EnvGraphLogic& graph)
{
    if (!graph.HasGraph())
        return {};
    const std::array<int, 12> values = graph.ShownValues();
    QStringList points;
    for (int i = 0; i < 6; ++i)
        points << EnvGraphLogic::Label(i, values[size_t(i)], values[size_t(i + 6)]);
    return points.join(QStringLiteral(", "));
}

// The envelope's selected point, its time and its level in one number
// (point x 1,000,000 + time x 1,000 + level): the number changes whenever
// what the graph says of the point changes, so a reader hears each edit.
double EnvelopeNumber(const EnvGraphLogic& graph)
{
    if (!graph.HasGraph())
        return 0;
    const int point = graph.LabelPoint();
    const std::array<int, 12> values = graph.ShownValues();
    return point * 1e6 + values[size_t(point)] * 1e3 + values[size_t(point + 6)];
}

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
// slider shows, else (a word or a note) the value itself.
double ReaderNumber(TrackerLogic& tracker, int value)
{
    return NumberIn(tracker.ValueTextOf(value)).value_or(value);
}

// Whether every value of the slider's range shows as a plain number (long
// ranges sampled, both ends always).
bool ShowsOnlyNumbers(TrackerLogic& tracker)
{
    const std::int64_t low = tracker.Minimum();
    const std::int64_t high = tracker.Maximum();
    const std::int64_t step = std::max<std::int64_t>(1, (high - low) / 256);
    for (std::int64_t v = low; v < high; v += step)
        if (!NumberIn(tracker.ValueTextOf(int(v))))
            return false;
    return NumberIn(tracker.ValueTextOf(int(high))).has_value();
}

template <class T>
T* As(const SelfDrawnControl* control)
{
    return dynamic_cast<T*>(const_cast<SelfDrawnControl*>(control));
}

// The drop-down of a value menu while it is open; null otherwise.
QWidget* OpenList(const SelfDrawnControl* control)
{
    if (!As<MenuLogic>(control))
        return nullptr;
    for (ValueMenuPopup* popup : control->findChildren<ValueMenuPopup*>(Qt::FindDirectChildrenOnly))
        if (popup->isVisible())
            return popup;
    return nullptr;
}

// ------------------------------------------------------------------ the interface

QAccessible::Role RoleOf(const SelfDrawnControl* control)
{
    if (As<TrackerLogic>(control))
        return QAccessible::Slider;
    if (As<MenuLogic>(control) || As<SelectLogic>(control))
        return QAccessible::ButtonMenu;
    // A switch is a check box, as Qt presents its own checkable buttons.
    if (As<SwitchLogic>(control))
        return QAccessible::CheckBox;
    if (As<ButtonLogic>(control))
        return QAccessible::Button;
    if (As<EnvGraphLogic>(control))
        return QAccessible::Graphic;
    if (As<KeyboardLogic>(control))
        return QAccessible::Grouping;
    return QAccessible::StaticText;
}

// Notes whether a slider shows numbers only, found again when its range or
// the texts of its ends change.
void NoteNumbers(TrackerLogic& tracker, SpokenState& spoken)
{
    const QString ends = QStringLiteral("%1 %2 %3\n%4")
                             .arg(tracker.Minimum())
                             .arg(tracker.Maximum())
                             .arg(tracker.ValueTextOf(tracker.Minimum()), tracker.ValueTextOf(tracker.Maximum()));
    if (ends != spoken.numbersFor) {
        spoken.numbersFor = ends;
        spoken.numbers = ShowsOnlyNumbers(tracker);
    }
}

// What a reader is told of control now: its name, value and checked state.
void Remember(SelfDrawnControl* control, SpokenState& spoken)
{
    spoken.known = true;
    spoken.name = SpokenName(control);
    if (auto* tracker = As<TrackerLogic>(control))
        spoken.value = tracker->ValueText();
    else if (auto* keyboard = As<KeyboardLogic>(control))
        spoken.value = KeyboardValue(*keyboard);
    else if (auto* graph = As<EnvGraphLogic>(control))
        spoken.value = graph->HasGraph() ? EnvelopePoints(*graph) + QLatin1Char('\n') + graph->PointLabel() : QString();
    if (auto* sw = As<SwitchLogic>(control))
        spoken.checked = sw->IsOn() ? 1 : 0;
}

// A text a reader reads but cannot edit, select or point at.
class ReadOnlyText : public QAccessibleTextInterface {
public:
    explicit ReadOnlyText(std::function<QString()> shown) : m_shown(std::move(shown)) {}

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = m_shown();
        if (endOffset < 0 || endOffset > all.size())
            endOffset = int(all.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    std::function<QString()> m_shown;
};

// A slider gives a reader the number it shows as its value. One that shows
// words or notes for some values ("C", "1 R", "Off", "G8") is presented as a
// spin box whose text is what it shows: readers speak a spin box's text at
// each change, a slider's number only.
class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ControlAccessible(SelfDrawnControl* control)
        : QAccessibleWidget(control, RoleOf(control)), m_shownText([this] { return ValueText(); })
    {
        if (auto* tracker = As<TrackerLogic>(control))
            NoteNumbers(*tracker, control->Spoken());
        // What a reader finds now; changes from here on are announced.
        Remember(control, control->Spoken());
    }

    // Known from what the slider showed when last painted: a reader may ask
    // while the window around it is being taken down.
    QAccessible::Role role() const override
    {
        if (Tracker())
            return Control()->Spoken().numbers ? QAccessible::Slider : QAccessible::SpinBox;
        return QAccessibleWidget::role();
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface &&
            (Tracker() || As<EnvGraphLogic>(Control()) || As<KeyboardLogic>(Control())))
            return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface && role() == QAccessible::SpinBox)
            return static_cast<QAccessibleTextInterface*>(&m_shownText);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return SpokenName(Control());
        case QAccessible::Description: {
            const QString tip = TooltipOf(Control());
            if (auto* graph = As<EnvGraphLogic>(Control())) {
                const QString points = EnvelopePoints(*graph);
                return points.isEmpty() ? tip : points + QStringLiteral(". ") + tip;
            }
            return tip;
        }
        case QAccessible::Value:
            return ValueText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto* sw = As<SwitchLogic>(Control())) {
            s.checkable = true;
            s.checked = sw->IsOn();
            s.pressed = sw->IsOn();
        } else if (auto* button = As<ButtonLogic>(Control())) {
            s.pressed = button->IsPressed() || button->HoldsCapture();
        } else if (As<MenuLogic>(Control())) {
            s.hasPopup = true;
            s.expandable = true;
            s.expanded = OpenList(Control()) != nullptr;
        } else if (auto* select = As<SelectLogic>(Control())) {
            s.hasPopup = true;
            s.expanded = select->IsOpen();
            s.expandable = true;
        }
        return s;
    }

    // A value menu's open list is its child: a reader walking the tree finds
    // it there (popups are no windows of the application's own).
    int childCount() const override { return QAccessibleWidget::childCount() + (OpenList(Control()) ? 1 : 0); }
    QAccessibleInterface* child(int index) const override
    {
        if (QWidget* list = OpenList(Control()); list && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(list);
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (QWidget* list = OpenList(Control()); list && child && child->object() == list)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    // The label a form puts before a row names the row, not its first
    // control, which has a caption of its own.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto found = QAccessibleWidget::relations(match);
        if (!CaptionName(Control()).isEmpty())
            found.removeIf([](const auto& relation) { return relation.second & QAccessible::Label; });
        return found;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (As<SwitchLogic>(Control()))
            names << toggleAction();
        else if (As<ButtonLogic>(Control()))
            names << pressAction();
        else if (As<MenuLogic>(Control()) || As<SelectLogic>(Control()))
            names << showMenuAction() << pressAction();
        else if (Tracker())
            names << increaseAction() << decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        SelfDrawnControl* control = Control();
        if (TrackerLogic* tracker = Tracker(); tracker && (action == increaseAction() || action == decreaseAction())) {
            tracker->SetPosition(tracker->Value() + (action == increaseAction() ? 1 : -1));
            return;
        }
        if (action != toggleAction() && action != pressAction() && action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // As the space bar does; later, since a menu or popup runs its own loop.
        QPointer<SelfDrawnControl> guard(control);
        QTimer::singleShot(0, control, [guard] {
            if (!guard || !guard->isEnabled())
                return;
            if (auto* button = As<ButtonLogic>(guard.data())) {
                button->SpaceDown();
                button->KeyUp(true);
            } else if (auto* sw = As<SwitchLogic>(guard.data())) {
                sw->KeyUp(true);
            } else if (auto* menu = As<MenuLogic>(guard.data())) {
                menu->KeyUp(true);
            } else if (auto* select = As<SelectLogic>(guard.data())) {
                select->KeyUp(true);
            }
        });
    }

    // QAccessibleValueInterface (sliders: the number shown; envelopes: the
    // selected point as one number)
    QVariant currentValue() const override
    {
        if (TrackerLogic* tracker = Tracker())
            return ReaderNumber(*tracker, tracker->ShownValue());
        if (auto* graph = As<EnvGraphLogic>(Control()))
            return EnvelopeNumber(*graph);
        if (auto* keyboard = As<KeyboardLogic>(Control()))
            return KeyboardNumber(*keyboard);
        return {};
    }
    void setCurrentValue(const QVariant& value) override
    {
        TrackerLogic* tracker = Tracker();
        if (!tracker || !Control()->isEnabled())
            return;
        // The value whose number is nearest the one asked for.
        const double wanted = value.toDouble();
        int best = tracker->Value();
        for (int v = tracker->Minimum(); v <= tracker->Maximum(); ++v)
            if (std::abs(ReaderNumber(*tracker, v) - wanted) < std::abs(ReaderNumber(*tracker, best) - wanted))
                best = v;
        tracker->SetPosition(best);
    }
    QVariant maximumValue() const override { return Ends().second; }
    QVariant minimumValue() const override { return Ends().first; }
    QVariant minimumStepSize() const override { return 1; }

private:
    SelfDrawnControl* Control() const { return static_cast<SelfDrawnControl*>(widget()); }
    TrackerLogic* Tracker() const { return As<TrackerLogic>(Control()); }

    // The numbers of the range's ends, the smaller first.
    std::pair<double, double> Ends() const
    {
        if (TrackerLogic* tracker = Tracker()) {
            const double low = ReaderNumber(*tracker, tracker->Minimum());
            const double high = ReaderNumber(*tracker, tracker->Maximum());
            return {std::min(low, high), std::max(low, high)};
        }
        if (As<EnvGraphLogic>(Control()))
            return {0, 5 * 1e6 + 999 * 1e3 + 999};
        if (As<KeyboardLogic>(Control()))
            return {0, 99 * 1e7 + 128 * 1e5 + 128 * 127};
        return {0, 0};
    }

    QString ValueText() const
    {
        SelfDrawnControl* control = Control();
        if (TrackerLogic* tracker = Tracker())
            return tracker->ValueText();
        if (auto* menu = As<MenuLogic>(control))
            return ShownValue(menu->Text(), CaptionName(control));
        if (auto* select = As<SelectLogic>(control))
            return ShownValue(select->Text(), CaptionName(control));
        if (auto* keyboard = As<KeyboardLogic>(control))
            return KeyboardValue(*keyboard);
        if (auto* graph = As<EnvGraphLogic>(control))
            return graph->HasGraph() ? graph->PointLabel() : QString();
        return {};
    }

    ReadOnlyText m_shownText;
};

// A status line: a label whose text a reader reads when asked (its text
// interface, never cached by a reader, not its name); its changes are not
// announced.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText), m_text([label] { return label->text().trimmed(); })
    {
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(&m_text);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return {};
        case QAccessible::Description:
            return widget()->accessibleName();
        case QAccessible::Value:
            return static_cast<QLabel*>(widget())->text().trimmed();
        default:
            return QAccessibleWidget::text(t);
        }
    }

private:
    ReadOnlyText m_text;
};

// The progress bar: a progress bar named by what is in progress, its
// position a value a reader can ask for, read as a percentage.
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(ProgressCtrl* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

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

QAccessibleInterface* ControlFactory(const QString& key, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (key == QLatin1String("SelfDrawnControl"))
        return new ControlAccessible(static_cast<SelfDrawnControl*>(object));
    if (key == QLatin1String("StatusLine"))
        return new StatusLineAccessible(static_cast<QLabel*>(object));
    if (key == QLatin1String("ProgressCtrl"))
        return new ProgressAccessible(static_cast<ProgressCtrl*>(object));
    return nullptr;
}

// ------------------------------------------------------------------ hidden windows

// Whether a reader is told of event: a window that is not shown, and a
// control that is not, tell nothing (a reader would announce a window the
// user never opened), but that they hide or go. A table's model changes
// only keep Qt's own view of the table and are not passed on.
bool ToBeTold(QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::ObjectHide:
    case QAccessible::ObjectDestroyed:
        return true;
    case QAccessible::TableModelChanged:
        return false;
    default:
        break;
    }
    QObject* object = event->object();
    if (!object || !object->isWidgetType())
        return true;
    return static_cast<QWidget*>(object)->isVisible();
}

QAccessible::UpdateHandler g_nextHandler = nullptr;

void TellShownOnly(QAccessibleEvent* event)
{
    if (!ToBeTold(event))
        return;
    if (g_nextHandler) {
        g_nextHandler(event);
        return;
    }
    // Qt's own delivery to the reader's bridge, which runs without a handler.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&TellShownOnly);
}

} // namespace

void InstallControlAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(&ControlFactory);
        g_nextHandler = QAccessible::installUpdateHandler(&TellShownOnly);
        return true;
    }();
    (void)installed;
}

QString SpokenName(const SelfDrawnControl* control)
{
    const QString base = BaseName(control);
    if (auto* tracker = As<TrackerLogic>(control))
        return WithValue(base, tracker->ValueText());
    if (auto* menu = As<MenuLogic>(control))
        return WithValue(base, ShownValue(menu->Text(), CaptionName(control)));
    if (auto* select = As<SelectLogic>(control))
        return WithValue(base, ShownValue(select->Text(), CaptionName(control)));
    if (auto* graph = As<EnvGraphLogic>(control))
        return graph->HasGraph() ? WithValue(base, graph->PointLabel()) : base;
    if (auto* keyboard = As<KeyboardLogic>(control))
        return WithValue(base, KeyboardValue(*keyboard));
    return base;
}

void AnnounceControlChange(SelfDrawnControl* control)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    // What kind of control a slider a reader has found is follows what it
    // shows, the reader listening or not.
    if (auto* tracker = As<TrackerLogic>(control); tracker && control->Spoken().known)
        NoteNumbers(*tracker, control->Spoken());
    // A control that does not show tells a reader nothing, and is not looked
    // at: its window may be going, its children deleted one by one.
    if (!QAccessible::isActive() || !control->isVisible())
        return;
    SpokenState& spoken = control->Spoken();
    const SpokenState before = spoken;
    Remember(control, spoken);
    if (!before.known)
        return;
    if (spoken.name != before.name) {
        QAccessibleEvent event(control, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (spoken.value != before.value) {
        if (As<EnvGraphLogic>(control)) {
            QAccessibleEvent event(control, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
        // What a reader hears: a slider's number, a spin box's text, the
        // envelope's name (its selected point) and the keyboard's (its
        // octave and held notes) with the new number.
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
            iface && iface->valueInterface()) {
            QAccessibleValueChangeEvent event(control, iface->valueInterface()->currentValue());
            QAccessible::updateAccessibility(&event);
        }
    }
    if (spoken.checked != before.checked) {
        QAccessible::State changed;
        changed.checked = true;
        changed.pressed = true;
        QAccessibleStateChangeEvent event(control, changed);
        QAccessible::updateAccessibility(&event);
    }
}

StatusLine::StatusLine(const QString& name, const QString& text, QWidget* parent) : QLabel(text, parent)
{
    InstallControlAccessibility();
    // A label with a name of its own does not announce its text changes.
    setAccessibleName(name);
}
