/*
 * Shows a multimode setup as pages of channel rows, one row per channel and one control per column
 * (volume, pan, preset, mix output, enable, program change, arpeggiator), with buttons to page,
 * undo, load, save, store and restore. MakeRecords must run before BindControls, because binding
 * reads the ids of the row records it creates. Row values come from the connection's SetupBuffer
 * (LoadPage, LoadRowRecord). Edits pass through EditParameter, then ApplyChange, then
 * EditRowParameter, and are recorded for undo. The basic channel's row is edited live through the
 * connection's own record; every other row is written into the buffer, which is then uploaded
 * whole.
 */
#include "editors/SetupInfoPopup.h"

#include "ui_SetupInfoPopup.h"

#include "app/FileDialogs.h"
#include "app/SelectionDialogs.h"
#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "dump/OleProps.h"
#include "dump/SetupBuffer.h"
#include "dump/SetupDumpLayout.h"
#include "module/Capabilities.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/NameEditCtrl.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/framework/StackWaitCursor.h"

#include <QAction>
#include <QLabel>

namespace {

constexpr int kNameItem = 1221;
constexpr int kLoadItem = 1222;
constexpr int kSaveItem = 1223;
constexpr int kStoreItem = 1274;
constexpr int kRestoreItem = 1283;
constexpr int kNextItem = 1273;
constexpr int kPrevItem = 1272;
constexpr int kUndoItem = 57643;
constexpr int kRedoItem = 57644;
// Row r's number label is item kFirstLabelItem + r.
constexpr int kFirstLabelItem = 1275;

// One column of the rows: the first row record, the module parameter it
// stands for, the item of each row's control, and how that control is bound
// and set up (its item and record are the row's).
struct Column {
    // Record id of row 0; row r uses firstRecord + r, both in MakeRecords and in ColumnOf.
    int firstRecord;
    // The connection and buffer parameter this column edits; every row shares it, and the row only
    // chooses the channel.
    int parameter;
    // One control item per row; the ids are not consecutive, so they are listed.
    std::array<int, SetupInfoPopup::kRows> items;
    // A template: BindControls copies it and fills in each row's item and record id.
    ControlRow cell;
};
// Entries must stay in Cell order, since code indexes columns by PresetCell and the other Cell
// values.
constexpr Column kColumns[SetupInfoPopup::kCells] = {
    {SETUP_VOLUME_1, MULTIMODE_VOLUME, {1224, 1230, 1236, 1242, 1248, 1254, 1260, 1266},
     {0, RowKind::Tracker, 0, vf::Number, 20959}},
    {SETUP_PAN_1, MULTIMODE_PAN, {1228, 1231, 1237, 1243, 1249, 1255, 1261, 1267},
     {0, RowKind::Tracker, 0, vf::PanCentre64, 20960}},
    {SETUP_PRESET_1, MULTIMODE_PRESET, {1226, 1234, 1240, 1246, 1252, 1258, 1264, 1270},
     {.item = 0, .kind = RowKind::Select, .format = vf::Number, .tooltip = 20961, .objectKind = OBJECT_PRESET,
      .showLocation = true, .popup = "PresetSelection", .title = kSelectPresetTitle}},
    {SETUP_MIX_OUTPUT_1, MULTIMODE_MIX_OUTPUT, {1227, 1232, 1238, 1244, 1250, 1256, 1262, 1268},
     {0, RowKind::Menu, 0, vf::Number, 20962, &GetMixOutputList}},
    {SETUP_CHANNEL_ENABLE_1, MULTIMODE_CHANNEL_ENABLE, {1225, 1233, 1239, 1245, 1251, 1257, 1263, 1269},
     {0, RowKind::Lamp, 0, vf::Number, 20963}},
    {SETUP_RECV_PROG_CHANGE_1, MULTIMODE_RECV_PROG_CHANGE, {1229, 1235, 1241, 1247, 1253, 1259, 1265, 1271},
     {0, RowKind::Lamp, 0, vf::Number, 20964}},
    {SETUP_ARP_1, MULTIMODE_ARP, {1284, 1285, 1286, 1287, 1288, 1289, 1290, 1291},
     {0, RowKind::Menu, 0, vf::Number, 20965, &GetMultimodeArpNameList}},
};
// Indexes kColumns and each row's records and cells arrays.
enum Cell { VolumeCell, PanCell, PresetCell, MixCell, EnableCell, ProgChangeCell, ArpCell };

// The column of a row record's id; -1 for any other id.
int ColumnOf(int id)
{
    // Tests each column's range [firstRecord, firstRecord + kRows) in turn; for example,
    // SETUP_PAN_1 + 3 gives column 1 unless an earlier column's range already holds that id.
    for (int c = 0; c < SetupInfoPopup::kCells; ++c)
        if (id >= kColumns[c].firstRecord && id < kColumns[c].firstRecord + SetupInfoPopup::kRows)
            return c;
    return -1;
}

// The buttons, bound to the popup's own records, in set-up order.
const ControlRow kButtons[] = {
    {kLoadItem, RowKind::Button, LOAD_SETUP, vf::Number, 20953},
    {kSaveItem, RowKind::Button, SAVE_SETUP, vf::Number, 20954},
    {kStoreItem, RowKind::Button, STORE_SETUP, vf::Number, 20955},
    {kRestoreItem, RowKind::Button, RESTORE_SETUP, vf::Number, 20956},
    {kNextItem, RowKind::Button, NEXT_PARAMETER_BUTTON, vf::Number, 20957},
    {kPrevItem, RowKind::Button, PREV_PARAMETER_BUTTON, vf::Number, 20958},
    {kUndoItem, RowKind::Button, UNDO_PARAMETER_BUTTON, vf::Number, 20966},
    {kRedoItem, RowKind::Button, REDO_PARAMETER_BUTTON, vf::Number, 20967},
};

} // namespace

