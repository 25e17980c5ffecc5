/*
 * A popup editor for one arpeggiator pattern: a pattern selector with name, loop point, copy,
 * tooltip and undo/redo buttons, and a five-column list of the pattern's steps beside controls for
 * the selected step. BindControls ties each control to a parameter id through BindRows.
 * LoadPattern reads the whole pattern through the connection and fills the list. Picking a row
 * edits ARP_PATTERN_STEP_SELECT, and ParameterChanged copies changes back into the list's cells
 * and selection. m_updatingList is set around every change the code itself makes to the list, so
 * those changes never echo back to the module. Non-button edits pass through ApplyChange and
 * RecordChange, so they can be undone.
 */
#include "editors/ArpEditPopup.h"

#include "ui_ArpEditPopup.h"

#include "app/SelectionDialogs.h"
#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "module/ModuleCommands.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/NameEditCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/ConfiguredColours.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/framework/StackWaitCursor.h"
#include "ui/framework/TipEditorDlg.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QStandardItemModel>

namespace {

// Item ids by which ItemAs and the control rows find the template's controls.
constexpr int kPatternItem = 1166;
constexpr int kNameItem = 1174;
constexpr int kCopyItem = 1175;
constexpr int kTooltipItem = 1014;
constexpr int kUndoItem = 1056;
constexpr int kRedoItem = 1057;
constexpr int kLoopItem = 1171;
constexpr int kStepItem = 1173;
constexpr int kKeyOffsetItem = 1167;
constexpr int kVelocityItem = 1168;
constexpr int kDurationItem = 1169;
constexpr int kRepeatItem = 1170;
constexpr int kListItem = 1172;

constexpr unsigned kSelectArpTitle = 166;
// The column headings ("Step" ... "Repeat") and their widths in pixels.
constexpr unsigned kColumnTitles[ArpEditPopup::kColumns] = {208, 209, 210, 211, 212};
constexpr int kColumnWidths[ArpEditPopup::kColumns] = {61, 101, 101, 106, 90};
// The formats of the list's columns.
constexpr int kColumnFormats[ArpEditPopup::kColumns] = {vf::NumberPlusOne, vf::ArpStepKey, vf::VelocityOrPlayed,
                                                       vf::PresetArpDuration, vf::NumberPlusOne};

} // namespace

ArpEditPopup::ArpEditPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : ResizingPopup(name, kTemplateId, topLevel, parent, parentWnd), UndoRedo(this),
      m_ui(std::make_unique<Ui::ArpEditPopup>()), m_model(std::make_unique<QStandardItemModel>(0, kColumns))
{
    CreatePopup(*m_ui, QStringLiteral("Edit Arp"), kOwnTooltipId);
    // Lays out the list before the first Refresh, so it already fills the window at its first
    // size.
    LayOutList();
    Refresh();
}

ArpEditPopup::~ArpEditPopup() = default;

// ------------------------------------------------------------------ set-up

void ArpEditPopup::MakeRecords()
{
    // EditParameter handles these ids itself instead of passing them on; OwnRecord reads
    // EDIT_TOOLTIP's record to hold the tooltip text.
    MakeRecord(QStringLiteral("COPY_ARP_BUTTON"), COPY_ARP_BUTTON);
    MakeRecord(QStringLiteral("UNDO_PARAMETER_BUTTON"), UNDO_PARAMETER_BUTTON);
    MakeRecord(QStringLiteral("REDO_PARAMETER_BUTTON"), REDO_PARAMETER_BUTTON);
    MakeRecord(QStringLiteral("EDIT_TOOLTIP_BUTTON"), EDIT_TOOLTIP_BUTTON);
    MakeRecord(QStringLiteral("EDIT_TOOLTIP"), EDIT_TOOLTIP);
}

