#pragma once
// The drop-down of a value menu: a popup window of our own that lays the
// values out in columns of sixteen (ValueMenuPopupLogic), highlights one
// item, follows the arrows, Home, End, first letters and the mouse, and
// returns the value chosen with Enter or a click (nothing for Esc or a
// click elsewhere). Normally it draws itself in the skin's colours with the
// three-line check mark and, where the menu has an icon strip, the icons;
// "plain" draws standard menu items in the desktop's colours, without icons,
// in the same columns. Screen readers see a popup menu of menu items with
// their texts and checked states either way.

#include "ui/controls/ValueMenuPopupLogic.h"

#include <QFont>
#include <QPixmap>
#include <QWidget>

#include <optional>
#include <vector>

class QEventLoop;

class ValueMenuPopup : public QWidget {
    Q_OBJECT
public:
    /// Width of the check-mark box, in pixels.
    static constexpr int CheckWidth = 13;

    /// icons may be null or empty (no icons); picture i belongs to value i.
    ValueMenuPopup(const std::vector<ValueMenuItem>& items, const std::vector<QPixmap>* icons, bool plain,
                   QWidget* parent);
    ~ValueMenuPopup() override;

    /// Shows the popup with its top-left corner at the screen point (kept on
    /// the screen) and waits for a choice.
    std::optional<int> Exec(QPoint at);

    const ValueMenuPopupLogic& Logic() const { return m_logic; }
    bool IsPlain() const { return m_plain; }
    /// The item's rectangle on the screen (for screen readers).
    QRect ItemScreenRect(int index) const;
    /// Highlights an item and tells screen readers.
    void SetCurrent(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Choose(int index);
    /// Every item's size: the widest text (with the icon's room), the check
    /// mark and a margin; the tallest text and a margin.
    static QSize MeasureItem(const std::vector<ValueMenuItem>& items, const QFont& font, bool icons, bool plain);
    void PaintOwnerDrawn(QPainter& painter, int index) const;
    void PaintPlain(QPainter& painter, int index) const;

    bool m_plain;
    const std::vector<QPixmap>* m_icons;
    ValueMenuPopupLogic m_logic;
    std::optional<int> m_chosen;
    QEventLoop* m_loop = nullptr;
};
