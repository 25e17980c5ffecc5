/*
 * Answers a screen reader's questions about a QLineEdit by reading and driving the widget itself.
 * Every method reaches the field through Edit(), so nothing is cached and each answer shows the
 * field as it is now. Plain() decides how much is revealed: a password's value reads as stars, its
 * text ranges and boundary searches give nothing, and its state marks it a password edit. A Value
 * set through setText passes the field's validator first, while the editable-text calls build the
 * new whole text and set it in one step.
 */
#include "ui/controls/LineEditAccessible.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QValidator>

LineEditAccessible::LineEditAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText)
{
}

QLineEdit* LineEditAccessible::Edit() const
{
    return static_cast<QLineEdit*>(widget());
}

bool LineEditAccessible::Plain() const
{
    return Edit()->echoMode() == QLineEdit::Normal;
}

// This object serves the text and editable-text interfaces itself, so one object fills all three
// roles; every other interface type falls to the base.
void* LineEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString LineEditAccessible::text(QAccessible::Text t) const
{
    QString words;
    // Only the Value is built here: plain text as it stands, a password as one star per character
    // ("abc" reads "***"), and NoEcho nothing, so that case falls through to the base's answer
    // below.
    if (t == QAccessible::Value) {
        if (Plain())
            words = Edit()->text();
        else if (Edit()->echoMode() != QLineEdit::NoEcho)
            words = QString(Edit()->text().size(), QLatin1Char('*'));
    }
    if (words.isEmpty())
        words = QAccessibleWidget::text(t);
    // With no description from the base, such as when there is no tooltip, the placeholder text is
    // read instead.
    if (words.isEmpty() && t == QAccessible::Description)
        words = Edit()->placeholderText();
    return words;
}

void LineEditAccessible::setText(QAccessible::Text t, const QString& text)
{
    if (t != QAccessible::Value) {
        QAccessibleWidget::setText(t, text);
        return;
    }
    // validate takes a non-const string and may change both copies; a text it rates Intermediate
    // or Invalid is dropped whole and the field keeps its old text, while an Acceptable one is set
    // as the validator left it.
    QString wanted = text;
    int position = 0;
    if (const QValidator* validator = Edit()->validator();
        validator && validator->validate(wanted, position) != QValidator::Acceptable)
        return;
    Edit()->setText(wanted);
}

QAccessible::State LineEditAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    if (Edit()->isReadOnly())
        s.readOnly = true;
    else
        s.editable = true;
    if (!Plain())
        s.passwordEdit = true;
    // selectableText is set for every field, password fields among them.
    s.selectableText = true;
    return s;
}

void LineEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // A line edit has at most one selection; any other index, or no selection, reports the empty
    // range 0..0.
    if (selectionIndex != 0 || !Edit()->hasSelectedText())
        return;
    *startOffset = Edit()->selectionStart();
    *endOffset = Edit()->selectionEnd();
}

int LineEditAccessible::selectionCount() const
{
    return Edit()->hasSelectedText() ? 1 : 0;
}

void LineEditAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LineEditAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        Edit()->deselect();
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    // QLineEdit::setSelection takes a start and a length, so the end becomes a length: 2..5
    // selects three characters.
    if (selectionIndex == 0)
        Edit()->setSelection(startOffset, endOffset - startOffset);
}

int LineEditAccessible::cursorPosition() const
{
    return Edit()->cursorPosition();
}

void LineEditAccessible::setCursorPosition(int position)
{
    Edit()->setCursorPosition(position);
}

QString LineEditAccessible::text(int startOffset, int endOffset) const
{
    // A reversed range or a password gives nothing; mid clips a range that runs past the end of
    // the text.
    if (startOffset > endOffset || !Plain())
        return {};
    return Edit()->text().mid(startOffset, endOffset - startOffset);
}

QString LineEditAccessible::Around(int offset, int* startOffset, int* endOffset,
                                   const std::function<QString(int)>& search) const
{
    if (!Plain()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    // -2 stands for the caret's position; a password reports the range -1..-1 and no text.
    return search(offset == -2 ? cursorPosition() : offset);
}

QString LineEditAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const
{
    return Around(offset, startOffset, endOffset, [&](int at) {
        // The boundary search is Qt's default, which works on this class's own text(start, end)
        // and characterCount.
        return QAccessibleTextInterface::textBeforeOffset(at, boundaryType, startOffset, endOffset);
    });
}

QString LineEditAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const
{
    return Around(offset, startOffset, endOffset, [&](int at) {
        return QAccessibleTextInterface::textAfterOffset(at, boundaryType, startOffset, endOffset);
    });
}

QString LineEditAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const
{
    return Around(offset, startOffset, endOffset, [&](int at) {
        return QAccessibleTextInterface::textAtOffset(at, boundaryType, startOffset, endOffset);
    });
}

int LineEditAccessible::characterCount() const
{
    return int(Edit()->text().size());
}

QRect LineEditAccessible::characterRect(int offset) const
{
    // The shown text is measured, so a password's stars are measured rather than its characters;
    // an offset outside the text gives an empty rectangle.
    const QString all = Edit()->displayText();
    if (offset < 0 || offset >= all.size())
        return {};
    // Where the line edit draws its text, as long as it fits (a longer text
    // scrolls, which is not followed here).
    constexpr int kMargin = 2; // the line edit's own, inside its contents
    const QFontMetrics metrics(Edit()->font());
    const QRect area = Edit()->contentsRect().marginsRemoved(Edit()->textMargins());
    const int width = metrics.horizontalAdvance(all);
    int left = area.left() + kMargin;
    // The alignment sets where the text starts: a 40-pixel text right-aligned in an area whose
    // right edge is 200 starts at 200 - 2 - 40 = 158; centred, it starts half its width left of
    // the middle.
    if (Edit()->alignment() & Qt::AlignRight)
        left = area.right() - kMargin - width;
    else if (Edit()->alignment() & Qt::AlignHCenter)
        left = area.center().x() - width / 2;
    // The box begins after the width of the characters before offset, is one character wide and
    // the font's height tall, sits centred on the area vertically, and is returned in screen
    // coordinates.
    const QRect box(left + metrics.horizontalAdvance(all.left(offset)), area.center().y() - metrics.height() / 2,
                    metrics.horizontalAdvance(all.at(offset)), metrics.height());
    return QRect(Edit()->mapToGlobal(box.topLeft()), box.size());
}

int LineEditAccessible::offsetAtPoint(const QPoint& point) const
{
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
}

void LineEditAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The caret visits the end of the span before it settles on its start, so the line edit
    // scrolls past the span's end and back to its start.
    Edit()->setCursorPosition(endIndex);
    Edit()->setCursorPosition(startIndex);
}

QString LineEditAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    // One run with no attributes covers the whole text, from 0 to the character count, whatever
    // the offset.
    return {};
}

void LineEditAccessible::deleteText(int startOffset, int endOffset)
{
    // end - start is the length removed; the whole new text then replaces the old in one setText.
    Edit()->setText(Edit()->text().remove(startOffset, endOffset - startOffset));
}

void LineEditAccessible::insertText(int offset, const QString& text)
{
    Edit()->setText(Edit()->text().insert(offset, text));
}

void LineEditAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
}
