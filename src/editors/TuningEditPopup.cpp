#include "editors/TuningEditPopup.h"

#include "ui_TuningEditPopup.h"

#include "app/FileDialogs.h"
#include "core/Codepage.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "dump/OleProps.h"
#include "editors/ScalaScale.h"
#include "module/Capabilities.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "connection/Proteus.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/framework/Caption.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/reader/ScreenReader.h"

#include <QFileInfo>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace {

// The item ids of each key's controls, keys C, C#, D, Eb, E, F, F#, G, Ab, A, Bb, B.
struct KeyItems {
    int key, coarse, fine, cents, note;
};
constexpr KeyItems kKeyItems[12] = {
    {1290, 1291, 1292, 1296, 1339}, {1293, 1294, 1295, 1297, 1340}, {1299, 1300, 1301, 1298, 1341},
    {1302, 1303, 1304, 1329, 1342}, {1305, 1306, 1307, 1330, 1343}, {1308, 1309, 1310, 1331, 1344},
    {1311, 1312, 1313, 1332, 1345}, {1314, 1315, 1316, 1333, 1346}, {1317, 1318, 1319, 1334, 1348},
    {1320, 1321, 1322, 1335, 1347}, {1323, 1324, 1325, 1336, 1349}, {1326, 1327, 1328, 1337, 1350},
};

// The header's and the bottom row's buttons, bound to the editor's own records.
const ControlRow kHeaderButtons[] = {
    {1223, RowKind::Button, NEXT_PARAMETER_BUTTON, 0, 21018},
    {1222, RowKind::Button, PREV_PARAMETER_BUTTON, 0, 21019},
    {1224, RowKind::Button, LOAD_TUNING, 0, 21025},
    {1225, RowKind::Button, SAVE_TUNING, 0, 21026},
};
const ControlRow kBottomButtons[] = {
    {1056, RowKind::Button, UNDO_PARAMETER_BUTTON, 0, 21020},
    {1057, RowKind::Button, REDO_PARAMETER_BUTTON, 0, 21021},
    {1013, RowKind::Button, APPLY_PARAMETER_BUTTON, 0, 21022},
    {1014, RowKind::Button, IMPORT_SCALA_SCALE, 0, 21023},
};
constexpr int kUndoItem = 1056;
constexpr int kRedoItem = 1057;
constexpr int kApplyItem = 1013;
constexpr int kNextItem = 1223;
constexpr int kPrevItem = 1222;
constexpr int kReplicateItem = 1015;
constexpr int kNameItem = 1289;

constexpr int kTopOctave = 10;
constexpr unsigned kSaveQuestion = 139;
const QString kTuningChanges = QStringLiteral("Tuning Changes");

LabelCtrl* TakeOverLabel(QWidget* dialog, int id, ControlListener* owner)
{
    return LabelCtrl::TakeOver(FindItem<QLabel>(dialog, id), owner);
}

} // namespace

TuningEditPopup::TuningEditPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd), UndoRedo(this),
      m_ui(std::make_unique<Ui::TuningEditPopup>())
{
    CreatePopup(*m_ui, QStringLiteral("Tuning Editor"), kOwnTooltipId);
    Refresh();
}

TuningEditPopup::~TuningEditPopup() = default;

// ------------------------------------------------------------------ set-up