SetupInfoPopup::SetupInfoPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd), UndoRedo(this),
      m_ui(std::make_unique<Ui::SetupInfoPopup>())
{
    CreatePopup(*m_ui, QStringLiteral("Setup Information"), kOwnTooltipId);
}

SetupInfoPopup::~SetupInfoPopup() = default;

// ------------------------------------------------------------------ set-up

void SetupInfoPopup::MakeRecords()
{
    // The popup's own button records take 0..1; PAGE_SELECT's range 0..3 allows up to four pages.
    MakeRecord(QStringLiteral("LOAD_SETUP"), LOAD_SETUP, 0, 0, 1);
    MakeRecord(QStringLiteral("SAVE_SETUP"), SAVE_SETUP, 0, 0, 1);
    MakeRecord(QStringLiteral("STORE_SETUP"), STORE_SETUP, 0, 0, 1);
    MakeRecord(QStringLiteral("RESTORE_SETUP"), RESTORE_SETUP, 0, 0, 1);
    MakeRecord(QStringLiteral("NEXT_PARAMETER_BUTTON"), NEXT_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("PREV_PARAMETER_BUTTON"), PREV_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("UNDO_PARAMETER_BUTTON"), UNDO_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("REDO_PARAMETER_BUTTON"), REDO_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("PAGE_SELECT"), PAGE_SELECT, 0, 0, 3);
    // Starting value and range of each column's records, in kColumns order.
    struct Start {
        const char* name;
        int value, minimum, maximum;
    };
    // Pan starts at 64 in 0..127, preset at 0 in -1..0, mix output at -1 in -1..3, and the
    // arpeggiator at 0 in -2..1.
    constexpr Start kStarts[kCells] = {
        {"SETUP_VOLUME_%1", 127, 0, 127},        {"SETUP_PAN_%1", 64, 0, 127},
        {"SETUP_PRESET_%1", 0, -1, 0},           {"SETUP_MIX_OUTPUT_%1", -1, -1, 3},
        {"SETUP_CHANNEL_ENABLE_%1", 1, 0, 1},    {"SETUP_RECV_PROG_CHANGE_%1", 1, 0, 1},
        {"SETUP_ARP_%1", 0, -2, 1},
    };
    // Column 1, row 2 becomes "SETUP_PAN_3" with id SETUP_PAN_1 + 2; the record pointers are kept
    // so BindControls and the edit paths can find rows by id.
    for (int c = 0; c < kCells; ++c)
        for (int r = 0; r < kRows; ++r)
            m_rows[std::size_t(r)].records[std::size_t(c)] =
                MakeRecord(QString::fromLatin1(kStarts[c].name).arg(r + 1), kColumns[c].firstRecord + r,
                           kStarts[c].value, kStarts[c].minimum, kStarts[c].maximum);
}