void ArpEditPopup::BindControls()
{
    // The step label and the step rows are bound with this set; the pattern rows get nullptr here
    // and name their own pattern triggers.
    const TriggerSet* stepSet = &GetArpStepTriggerSet();

    // The step list: whole rows, the configured colours, five columns.
    m_list = ItemAs<ListCtrl>(kListItem);
    m_list->SetOwner(this);
    m_list->setModel(m_model.get());
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ApplyControlColours(m_list);
    for (int c = 0; c < kColumns; ++c) {
        auto* heading = new QStandardItem(LoadResourceString(kColumnTitles[c]));
        heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_model->setHorizontalHeaderItem(c, heading);
        m_list->setColumnWidth(c, kColumnWidths[c]);
    }
    // User clicks and SetRowSelected both arrive here, which is why every selection the code makes
    // itself is bracketed by m_updatingList.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnStepListChanged(); });
    m_list->SetToolTipId(20020);
    AddControl(m_list);

    // The selector offers only user-bank patterns (userBankOnly).
    const ControlRow patternRows[] = {
        {.item = kPatternItem, .kind = RowKind::Select, .parameter = ARP_PATTERN_SELECT, .format = vf::Number,
         .tooltip = 20011, .objectKind = OBJECT_ARP, .userBankOnly = true, .popup = "ArpSelection",
         .title = kSelectArpTitle, .triggers = &GetArpPatternTriggerSet},
        {.item = kCopyItem, .kind = RowKind::Button, .parameter = COPY_ARP_BUTTON, .format = vf::Number,
         .tooltip = 20013, .triggers = &GetArpPatternTriggerSet},
        {kTooltipItem, RowKind::Button, EDIT_TOOLTIP_BUTTON, vf::Number, 20252},
        {kUndoItem, RowKind::Button, UNDO_PARAMETER_BUTTON, vf::Number, 20021},
        {kRedoItem, RowKind::Button, REDO_PARAMETER_BUTTON, vf::Number, 20022},
        {.item = kLoopItem, .kind = RowKind::Tracker, .parameter = ARP_PATTERN_LOOP_POINT, .format = vf::Number,
         .tooltip = 20014, .triggers = &GetArpPatternTriggerSet},
    };
    BindRows(*this, patternRows, nullptr, SetUpRowControl);
    m_pattern = ItemAs<SelectCtrl>(kPatternItem);

    // The label shows ARP_PATTERN_STEP_SELECT one higher (NumberPlusOne), so step 0 reads 1.
    m_stepLabel = LabelCtrl::TakeOver(ItemAs<QLabel>(kStepItem), this);
    m_stepLabel->Setup(nullptr, 20015);
    m_stepLabel->BindParameter(stepSet, vf::NumberPlusOne, GetParameter(ARP_PATTERN_STEP_SELECT));
    AddControl(m_stepLabel);

    const ControlRow stepRows[] = {
        {kKeyOffsetItem, RowKind::Tracker, ARP_STEP_KEY_OFFSET, vf::ArpStepKey, 20016},
        {kVelocityItem, RowKind::Tracker, ARP_STEP_VELOCITY, vf::VelocityOrPlayed, 20017},
        {kDurationItem, RowKind::Menu, ARP_STEP_DURATION, vf::PresetArpDuration, 20018, &GetPresetArpDurationList},
        {kRepeatItem, RowKind::Tracker, ARP_STEP_REPEAT, vf::NumberPlusOne, 20019},
        {.item = kNameItem, .kind = RowKind::Name, .parameter = ARP_NAME_CHAR_0, .format = vf::Number, .tooltip = 20012,
         .length = ArpPatternData::kNameLength, .triggers = &GetArpPatternTriggerSet},
    };
    // Bound with the step set; the name row overrides it with the pattern set because the name
    // belongs to the pattern, not to a step.
    BindRows(*this, stepRows, stepSet, SetUpRowControl);
    m_name = ItemAs<NameCtrl>(kNameItem);
}

// ------------------------------------------------------------------ window