void TuningEditPopup::MakeRecords()
{
    for (int k = 0; k < 12; ++k)
        MakeRecord(QStringLiteral("TUNING_BASE%1").arg(k + 1), TUNING_BASE1 + k, k, -12, 12);
    for (int k = 0; k < 12; ++k)
        MakeRecord(QStringLiteral("TUNING_COARSE%1").arg(k + 1), TUNING_COARSE1 + k, 0, 0, 127);
    for (int k = 0; k < 12; ++k)
        MakeRecord(QStringLiteral("TUNING_FINE%1").arg(k + 1), TUNING_FINE1 + k, 0, 0, 127);
    MakeRecord(QStringLiteral("TUNING_REPLICATE"), TUNING_REPLICATE, 1, 0, 1);
    MakeRecord(QStringLiteral("PAGE_SELECT"), PAGE_SELECT, 2, 0, kTopOctave);
    MakeRecord(QStringLiteral("LOAD_TUNING"), LOAD_TUNING, 0, 0, 1);
    MakeRecord(QStringLiteral("SAVE_TUNING"), SAVE_TUNING, 0, 0, 1);
    MakeRecord(QStringLiteral("NEXT_PARAMETER_BUTTON"), NEXT_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("PREV_PARAMETER_BUTTON"), PREV_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("UNDO_PARAMETER_BUTTON"), UNDO_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("REDO_PARAMETER_BUTTON"), REDO_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("APPLY_PARAMETER_BUTTON"), APPLY_PARAMETER_BUTTON, 0, 0, 1);
    MakeRecord(QStringLiteral("IMPORT_SCALA_SCALE"), IMPORT_SCALA_SCALE, 0, 0, 1);
    for (int k = 0; k < 12; ++k) {
        m_keys[std::size_t(k)].baseId = TUNING_BASE1 + k;
        m_keys[std::size_t(k)].coarseId = TUNING_COARSE1 + k;
        m_keys[std::size_t(k)].fineId = TUNING_FINE1 + k;
    }
}

void TuningEditPopup::BindControls()
{
    const TriggerSet* tuningSet = &GetKeyboardTuningTriggerSet();

    m_name = TakeOverLabel(this, kNameItem, this);
    m_name->Setup(&GetPresetTuningNameList(), 20981);
    m_name->BindParameter(tuningSet, 0, GetParameter(PRESET_KBD_TUNE));
    AddControl(m_name);

    m_replicate = dynamic_cast<LitButtonCtrl*>(BindRow(
        *this, {.item = kReplicateItem, .kind = RowKind::Lamp, .parameter = TUNING_REPLICATE, .tooltip = 21024,
                .captionPlacement = 2},
        tuningSet, SetUpRowControl));

    auto addButtons = [this](std::span<const ControlRow> rows) {
        for (const ControlRow& row : rows)
            m_buttons.push_back(dynamic_cast<ButtonCtrl*>(BindRow(*this, row, nullptr, SetUpRowControl)));
    };
    addButtons(kHeaderButtons);

    for (int k = 0; k < 12; ++k) {
        KeyGroup& g = m_keys[std::size_t(k)];
        const KeyItems& items = kKeyItems[k];
        // The key sliders start in replicate mode's range, as the editor does.
        g.key = dynamic_cast<TrackerCtrl*>(
            BindRow(*this, {items.key, RowKind::Tracker, g.baseId, vf::KeyOffset, 20982 + k}, tuningSet, SetUpRowControl));
        g.key->SetRange(-12, 12);
        g.coarse = dynamic_cast<TrackerCtrl*>(BindRow(
            *this, {.item = items.coarse, .kind = RowKind::Tracker, .parameter = g.coarseId, .format = vf::Empty,
                    .tooltip = 20994 + k, .live = true},
            tuningSet, SetUpRowControl));
        g.coarse->SetRange(0, 127);
        g.fine = dynamic_cast<TrackerCtrl*>(BindRow(
            *this, {.item = items.fine, .kind = RowKind::Tracker, .parameter = g.fineId, .format = vf::Empty,
                    .tooltip = 21006 + k, .live = true},
            tuningSet, SetUpRowControl));
        g.fine->SetRange(0, 127);
        g.cents = TakeOverLabel(this, items.cents, this);
        g.cents->Setup(nullptr, 0);
        g.cents->BindParameter(tuningSet, 0, nullptr);
        AddControl(g.cents);
        g.note = TakeOverLabel(this, items.note, this);
        g.note->Setup(nullptr, 0);
        g.note->BindParameter(tuningSet, vf::NoteLetter, nullptr);
        AddControl(g.note);
        // A reader hears the cents the key's label reads, as either slider
        // moves them (the sliders show no value of their own).
        g.coarse->SetSpokenText([this, k](int coarse) {
            return FormatTuningCents(coarse * 128 + OwnRecord(m_keys[std::size_t(k)].fineId)->value % 128);
        });
        g.fine->SetSpokenText([this, k](int fine) {
            return FormatTuningCents(OwnRecord(m_keys[std::size_t(k)].coarseId)->value * 128 + fine % 128);
        });
    }

    addButtons(kBottomButtons);
}

