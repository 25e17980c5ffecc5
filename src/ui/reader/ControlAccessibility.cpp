#include "ui/reader/ControlAccessibility.h"

#include "ui/framework/Caption.h"
#include "ui/framework/ControlBase.h"
#include "ui/reader/LineEditAccessible.h"
#include "ui/reader/ReaderSupport.h"
#include "ui/reader/ScreenReader.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// ------------------------------------------------------------------ names

// The caption of a self-drawn control; empty for any other widget.
QString CaptionOf(const QWidget* control)
{
    const auto* spoken = dynamic_cast<const SpokenControl*>(control);
    return spoken ? spoken->Caption() : QString();
}

// The self-drawn controls of window's own (not of windows within it).
std::vector<const QWidget*> ControlsOf(const QWidget* window)
{
    std::vector<const QWidget*> controls;
    for (const QWidget* widget : window->findChildren<QWidget*>())
        if (widget->window() == window && dynamic_cast<const SpokenControl*>(widget))
            controls.push_back(widget);
    return controls;
}

// The caption as a name: no mnemonic markers, no closing colon.
QString CaptionName(const QWidget* control)
{
    return NameFromLabel(CaptionOf(control));
}

QString TooltipOf(const QWidget* control)
{
    QString text;
    if (auto* base = dynamic_cast<ControlBase*>(const_cast<QWidget*>(control)))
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
    for (const QWidget* other : ControlsOf(window)) {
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
bool CaptionRepeats(const QWidget* control, const QString& caption)
{
    QWidget* window = control->window();
    for (const QWidget* other : ControlsOf(window))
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
QString BaseName(const QWidget* control)
{
    const QString caption = CaptionName(control);
    // A name given by the program (or by the label beside the control, or
    // its tooltip where nothing else names it) wins.
    const QString given = control->accessibleName().trimmed();
    if (!given.isEmpty() && given != AccessibleNameFromCaption(CaptionOf(control)).trimmed())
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
    for (const QWidget* other : ControlsOf(control->window()))
        if (alone && other != control && other->window() == control->window() &&
            CaptionName(other).compare(caption, Qt::CaseInsensitive) == 0)
            alone = ShortTooltipName(NameFromTooltip(TooltipOf(other)), caption).compare(shortName, Qt::CaseInsensitive) != 0;
    if (alone)
        return shortName;
    // Else the caption alone where every other control of that caption is
    // named by what frames it ("Filter Repeat" beside "Repeat"); the tooltip
    // stays the description.
    bool framedOthers = true;
    for (const QWidget* other : ControlsOf(control->window()))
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

// The title of a section of a window (a form's label marked "heading"): a
// heading, which a reader does not read out with the window's name as it
// does the loose texts of a dialog.
class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return NameFromLabel(static_cast<QLabel*>(widget())->text());
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* ControlFactory(const QString& key, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (key == QLatin1String("StatusLine"))
        return new StatusLineAccessible(static_cast<QLabel*>(object));
    if (auto* label = qobject_cast<QLabel*>(object); label && label->property("heading").toBool())
        return new HeadingAccessible(label);
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        return new LineEditAccessible(edit);
    auto* control = dynamic_cast<SpokenControl*>(object);
    if (!control)
        return nullptr;
    ControlAccessible* accessible = control->NewAccessible();
    // What a reader finds now; changes from here on are announced.
    accessible->NoteShown();
    accessible->Remember();
    return accessible;
}

// ------------------------------------------------------------------ hidden windows

// Whether event is Qt's note that the window system moved the keyboard in
// or out of a window: Qt sends it as the window's "active" state changing,
// and a reader hears a main window's as the window activated. It comes
// whenever a menu of ours takes the keyboard and gives it back, the window
// staying the active one (Orca then announces the main window again,
// after the menu's first item). A window's real activation and
// deactivation reach a reader apart from it, when the application's
// active window changes.
bool IsKeyboardMovedNote(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::StateChanged)
        return false;
    QAccessible::State changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    if (!changed.active)
        return false;
    changed.active = false;
    QObject* object = event->object();
    return changed == QAccessible::State() && object && object->isWidgetType() &&
           static_cast<QWidget*>(object)->isWindow();
}

// Whether a reader is told of event: a window that is not shown, and a
// control that is not, tell nothing (a reader would announce a window the
// user never opened), but that they hide or go. A table's model changes
// only keep Qt's own view of the table and are not passed on, nor is the
// keyboard's moving in and out of a window.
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
    if (IsKeyboardMovedNote(event))
        return false;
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
    // A reader reads a control afresh as it shows and as the focus comes to
    // it: a change made while it was hidden, or not yet told (held over a
    // module wait, or waiting for the pass's end), is what the reader finds
    // then; the next change is told against that, not against what the
    // control showed before it hid.
    if ((event->type() == QAccessible::Focus || event->type() == QAccessible::ObjectShow) && event->child() < 0)
        if (auto* control = dynamic_cast<SpokenControl*>(event->object()); control && control->Spoken().known)
            if (auto* accessible = dynamic_cast<ControlAccessible*>(event->accessibleInterface()))
                accessible->Remember();
    // A name change told by Qt itself (a caption set) is told: the change
    // announced at the pass's end does not tell it again.
    if (event->type() == QAccessible::NameChanged && event->child() < 0)
        if (auto* control = dynamic_cast<SpokenControl*>(event->object()); control && control->Spoken().known)
            if (QAccessibleInterface* accessible = event->accessibleInterface())
                control->Spoken().name = accessible->text(QAccessible::Name);
    if (g_nextHandler) {
        g_nextHandler(event);
        return;
    }
    // Qt's own delivery to the reader's bridge, which runs without a handler;
    // the handler put back is the one found (one installed later, which
    // passes events on to this one, stays).
    const QAccessible::UpdateHandler installed = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(installed);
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

void TellControlChange(QWidget* control)
{
    // A control that does not show tells a reader nothing, and is not looked
    // at: its window may be going, its children deleted one by one.
    if (!QAccessible::isActive() || !control->isVisible())
        return;
    auto* spokenControl = dynamic_cast<SpokenControl*>(control);
    auto* accessible = dynamic_cast<ControlAccessible*>(QAccessible::queryAccessibleInterface(control));
    if (!spokenControl || !accessible)
        return;
    const SpokenState before = spokenControl->Spoken();
    accessible->Remember();
    if (!before.known)
        return;
    const SpokenState& spoken = spokenControl->Spoken();
    if (spoken.name != before.name) {
        QAccessibleEvent event(control, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (spoken.value != before.value)
        accessible->AnnounceValue();
    if (spoken.checked != before.checked) {
        QAccessible::State changed;
        changed.checked = true;
        changed.pressed = true;
        QAccessibleStateChangeEvent event(control, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void AnnounceControlChange(QWidget* control)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    auto* spokenControl = dynamic_cast<SpokenControl*>(control);
    if (!spokenControl)
        return;
    // What kind of control a slider a reader has found is follows what it
    // shows, the reader listening or not.
    if (spokenControl->Spoken().known)
        if (auto* accessible = dynamic_cast<ControlAccessible*>(QAccessible::queryAccessibleInterface(control)))
            accessible->NoteShown();
    if (!QAccessible::isActive() || !control->isVisible())
        return;
    ScreenReader::Get().Changed(control, &TellControlChange);
}

// ------------------------------------------------------------------ the shared interface

ControlAccessible::ControlAccessible(QWidget* control, QAccessible::Role role, std::function<void()> spaceBar)
    : QAccessibleWidget(control, role), m_control(dynamic_cast<SpokenControl*>(control)), m_spaceBar(std::move(spaceBar))
{
    Q_ASSERT(m_control);
}

QString ControlAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        return NameWith(ValueText());
    case QAccessible::Description:
        return Tooltip();
    case QAccessible::Value:
        return ValueText();
    default:
        return QAccessibleWidget::text(t);
    }
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> ControlAccessible::relations(QAccessible::Relation match) const
{
    auto found = QAccessibleWidget::relations(match);
    // The name says what the control is: a label the name already says (the
    // control's caption, or the label beside it whose words name it) is not
    // offered again, or a reader says it twice ("Velocity: Velocity: Linear").
    const bool captioned = !CaptionName().isEmpty();
    const QString name = BaseName(widget());
    found.removeIf([&](const auto& relation) {
        if (!(relation.second & QAccessible::Label))
            return false;
        if (captioned || !relation.first)
            return true;
        const QString label = NameFromLabel(relation.first->text(QAccessible::Name));
        return label.isEmpty() || name.startsWith(label, Qt::CaseInsensitive);
    });
    return found;
}

QStringList ControlAccessible::actionNames() const
{
    QStringList names;
    if (m_spaceBar) {
        switch (QAccessibleWidget::role()) {
        case QAccessible::CheckBox:
            names << toggleAction();
            break;
        case QAccessible::Button:
            names << pressAction();
            break;
        case QAccessible::ButtonMenu:
            names << showMenuAction() << pressAction();
            break;
        default:
            break;
        }
    }
    return names + QAccessibleWidget::actionNames();
}

void ControlAccessible::doAction(const QString& action)
{
    if (action != toggleAction() && action != pressAction() && action != showMenuAction()) {
        QAccessibleWidget::doAction(action);
        return;
    }
    if (!m_spaceBar)
        return;
    QPointer<QWidget> guard(widget());
    QTimer::singleShot(0, widget(), [guard, press = m_spaceBar] {
        if (guard && guard->isEnabled())
            press();
    });
}

void ControlAccessible::AnnounceValue()
{
    // What a reader hears: a slider's number, a spin box's text, the
    // envelope's name (its selected point) and the keyboard's (its octave
    // and held notes) with the new number.
    if (QAccessibleValueInterface* value = valueInterface()) {
        QAccessibleValueChangeEvent event(widget(), value->currentValue());
        QAccessible::updateAccessibility(&event);
    }
}

void ControlAccessible::Remember()
{
    SpokenState& spoken = Spoken();
    spoken.known = true;
    spoken.name = text(QAccessible::Name);
    spoken.value = SpokenValue();
    if (const QAccessible::State now = state(); now.checkable)
        spoken.checked = now.checked ? 1 : 0;
}

QString ControlAccessible::NameWith(const QString& value) const
{
    return WithValue(BaseName(widget()), value);
}

QString ControlAccessible::CaptionName() const
{
    return ::CaptionName(widget());
}

QString ControlAccessible::Tooltip() const
{
    return TooltipOf(widget());
}

QString ControlAccessible::AfterCaption(const QString& text) const
{
    return ShownValue(text, CaptionName());
}

void* ValueAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return ControlAccessible::interface_cast(type);
}

PopupButtonAccessible::PopupButtonAccessible(QWidget* control, std::function<void()> spaceBar,
                                             std::function<QString()> shown)
    : ControlAccessible(control, QAccessible::ButtonMenu, std::move(spaceBar)), m_shown(std::move(shown))
{
}

QAccessible::State PopupButtonAccessible::state() const
{
    QAccessible::State s = ControlAccessible::state();
    s.hasPopup = true;
    s.expandable = true;
    s.expanded = IsOpen();
    return s;
}

QString ReadOnlyText::text(int startOffset, int endOffset) const
{
    const QString all = m_shown();
    if (endOffset < 0 || endOffset > all.size())
        endOffset = int(all.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return all.mid(startOffset, endOffset - startOffset);
}

QString ReadOnlyText::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

StatusLine::StatusLine(const QString& name, const QString& text, QWidget* parent) : QLabel(text, parent)
{
    InstallControlAccessibility();
    // A label with a name of its own does not announce its text changes.
    setAccessibleName(name);
}