void ArpEditPopup::Show(PopupListener* owner, const QString& title)
{
    // A null owner means the popup is closing, so the selector's own popup closes with it.
    if (!owner) {
        m_pattern->ClosePopup();
    } else if (!m_stepsLoaded) {
        // Closed while the pattern loaded: not opened, and loaded again at the next open.
        if (ClosedWhile([this] {
                LoadPattern();
                // The id check keeps a record that answers for another id from naming the pattern
                // whose tooltip is loaded.
                if (ParamRecord* select = GetParameter(ARP_PATTERN_SELECT); select && select->id == ARP_PATTERN_SELECT)
                    LoadTooltip(select->value);
            }))
            return;
        // Set only after a complete load, so a load cut short by closing runs again at the next
        // open.
        m_stepsLoaded = true;
    }
    Popup::Show(owner, title);
}

void ArpEditPopup::OnClose()
{
    m_pattern->ClosePopup();
}

void ArpEditPopup::Refresh()
{
    Button(kUndoItem)->setEnabled(CanUndo());
    Button(kRedoItem)->setEnabled(CanRedo());
    // Key actions named "command" plus the command id follow the buttons, so the shortcuts are
    // disabled whenever the buttons are.
    for (QAction* a : DialogKeyActions()) {
        if (a->objectName() == QStringLiteral("command%1").arg(cmd::Undo))
            a->setEnabled(CanUndo());
        else if (a->objectName() == QStringLiteral("command%1").arg(cmd::Redo))
            a->setEnabled(CanRedo());
    }
}

void ArpEditPopup::OnCommand(int id)
{
    // Undo and redo commands are handled first; every other command goes to the base popup.
    if (RunUndoRedoCommand(*this, id))
        return;
    ResizingPopup::OnCommand(id);
}

ButtonCtrl* ArpEditPopup::Button(int itemId) const
{
    return ItemAs<ButtonCtrl>(itemId);
}

int ArpEditPopup::RunDialog(QDialog& dialog)
{
    // Both modal dialogs here, the tip editor and the copy dialog, run through this one call.
    return dialog.exec();
}

void ArpEditPopup::resizeEvent(QResizeEvent* event)
{
    ResizingPopup::resizeEvent(event);
    LayOutList();
}

void ArpEditPopup::LayOutList()
{
    if (!m_list)
        return;
    // The list keeps its place and takes the rest of the window.
    const QPoint topLeft = m_list->geometry().topLeft();
    // The right margin equals the left, and the bottom margin equals x, clamped at 0. Example:
    // list at (10, 80) in a 600×400 window gives 580×310.
    m_list->setGeometry(topLeft.x(), topLeft.y(), width() - 2 * topLeft.x(),
                        std::max(0, height() - topLeft.y() - topLeft.x()));
}

// ------------------------------------------------------------------ the step list

QString ArpEditPopup::Format(int format, int value)
{
    // The connection's formatter for the format when there is one; otherwise the built-in
    // FormatValue.
    if (Proteus* proteus = GetProteus())
        if (ValueFormatter f = proteus->GetFormatter(format))
            return f(value);
    return FormatValue(format, value);
}

int ArpEditPopup::RowCount() const
{
    return m_model->rowCount();
}

QString ArpEditPopup::CellText(int row, int column) const
{
    const QStandardItem* item = m_model->item(row, column);
    return item ? item->text() : QString();
}

int ArpEditPopup::SelectedRow() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // -1 when nothing is selected. Single selection means at most one row.
    return rows.isEmpty() ? -1 : rows.front().row();
}

void ArpEditPopup::SetRowSelected(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    // A row outside the list gives an invalid index and leaves the selection as it was.
    if (!index.isValid())
        return;
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->scrollTo(index);
}

void ArpEditPopup::SelectRow(int row)
{
    SetRowSelected(row);
}