ButtonCtrl* TuningEditPopup::Button(int itemId) const
{
    return ItemAs<ButtonCtrl>(itemId);
}

int TuningEditPopup::KeyOfRecord(int id)
{
    if (id >= TUNING_BASE1 && id <= TUNING_FINE12)
        return (id - TUNING_BASE1) % 12;
    return -1;
}

bool TuningEditPopup::Replicating() const
{
    return OwnRecord(TUNING_REPLICATE)->value != 0;
}

// ------------------------------------------------------------------ window

void TuningEditPopup::Show(PopupListener* owner, const QString& title)
{
    // Closed while the tuning loaded, or its question went unanswered: not opened.
    bool unanswered = false;
    if (owner && (ClosedWhile([&] {
            if (ParamRecord* tune = GetParameter(PRESET_KBD_TUNE); tune && tune->id == PRESET_KBD_TUNE)
                if (RequestParameterValues(tune) && tune->value != m_tuningNumber) {
                    // The preset plays another tuning now (the module was
                    // restarted, or the preset changed while the editor was
                    // hidden): changes not applied belong to the tuning they
                    // were made on, and are offered for it first. Unanswered,
                    // they stay with that tuning, and the editor with them.
                    unanswered = AskToSaveChanges(false) == SaveAnswer::Unanswered;
                    if (unanswered)
                        return;
                    ClearHistories();
                    m_tuningNumber = tune->value;
                }
            DownloadTuningSet();
        }) || unanswered))
        return;
    Popup::Show(owner, title);
}

void TuningEditPopup::Activate()
{
    // Hidden, the editor asks nothing: showing it reads the tuning and every
    // control again, so the name it shows is always that of the keys it shows.
    if (Owner())
        Popup::Activate();
}

void TuningEditPopup::Refresh()
{
    const bool user = IsUserTuning();
    const bool replicate = Replicating();
    // Keys Ab to B of the top octave would be MIDI keys 128 to 131.
    std::vector<const QWidget*> missingKeys;
    if (!replicate && m_octave == kTopOctave)
        for (int k = 8; k < 12; ++k) {
            const KeyGroup& g = m_keys[std::size_t(k)];
            missingKeys.insert(missingKeys.end(), {g.key, g.coarse, g.fine, g.note, g.cents});
        }
    const QWidget* next = Button(kNextItem);
    const QWidget* previous = Button(kPrevItem);
    const QWidget* apply = Button(kApplyItem);
    const QWidget* undo = Button(kUndoItem);
    const QWidget* redo = Button(kRedoItem);
    // Each control is set once, to its state now: a reader hears every
    // change of a control's state.
    auto enabled = [&](const QWidget* w) {
        if (!user)
            return false;
        if (w == next)
            return !replicate && m_octave < kTopOctave;
        if (w == previous)
            return !replicate && m_octave > 0;
        if (w == apply)
            return IsModified();
        return std::find(missingKeys.begin(), missingKeys.end(), w) == missingKeys.end();
    };
    for (ControlBase* c : Controls()) {
        if (c->ParameterCount() > 0 && c->ParameterAt(0)->id == PRESET_KBD_TUNE)
            continue;
        QWidget* w = c->GetControlWindow();
        // Undo and Redo follow the histories.
        if (w && w != undo && w != redo)
            w->setEnabled(enabled(w));
    }
    // The captions follow the histories also while nothing can be edited.
    RefreshUndoRedo(*this, kUndoItem, kRedoItem, user);
}

void TuningEditPopup::OnCommand(int id)
{
    if (id == cmd::Undo) {
        if (IsUserTuning() && CanUndo())
            DoUndo();
        return;
    }
    if (id == cmd::Redo) {
        if (IsUserTuning() && CanRedo())
            DoRedo();
        return;
    }
    Popup::OnCommand(id);
}

