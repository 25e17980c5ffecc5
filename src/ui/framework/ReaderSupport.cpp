#include "ui/framework/ReaderSupport.h"

#include "ui/framework/Caption.h"

#include "midi/WaitGuard.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Widgets that show no name of their own: a reader names them by their label.
bool NeedsLabel(const QWidget* w)
{
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->accessibleName().isEmpty() || qobject_cast<const QLabel*>(w))
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text().isEmpty();
    const QVariant text = w->property("text");
    return text.isValid() && text.toString().isEmpty();
}


// How far label lies from field when it stands just left of it or just above
// it; -1 when it stands elsewhere.
int LabelDistance(const QRect& label, const QRect& field)
{
    constexpr int kBeside = 80;
    constexpr int kAbove = 16;
    const int middle = label.center().y();
    if (label.right() <= field.left() + 2 && field.left() - label.right() <= kBeside && middle >= field.top() &&
        middle <= field.bottom())
        return field.left() - label.right();
    if (label.bottom() <= field.top() + 2 && field.top() - label.bottom() <= kAbove && label.left() >= field.left() - 4 &&
        label.left() < field.right())
        return field.top() - label.bottom();
    return -1;
}

// Whether a label's text can name a field: a word, not a mark or a number alone.
bool NamesSomething(const QString& name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); });
}

QString LabelName(const QLabel* label)
{
    return NameFromLabel(label->text());
}

// The name label gives field: its text and the texts between it and the
// field on its line ("Program" and "1" before a bank's program).
QString NameBeside(const QLabel* label, const QWidget* field, const QList<QLabel*>& labels)
{
    const QRect from = RectInWindow(label);
    const QRect to = RectInWindow(field);
    QStringList words(LabelName(label));
    std::vector<std::pair<int, QString>> between;
    for (const QLabel* other : labels) {
        const QRect o = RectInWindow(other);
        if (other != label && o.left() > from.right() && o.right() <= to.left() + 2 && o.center().y() >= to.top() &&
            o.center().y() <= to.bottom())
            between.emplace_back(o.left(), LabelName(other));
    }
    std::sort(between.begin(), between.end());
    for (const auto& [x, text] : between)
        words << text;
    return words.join(QLatin1Char(' '));
}

} // namespace