bool ArpEditPopup::LoadPattern()
{
    // Cleared first, so a failed read leaves an empty list and returns false.
    m_model->removeRows(0, m_model->rowCount());
    ArpPatternData data{};
    Proteus* proteus = GetProteus();
    if (!proteus || !proteus->ReadArpData(data))
        return false;
    // Guards the fill, so selection signals raised while rows are added are not sent as step
    // edits.
    m_updatingList = true;
    for (int i = 0; i < kSteps; ++i) {
        const ArpPatternData::Step& s = data.steps[std::size_t(i)];
        // Column 0 holds the step index, shown one higher: step 0 shows 1.
        const int values[kColumns] = {i, s.keyOffset, s.velocity, s.duration, s.repeat};
        QList<QStandardItem*> row;
        for (int c = 0; c < kColumns; ++c)
            row.append(new QStandardItem(Format(kColumnFormats[c], values[c])));
        m_model->appendRow(row);
    }
    m_updatingList = false;
    // Step 1 is shown selected; the read left the module on the last step,
    // so the selection goes through to the module.
    SetRowSelected(0);
    // Undo entries for the previous pattern do not apply to this one, so the history starts empty
    // and the undo/redo state is reported again.
    ClearHistory();
    OnUndoStackChanged();
    return true;
}

void ArpEditPopup::OnStepListChanged()
{
    if (m_updatingList)
        return;
    const int row = SelectedRow();
    ParamRecord* step = GetParameter(ARP_PATTERN_STEP_SELECT);
    // Nothing is sent when no row is selected, the record is missing or stands for another id, or
    // the row already is the module's step, as happens when ParameterChanged moved it.
    if (row < 0 || !step || step->id != ARP_PATTERN_STEP_SELECT || row == step->value)
        return;
    // Both fields are kept so that a refusal can restore the record exactly.
    const int previous = step->previousValue;
    const int current = step->value;
    step->previousValue = step->value;
    step->value = row;
    // Goes through the default branch of EditParameter, so an accepted step change also enters the
    // undo history.
    if (!EditParameter(step)) {
        // Refused: the connection's record keeps the step the module has,
        // and the list shows it again.
        step->value = current;
        step->previousValue = previous;
        // Guarded so that restoring the selection does not come back here and send the step again.
        m_updatingList = true;
        SetRowSelected(current);
        m_updatingList = false;
    }
}

// ------------------------------------------------------------------ ControlListener

bool ArpEditPopup::EditParameter(ParamRecord* record)
{
    if (!record)
        return false;
    switch (record->id) {
    case UNDO_PARAMETER_BUTTON:
        Undo(true);
        return true;
    case REDO_PARAMETER_BUTTON:
        Redo();
        return true;
    case ARP_PATTERN_SELECT:
        // Only an accepted selection loads the new pattern's steps. This branch never calls
        // RecordChange, and LoadPattern clears the history anyway.
        if (!ChainedListener::EditParameter(record))
            return false;
        LoadPattern();
        return true;
    case EDIT_TOOLTIP_BUTTON:
        EditTooltip();
        return true;
    case COPY_ARP_BUTTON:
        return CopyArp();
    default:
        // Refused changes are not recorded, so undo only replays edits that took effect.
        if (!ApplyChange(record))
            return false;
        RecordChange(record);
        return true;
    }
}

void ArpEditPopup::EditTooltip()
{
    // The edited text reaches EditParameter and its default branch, where ApplyChange stores it
    // and RecordChange makes it undoable.
    ParamRecord* tip = OwnRecord(EDIT_TOOLTIP);
    TipEditorDlg dialog(QStringLiteral("Tip Editor"), this, this);
    dialog.SetText(tip->text);
    if (RunDialog(dialog) != QDialog::Accepted)
        return;
    tip->SetText(dialog.Text());
    EditParameter(tip);
}

