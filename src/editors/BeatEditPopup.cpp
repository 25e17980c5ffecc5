/*
 * Lists all 24 beat parts in a six-column table filled from the connection's beat-data cache, and
 * binds the controls above it to one part, the selected one. A row click becomes an edit of the
 * popup's own BEAT_TRIGGER_SELECT record, which this popup handles itself: it moves the selection
 * quietly, relabels, re-enables and refreshes the controls. Value requests for the five beat
 * parameters and the selector are answered from the cache. A beat value edit goes to the parent as
 * a START_UNDO/END_UNDO group that selects the part through BEAT_LAYER_SELECT, sends the value and
 * restores the module's layer. m_quiet stops row moves made by code from coming back as edits.
 */
#include "editors/BeatEditPopup.h"

#include "ui_BeatEditPopup.h"

#include "core/MessageBox.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/LabelCtrl.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {

// The columns: title string, width in pixels.
struct Column {
    unsigned title;
    int width;
};
// The first column holds the part name; the other five follow the order ColumnOf returns. Titles
// are resource string ids.
constexpr Column kColumns[] = {{213, 81}, {214, 101}, {215, 101}, {216, 101}, {217, 106}, {218, 90}};
// The parts below this one have velocity, transposition and group.
constexpr int kFirstTriggerOnlyPart = 16;

// The five parameters that are read from the cache, shown in list cells and sent inside a
// layer-select group.
bool IsBeatParameter(int id)
{
    return id == BEAT_TRIGGER_KEY || id == BEAT_TRIGGER_LATCH || id == BEATS_VELOCITY || id == BEATS_XPOSE ||
           id == BEATS_GROUP;
}

// The list column and value format of a beat parameter.
int ColumnOf(int id)
{
    // Callers only pass ids that passed IsBeatParameter, so -1 is never used as a column.
    switch (id) {
    case BEAT_TRIGGER_KEY: return 1;
    case BEAT_TRIGGER_LATCH: return 2;
    case BEATS_VELOCITY: return 3;
    case BEATS_XPOSE: return 4;
    case BEATS_GROUP: return 5;
    default: return -1;
    }
}
// BEATS_XPOSE falls to the default, the same Number format its tracker row uses.
int FormatOf(int id)
{
    switch (id) {
    case BEAT_TRIGGER_KEY: return vf::NoteName;
    case BEAT_TRIGGER_LATCH: return vf::BeatLatch;
    case BEATS_VELOCITY: return vf::PercentOrAsTrigger;
    case BEATS_GROUP: return vf::BeatGroup;
    default: return vf::Number;
    }
}

} // namespace

BeatEditPopup::BeatEditPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : ResizingPopup(name, kTemplateId, topLevel, parent, parentWnd), m_ui(std::make_unique<Ui::BeatEditPopup>()),
      m_partSelect(MakeRecord(QStringLiteral("BEAT_TRIGGER_SELECT"), BEAT_TRIGGER_SELECT))
{
    CreatePopup(*m_ui, QStringLiteral("Edit Beats"), kOwnTooltipId);
}

BeatEditPopup::~BeatEditPopup() = default;

