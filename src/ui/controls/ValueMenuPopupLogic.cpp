/*
 * Lays out a value menu's drop-down and moves its highlight. The constructor records where each
 * column starts. Column lengths, an item's column and row, its rectangle, the separator lines and
 * the total size all follow from that list and the one shared item size. Navigate and JumpToLetter
 * change only the highlighted index.
 */
#include "ui/controls/ValueMenuPopupLogic.h"

#include <algorithm>

ValueMenuPopupLogic::ValueMenuPopupLogic(std::vector<ValueMenuItem> items, QSize itemSize)
    : m_items(std::move(items)), m_itemSize(itemSize)
{
    // Item 0 always starts a column, so m_columns stays sorted and is empty only when there are no
    // items.
    for (int i = 0; i < Count(); ++i)
        if (i == 0 || m_items[size_t(i)].newColumn)
            m_columns.push_back(i);
}

int ValueMenuPopupLogic::ColumnLength(int column) const
{
    // The last column runs to the end: starts {0,16,20} with 25 items give lengths 16, 4 and 5.
    const int next = column + 1 < ColumnCount() ? m_columns[size_t(column + 1)] : Count();
    return next - m_columns[size_t(column)];
}

int ValueMenuPopupLogic::ColumnOf(int index) const
{
    // upper_bound finds the first column starting after index, so the one before it holds the
    // item: with starts {0,16}, index 16 gives column 1.
    const auto it = std::upper_bound(m_columns.begin(), m_columns.end(), index);
    return std::max(0, int(it - m_columns.begin()) - 1);
}

QRect ValueMenuPopupLogic::ItemRect(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const int column = ColumnOf(index);
    return QRect(Border + column * (m_itemSize.width() + ColumnGap), Border + RowOf(index) * m_itemSize.height(),
                 m_itemSize.width(), m_itemSize.height());
}

int ValueMenuPopupLogic::ColumnLineX(int column) const
{
    // With width 100, column 1's line is at 2+105-2-1 = 104, inside the gap.
    return Border + column * (m_itemSize.width() + ColumnGap) - ColumnGap / 2 - 1;
}

QSize ValueMenuPopupLogic::Size() const
{
    int rows = 0;
    for (int c = 0; c < ColumnCount(); ++c)
        rows = std::max(rows, ColumnLength(c));
    // An empty menu is still one item wide but only the borders tall.
    const int columns = std::max(1, ColumnCount());
    return QSize(2 * Border + columns * m_itemSize.width() + (columns - 1) * ColumnGap,
                 2 * Border + rows * m_itemSize.height());
}

int ValueMenuPopupLogic::ItemAt(QPoint point) const
{
    for (int i = 0; i < Count(); ++i)
        if (ItemRect(i).contains(point))
            return i;
    return -1;
}

void ValueMenuPopupLogic::Navigate(Move move)
{
    const int n = Count();
    if (n == 0)
        return;
    if (m_current < 0) {
        // Nothing highlighted yet: Up and End start at the bottom, the rest at the top.
        m_current = move == Move::Up || move == Move::End ? n - 1 : 0;
        return;
    }
    switch (move) {
    case Move::Down: m_current = (m_current + 1) % n; break;
    case Move::Up: m_current = (m_current + n - 1) % n; break;
    case Move::Home: m_current = 0; break;
    case Move::End: m_current = n - 1; break;
    case Move::Left:
    case Move::Right: {
        const int columns = ColumnCount();
        // Adding columns - 1 steps left with wrapping: from column 0 of 3, (0+2)%3 = 2.
        const int column = (ColumnOf(m_current) + (move == Move::Right ? 1 : columns - 1)) % columns;
        // The same row, or the last one of a shorter column.
        m_current = ColumnStart(column) + std::min(RowOf(m_current), ColumnLength(column) - 1);
        break;
    }
    }
}

bool ValueMenuPopupLogic::JumpToLetter(QChar letter)
{
    const int n = Count();
    const QChar wanted = letter.toCaseFolded();
    for (int step = 1; step <= n; ++step) {
        // The search starts after the current item, or at item 0 when none is highlighted; the
        // last step reaches the current item itself.
        const int i = ((m_current < 0 ? -1 : m_current) + step + n) % n;
        const QString& text = m_items[size_t(i)].text;
        if (!text.isEmpty() && text.front().toCaseFolded() == wanted) {
            m_current = i;
            return true;
        }
    }
    return false;
}