QString NameFromLabel(const QString& text)
{
    QString name = AccessibleNameFromCaption(text).trimmed();
    while (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

QRect RectInWindow(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

void NameFieldsByTheirLabels(QWidget* window)
{
    QList<QLabel*> labels;
    QList<QLabel*> all;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->window() != window || LabelName(label).isEmpty())
            continue;
        all << label;
        if (!NamesSomething(LabelName(label)))
            continue;
        // A label that names its control (its buddy) names nothing else.
        if (QWidget* buddy = label->buddy()) {
            if (NeedsLabel(buddy))
                buddy->setAccessibleName(LabelName(label));
            continue;
        }
        labels << label;
    }
    // Each label names one field at most, the nearest first.
    struct Pair {
        int distance;
        QWidget* field;
        QLabel* label;
    };
    std::vector<Pair> pairs;
    for (QWidget* field : window->findChildren<QWidget*>()) {
        if (field->window() != window || !NeedsLabel(field))
            continue;
        // A spin box's or drop-down's own edit is named with it.
        if (qobject_cast<QLineEdit*>(field) && (qobject_cast<QAbstractSpinBox*>(field->parentWidget()) ||
                                                qobject_cast<QComboBox*>(field->parentWidget())))
            continue;
        const QRect at = RectInWindow(field);
        for (QLabel* label : labels)
            if (const int distance = LabelDistance(RectInWindow(label), at); distance >= 0)
                pairs.push_back({distance, field, label});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::set<const QObject*> used;
    for (const Pair& pair : pairs) {
        if (used.count(pair.field) || used.count(pair.label))
            continue;
        used.insert(pair.field);
        used.insert(pair.label);
        pair.field->setAccessibleName(NameBeside(pair.label, pair.field, all));
        // Readers that name a field by its label (a drop-down on Linux) find it
        // so. The label underlines no letter (one that does has its buddy).
        pair.label->setBuddy(pair.field);
    }
}

QString NameFromTooltip(const QString& tooltip)
{
    const QString tip = tooltip.trimmed();
    qsizetype end = tip.size();
    for (const QString& stop : {QStringLiteral(". "), QStringLiteral(" ("), QStringLiteral("\n"), QStringLiteral("\r")}) {
        const qsizetype at = tip.indexOf(stop);
        if (at > 0 && at < end)
            end = at;
    }
    QString words = tip.left(end).trimmed();
    if (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    if (words.startsWith(QStringLiteral("The "), Qt::CaseInsensitive) && words.size() > 4) {
        words = words.mid(4);
        words[0] = words[0].toUpper();
    }
    return words;
}

bool HasLabel(const QWidget* field)
{
    for (const QLabel* label : field->window()->findChildren<QLabel*>())
        if (label->buddy() == field)
            return true;
    return false;
}

namespace {

bool TakesFocusWithin(const QWidget* w, const QWidget* area)
{
    return w && w != area && area->isAncestorOf(w) && !w->isWindow() && w->window() == area->window() &&
           w->isEnabled() && w->isVisibleTo(area) && (w->focusPolicy() & Qt::TabFocus);
}

} // namespace

QWidget* FirstControl(QWidget* area)
{
    for (QWidget* w = area->nextInFocusChain(); w && w != area; w = w->nextInFocusChain())
        if (TakesFocusWithin(w, area))
            return w;
    return nullptr;
}

QWidget* LastUsedControl(QWidget* window)
{
    QWidget* last = window->focusWidget();
    return TakesFocusWithin(last, window) ? last : FirstControl(window);
}

namespace {

// The window's property that holds the control last edited in it.
constexpr char kLastEdited[] = "tabrineLastEditedControl";

} // namespace

void NoteEditedControl(QWidget* control)
{
    if (control && !control->isWindow())
        control->window()->setProperty(kLastEdited, QVariant::fromValue(QPointer<QWidget>(control)));
}

QWidget* LastEditedControl(QWidget* window)
{
    QWidget* edited = window->property(kLastEdited).value<QPointer<QWidget>>();
    return TakesFocusWithin(edited, window) ? edited : FirstControl(window);
}

void FocusReturn::Showing(QWidget* window)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() != window && !window->isAncestorOf(focus))
        m_from = focus;
}

void FocusReturn::Hiding(QWidget* window)
{
    QPointer<QWidget> from = m_from;
    m_from.clear();
    if (!from || !from->isVisible() || !from->isEnabled())
        return;
    // Only when the focus was here (or nowhere): another window the user
    // went to keeps it.
    QWidget* active = QApplication::activeWindow();
    if (active && active != window && active != from->window())
        return;
    QWidget* target = from->window();
    target->activateWindow();
    from->setFocus(Qt::ActiveWindowFocusReason);
}

namespace {

constexpr const char* kSpokenLine = "tabrineSpokenLine";
constexpr const char* kNoticeTurn = "tabrineNoticeTurn";

// A window's notice: a notification whose name is the words it says.
class SpokenLineAccessible : public QAccessibleWidget {
public:
    explicit SpokenLineAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? widget()->property(kSpokenLine).toString() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* SpokenLineFactory(const QString& key, QObject* object)
{
    // Asked first with the label's own class (a label of the program's).
    (void)key;
    if (!object || !qobject_cast<QLabel*>(object) || !object->property(kSpokenLine).isValid())
        return nullptr;
    return new SpokenLineAccessible(static_cast<QLabel*>(object));
}

} // namespace

void SpeakLine(QLabel* label)
{
    if (!label || !label->isVisible())
        return;
    // The label stays the label a reader reads where it stands; its words
    // are said by the window's notice. (A reader may know the label as a
    // label already and would not speak it as a notice, whatever it turns
    // into later.)
    SpeakInWindow(label, NameFromLabel(label->text()));
}

namespace {

// The message box shown now, if any.
QMessageBox* OpenMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

void SpeakInWindow(QWidget* window, const QString& what)
{
    if (!window || !QAccessible::isActive() || !window->isVisible() || what.isEmpty())
        return;
    window = window->window();
    // A notice cuts short what a reader is saying: a box's question is
    // heard whole, and the notice once the box is answered.
    if (QMessageBox* box = OpenMessageBox(); box && box != window) {
        QPointer<QWidget> to = window;
        QObject::connect(
            box, &QDialog::finished, window, [to, what] { SpeakInWindow(to, what); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    // The window's notices: lines of its own, drawing nothing, one for each
    // thing said, whose words never change. A reader reads a notice's words
    // when it comes to it, maybe well after it was told, so words said since
    // must not have replaced them. The same words again take their notice
    // again; past kNotices, the notice said longest ago goes.
    constexpr int kNotices = 64;
    const QString name = QStringLiteral("readerNotice");
    const QList<QLabel*> notices = window->findChildren<QLabel*>(name, Qt::FindDirectChildrenOnly);
    const qulonglong turn = window->property(kNoticeTurn).toULongLong() + 1;
    window->setProperty(kNoticeTurn, turn);
    QLabel* oldest = nullptr;
    for (QLabel* notice : notices) {
        if (notice->property(kSpokenLine).toString() == what) {
            notice->setProperty(kNoticeTurn, turn);
            // A reader speaks a notice when it comes to show.
            QAccessibleEvent event(notice, QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&event);
            return;
        }
        if (!oldest || notice->property(kNoticeTurn).toULongLong() < oldest->property(kNoticeTurn).toULongLong())
            oldest = notice;
    }
    if (notices.size() >= kNotices)
        delete oldest;
    static const bool installed = [] {
        QAccessible::installFactory(&SpokenLineFactory);
        return true;
    }();
    (void)installed;
    // Born a notice: a reader never knows it as anything else.
    auto* notice = new QLabel(window);
    notice->setObjectName(name);
    notice->setGeometry(0, 0, 0, 0);
    notice->setProperty(kSpokenLine, what);
    notice->setProperty(kNoticeTurn, turn);
    // Coming to show, it is spoken.
    notice->show();
}

void WhenSettled(QObject* context, std::function<void()> call)
{
    // The moment a reader takes to read a burst of changes (an editor's
    // every control) once the program answers it at once.
    constexpr int kSettleMs = 1000;
    QPointer<QObject> on = context;
    QMetaObject::invokeMethod(
        context,
        [on, call = std::move(call)] {
            WaitGuard::CallWhenNoWait(on, [on, call] { QTimer::singleShot(kSettleMs, on, call); });
        },
        Qt::QueuedConnection);
}

void SpeakInWindowWhenSettled(QWidget* window, const QString& what)
{
    if (!window || !QAccessible::isActive())
        return;
    QPointer<QWidget> to = window->window();
    WhenSettled(to, [to, what] { SpeakInWindow(to, what); });
}

void SpeakChangeOf(QWidget* control, const QString& words, QWidget* elsewhere)
{
    if (!control || !QAccessible::isActive() || words.isEmpty())
        return;
    if (control->isVisible() && control->hasFocus())
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
            iface && iface->valueInterface() && iface->text(QAccessible::Name) == words)
            return;
    QWidget* window = control->isVisible() ? control->window() : elsewhere ? elsewhere->window() : nullptr;
    if (!window || !window->isVisible())
        return;
    // After the changes told at the end of this pass (or once the module
    // wait that holds them is over): a reader that reaches a notice with a
    // crowd of events behind it drops it.
    QPointer<QWidget> to = window;
    QMetaObject::invokeMethod(
        window, [to, words] { WaitGuard::CallWhenNoWait(to, [to, words] { SpeakInWindow(to, words); }); },
        Qt::QueuedConnection);
}