void TuningEditPopup::UpdateKeyLabels()
{
    ParamRecord reload(QStringLiteral("POPUP_RELOAD_NOTIFIER"), POPUP_RELOAD_NOTIFIER, 1);
    for (ControlBase* c : Controls())
        c->ParameterChanged(&reload);
    const bool replicate = Replicating();
    for (int k = 0; k < 12; ++k) {
        const KeyGroup& g = m_keys[std::size_t(k)];
        const int coarse = OwnRecord(g.coarseId)->value;
        const int fine = OwnRecord(g.fineId)->value;
        const int key = m_octave * 12 + k;
        if (!replicate && key > 127) {
            // The top octave ends at G: these keys do not exist.
            g.cents->SetText(QString());
            g.note->SetText(QString());
            continue;
        }
        g.cents->SetText(FormatTuningCents(coarse * 128 + fine % 128));
        g.note->SetText(replicate ? FormatNoteLetter(k) : FormatNoteName(key));
        // Each slider is named by the note over its group and its caption
        // ("C# Coarse"), as the window shows them.
        for (TrackerCtrl* slider : {g.key, g.coarse, g.fine})
            slider->setAccessibleName(g.note->text() + QLatin1Char(' ') + AccessibleNameFromCaption(slider->Caption()));
    }
}

TuningEditPopup::SaveAnswer TuningEditPopup::AskToSaveChanges(bool withCancel)
{
    if (!IsModified())
        return SaveAnswer::Settled;
    const bool hidden = !isVisible();
    if (hidden) {
        show();
        setFocus();
    }
    const int answer = ShowMessage(this, (withCancel ? msgbox::YesNoCancel : msgbox::YesNo) | msgbox::IconQuestion,
                                   false, kSaveQuestion);
    SaveAnswer result = SaveAnswer::Settled;
    if (answer == msgbox::IdYes) {
        if (!ApplyTuning())
            result = SaveAnswer::Refused;
    } else if (answer == msgbox::IdNo) {
        // Every change goes back, each key sent its old tuning.
        while (CanUndo())
            Undo(false);
        ClearHistories();
        OnUndoStackChanged();
        Button(kApplyItem)->setEnabled(false);
    } else {
        // Cancel; or nobody answered (the question closed with the module's
        // loss): the changes stay, not applied and not taken back.
        result = answer == msgbox::IdCancel ? SaveAnswer::Refused : SaveAnswer::Unanswered;
    }
    if (hidden)
        hide();
    return result;
}

// ------------------------------------------------------------------ ControlListener

bool TuningEditPopup::RequestParameterValues(ParamRecord* record)
{
    if (!record)
        return false;
    // The editor's own records are answered from the table, for factory
    // tunings too (equal temperament then): the module does not know them.
    const int k = KeyOfRecord(record->id);
    if (k >= 0) {
        int value = 0;
        const bool replicate = Replicating();
        const std::size_t d = replicate ? std::size_t(12 + k) : std::size_t(std::min(m_octave * 12 + k, 127));
        const Tuning& t = m_table.entries[d];
        if (record->id < TUNING_COARSE1)
            value = replicate ? t.semitone - 12 : t.semitone;
        else if (record->id < TUNING_FINE1)
            value = t.fine / 128;
        else
            value = t.fine % 128;
        record->previousValue = record->value;
        record->value = value;
        return true;
    }
    if (record->id == PAGE_SELECT) {
        record->previousValue = record->value;
        record->value = m_octave;
        return true;
    }
    return ChainedListener::RequestParameterValues(record);
}

