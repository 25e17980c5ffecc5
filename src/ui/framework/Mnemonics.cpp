#include "ui/framework/Mnemonics.h"

#include "ui/framework/Caption.h"
#include "ui/framework/LabelCtrl.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaClassInfo>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

/// The dynamic property that marks an area.
constexpr char kAreaProperty[] = "mnemonicArea";

/// The widgets of a window in Tab order (the focus chain), the window first.
/// Every widget of the window is in it, whether it takes the focus or not.
std::vector<QWidget*> FocusChain(QWidget* window)
{
    std::vector<QWidget*> chain;
    const qsizetype most = window->findChildren<QWidget*>().size() + 1;
    QWidget* w = window;
    do {
        chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w && w != window && qsizetype(chain.size()) <= most);
    return chain;
}

bool TakesTabFocus(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) != 0;
}

/// Whether a press may put the focus on w: a control of area, shown and
/// enabled, that takes the focus.
bool Reachable(const QWidget* w, const QWidget* area)
{
    return w && w != area && area->isAncestorOf(w) && TakesTabFocus(w) && w->isVisible() && w->isEnabled();
}

/// Whether w lies inside a group box: a child of it, or a control the box is
/// drawn around (its middle inside the box, in the same window).
bool InsideGroup(const QGroupBox* box, const QWidget* w)
{
    if (box->isAncestorOf(w))
        return true;
    const QWidget* window = box->window();
    if (w->window() != window)
        return false;
    const QRect frame(box->mapTo(window, QPoint(0, 0)), box->size());
    return frame.contains(w->mapTo(window, w->rect().center()));
}

/// The control a captioned widget's letter leads to: a label's buddy; a group
/// box's first control in Tab order; the control itself when it takes the
/// focus, else the first control after it in Tab order. chain and at: the
/// window's focus chain and each widget's place in it.
QWidget* FocusTargetOf(QWidget* captioned, const QWidget* area, const std::vector<QWidget*>& chain,
                       const QHash<const QWidget*, qsizetype>& at)
{
    if (auto* label = qobject_cast<QLabel*>(captioned))
        return label->buddy();
    if (auto* group = qobject_cast<QGroupBox*>(captioned)) {
        for (QWidget* w : chain)
            if (Reachable(w, area) && InsideGroup(group, w))
                return w;
        return nullptr;
    }
    if (TakesTabFocus(captioned))
        return captioned;
    const qsizetype start = at.value(captioned, -1);
    if (start < 0)
        return nullptr;
    for (qsizetype i = 1; i < qsizetype(chain.size()); ++i) {
        QWidget* w = chain[size_t((start + i) % qsizetype(chain.size()))];
        if (Reachable(w, area))
            return w;
    }
    return nullptr;
}

// Alt+letter reaches the area's controls before the window's shortcuts: the
// shortcut override is claimed (no shortcut runs, the menu bar's letters
// included), and the key press that follows moves the focus. One filter
// serves every area.
class MnemonicRouter : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        if (!receiver->isWidgetType())
            return false;
        const QChar letter = MnemonicKeyLetter(*static_cast<QKeyEvent*>(event));
        if (letter.isNull())
            return false;
        // The override goes to the focus widget, and so does the key press.
        auto* focus = static_cast<QWidget*>(receiver);
        QWidget* area = MnemonicAreaOf(focus);
        if (!area)
            return false;
        QWidget* target = NextMnemonicTarget(area, letter, focus);
        if (!target)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        target->setFocus(Qt::ShortcutFocusReason);
        // A control scrolled out of sight comes into sight, as Tab brings it.
        for (QWidget* p = target->parentWidget(); p && p != area && !p->isWindow(); p = p->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(p))
                scroll->ensureWidgetVisible(target);
        return true;
    }
};

} // namespace

void EnableMnemonics(QWidget* area)
{
    static MnemonicRouter* router = nullptr;
    if (!router && QCoreApplication::instance()) {
        router = new MnemonicRouter;
        router->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(router);
    }
    if (area)
        area->setProperty(kAreaProperty, true);
}

QString MnemonicCaption(const QWidget* widget)
{
    if (!widget)
        return {};
    const QMetaObject* meta = widget->metaObject();
    const int info = meta->indexOfClassInfo(kMnemonicCaptionInfo);
    if (info >= 0)
        return widget->property(meta->classInfo(info).value()).toString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    // A plain label shows its "&" as it stands unless it has a buddy; the
    // program's own labels always underline.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        if (label->textFormat() != Qt::RichText && (label->buddy() || qobject_cast<const LabelCtrl*>(label)))
            return label->text();
    return {};
}

QChar MnemonicKeyLetter(const QKeyEvent& event)
{
    if (event.modifiers() != Qt::AltModifier)
        return {};
    const int key = event.key();
    if (key <= Qt::Key_Space || key > 0xFFFF)
        return {};
    const QChar letter{char16_t(key)};
    return letter.isPrint() ? letter.toUpper() : QChar();
}

QWidget* MnemonicAreaOf(QWidget* focus)
{
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        if (w->property(kAreaProperty).toBool())
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

QWidget* NextTabStop(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* window = widget->window();
    const qsizetype most = window->findChildren<QWidget*>().size() + 1;
    qsizetype steps = 0;
    for (QWidget* w = widget->nextInFocusChain(); w && w != widget && steps <= most; w = w->nextInFocusChain(), ++steps)
        if (w != window && w->window() == window && TakesTabFocus(w))
            return w;
    return nullptr;
}

QWidget* NextMnemonicTarget(QWidget* area, QChar letter, QWidget* current)
{
    if (!area || letter.isNull())
        return nullptr;
    const std::vector<QWidget*> chain = FocusChain(area->window());
    QHash<const QWidget*, qsizetype> at;
    for (qsizetype i = 0; i < qsizetype(chain.size()); ++i)
        at.insert(chain[size_t(i)], i);

    // The places of the controls the letter reaches, in Tab order.
    std::vector<qsizetype> targets;
    for (QWidget* w : chain) {
        if (w == area || !area->isAncestorOf(w) || !w->isVisible() || !w->isEnabled())
            continue;
        if (MnemonicLetter(MnemonicCaption(w)) != letter)
            continue;
        QWidget* target = FocusTargetOf(w, area, chain, at);
        if (Reachable(target, area))
            targets.push_back(at.value(target));
    }
    if (targets.empty())
        return nullptr;
    std::sort(targets.begin(), targets.end());
    // The first after the focus, round to the first of all.
    const qsizetype from = at.value(current, -1);
    const auto next = std::upper_bound(targets.begin(), targets.end(), from);
    return chain[size_t(next == targets.end() ? targets.front() : *next)];
}