bool ArpEditPopup::CopyArp()
{
    ParamRecord* select = GetParameter(ARP_PATTERN_SELECT);
    if (!select || select->id != ARP_PATTERN_SELECT)
        return false;
    CopyArpDlg dialog(QStringLiteral("Copy Arp"), this, this);
    // The dialog opens with the selected pattern as its source; the selected pattern is also the
    // destination.
    dialog.m_romId = select->romId;
    dialog.m_arpNumber = select->value;
    if (RunDialog(dialog) != QDialog::Accepted)
        return false;
    StackWaitCursor wait;
    Proteus* proteus = GetProteus();
    // With no connection after the dialog was accepted, true is returned although nothing is
    // copied.
    if (!proteus)
        return true;
    const int destination = select->value;
    proteus->CopyArp(destination, dialog.m_romId, dialog.m_arpNumber);
    // After the copy, the stored name follows the module, the steps are read again, and the
    // selection record is redistributed so the selector shows the new name.
    RefreshPatternName();
    LoadPattern();
    ParameterChanged(select);
    return true;
}

void ArpEditPopup::RefreshPatternName()
{
    Proteus* proteus = GetProteus();
    ParamRecord* select = GetParameter(ARP_PATTERN_SELECT);
    if (!proteus || !select || select->id != ARP_PATTERN_SELECT)
        return;
    bool ok = false;
    QString name;
    // The user-object name is written only when the call succeeds and reports ok.
    if (proteus->GetObjectName(OBJECT_ARP, 0, select->value, ok, name) && ok)
        proteus->SetUserObjectName(OBJECT_ARP, select->value, name);
}

void ArpEditPopup::LoadTooltip(int pattern)
{
    // Without global resources the tooltip record keeps its old text.
    if (GlobalResources* resources = TheGlobalResources())
        OwnRecord(EDIT_TOOLTIP)->SetText(resources->GetObjectTooltip(OBJECT_ARP, 0, pattern));
}

// ------------------------------------------------------------------ ControlBase

void ArpEditPopup::ParameterChanged(ParamRecord* record)
{
    if (!record)
        return;
    // While the list is being updated, distribution to the base popup is skipped; the handling
    // below still runs.
    if (!m_updatingList)
        Popup::ParameterChanged(record);
    const int id = record->id;
    if (id == ARP_PATTERN_SELECT) {
        LoadTooltip(record->value);
    } else if (id == ARP_PATTERN_STEP_SELECT) {
        const int row = SelectedRow();
        // A list with no selection is not given one. Otherwise the selection moves to the module's
        // step under the guard, so no edit goes back.
        if (row >= 0 && row != record->value) {
            m_updatingList = true;
            SetRowSelected(record->value);
            m_updatingList = false;
        }
    } else if (id >= ARP_NAME_CHAR_0 && id <= ARP_NAME_CHAR_11) {
        RefreshPatternName();
        if (ParamRecord* select = GetParameter(ARP_PATTERN_SELECT); select && select->id == ARP_PATTERN_SELECT)
            m_pattern->ParameterChanged(select);
    } else if (id >= ARP_STEP_KEY_OFFSET && id <= ARP_STEP_REPEAT) {
        // The offset from ARP_STEP_KEY_OFFSET picks the column: ARP_STEP_KEY_OFFSET itself gives 1
        // + 0 = 1, the key offset column. Only the selected row's cell changes, because the value
        // belongs to the selected step.
        const int column = 1 + (id - ARP_STEP_KEY_OFFSET);
        const int row = SelectedRow();
        if (row >= 0)
            if (QStandardItem* item = m_model->item(row, column))
                item->setText(Format(kColumnFormats[column], record->value));
    }
}

// ------------------------------------------------------------------ UndoRedo

bool ArpEditPopup::ApplyChange(ParamRecord* record)
{
    // A tooltip is stored in the global resources under the selected pattern, not sent to the
    // module. It reports success even when no pattern record is found.
    if (record->id == EDIT_TOOLTIP) {
        ParamRecord* select = GetParameter(ARP_PATTERN_SELECT);
        if (select && select->id == ARP_PATTERN_SELECT)
            if (GlobalResources* resources = TheGlobalResources())
                resources->SetObjectTooltip(OBJECT_ARP, 0, select->value, record->text);
        return true;
    }
    // Every other record goes to the chained listener, and its answer decides whether the change
    // is recorded.
    return ChainedListener::EditParameter(record);
}