bool TuningEditPopup::EditParameter(ParamRecord* record)
{
    if (!record)
        return false;
    switch (record->id) {
    case PREV_PARAMETER_BUTTON:
        if (m_octave > 0)
            EditOwnRecord(PAGE_SELECT, m_octave - 1);
        return true;
    case NEXT_PARAMETER_BUTTON:
        if (m_octave < kTopOctave)
            EditOwnRecord(PAGE_SELECT, m_octave + 1);
        return true;
    case UNDO_PARAMETER_BUTTON:
        DoUndo();
        return true;
    case REDO_PARAMETER_BUTTON:
        DoRedo();
        return true;
    case APPLY_PARAMETER_BUTTON:
        ApplyTuning();
        return true;
    case TUNING_REPLICATE: {
        // The question is asked in the mode the changes were made in: taking
        // them back must send them to the keys they were sent to.
        const int wanted = record->value;
        record->value = record->previousValue;
        const bool go = AskToSaveChanges(true) == SaveAnswer::Settled;
        if (!go) {
            m_replicate->SetState(record->value != 0); // the switch shows the mode kept
            return false;
        }
        record->value = wanted;
        const bool replicate = wanted != 0;
        for (int k = 0; k < 12; ++k) {
            KeyGroup& g = m_keys[std::size_t(k)];
            ParamRecord* base = OwnRecord(g.baseId);
            base->minimum = replicate ? -12 : 0;
            base->maximum = replicate ? 12 : 127;
            g.key->SetRange(base->minimum, base->maximum);
            // The slider shows an offset in replicate mode, else the note
            // itself, named as the note label names it.
            g.key->SetValueFormat(replicate ? vf::KeyOffset : vf::NoteName);
            g.note->SetValueFormat(replicate ? vf::NoteLetter : vf::NoteName);
        }
        UpdateKeyLabels();
        Refresh();
        m_replicate->update();
        return true;
    }
    case IMPORT_SCALA_SCALE:
        ImportScalaScale();
        return true;
    case LOAD_TUNING:
        LoadTuning();
        return true;
    case SAVE_TUNING:
        SaveTuning();
        return true;
    default:
        if (!ApplyChange(record))
            return false;
        RecordChange(record);
        return true;
    }
}

void TuningEditPopup::PreviewParameterValue(ParamRecord* record, int value)
{
    if (!record)
        return;
    for (const KeyGroup& g : m_keys) {
        if (record->id == g.coarseId)
            g.cents->SetText(FormatTuningCents(value * 128 + OwnRecord(g.fineId)->value % 128));
        else if (record->id == g.fineId)
            g.cents->SetText(FormatTuningCents(OwnRecord(g.coarseId)->value * 128 + value % 128));
    }
}

// ------------------------------------------------------------------ ControlBase

void TuningEditPopup::ParameterChanged(ParamRecord* record)
{
    if (!record)
        return;
    if (record->id == PRESET_KBD_TUNE) {
        // Unanswered, the changes stay with the tuning they were made on, and
        // the editor keeps showing it: the next showing offers them again.
        if (AskToSaveChanges(false) == SaveAnswer::Unanswered)
            return;
        // Whatever the answer came to (an apply can fail), nothing recorded
        // for the old tuning may be undone into the new one.
        ClearHistories();
        m_tuningNumber = record->value;
        DownloadTuningSet();
        Refresh();
    } else if (record->id == POPUP_RELOAD_NOTIFIER && Owner()) {
        // Hidden, the editor asks nothing on its parent's reload: showing it
        // reloads every control anyway.
        UpdateKeyLabels();
    }
    Popup::ParameterChanged(record);
    if (record->id == PRESET_KBD_TUNE && Owner())
        UpdateKeyLabels(); // the cents of the table just read
}

bool TuningEditPopup::AllowParameterChange(ParamRecord* record)
{
    if (!Popup::AllowParameterChange(record))
        return false;
    if (record && (record->id == ANY_PARAMETER || record->id == MULTIMODE_PRESET || record->id == PRESET_KBD_TUNE))
        return AskToSaveChanges(true) == SaveAnswer::Settled;
    return true;
}

// ------------------------------------------------------------------ UndoRedo

bool TuningEditPopup::ApplyChange(ParamRecord* record)
{
    const int k = KeyOfRecord(record->id);
    if (k >= 0 && IsUserTuning()) {
        const KeyGroup& g = m_keys[std::size_t(k)];
        auto valueOf = [&](int id) { return id == record->id ? record->value : OwnRecord(id)->value; };
        const std::vector<SingleNoteTuningChange> changes =
            BuildKeyChanges(k, valueOf(g.baseId), valueOf(g.coarseId), valueOf(g.fineId), Replicating(), m_octave);
        StoreKeyChanges(changes, &m_table);
        if (Proteus* proteus = GetProteus())
            proteus->SendSingleNoteTuningChanges(m_tuningNumber - 12, changes);
        if (record->id == g.coarseId || record->id == g.fineId)
            PreviewParameterValue(record, record->value);
        ParameterChanged(record);
        return true;
    }
    switch (record->id) {
    case START_UNDO:
    case END_UNDO:
        return true;
    case PAGE_SELECT: {
        m_octave = std::clamp(record->value, 0, kTopOctave);
        ParamRecord* page = OwnRecord(PAGE_SELECT);
        if (page != record)
            page->CopyValues(*record);
        page->value = m_octave;
        UpdateKeyLabels();
        // Previous and Next follow the page; in a batch (an import walking
        // the octaves, the undo of it) once it is over.
        NotifyStackChanged();
        return true;
    }
    default:
        return ChainedListener::EditParameter(record);
    }
}

