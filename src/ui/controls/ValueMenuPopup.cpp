/*
 * Implements the drop-down of the value menus: a popup widget that lays items out through
 * ValueMenuPopupLogic, paints them in the skin's colours or in the desktop style, and returns the
 * chosen item's value from Exec. Exec waits in a local event loop that ends when the popup hides
 * or is destroyed, and m_chosen carries the result out, empty when nothing was chosen. Keys and
 * the mouse move the highlight only through SetCurrent, which repaints and raises a focus event
 * for screen readers. A factory installed once per process gives readers a popup-menu interface
 * whose item interfaces are created on demand and deleted with it.
 */
#include "ui/controls/ValueMenuPopup.h"

#include "core/resources/GlobalStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleOptionMenuItem>

#include <algorithm>

// ------------------------------------------------------------------ screen readers

namespace {

// The popup is held through QPointer, so after it is deleted every query sees an invalid item and
// returns empty values; object() is null because items are no QObjects.
class MenuItemAccessible : public QAccessibleInterface {
public:
    MenuItemAccessible(ValueMenuPopup* popup, int index) : m_popup(popup), m_index(index) {}
    bool isValid() const override { return m_popup && m_index < m_popup->Logic().Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_popup ? m_popup->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_popup.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return m_popup->Logic().Items()[size_t(m_index)].text;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? m_popup->ItemScreenRect(m_index) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.focusable = true;
        s.selectable = true;
        s.checkable = true;
        s.checked = m_popup->Logic().Items()[size_t(m_index)].checked;
        // Focused and selected both follow the popup's highlight, not the widget's keyboard focus.
        s.focused = s.selected = m_popup->Logic().Current() == m_index;
        return s;
    }

private:
    QPointer<ValueMenuPopup> m_popup;
    int m_index;
};

class MenuPopupAccessible : public QAccessibleWidget {
public:
    explicit MenuPopupAccessible(ValueMenuPopup* popup) : QAccessibleWidget(popup, QAccessible::PopupMenu) {}
    // The item interfaces registered in child() are owned here and deleted with the popup's
    // interface.
    ~MenuPopupAccessible() override
    {
        for (QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return Popup()->Logic().Count(); }
    // Item interfaces are made on first request and cached by index; an id of 0 marks a slot not
    // yet registered, and the vector grows when the item count has grown.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (m_children.size() < size_t(childCount()))
            m_children.resize(size_t(childCount()), 0);
        QAccessible::Id& id = m_children[size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new MenuItemAccessible(Popup(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < int(m_children.size()); ++i)
            if (m_children[size_t(i)] && QAccessible::accessibleInterface(m_children[size_t(i)]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // A negative index from ItemAt gives null through child()'s range check.
        return child(Popup()->Logic().ItemAt(Popup()->mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface* focusChild() const override { return child(Popup()->Logic().Current()); }

private:
    ValueMenuPopup* Popup() const { return static_cast<ValueMenuPopup*>(widget()); }
    mutable std::vector<QAccessible::Id> m_children;
};

QAccessibleInterface* MenuPopupFactory(const QString& key, QObject* object)
{
    // Only the popup class gets this interface; any other object falls through to the other
    // factories.
    if (key == QLatin1String("ValueMenuPopup") && object && object->isWidgetType())
        return new MenuPopupAccessible(static_cast<ValueMenuPopup*>(object));
    return nullptr;
}

} // namespace

// ------------------------------------------------------------------ popup

ValueMenuPopup::ValueMenuPopup(const std::vector<ValueMenuItem>& items, const std::vector<QPixmap>* icons, bool plain,
                               QWidget* parent)
    : QWidget(parent, Qt::Popup), m_plain(plain), m_icons(icons && !icons->empty() && !plain ? icons : nullptr),
      m_logic(items, MeasureItem(items, parent ? parent->font() : QApplication::font(),
                                 icons && !icons->empty() && !plain, plain))
{
    // The static initialiser runs on the first construction only, so the factory is installed once
    // however many popups follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&MenuPopupFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("valueMenu"));
    // close() only hides the popup; its owner destroys it, and in RunMenu it lives on the stack.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Mouse tracking lets the highlight follow the pointer with no button held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (parent)
        setFont(parent->font());
    setAccessibleName(parent ? parent->accessibleName() : QString());
    // The size comes from the logic, built from the item size MeasureItem took in the parent's
    // font; setFont gives the popup that same font, so painting matches the measurement.
    resize(m_logic.Size());
}

ValueMenuPopup::~ValueMenuPopup()
{
    if (m_loop)
        m_loop->quit();
}

// Returns the size of one item, the largest over all items; the icon flag is true only with a
// non-empty strip outside plain mode.
QSize ValueMenuPopup::MeasureItem(const std::vector<ValueMenuItem>& items, const QFont& font, bool icons, bool plain)
{
    const QFontMetrics metrics(font);
    int width = 0;
    int height = 0;
    for (const ValueMenuItem& item : items) {
        width = std::max(width, metrics.horizontalAdvance(item.text));
        height = std::max(height, metrics.height());
    }
    if (plain) {
        // Standard items take the room the desktop's style gives them.
        QStyleOptionMenuItem option;
        option.fontMetrics = metrics;
        option.menuHasCheckableItems = true;
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.checkType = QStyleOptionMenuItem::NonExclusive;
        QSize most;
        for (const ValueMenuItem& item : items) {
            option.text = item.text;
            most = most.expandedTo(QApplication::style()->sizeFromContents(
                QStyle::CT_MenuItem, &option, QSize(metrics.horizontalAdvance(item.text), metrics.height())));
        }
        return most;
    }
    // Example with icons: widest text 80 gives 80 + 21 + CheckWidth + 6 wide, and height the
    // larger of text height plus 4 and 20. With no items the result is CheckWidth + 6 wide and 4
    // high, 20 with icons.
    return QSize(width + (icons ? 21 : 0) + CheckWidth + 6, std::max(height + 4, icons ? 16 + 4 : 0));
}

// Only the top-left is mapped, as mapping to the screen moves a rectangle without scaling it.
QRect ValueMenuPopup::ItemScreenRect(int index) const
{
    const QRect r = m_logic.ItemRect(index);
    return QRect(mapToGlobal(r.topLeft()), r.size());
}

// m_chosen is reset first, so a dismissal without a choice returns an empty optional.
std::optional<int> ValueMenuPopup::Exec(QPoint at)
{
    QRect placed(at, size());
    GlobalStyle::KeepRectOnScreen(&placed);
    move(placed.topLeft());
    m_chosen.reset();
    show();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
    if (m_logic.Current() >= 0)
        SetCurrent(m_logic.Current()); // tell screen readers where the highlight starts
    QEventLoop loop;
    m_loop = &loop;
    // If the popup is not visible, nothing would ever quit the loop, so it is not entered.
    if (isVisible())
        loop.exec();
    m_loop = nullptr;
    return m_chosen;
}

// The focus event reports the logic's Current after the call, not the requested index.
void ValueMenuPopup::SetCurrent(int index)
{
    m_logic.SetCurrent(index);
    update();
    const int current = m_logic.Current();
    if (current >= 0 && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current);
        QAccessible::updateAccessibility(&focus);
    }
}

void ValueMenuPopup::Choose(int index)
{
    // An out-of-range index, such as a negative one from a click between items, chooses nothing
    // and leaves the popup open. Otherwise the item's value, not its index, is what Exec returns.
    if (index < 0 || index >= m_logic.Count())
        return;
    m_chosen = m_logic.Items()[size_t(index)].value;
    close();
}

// Hiding for any reason, including Qt closing a popup on a click outside it, ends Exec's loop.
void ValueMenuPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_loop)
        m_loop->quit();
}

void ValueMenuPopup::keyPressEvent(QKeyEvent* event)
{
    using Move = ValueMenuPopupLogic::Move;
    std::optional<Move> move;
    switch (event->key()) {
    case Qt::Key_Up: move = Move::Up; break;
    case Qt::Key_Down: move = Move::Down; break;
    case Qt::Key_Left: move = Move::Left; break;
    case Qt::Key_Right: move = Move::Right; break;
    case Qt::Key_Home: move = Move::Home; break;
    case Qt::Key_End: move = Move::End; break;
    // Not Space: its release would reach the button below and open the menu again.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select: Choose(m_logic.Current()); return;
    case Qt::Key_Escape: close(); return;
    default: break;
    }
    if (move) {
        // Navigation runs on a copy, so the real highlight changes only through SetCurrent, which
        // repaints and notifies readers.
        ValueMenuPopupLogic moved = m_logic;
        moved.Navigate(*move);
        SetCurrent(moved.Current());
        return;
    }
    const QString text = event->text();
    // A single printable character without Ctrl or Alt jumps by letter, Shift included; a letter
    // that matches nothing is still consumed.
    if (text.size() == 1 && text.front().isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        ValueMenuPopupLogic moved = m_logic;
        if (moved.JumpToLetter(text.front()))
            SetCurrent(moved.Current());
        return;
    }
    QWidget::keyPressEvent(event);
}

void ValueMenuPopup::mouseMoveEvent(QMouseEvent* event)
{
    // Over a gap or the border (negative index) the highlight stays where it is.
    const int index = m_logic.ItemAt(event->position().toPoint());
    if (index >= 0 && index != m_logic.Current())
        SetCurrent(index);
}

void ValueMenuPopup::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    // Releasing outside dismisses with no choice; inside, a release between items chooses nothing
    // and the popup stays open.
    if (!rect().contains(point)) {
        close();
        return;
    }
    Choose(m_logic.ItemAt(point));
}

void ValueMenuPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Plain mode paints with the application palette, as does a missing global style. The border
    // and the column separators use the foreground at half opacity, with one separator fewer than
    // there are columns.
    const GlobalStyle* style = m_plain ? nullptr : TheGlobalStyle();
    const QColor background = style ? style->Colour(BackgroundColour) : QApplication::palette().color(QPalette::Base);
    const QColor foreground = style ? style->Colour(ForegroundColour) : QApplication::palette().color(QPalette::Text);
    painter.fillRect(rect(), background);
    QColor edge = foreground;
    edge.setAlphaF(0.5);
    painter.setPen(edge);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    for (int c = 1; c < m_logic.ColumnCount(); ++c) {
        const int x = m_logic.ColumnLineX(c);
        painter.drawLine(x, ValueMenuPopupLogic::Border, x, height() - ValueMenuPopupLogic::Border - 1);
    }
    for (int i = 0; i < m_logic.Count(); ++i) {
        // style is null in plain mode, so this one test covers both cases.
        if (m_plain || !style)
            PaintPlain(painter, i);
        else
            PaintOwnerDrawn(painter, i);
    }
}

// Called only when TheGlobalStyle() is non-null, as paintEvent checks, so style is used without a
// test. The highlight is a one-pixel foreground frame, and contents are inset 2 pixels.
void ValueMenuPopup::PaintOwnerDrawn(QPainter& painter, int index) const
{
    const GlobalStyle* style = TheGlobalStyle();
    const ValueMenuItem& item = m_logic.Items()[size_t(index)];
    const QRect whole = m_logic.ItemRect(index);
    const QColor foreground = style->Colour(ForegroundColour);
    painter.save();
    painter.fillRect(whole, style->Colour(BackgroundColour));
    if (index == m_logic.Current()) {
        painter.setPen(foreground);
        painter.drawRect(whole.adjusted(0, 0, -1, -1));
    }
    QRect r = whole.adjusted(2, 2, -2, -2);
    if (item.checked) {
        // The check mark: three short lines, top, middle and bottom of its box.
        const QRect box(r.left(), r.top() + 3, CheckWidth, r.height() - 6);
        painter.setPen(QPen(foreground, 1));
        // Example: a row 20 high leaves r 16 high and the box 10 high, with lines at its offsets
        // 0, 4 and 9.
        const int middle = (box.top() + box.bottom()) / 2;
        for (int y : {box.top(), middle, box.bottom()})
            painter.drawLine(box.left() + 2, y, box.right() - 2, y);
    }
    r.setLeft(r.left() + CheckWidth + 2);
    // Icons are indexed by the item's value, so a value outside the strip gets no picture and its
    // text is not shifted.
    if (m_icons && item.value >= 0 && item.value < int(m_icons->size())) {
        painter.drawPixmap(r.left(), whole.top() + (whole.height() - 16) / 2, (*m_icons)[size_t(item.value)]);
        r.setLeft(r.left() + 21);
    }
    // Every entry in the text colour: an entry not chosen is no less usable.
    painter.setPen(style->TextColour(false));
    // Clipping to the item keeps long text out of the next column.
    painter.setClipRect(whole);
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.text);
    painter.restore();
}

// Drawn by the desktop style as a native menu item in the application palette; the "&" is doubled
// so the style shows it literally instead of as a mnemonic marker.
void ValueMenuPopup::PaintPlain(QPainter& painter, int index) const
{
    const ValueMenuItem& item = m_logic.Items()[size_t(index)];
    QStyleOptionMenuItem option;
    option.initFrom(this);
    option.palette = QApplication::palette();
    option.rect = m_logic.ItemRect(index);
    option.text = QString(item.text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    option.menuItemType = QStyleOptionMenuItem::Normal;
    // A mark on the chosen entry only, the others' text in line with it.
    option.menuHasCheckableItems = true;
    option.checkType = item.checked ? QStyleOptionMenuItem::NonExclusive : QStyleOptionMenuItem::NotCheckable;
    option.checked = item.checked;
    // No room is reserved for icons or shortcuts.
    option.maxIconWidth = 0;
    option.reservedShortcutWidth = 0;
    option.menuRect = rect();
    option.state = QStyle::State_Enabled;
    if (index == m_logic.Current())
        option.state |= QStyle::State_Selected;
    style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
}
