#pragma once
// What a screen reader is told of a line edit, every line edit of the
// program (its own fields and those of the file dialogs): its text as it
// shows, to read and to edit.
//
// Qt's own answer gives a reader a run of text attributes of no length at
// each offset; a reader that reads a line run by run (Orca) then leaves the
// last character out: "Default Setu" for "Default Setup", nothing for "0".
// Here one run covers the whole text: a line edit shows its text in one look.

#include <QAccessibleWidget>

#include <functional>

class QLineEdit;

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* edit);

    void* interface_cast(QAccessible::InterfaceType type) override;
    /// Value: the text as it shows (a password's as stars); Description:
    /// the tooltip, else the text shown while the field is empty.
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QAccessible::State state() const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    /// No attributes, over the whole text.
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QLineEdit* Edit() const;
    /// Whether the text shows as it is (not as a password).
    bool Plain() const;
    /// The text around offset (-2: the caret) that search finds there;
    /// nothing of a password.
    QString Around(int offset, int* startOffset, int* endOffset, const std::function<QString(int)>& search) const;
};