void TuningEditPopup::ClearHistories()
{
    ClearHistory();
}

void TuningEditPopup::DoUndo()
{
    Undo(true);
    UpdateApplyButton();
}

void TuningEditPopup::DoRedo()
{
    Redo();
    UpdateApplyButton();
}

void TuningEditPopup::UpdateApplyButton()
{
    Button(kApplyItem)->setEnabled(IsUserTuning() && IsModified());
}

// ------------------------------------------------------------------ the table and its dumps

bool TuningEditPopup::DownloadTuningSet()
{
    TLOG(8, u"%s()", u"TuningEditPopup::DownloadTuningSet");
    Proteus* proteus = GetProteus();
    if (!proteus || !proteus->HasCapability(CAP_TUNING_DUMPS))
        return false;
    TLOG(4, u"Downloading Tuning Sets");
    if (!IsDeviceReady())
        return false;
    if (IsUserTuning()) {
        ByteBlockList blocks;
        if (!proteus->DownloadTuning(m_tuningNumber - 12, blocks))
            return false;
        return WriteTuningSet(blocks);
    }
    m_table.SetEqualTemperament();
    return true;
}

bool TuningEditPopup::ReadTuningSet(ByteBlockList& blocks)
{
    TLOG(8, u"%s()", u"TuningEditPopup::ReadTuningSet");
    Proteus* proteus = GetProteus();
    if (!proteus || !proteus->HasCapability(CAP_TUNING_DUMPS))
        return false;
    TLOG(4, u"Reading Tuning Set %d", m_tuningNumber - 12);
    blocks.push_back(MakeByteBlock(EncodeTuningDump(m_table, proteus->GetDeviceId(), m_tuningNumber - 12)));
    return true;
}

bool TuningEditPopup::WriteTuningSet(const ByteBlockList& blocks)
{
    TLOG(8, u"%s()", u"TuningEditPopup::WriteTuningSet");
    Proteus* proteus = GetProteus();
    if (!proteus || !proteus->HasCapability(CAP_TUNING_DUMPS))
        return false;
    TLOG(4, u"Writing Tuning Set %d", m_tuningNumber - 12);
    if (blocks.size() != 1 || !blocks.front())
        return false;
    return DecodeTuningDump(blocks.front()->Bytes(), &m_table);
}

bool TuningEditPopup::ApplyTuning()
{
    const bool testUI = GetGlobalConfigurations().GetBool(TestUI);
    ByteBlockList blocks;
    if (!ReadTuningSet(blocks) && !testUI)
        return false;
    Proteus* proteus = GetProteus();
    if (!(proteus && proteus->UploadTuning(m_tuningNumber - 12, blocks)) && !testUI)
        return false;
    ClearHistories();
    OnUndoStackChanged();
    return true;
}

bool TuningEditPopup::SaveTuning()
{
    const bool testUI = GetGlobalConfigurations().GetBool(TestUI);
    ByteBlockList blocks;
    if (!ReadTuningSet(blocks) && !testUI)
        return false;
    SysexFileDlg dialog(false, GetGlobalConfigurations().GetString(TuningFile), this);
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    Proteus* proteus = GetProteus();
    if (!proteus || !proteus->WriteSysExFile(dialog.GetPathName(), blocks, OleProps()))
        return false;
    GetGlobalConfigurations().SetString(TuningFile, dialog.GetPathName());
    return true;
}