void BeatEditPopup::BindControls()
{
    auto* list = ItemAs<ListCtrl>(ListItem);
    list->SetOwner(this);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setItemsExpandable(false);
    // The list is the model's Qt parent, so the model is deleted with the list.
    m_model = new QStandardItemModel(0, int(std::size(kColumns)), list);
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        m_model->setHeaderData(c, Qt::Horizontal, LoadResourceString(kColumns[c].title));
    list->setModel(m_model);
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        list->setColumnWidth(c, kColumns[c].width);
    list->SetToolTipId(20037);
    AddControl(list);
    // currentRowChanged fires for clicks and for setCurrentIndex alike; m_quiet drops the moves
    // made by SelectRowQuietly, and an invalid index (selection cleared) is ignored.
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_quiet && current.isValid())
                    OnRowChanged(current.row());
            });

    const TriggerSet* beats = &GetBeatTriggerSet();
    m_partLabel = LabelCtrl::TakeOver(ItemAs<QLabel>(PartLabelItem), this);
    m_partLabel->Setup(nullptr, 20031);
    // Bound to m_partSelect in the BeatTrigger format, so the label shows the part name rather
    // than its number.
    m_partLabel->BindParameter(beats, vf::BeatTrigger, m_partSelect);
    AddControl(m_partLabel);

    const ControlRow rows[] = {
        {KeyItem, RowKind::Tracker, BEAT_TRIGGER_KEY, vf::NoteName, 20032},
        {LatchItem, RowKind::Menu, BEAT_TRIGGER_LATCH, vf::BeatLatch, 20033, &GetBeatLatchList},
        {VelocityItem, RowKind::Tracker, BEATS_VELOCITY, vf::PercentOrAsTrigger, 20034},
        {TransposeItem, RowKind::Tracker, BEATS_XPOSE, vf::Number, 20035},
        {GroupItem, RowKind::Menu, BEATS_GROUP, vf::BeatGroup, 20036, &GetBeatGroupList},
    };
    // Key, velocity and transpose get trackers; latch and group get menus filled from their name
    // lists.
    BindRows(*this, rows, beats, SetUpRowControl);
}

// ------------------------------------------------------------------ the list

void BeatEditPopup::LoadPartList()
{
    // The list is rebuilt on every activation, so it reflects the cache as it is then.
    m_model->removeRows(0, m_model->rowCount());
    Proteus* proteus = GetProteus();
    for (int part = 0; part < kParts; ++part) {
        QList<QStandardItem*> row;
        auto cell = [&](const QString& text) { row.append(new QStandardItem(text)); };
        cell(FormatValue(vf::BeatTrigger, part));
        if (proteus) {
            // Indexed by part, so the cache needs at least kParts layer rows.
            const Proteus::BeatLayerRow& layer = proteus->GetBeatData().layers[std::size_t(part)];
            cell(FormatValue(vf::NoteName, layer.triggerKey));
            cell(FormatValue(vf::BeatLatch, layer.latch));
            // Parts 16 to 23 show only a key and a latch.
            if (part < kFirstTriggerOnlyPart) {
                cell(FormatValue(vf::PercentOrAsTrigger, layer.velocity));
                cell(FormatValue(vf::Number, layer.transpose));
                cell(FormatValue(vf::BeatGroup, layer.group));
            }
        }
        // Pads every row to six cells, so SetCell always finds an item. Example: part 20 gets
        // name, key, latch and three empty cells; with no connection each row has its name and
        // five empty cells.
        while (row.size() < int(std::size(kColumns)))
            cell(QString());
        m_model->appendRow(row);
    }
}

void BeatEditPopup::SelectRowQuietly(int row)
{
    auto* list = ItemAs<ListCtrl>(ListItem);
    // The previous flag is restored rather than cleared, so a nested call leaves an outer quiet
    // section quiet.
    const bool was = m_quiet;
    m_quiet = true;
    list->setCurrentIndex(m_model->index(row, 0));
    m_quiet = was;
}

void BeatEditPopup::SelectRow(int row)
{
    // Not quiet: the row handler runs and the move becomes a part-select edit, as a click would.
    ItemAs<ListCtrl>(ListItem)->setCurrentIndex(m_model->index(row, 0));
}

int BeatEditPopup::SelectedRow() const
{
    const QModelIndex i = ItemAs<ListCtrl>(ListItem)->currentIndex();
    return i.isValid() ? i.row() : -1;
}

int BeatEditPopup::RowCount() const
{
    return m_model->rowCount();
}

QString BeatEditPopup::CellText(int row, int column) const
{
    QStandardItem* item = m_model->item(row, column);
    return item ? item->text() : QString();
}

void BeatEditPopup::SetCell(int row, int column, const QString& text)
{
    if (QStandardItem* item = m_model->item(row, column))
        item->setText(text);
}