void SetupInfoPopup::BindControls()
{
    // Row controls and the name edit use the master trigger set; buttons are bound with none.
    const TriggerSet* master = &GetMasterTriggerSet();
    for (int r = 0; r < kRows; ++r) {
        Row& row = m_rows[std::size_t(r)];
        // Until LoadPage sets the channel name, each label shows its row index.
        row.label = LabelCtrl::TakeOver(ItemAs<QLabel>(kFirstLabelItem + r), this);
        row.label->Setup(nullptr, 0);
        row.label->SetText(QString::number(r));
        for (int c = 0; c < kCells; ++c) {
            // A copy of the column template per row, so kColumns itself is never changed.
            ControlRow cell = kColumns[c].cell;
            cell.item = kColumns[c].items[std::size_t(r)];
            cell.parameter = row.records[std::size_t(c)]->id;
            // The control is kept so loads and edits can push a record to it through
            // ParameterChanged.
            row.cells[std::size_t(c)] = BindRow(*this, cell, master, SetUpRowControl);
        }
    }

    // Only MULTI_NAME_CHAR0 is bound, with length 16; RequestParameterValues answers characters 0
    // to 15 from buffer channel -1.
    BindRow(*this,
            {.item = kNameItem, .kind = RowKind::Name, .parameter = MULTI_NAME_CHAR0, .format = vf::Number,
             .tooltip = 20951, .length = 16},
            master, SetUpRowControl);

    // m_buttons is filled in kButtons order.
    for (const ControlRow& row : kButtons)
        m_buttons.push_back(dynamic_cast<ButtonCtrl*>(BindRow(*this, row, nullptr, SetUpRowControl)));
    // Undo and Redo carry the items of the Undo and Redo commands: a click
    // is one step through their records, not a second one as a command.
    Button(kUndoItem)->SetCommandHandler([](int) {});
    Button(kRedoItem)->SetCommandHandler([](int) {});
}

ButtonCtrl* SetupInfoPopup::Button(int itemId) const
{
    return ItemAs<ButtonCtrl>(itemId);
}

QString SetupInfoPopup::RowLabel(int row) const
{
    return m_rows[std::size_t(row)].label->text();
}

// Null when there is no connection; every caller checks for that.
SetupBuffer* SetupInfoPopup::Buffer()
{
    Proteus* proteus = GetProteus();
    return proteus ? proteus->GetSetupBuffer() : nullptr;
}

bool SetupInfoPopup::BufferValid()
{
    SetupBuffer* buffer = Buffer();
    return buffer && buffer->Validate(nullptr, nullptr);
}

// Falls back to 16 channels without a buffer. Pages are count / kRows, so 16 channels give pages 0
// and 1, and 32 give pages 0 to 3.
int SetupInfoPopup::ChannelCount()
{
    SetupBuffer* buffer = Buffer();
    return buffer ? buffer->GetChannelCount() : 16;
}

// Runs the dialog modally and returns its result code; ChooseSetup goes through this.
int SetupInfoPopup::RunDialog(QDialog& dialog)
{
    return dialog.exec();
}

// ------------------------------------------------------------------ window

void SetupInfoPopup::Refresh()
{
    // Enabling runs first; the Undo and Redo captions then follow the undo history.
    ApplyEnableRules();
    Button(kUndoItem)->SetCaption(UndoCaption());
    Button(kRedoItem)->SetCaption(RedoCaption());
}