bool TuningEditPopup::LoadTuning()
{
    SysexFileDlg dialog(true, GetGlobalConfigurations().GetString(TuningFile), this);
    if (dialog.DoModal() != QDialog::Accepted)
        return false;
    const QString path = dialog.GetPathName();
    Proteus* proteus = GetProteus();
    ByteBlockList blocks;
    OleProps properties;
    if (!proteus || !proteus->ReadSysExFile(path, blocks, properties))
        return false;
    // Only a whole, well-formed tuning dump becomes edits: anything else
    // would send nonsense to the module key by key.
    if (blocks.empty() || !blocks.front() || !IsTuningDump(blocks.front()->Bytes())) {
        ShowMessage(this, msgbox::Ok | msgbox::IconWarning, false, kNotATuningFile, path);
        return false;
    }
    GetGlobalConfigurations().SetString(TuningFile, path);
    return ApplyTuningDump(blocks);
}

bool TuningEditPopup::ApplyTuningDump(const ByteBlockList& blocks)
{
    if (blocks.empty() || !blocks.front() || !IsTuningDump(blocks.front()->Bytes()))
        return false;
    const std::span<const std::uint8_t> dump = blocks.front()->Bytes();
    // The editor's buttons show the whole change once, when it is made.
    const Batch batch(*this);

    auto marker = [this](int id) {
        ParamRecord* m = GetParameter(id);
        ParamRecord local(id == START_UNDO ? QStringLiteral("START_UNDO") : QStringLiteral("END_UNDO"), id, 0);
        if (!m || m->id != id)
            m = &local;
        m->SetText(kTuningChanges);
        EditParameter(m);
    };
    marker(START_UNDO);
    auto editKey = [&](int k, int key) {
        const KeyGroup& g = m_keys[std::size_t(k)];
        EditOwnRecord(g.baseId, tuningdump::Semitone(std::size_t(key)).From(dump));
        EditOwnRecord(g.coarseId, tuningdump::FineHigh(std::size_t(key)).From(dump));
        EditOwnRecord(g.fineId, tuningdump::FineLow(std::size_t(key)).From(dump));
    };
    if (Replicating()) {
        for (int k = 0; k < 12; ++k)
            editKey(k, k);
    } else {
        const int shown = m_octave;
        for (int o = 0; o <= kTopOctave; ++o) {
            EditOwnRecord(PAGE_SELECT, o);
            for (int k = 0; k < 12 && o * 12 + k < TuningSet::kKeys; ++k)
                editKey(k, o * 12 + k);
        }
        EditOwnRecord(PAGE_SELECT, shown);
    }
    marker(END_UNDO);
    return true;
}

void TuningEditPopup::ImportScalaScale()
{
    ScalaFileDlg dialog(GetGlobalConfigurations().GetString(ScalaFile), this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    const QString path = dialog.GetPathName();
    std::vector<double> pitches;
    if (!ReadScalaFile(path, pitches))
        return;
    GetGlobalConfigurations().SetString(ScalaFile, path);
    if (pitches.size() > std::size_t(kScalaMaxNotes)) {
        ShowMessage(this, msgbox::Ok, false, kScalaTooManyNotes);
        return;
    }
    TuningSet scale;
    scale.name = m_table.name;
    const std::array<TuningKeyBytes, 128> keys = MapScalaScale(pitches);
    for (int m = 0; m < TuningSet::kKeys; ++m) {
        const TuningKeyBytes& b = keys[std::size_t(m)];
        scale.entries[std::size_t(m)] = {b.semitone, b.upper * 128 + b.lower};
    }
    Proteus* proteus = GetProteus();
    const int deviceId = proteus ? proteus->GetDeviceId() : 0;
    // A reader hears the import once, by the file's name the dialog showed,
    // after the keys' changes; their new cents are read as each is reached.
    if (ApplyTuningDump({MakeByteBlock(EncodeTuningDump(scale, deviceId, m_tuningNumber - 12))}))
        ScreenReader::Get().Say(this, QFileInfo(path).fileName() + QStringLiteral(" imported"), ReaderTiming::Settled);
}

bool TuningEditPopup::ReadScalaFile(const QString& path, std::vector<double>& pitches)
{
    ScalaScale scale;
    if (const unsigned message = ReadScalaScaleFile(path, &scale)) {
        ShowMessage(this, msgbox::Ok, false, message);
        return false;
    }
    pitches = std::move(scale.pitches);
    return true;
}