void BeatEditPopup::OnRowChanged(int row)
{
    // Reselecting the current part sends nothing; otherwise the record changes and goes through
    // this popup's own EditParameter, which handles the selector locally.
    if (row == m_partSelect->value)
        return;
    m_partSelect->previousValue = m_partSelect->value;
    m_partSelect->value = row;
    EditParameter(m_partSelect);
}

void BeatEditPopup::LayOutList()
{
    QWidget* list = Item(ListItem);
    if (!list)
        return;
    const QPoint top = list->pos();
    // Keeps the list's top-left corner, leaves a right margin equal to the left one and stretches
    // it to the bottom. Example: a list at (10, 80) in a 600x400 popup becomes 580x320; max stops
    // negative sizes.
    list->setGeometry(top.x(), top.y(), std::max(0, width() - 2 * top.x()), std::max(0, height() - top.y()));
}

void BeatEditPopup::resizeEvent(QResizeEvent* event)
{
    ResizingPopup::resizeEvent(event);
    LayOutList();
}

// ------------------------------------------------------------------ activation and parts

void BeatEditPopup::UpdateEnabling()
{
    // Example: part 17 disables the velocity, transpose and group controls; part 3 enables them.
    const bool part = m_currentPart < kFirstTriggerOnlyPart;
    for (int item : {int(VelocityItem), int(TransposeItem), int(GroupItem)})
        Item(item)->setEnabled(part);
}

void BeatEditPopup::Activate()
{
    LoadPartList();
    LayOutList();
    Proteus* proteus = GetProteus();
    const int layer = proteus ? proteus->GetCurrentLayer() : 0;
    // A layer outside 0-23, such as -1, falls back to part 0.
    m_currentPart = layer >= 0 && layer < kParts ? layer : 0;
    // The list follows the part the controls show, so a cell update lands on its own row.
    SelectRowQuietly(m_currentPart);
    // m_currentPart is already set, so any value request answered during base activation reads the
    // cache for the right part.
    Popup::Activate();
    m_partSelect->previousValue = m_partSelect->value;
    m_partSelect->value = m_currentPart;
    UpdateEnabling();
    // Unlike ShowPart, this tells every control, including the part label, so the label picks up
    // the new selector value.
    for (ControlBase* c : Controls())
        c->ParameterChanged(m_partSelect);
}

void BeatEditPopup::ShowPart(int part)
{
    m_currentPart = part;
    // The label's text is set here, since the loop below skips controls bound to the selector.
    m_partLabel->SetText(FormatValue(vf::BeatTrigger, part));
    UpdateEnabling();
    for (ControlBase* c : Controls())
        if (c->ParameterCount() > 0 && c->ParameterAt(0)->id != BEAT_TRIGGER_SELECT)
            c->ParameterChanged(m_partSelect);
}

void BeatEditPopup::ParameterChanged(ParamRecord* record)
{
    if (!record)
        return;
    // The selector belongs to this popup, so no cell or base handling is needed.
    if (record->id == BEAT_TRIGGER_SELECT)
        return;
    if (IsBeatParameter(record->id)) {
        Proteus* proteus = GetProteus();
        const int layer = proteus ? proteus->GetCurrentLayer() : m_currentPart;
        // The change belongs to the part the module had selected when it was made.
        const int row = layer >= 0 && layer < kParts ? layer : m_currentPart;
        const bool partColumn = record->id != BEAT_TRIGGER_KEY && record->id != BEAT_TRIGGER_LATCH;
        // Key and latch cells exist on every row; the other three are written only below part 16.
        // Example: a velocity change while layer 18 is selected writes no cell.
        if (!partColumn || row < kFirstTriggerOnlyPart)
            SetCell(row, ColumnOf(record->id), FormatValue(FormatOf(record->id), record->value));
    }
    Popup::ParameterChanged(record);
}