void SetupInfoPopup::ApplyEnableRules()
{
    // Save needs a buffer that really validates, while the TestUI setting makes the other controls
    // usable without one.
    const bool valid = BufferValid();
    const bool usable = valid || GetGlobalConfigurations().GetBool(TestUI);
    for (ControlBase* c : Controls()) {
        QWidget* w = c->GetControlWindow();
        if (!w)
            continue;
        const int item = ItemIdOf(w);
        // Load and Restore replace whatever the buffer holds: always usable.
        if (item == kLoadItem || item == kRestoreItem)
            w->setEnabled(true);
        else if (std::find_if(std::begin(m_rows), std::end(m_rows), [&](const Row& r) { return r.label == c; })
                 == std::end(m_rows))
            w->setEnabled(usable);
    }
    // With 16 channels lastPage is 1, so Prev is enabled only on page 1 and Next only on page 0.
    const int lastPage = ChannelCount() / kRows - 1;
    Button(kPrevItem)->setEnabled(usable && m_page > 0);
    Button(kNextItem)->setEnabled(usable && m_page < lastPage);
    Button(kUndoItem)->setEnabled(usable && CanUndo());
    Button(kRedoItem)->setEnabled(usable && CanRedo());
    Button(kSaveItem)->setEnabled(valid);
    // The dialog's key actions named "command<id>" for Undo and Redo follow the same rule as the
    // buttons.
    for (QAction* a : DialogKeyActions()) {
        if (a->objectName() == QStringLiteral("command%1").arg(cmd::Undo))
            a->setEnabled(usable && CanUndo());
        else if (a->objectName() == QStringLiteral("command%1").arg(cmd::Redo))
            a->setEnabled(usable && CanRedo());
    }
}

void SetupInfoPopup::OnCommand(int id)
{
    // Undo and Redo commands are handled here first; any other command goes to Popup.
    if (RunUndoRedoCommand(*this, id))
        return;
    Popup::OnCommand(id);
}

void SetupInfoPopup::OnClose()
{
    // The preset column is bound as RowKind::Select, so each row's preset control is closed
    // through SelectCtrl.
    for (const Row& r : m_rows)
        static_cast<SelectCtrl*>(r.cells[PresetCell])->ClosePopup();
}

// ------------------------------------------------------------------ activation and pages

void SetupInfoPopup::Activate()
{
    // Every row starts from the current channel's values.
    for (int c = 0; c < kCells; ++c) {
        // GetParameter can return a record with another id, so the id is checked before the value
        // is used.
        ParamRecord* source = GetParameter(kColumns[c].parameter);
        if (!source || source->id != kColumns[c].parameter)
            continue;
        // Every row gets the current channel's value as a placeholder; LoadPage overwrites these
        // when the buffer is valid.
        for (Row& r : m_rows) {
            ParamRecord* record = r.records[std::size_t(c)];
            record->previousValue = record->value;
            record->value = source->value;
        }
    }
    // A module with fewer channels than the page shown: back to its last page.
    const int lastPage = ChannelCount() / kRows - 1;
    if (m_page > lastPage) {
        m_page = std::max(0, lastPage);
        OwnRecord(PAGE_SELECT)->value = m_page;
    }
    // With an invalid buffer the rows keep the placeholder values copied above.
    if (BufferValid())
        LoadPage();
    Refresh();
    Popup::Activate();
}

void SetupInfoPopup::LoadPage()
{
    Proteus* proteus = GetProteus();
    const bool ports = proteus && proteus->HasCapability(CAP_32_CHANNELS);
    for (int r = 0; r < kRows; ++r) {
        Row& row = m_rows[std::size_t(r)];
        // Page 1, row 3 gives channel 11 when kRows is 8.
        const int channel = r + kRows * m_page;
        row.label->SetText(FormatValue(ports ? vf::MidiChannelPort : vf::MidiChannel, channel));
        for (int c = 0; c < kCells; ++c) {
            LoadRowRecord(channel, row.records[std::size_t(c)]);
            // The control is told after the record is loaded, so it shows the buffer's value.
            row.cells[std::size_t(c)]->ParameterChanged(row.records[std::size_t(c)]);
        }
    }
}

// Reads through a temporary record of the column's module parameter, named like the connection's
// record. It returns false for an id outside every column, when there is no buffer, or when the
// buffer refuses; record is then left unchanged.
bool SetupInfoPopup::LoadRowRecord(int channel, ParamRecord* record)
{
    const int c = ColumnOf(record->id);
    SetupBuffer* buffer = Buffer();
    if (c < 0 || !buffer)
        return false;
    ParamRecord temporary(QString(), kColumns[c].parameter, 0);
    if (ParamRecord* known = GetParameter(kColumns[c].parameter); known && known->id == kColumns[c].parameter)
        temporary.name = known->name;
    if (!buffer->GetParameter(channel, &temporary))
        return false;
    record->previousValue = record->value;
    record->previousRomId = record->romId;
    record->value = temporary.value;
    record->romId = temporary.romId;
    return true;
}

