#pragma once
// Where the items of a value menu's drop-down go and how the keys move
// through them: columns of sixteen (an item marked newColumn starts the next
// one), all items of one size, the highlighted item moved by the arrows
// (Up and Down through the item order, Left and Right across the columns at
// the same row), Home, End and an item's first letter. ValueMenuPopup.h
// draws it and turns events into these calls.

#include "ui/controls/ValueMenuLogic.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class ValueMenuPopupLogic {
public:
    /// Space around the items, inside the popup's edge.
    static constexpr int Border = 2;
    /// Room between two columns (a line is drawn in its middle).
    static constexpr int ColumnGap = 5;

    enum class Move { Up, Down, Left, Right, Home, End };

    ValueMenuPopupLogic(std::vector<ValueMenuItem> items, QSize itemSize);

    const std::vector<ValueMenuItem>& Items() const { return m_items; }
    int Count() const { return int(m_items.size()); }
    int ColumnCount() const { return int(m_columns.size()); }
    /// The items of one column: first index and count.
    int ColumnStart(int column) const { return m_columns[size_t(column)]; }
    int ColumnLength(int column) const;
    int ColumnOf(int index) const;
    int RowOf(int index) const { return index - ColumnStart(ColumnOf(index)); }
    QRect ItemRect(int index) const;
    /// The x of the line between column and the one before it.
    int ColumnLineX(int column) const;
    QSize Size() const;
    QSize ItemSize() const { return m_itemSize; }
    /// The item under point; -1 for none.
    int ItemAt(QPoint point) const;

    /// The highlighted item; -1 for none.
    int Current() const { return m_current; }
    void SetCurrent(int index) { m_current = index >= 0 && index < Count() ? index : -1; }
    void Navigate(Move move);
    /// Highlights the next item after the current one (wrapping) whose text
    /// starts with letter, ignoring case. False when none does.
    bool JumpToLetter(QChar letter);

private:
    std::vector<ValueMenuItem> m_items;
    std::vector<int> m_columns; ///< first item of each column
    QSize m_itemSize;
    int m_current = -1;
};