bool BeatEditPopup::CachedValue(int id, int part, int* value)
{
    if (!IsBeatParameter(id))
        return false;
    Proteus* proteus = GetProteus();
    if (!proteus)
        return false;
    // part must be 0-23; the callers pass m_currentPart, which stays in that range.
    const Proteus::BeatLayerRow& layer = proteus->GetBeatData().layers[std::size_t(part)];
    switch (id) {
    case BEAT_TRIGGER_KEY: *value = layer.triggerKey; break;
    case BEAT_TRIGGER_LATCH: *value = layer.latch; break;
    case BEATS_VELOCITY: *value = layer.velocity; break;
    case BEATS_XPOSE: *value = layer.transpose; break;
    // Only BEATS_GROUP reaches the default, since other ids returned above.
    default: *value = layer.group; break;
    }
    return true;
}

bool BeatEditPopup::RequestParameterValues(ParamRecord* record)
{
    if (!record)
        return false;
    int value = 0;
    // The selector's value is the shown part, not a value held by the module.
    if (record->id == BEAT_TRIGGER_SELECT) {
        value = m_currentPart;
    } else if (!CachedValue(record->id, m_currentPart, &value)) {
        return ResizingPopup::RequestParameterValues(record);
    }
    record->previousValue = record->value;
    record->value = value;
    return true;
}

bool BeatEditPopup::RequestParameterMinMax(ParamRecord* record)
{
    if (!record)
        return false;
    // The connection learnt the ranges when it connected; the values come
    // from the cache, so opening the editor asks the module nothing.
    int value = 0;
    // The value is filled here too, from the cache or the shown part, like RequestParameterValues.
    if (record->id != BEAT_TRIGGER_SELECT && !CachedValue(record->id, m_currentPart, &value))
        return ResizingPopup::RequestParameterMinMax(record);
    if (record->id == BEAT_TRIGGER_SELECT)
        value = m_currentPart;
    record->previousValue = record->value;
    record->value = value;
    return true;
}

bool BeatEditPopup::EditParameter(ParamRecord* record)
{
    if (!record)
        return false;
    if (record->id == BEAT_TRIGGER_SELECT) {
        // Selecting the shown part again is accepted and does nothing.
        if (record->value == m_currentPart)
            return true;
        if (record->value < 0 || record->value >= kParts)
            return false;
        // A selector edit that did not come from a row click moves the list too, quietly so it
        // does not come back as another edit.
        if (SelectedRow() != record->value)
            SelectRowQuietly(record->value);
        ShowPart(record->value);
        return true;
    }
    if (!IsBeatParameter(record->id))
        return ResizingPopup::EditParameter(record);

    ControlListener* parent = GetParentListener();
    Proteus* proteus = GetProteus();
    if (!parent || !proteus)
        return false;
    // The module's own layer, put back once the value has been sent.
    const int layer = proteus->GetCurrentLayer();
    // Taken first: selecting the part makes the controls reload the shared
    // record from the cache, which still holds the old value.
    ParamRecord copy(*record);
    ParamRecord start(QStringLiteral("START_UNDO"), START_UNDO, 0);
    ParamRecord end(QStringLiteral("END_UNDO"), END_UNDO, 0);
    start.SetText(record->name);
    end.SetText(record->name);
    ParamRecord* select = GetParameter(BEAT_LAYER_SELECT);
    // The id check rejects a lookup that returned a record for another id.
    if (!select || select->id != BEAT_LAYER_SELECT)
        return false;

    // Start, select part, value, restore layer, end: the whole sequence goes inside one undo
    // group, and the layer is restored even when the value is refused.
    parent->EditParameter(&start);
    select->previousValue = select->value;
    select->value = m_currentPart;
    parent->EditParameter(select);
    // The module's answer to the value itself is the edit's answer: a refused
    // value is shown as refused (the control puts the old value back).
    const bool taken = parent->EditParameter(&copy);
    select->previousValue = select->value;
    select->value = layer;
    parent->EditParameter(select);
    parent->EditParameter(&end);
    return taken;
}