// Reloads the shown page's row that owns this record id; for any other record it returns true, so
// RequestParameterValues continues.
bool SetupInfoPopup::ReloadRowRecord(ParamRecord* record)
{
    for (int r = 0; r < kRows; ++r)
        for (ParamRecord* own : m_rows[std::size_t(r)].records)
            if (own->id == record->id)
                return LoadRowRecord(r + kRows * m_page, own);
    return true;
}

void SetupInfoPopup::ParameterChanged(ParamRecord* record)
{
    if (!record)
        return;
    if (record->id == SETUP_RELOAD_NOTIFIER) {
        // A new setup (load, restore, reconnection): the rules follow it, so
        // a popup disabled by a bad buffer comes back with a good one.
        if (BufferValid())
            LoadPage();
        Refresh();
    }
    // Without an owner, neither the basic-channel mirroring nor Popup::ParameterChanged runs.
    if (!Owner())
        return;
    // A change to the connection's record for a column parameter belongs to the basic channel.
    // When that channel is on the shown page, it is copied into its row; basic channel 10 on page
    // 1 goes to row 2.
    ParamRecord* basic = GetParameter(MULTIMODE_BASIC_CHANNEL);
    const int channel = basic && basic->id == MULTIMODE_BASIC_CHANNEL ? basic->value : -1;
    if (channel >= kRows * m_page && channel < kRows * m_page + kRows) {
        for (int c = 0; c < kCells; ++c) {
            if (record->id != kColumns[c].parameter)
                continue;
            const Row& row = m_rows[std::size_t(channel % kRows)];
            ParamRecord* own = row.records[std::size_t(c)];
            // Unchanged values are not passed on, so the control is not notified again.
            if (own->value != record->value || own->romId != record->romId) {
                own->previousValue = own->value;
                own->previousRomId = own->romId;
                own->value = record->value;
                own->romId = record->romId;
                row.cells[std::size_t(c)]->ParameterChanged(own);
            }
        }
    }
    Popup::ParameterChanged(record);
}

// ------------------------------------------------------------------ ControlListener

bool SetupInfoPopup::RequestParameterValues(ParamRecord* record)
{
    if (!record)
        return false;
    // Row records are reloaded from the buffer first; if that load fails, the request fails.
    if (!ReloadRowRecord(record))
        return false;
    // Name characters come from buffer channel -1; without a buffer the record is left as it is,
    // yet true is still returned.
    if (record->id >= MULTI_NAME_CHAR0 && record->id <= MULTI_NAME_CHAR15) {
        if (SetupBuffer* buffer = Buffer())
            buffer->GetParameter(-1, record);
        return true;
    }
    // The page record always reports the page actually shown.
    if (record->id == PAGE_SELECT) {
        record->previousValue = record->value;
        record->value = m_page;
        return true;
    }
    if (ColumnOf(record->id) >= 0)
        return true;
    return ChainedListener::RequestParameterValues(record);
}

// Goes through EditParameter so that a page change is recorded for undo like any other edit.
void SetupInfoPopup::EditPage(int page)
{
    ParamRecord* p = OwnRecord(PAGE_SELECT);
    p->previousValue = p->value;
    p->value = page;
    EditParameter(p);
}

bool SetupInfoPopup::EditParameter(ParamRecord* record)
{
    if (!record)
        return false;
    // Button records act at once and are never recorded; every other record is recorded only once
    // it has been applied.
    switch (record->id) {
    case PREV_PARAMETER_BUTTON:
        // At the first or last page this does nothing, but the click still counts as handled.
        if (m_page >= 1)
            EditPage(m_page - 1);
        return true;
    case NEXT_PARAMETER_BUTTON:
        if (m_page < ChannelCount() / kRows - 1)
            EditPage(m_page + 1);
        return true;
    case UNDO_PARAMETER_BUTTON:
        Undo(true);
        return true;
    case REDO_PARAMETER_BUTTON:
        Redo();
        return true;
    case LOAD_SETUP:
        LoadSetup();
        return true;
    case SAVE_SETUP:
        SaveSetup();
        return true;
    case STORE_SETUP:
        StoreSetup();
        return true;
    case RESTORE_SETUP:
        RestoreSetup();
        return true;
    default:
        // A failed apply leaves the undo history untouched.
        if (!ApplyChange(record))
            return false;
        RecordChange(record);
        return true;
    }
}

