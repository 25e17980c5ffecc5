/*
 * The list's Qt side is a tree view set up as a flat table with one selected row, over the logic's
 * model, with fixed column widths, header clicks that sort, a tooltip for each row and the style's
 * colours. The view's selectionChanged asks the logic's UserSelectedRow whether the user made a
 * choice, then hands it to DeliverSelection by a queued call. The logic answers through the
 * ShowSelectedRow and ShowRowDeselected overrides. Right clicks leave the selection alone, and the
 * context menu edits the tip of the object under the pointer.
 */
#include "ui/controls/ItemListCtrl.h"

#include "core/GlobalResources.h"
#include "core/resources/GlobalStyle.h"
#include "ui/framework/ControlListener.h"
#include "ui/framework/CommandIds.h"
#include "ui/framework/TipEditor.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>

ItemListCtrl::ItemListCtrl(int kind, ControlListener* owner, PopupListener* client, QWidget* parent)
    : QTreeView(parent), ItemListLogic(kind, owner, client)
{
    SetControlWindow(this);
    setModel(&Model());
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    // Widths in pixels for Name, Cat, Location and ID; with the last section not stretched, these
    // widths hold when the view is resized.
    const int widths[] = {102, 42, 82, 50};
    for (int c = 0; c < 4; ++c)
        header()->resizeSection(c, widths[c]);
    // A row's tip: the user's note on the object, else its name.
    Model().tooltip = [this](const ItemEntry& e) {
        GlobalResources* resources = TheGlobalResources();
        // Without global resources there is no note, so the tip falls back to the object's name
        // from the owner.
        const QString note = resources ? resources->GetObjectTooltip(ObjectKind(Kind()), e.SimmId(), e.Index()) : QString();
        return note.isEmpty() && GetOwner() ? GetOwner()->GetObjectName(Kind(), e.SimmId(), e.Index()) : note;
    };
    // SetSortColumn ignores any section outside 0 to 3.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { SetSortColumn(column); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { Clicked(); });
    if (const GlobalStyle* style = TheGlobalStyle()) {
        QPalette p = palette();
        p.setColor(QPalette::Base, style->Colour(BackgroundColour));
        p.setColor(QPalette::Text, style->Colour(ForegroundColour));
        // The chosen row in the list's colours swapped, whether or not the
        // list has the focus (the filter box above it usually has).
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Highlight, style->Colour(ForegroundColour));
            p.setColor(group, QPalette::HighlightedText, style->Colour(BackgroundColour));
        }
        style->SetDisabledColours(&p);
        setPalette(p);
    }
}

void ItemListCtrl::Setup(int tooltipId)
{
    SetToolTipId(tooltipId);
}

void ItemListCtrl::OnContextMenuCommand(QWidget* parent, QPoint* point, int command)
{
    if (command != cmd::EditTooltip)
        return;
    // The row under the menu's point, or -1 with no point; KeyAt answers -1 for that, which leads
    // to the list's own tip below.
    const int row = point ? indexAt(viewport()->mapFromGlobal(*point)).row() : -1;
    const int key = Model().KeyAt(row);
    if (key < 0) {
        EditTooltip(unsigned(GetToolTipId()), GetOwner(), parent);
        return;
    }
    const ObjectKind kind = ObjectKind(Kind());
    GlobalResources* resources = TheGlobalResources();
    // The key splits into its SIMM id (high 16 bits) and index (low 16 bits); for example, key
    // 0x00020005 is SIMM 2, index 5.
    QString text = resources ? resources->GetObjectTooltip(kind, key >> 16, key & 0xFFFF) : QString();
    if (text.isEmpty() && GetOwner())
        text = GetOwner()->GetObjectName(Kind(), key >> 16, key & 0xFFFF);
    // A cancelled editor gives no value and nothing is stored.
    if (std::optional<QString> edited = RunTipEditor(GetOwner(), parent, text))
        if (resources)
            resources->SetObjectTooltip(kind, key >> 16, key & 0xFFFF, *edited);
}

void ItemListCtrl::keyboardSearch(const QString& search)
{
    // A letter anywhere in the accumulated type-ahead text stops the search, so "a1" does not jump
    // either.
    if (std::any_of(search.begin(), search.end(), [](QChar c) { return c.isLetter(); }))
        return;
    QTreeView::keyboardSearch(search);
}

void ItemListCtrl::ShowSelectedRow(int row)
{
    const QModelIndex index = model()->index(row, 0);
    // This raises selectionChanged; when the logic calls this, it sets its suppress flag so that
    // change is not offered to the client.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
    viewport()->update();
}

void ItemListCtrl::ShowRowDeselected(int row)
{
    selectionModel()->select(model()->index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void ItemListCtrl::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (selected.isEmpty())
        return;
    const int row = selected.indexes().first().row();
    // The row is kept by value; DeliverSelection reads its key again when it runs and does nothing
    // when the row no longer holds one.
    if (UserSelectedRow(row))
        QMetaObject::invokeMethod(this, [this, row] { DeliverSelection(row); }, Qt::QueuedConnection);
}

void ItemListCtrl::mousePressEvent(QMouseEvent* event)
{
    // Returning before the base class keeps the current selection, and contextMenuEvent then opens
    // the menu.
    if (event->button() == Qt::RightButton)
        return; // right clicks do not select
    QTreeView::mousePressEvent(event);
}

void ItemListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    // A left release on empty space, for example below the last row, gets no clicked signal from
    // the view, so Clicked is called here to show the accepted row again.
    if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid())
        Clicked();
}

void ItemListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(this, event->globalPos(), menuid::ControlContext);
}