// ------------------------------------------------------------------ UndoRedo

bool SetupInfoPopup::ApplyChange(ParamRecord* record)
{
    // Row records are dealt with first; handled tells ApplyChange to stop there.
    bool handled = false;
    if (!EditRowParameter(record, handled))
        return false;
    if (handled)
        return true;
    switch (record->id) {
    // Markers that group undo steps; there is nothing to apply.
    case START_UNDO:
    case END_UNDO:
        return true;
    case PAGE_SELECT: {
        // With 16 channels a value of 5 is clamped to page 1. Undo replay may pass a record other
        // than the popup's own, so its values are copied into the own record.
        m_page = std::clamp(record->value, 0, std::max(0, ChannelCount() / kRows - 1));
        ParamRecord* page = OwnRecord(PAGE_SELECT);
        if (page != record)
            page->CopyValues(*record);
        page->value = m_page;
        LoadPage();
        Refresh();
        return true;
    }
    default: {
        Proteus* proteus = GetProteus();
        // Any other record goes straight to the connection.
        return proteus && proteus->ParameterEdit(record);
    }
    }
}

bool SetupInfoPopup::EditRowParameter(ParamRecord* record, bool& handled)
{
    int row = -1, cell = -1;
    // The break leaves only the inner loop; the outer loop stops because row is now set.
    for (int r = 0; r < kRows && row < 0; ++r)
        for (int c = 0; c < kCells; ++c)
            if (m_rows[std::size_t(r)].records[std::size_t(c)]->id == record->id) {
                row = r;
                cell = c;
                break;
            }
    // Not a row record: true with handled still false, so ApplyChange goes on to its switch.
    if (row < 0)
        return true;
    handled = true;
    const int channel = row + kRows * m_page;
    const int parameter = kColumns[cell].parameter;
    // The connection's record is needed even for the buffer path, because it serves as the
    // template for the buffer copy.
    ParamRecord* cached = GetParameter(parameter);
    if (!cached || cached->id != parameter)
        return false;
    ParamRecord* basic = GetParameter(MULTIMODE_BASIC_CHANNEL);
    Proteus* proteus = GetProteus();
    if (!proteus)
        return false;
    // Only the basic channel is edited live; the other channels are edited in the buffer, which is
    // then uploaded whole.
    if (basic && basic->id == MULTIMODE_BASIC_CHANNEL && channel == basic->value) {
        // The wait cursor is shown only while a preset edit runs.
        std::optional<StackWaitCursor> wait;
        if (cell == PresetCell)
            wait.emplace();
        // The connection's own record goes out; a refused edit leaves it
        // exactly as it was, so nothing shows a value the module lacks.
        const ParamRecord kept = *cached;
        cached->previousValue = cached->value;
        cached->value = record->value;
        // Only the preset column carries a ROM id along with its value.
        if (cell == PresetCell) {
            cached->previousRomId = cached->romId;
            cached->romId = record->romId;
        }
        if (!proteus->ParameterEdit(cached)) {
            cached->CopyValues(kept);
            cached->previousValue = kept.previousValue;
            cached->previousRomId = kept.previousRomId;
            return false;
        }
    } else {
        // A copy, so the connection's record keeps the basic channel's value.
        ParamRecord copy = *cached;
        copy.previousValue = copy.value;
        copy.value = record->value;
        if (cell == PresetCell) {
            copy.previousRomId = copy.romId;
            copy.romId = record->romId;
        }
        if (SetupBuffer* buffer = Buffer())
            buffer->SetParameter(channel, &copy);
        // This runs even without a buffer; UploadSetupBuffer then shows the saving-failed message.
        UploadSetupBuffer();
    }
    // The control is given the row record that was edited, not the connection's record.
    m_rows[std::size_t(row)].cells[std::size_t(cell)]->ParameterChanged(record);
    return true;
}

// The message appears when there is no buffer or when saving the edit buffer fails.
void SetupInfoPopup::UploadSetupBuffer()
{
    SetupBuffer* buffer = Buffer();
    if (!buffer || !buffer->SaveEditBuffer())
        ShowMessage(this, msgbox::Ok, true, kSavingFailed);
}

// ------------------------------------------------------------------ the setup commands

QString SetupInfoPopup::ChooseSetupFile(bool open)
{
    // The dialog starts from the last setup file path kept in the settings.
    SysexFileDlg dialog(open, GetGlobalConfigurations().GetString(SetupFile), this);
    if (dialog.DoModal() != QDialog::Accepted)
        return {};
    return dialog.GetPathName();
}

int SetupInfoPopup::ChooseSetup(bool restore)
{
    // m_restore sets the dialog's mode; a cancel gives -1.
    SetupSelectDlg dialog(QStringLiteral("Select Setup"), this, this);
    dialog.m_restore = restore;
    if (RunDialog(dialog) != QDialog::Accepted)
        return -1;
    return dialog.m_setupNumber;
}

bool SetupInfoPopup::LoadSetup()
{
    // The file is chosen before the buffer and connection are checked, so the dialog opens even
    // without a connection.
    const QString path = ChooseSetupFile(true);
    SetupBuffer* buffer = Buffer();
    Proteus* proteus = GetProteus();
    if (path.isEmpty() || !buffer || !proteus)
        return false;
    // Only a file whose first message is a whole setup dump goes to the
    // module: anything else would be uploaded as a setup.
    ByteBlockList blocks;
    OleProps properties;
    if (!proteus->ReadSysExFile(path, blocks, properties))
        return false;
    // The first block must parse as a valid setup dump, or the warning is shown and nothing is
    // loaded.
    if (blocks.empty() || !blocks.front() || !SetupDumpLayout::Parse(blocks.front()->Bytes()).IsValid()) {
        ShowMessage(this, msgbox::Ok | msgbox::IconWarning, false, kNotASetupFile, path);
        return false;
    }
    if (!buffer->LoadFile(path))
        return false;
    // The path is remembered, and the history is cleared because its steps refer to the setup that
    // was replaced.
    GetGlobalConfigurations().SetString(SetupFile, path);
    ClearHistory();
    OnUndoStackChanged();
    LoadPage();
    Refresh();
    // Editing the connection's reload notifier tells its listeners that a new setup is present.
    if (ParamRecord* reload = proteus->FindParameter(SETUP_RELOAD_NOTIFIER))
        proteus->ParameterEdit(reload);
    return true;
}

bool SetupInfoPopup::SaveSetup()
{
    const QString path = ChooseSetupFile(false);
    SetupBuffer* buffer = Buffer();
    // The path is remembered only after the buffer has written the file.
    if (path.isEmpty() || !buffer || !buffer->SaveFile(path))
        return false;
    GetGlobalConfigurations().SetString(SetupFile, path);
    return true;
}

// Stores the buffer into the module's setup slot, then gives that slot the name shown in the name
// control, both in the global resources and in the connection's user object names.
bool SetupInfoPopup::StoreSetup()
{
    const int setup = ChooseSetup(false);
    SetupBuffer* buffer = Buffer();
    Proteus* proteus = GetProteus();
    if (setup < 0 || !buffer || !proteus || !buffer->StoreSetup(setup))
        return false;
    const QString text = ItemAs<NameCtrl>(kNameItem)->text();
    if (GlobalResources* resources = TheGlobalResources())
        resources->SetSetupName(setup, text);
    proteus->SetUserObjectName(OBJECT_SETUP, setup, text);
    return true;
}

bool SetupInfoPopup::RestoreSetup()
{
    const int setup = ChooseSetup(true);
    SetupBuffer* buffer = Buffer();
    if (setup < 0 || !buffer || !buffer->RestoreSetup(setup))
        return false;
    // EditPage records a page change, so it runs before ClearHistory; otherwise that change would
    // be left in the history.
    EditPage(0);
    ClearHistory();
    OnUndoStackChanged();
    LoadPage();
    Refresh();
    return true;
}
