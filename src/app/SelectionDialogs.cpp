/*
 * Modal dialogs that pick a preset, setup or arpeggio pattern, and optionally an export section or
 * a copy command with layers. SelectionDialog holds the shared machinery. On the first show it
 * calls the subclass's Start, which builds records with MakeRecord (copied from a module parameter
 * when one is named) and binds them to selectors and lists. Popups found for the selectors are
 * temporarily made transient children of the dialog and handed back in done or the destructor. The
 * opener fills the result fields before showing, and each OnOK copies the chosen records back into
 * those fields before the base OnOK. ObjectSelectDlg reads its whole setup from a Choice constant;
 * the other dialogs build their own.
 */
#include "app/SelectionDialogs.h"

#include "ui_CopyArpDlg.h"
#include "ui_CopyPresetDlg.h"
#include "ui_DumpDlg.h"
#include "ui_ExportDataDlg.h"
#include "ui_SaveDlg.h"
#include "ui_SetupSelectDlg.h"

#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "core/StringIds.h"
#include "module/ModuleCommands.h"
#include "module/ParameterIds.h"
#include "module/ProteusData.h"
#include "module/WireFields.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/framework/LabelCtrl.h"

#include <QStyle>

namespace {

// Popup titles (string table).
constexpr unsigned kSelectSetupTitle = 142;
constexpr unsigned kSelectSourceArpTitle = 169;
constexpr unsigned kSelectSourcePresetTitle = 173;
constexpr unsigned kSelectDestinationPresetTitle = 174;
// The setup dialog's prompt.
constexpr unsigned kRestorePrompt = 143;
constexpr unsigned kStorePrompt = 144;

// Popup names passed to the selectors' Setup.
const QString kPresetPopup = QStringLiteral("PresetSelection");
const QString kSetupPopup = QStringLiteral("SetupSelection");

// text is a string-table id shown through LoadResourceString; value is stored as the item's data
// and read back by SelectedValue.
struct ListEntry {
    unsigned text;
    int value;
};

// The export dialog's sections and their sub-requests. "Preset" asks for the
// closed-loop dump; the switch turns it into the open-loop one.
constexpr int kWholePreset = PRESET_DUMP_CLOSED_DATA;
// Sent in place of kWholePreset when the closed-loop switch is off.
constexpr int kWholePresetOpenLoop = PRESET_DUMP_OPEN_DATA;
// The list order follows this array, and Start selects the first entry.
constexpr ListEntry kExportSections[] = {
    {178, kWholePreset},
    {189, PRESET_SECTION_PARAMETERS},
    {190, PRESET_SECTION_GENERAL},
    {180, PRESET_SECTION_ARP},
    {181, PRESET_SECTION_FX},
    {182, PRESET_SECTION_LINK},
    {191, LAYER_SECTION_PARAMETERS},
    {192, LAYER_SECTION_GENERAL},
    {185, LAYER_SECTION_FILTER},
    {186, LAYER_SECTION_LFO},
    {187, LAYER_SECTION_ENVELOPE},
    {188, LAYER_SECTION_CORDS},
};

// The copy dialog's copy commands; from "Layer" on they copy one layer (or all).
constexpr ListEntry kCopyCommands[] = {
    {178, CMD_COPY_PRESET},         {179, CMD_COPY_PRESET_COMMON}, {180, CMD_COPY_PRESET_ARP},
    {181, CMD_COPY_PRESET_FX},      {182, CMD_COPY_PRESET_LINK},   {183, CMD_COPY_LAYER},
    {184, CMD_COPY_LAYER_COMMON},   {185, CMD_COPY_LAYER_FILTER},  {186, CMD_COPY_LAYER_LFO},
    {187, CMD_COPY_LAYER_ENVELOPE}, {188, CMD_COPY_LAYER_CORDS},
};

// -1 stands for every layer and appears only in the copy dialog's source list.
constexpr ListEntry kAllLayers = {193, -1};
// Values are zero-based layer indices.
constexpr ListEntry kLayers[] = {{194, 0}, {195, 1}, {196, 2}, {197, 3}};

// Overload for braced single entries such as {kAllLayers}; the template below takes whole arrays.
void Fill(QComboBox* list, std::initializer_list<ListEntry> entries)
{
    for (const ListEntry& e : entries)
        list->addItem(LoadResourceString(e.text), e.value);
}

template <size_t N>
void Fill(QComboBox* list, const ListEntry (&entries)[N])
{
    for (const ListEntry& e : entries)
        list->addItem(LoadResourceString(e.text), e.value);
}

// With nothing selected, currentData is an invalid QVariant and toInt gives 0.
int SelectedValue(const QComboBox* list)
{
    return list->currentData().toInt();
}

} // namespace

// ------------------------------------------------------------------ shared

SelectionDialog::SelectionDialog(const QString& title, int templateId, ControlListener* parent, QWidget* parentWnd)
    : ModalDialog(title, templateId, parent, parentWnd)
{
}

SelectionDialog::~SelectionDialog()
{
    // Covers a dialog destroyed without going through done. A second call finds the borrowed list
    // empty and does nothing.
    ReturnPopups();
    ForgetControls();
}

QWidget* SelectionDialog::FindPopup(const QString& name)
{
    QWidget* popup = ModalDialog::FindPopup(name);
    // A popup that was not found, is not a window of its own, or meets a dialog with no native
    // window yet is returned untouched.
    if (!popup || !popup->isWindow() || !windowHandle())
        return popup;
    // A modal dialog blocks every window outside its own family, the main
    // panel's popups included. Made a window of the dialog for as long as
    // the dialog runs, the popup takes the user's choice again.
    popup->winId();
    // The winId call above forces a native window, so windowHandle is available here.
    QWindow* window = popup->windowHandle();
    // A popup already transient to this dialog is not recorded again, so its real owner is never
    // overwritten by the dialog itself.
    if (window && window->transientParent() != windowHandle()) {
        m_borrowed.push_back({popup, window->transientParent()});
        window->setTransientParent(windowHandle());
    }
    return popup;
}

void SelectionDialog::done(int result)
{
    // The base closes the dialog first; after that the popups go back to their owners.
    ModalDialog::done(result);
    ReturnPopups();
}

void SelectionDialog::ReturnPopups()
{
    // A popup destroyed meanwhile, or one without a native window, is skipped. Clearing the list
    // makes later calls harmless.
    for (const BorrowedPopup& b : m_borrowed)
        if (b.popup && b.popup->windowHandle())
            b.popup->windowHandle()->setTransientParent(b.owner);
    m_borrowed.clear();
}

ParamRecord* SelectionDialog::Record(int id)
{
    return ControlListener::GetParameter(id);
}

bool SelectionDialog::EditParameter(ParamRecord* record)
{
    // Only records registered with this dialog reach their bound control. The return is always
    // true.
    if (record && Record(record->id))
        if (ControlBase* control = FindParameterControl(record->id))
            control->ParameterChanged(record);
    return true;
}

void SelectionDialog::showEvent(QShowEvent* event)
{
    // The opener has preset the results by now: the records start from them.
    if (!m_started) {
        // Set before Start, so a later show never builds the records again.
        m_started = true;
        Start();
    }
    ModalDialog::showEvent(event);
}

ParamRecord& SelectionDialog::MakeRecord(const QString& name, int id, int sourceId, int romId, int value)
{
    // Each call takes the next slot of m_records in order, so every Start must make its records in
    // a fixed sequence.
    ParamRecord& record = m_records.at(size_t(m_recordCount++));
    // A sourceId of 0, or a parameter not found, gives a blank record holding romId and value.
    // Otherwise the module parameter is copied whole, limits and current value included.
    const ParamRecord* source = sourceId != 0 ? GetParameter(sourceId) : nullptr;
    if (source) {
        record = *source;
    } else {
        record = ParamRecord();
        record.romId = romId;
        record.value = value;
    }
    // Name and id are overwritten after the copy, so the record registers under the dialog's own
    // id and not the source's.
    record.name = name;
    record.id = id;
    AddParameter(&record);
    return record;
}

void SelectionDialog::AttachSelector(SelectCtrl* selector, ParamRecord* record, int kind, bool userBankOnly,
                                     bool showCategory, const QString& popupName, unsigned popupTitleId, int tooltipId)
{
    selector->SetOwner(this);
    selector->BindParameter(nullptr, 0, record);
    selector->Setup(kind, userBankOnly, showCategory, popupName, LoadResourceString(popupTitleId), tooltipId);
    AddControl(selector);
}

void SelectionDialog::AttachList(ComboCtrl* list, int tooltipId)
{
    list->SetToolTipId(tooltipId);
    AddControl(list);
}

// Moves the record to the user bank (romId 0) and clamps its number. For example, value 510 with
// 128 user presets becomes 127, with 510 kept as previousValue.
void SelectionDialog::KeepInUserBank(ParamRecord& record)
{
    record.previousRomId = record.romId;
    record.romId = 0;
    // A ROM preset's number may lie beyond the user bank (preset 510 of a
    // ROM, 128 user presets): what is written there would be no user preset
    // the user can see or choose.
    ProteusData* data = GetModuleData();
    const SimmSlot* user = data ? data->hardwareConfig.FindSimm(0) : nullptr;
    // Without module data, a user SIMM, or any user presets, the number is left as it was.
    if (user && user->presets > 0 && record.value >= user->presets) {
        record.previousValue = record.value;
        record.value = user->presets - 1;
    }
}

// ------------------------------------------------------------------ one object

namespace {

const ObjectSelectDlg::Choice kSaveChoice = {
    154, "SAVE_PRESET_BUTTON", SAVE_PRESET_BUTTON, MULTIMODE_PRESET, 1014, OBJECT_PRESET, true, true, true,
    "PresetSelection", kSelectPresetTitle, 20640, 20641};
const ObjectSelectDlg::Choice kDumpChoice = {
    160, "DUMP_PRESET_BUTTON", DUMP_PRESET_BUTTON, MULTIMODE_PRESET, 1014, OBJECT_PRESET, false, true, true,
    "PresetSelection", kSelectPresetTitle, 20120, 20121};
const ObjectSelectDlg::Choice kCopyArpChoice = {
    165, "COPY_ARP_SRC_BUTTON", COPY_ARP_SRC_BUTTON, ARP_PATTERN_SELECT, 1177, OBJECT_ARP, false, false, false,
    "ArpSelection", kSelectSourceArpTitle, 20095, 20096};

} // namespace

ObjectSelectDlg::~ObjectSelectDlg() = default;

SelectCtrl* ObjectSelectDlg::Selector() const
{
    // The selector is found by the item id the Choice names.
    return ItemAs<SelectCtrl>(m_choice.selectorItem);
}

void ObjectSelectDlg::Start()
{
    SetOwnTooltipId(m_choice.ownTooltipId);
    // With titleFromOpener, the window title is the dialog's Name.
    if (m_choice.titleFromOpener)
        setWindowTitle(Name());
    ParamRecord& record = MakeRecord(QString::fromLatin1(m_choice.recordName), m_choice.recordId, m_choice.sourceId,
                                     m_romId, m_number);
    // The clamp comes before binding, so the selector first shows the clamped number.
    if (m_choice.userBankOnly)
        KeepInUserBank(record);
    AttachSelector(Selector(), &record, m_choice.kind, m_choice.userBankOnly, m_choice.showCategory,
                   QString::fromLatin1(m_choice.popupName), m_choice.popupTitleId, m_choice.selectorTooltipId);
}

void ObjectSelectDlg::OnOK()
{
    // ParameterAt(0) is the record bound in Start; its bank and number become the dialog's
    // results.
    const ParamRecord* chosen = Selector()->ParameterAt(0);
    m_romId = chosen->romId;
    m_number = chosen->value;
    SelectionDialog::OnOK();
}

SaveDlg::SaveDlg(const QString& title, ControlListener* parent, QWidget* parentWnd)
    : ObjectSelectDlg(kSaveChoice, Ui::SaveDlg(), title, parent, parentWnd)
{
}

DumpDlg::DumpDlg(const QString& title, ControlListener* parent, QWidget* parentWnd)
    : ObjectSelectDlg(kDumpChoice, Ui::DumpDlg(), title, parent, parentWnd)
{
}

CopyArpDlg::CopyArpDlg(const QString& title, ControlListener* parent, QWidget* parentWnd)
    : ObjectSelectDlg(kCopyArpChoice, Ui::CopyArpDlg(), title, parent, parentWnd)
{
}

// ------------------------------------------------------------------ SetupSelectDlg

SetupSelectDlg::SetupSelectDlg(const QString& title, ControlListener* parent, QWidget* parentWnd)
    : SelectionDialog(title, 174, parent, parentWnd), m_ui(std::make_unique<Ui::SetupSelectDlg>())
{
    m_ui->setupUi(this);
    InitialiseDialog();
    // The prompt is an item of its own (its text changes), drawn like every other text.
    LabelCtrl::TakeOver(ItemAs<QLabel>(310), this);
}

SetupSelectDlg::~SetupSelectDlg() = default;

SelectCtrl* SetupSelectDlg::Selector() const
{
    return m_ui->item1223;
}

QLabel* SetupSelectDlg::Prompt() const
{
    return ItemAs<QLabel>(310);
}

void SetupSelectDlg::Start()
{
    SetOwnTooltipId(20970);
    // A record of no parameter: its value is the setup number.
    ParamRecord& record = MakeRecord(QStringLiteral("SELECT_SETUP_BUTTON"), SELECT_SETUP_BUTTON, 0, 0, 0);
    // MakeRecord with no source left the value at 0, so 0 becomes the previous value.
    record.previousValue = record.value;
    record.value = m_setupNumber;
    // Storing limits the choice to the user bank; restoring may pick any setup.
    AttachSelector(Selector(), &record, OBJECT_SETUP, !m_restore, true, kSetupPopup, kSelectSetupTitle, 20970);
    // The prompt text changes only if TakeOver turned the label into a LabelCtrl.
    if (auto* prompt = qobject_cast<LabelCtrl*>(Prompt()))
        prompt->SetText(LoadResourceString(m_restore ? kRestorePrompt : kStorePrompt));
}

void SetupSelectDlg::OnOK()
{
    m_setupNumber = Selector()->ParameterAt(0)->value;
    SelectionDialog::OnOK();
}

// ------------------------------------------------------------------ ExportDataDlg

ExportDataDlg::ExportDataDlg(const QString& title, ControlListener* parent, QWidget* parentWnd)
    : SelectionDialog(title, 167, parent, parentWnd), m_ui(std::make_unique<Ui::ExportDataDlg>()),
      m_closedLoop(QStringLiteral("CLOSED_LOOP_BUTTON"), CLOSED_LOOP_BUTTON, 1)
{
    m_ui->setupUi(this);
    InitialiseDialog();
    // The switch is two-state and defaults to on, so the closed-loop dump is asked for unless the
    // user turns it off.
    m_closedLoop.minimum = 0;
    m_closedLoop.maximum = 1;
    m_closedLoop.defaultValue = 1;
    m_closedLoop.readOnly = false;
}

ExportDataDlg::~ExportDataDlg() = default;

SelectCtrl* ExportDataDlg::Selector() const { return m_ui->item1014; }
QComboBox* ExportDataDlg::SectionList() const { return m_ui->item1104; }
QComboBox* ExportDataDlg::LayerList() const { return m_ui->item1022; }
LitButtonCtrl* ExportDataDlg::ClosedLoopSwitch() const { return m_ui->item1015; }

void ExportDataDlg::Start()
{
    SetOwnTooltipId(20230);
    ParamRecord& record = MakeRecord(QStringLiteral("EXPORT_PRESET_BUTTON"), EXPORT_PRESET_BUTTON, MULTIMODE_PRESET,
                                     m_romId, m_presetNumber);
    AttachSelector(Selector(), &record, OBJECT_PRESET, false, true, kPresetPopup, kSelectSourcePresetTitle, 20232);

    // Registered in Start, alongside the other records, rather than in the constructor.
    AddParameter(&m_closedLoop);
    LitButtonCtrl* loop = ClosedLoopSwitch();
    loop->SetOwner(this);
    loop->BindParameter(nullptr, 0, &m_closedLoop);
    loop->Setup(2, 20234);
    AddControl(loop);

    Fill(SectionList(), kExportSections);
    Fill(LayerList(), kLayers);
    AttachList(m_ui->item1104, 20231);
    AttachList(m_ui->item1022, 20233);
    // Both lists are filled and set to their first entry before SectionChanged reads them.
    SectionList()->setCurrentIndex(0);
    LayerList()->setCurrentIndex(0);
    // Called directly because the signal is connected only below, so the index changes above reach
    // no handler.
    SectionChanged();
    m_layer = SelectedValue(LayerList());
    // The layer list starts hidden whatever SectionChanged decided; only a later section change
    // shows it.
    LayerList()->hide();
    connect(SectionList(), &QComboBox::currentIndexChanged, this, [this] { SectionChanged(); });
    connect(LayerList(), &QComboBox::currentIndexChanged, this, [this] { m_layer = SelectedValue(LayerList()); });
}

void ExportDataDlg::SectionChanged()
{
    const int section = SelectedValue(SectionList());
    LayerList()->setVisible(presetsection::IsLayerSection(section));
    ClosedLoopSwitch()->setVisible(section == kWholePreset);
    // Preset with the switch off (value 0) gives kWholePresetOpenLoop; any other section is sent
    // as itself.
    m_subRequest = section == kWholePreset && m_closedLoop.value == 0 ? kWholePresetOpenLoop : section;
}

bool ExportDataDlg::EditParameter(ParamRecord* record)
{
    SelectionDialog::EditParameter(record);
    // Flipping the closed-loop switch recomputes the sub-request for the current section.
    if (record && record->id == CLOSED_LOOP_BUTTON)
        SectionChanged();
    return true;
}

void ExportDataDlg::OnOK()
{
    const ParamRecord* chosen = Selector()->ParameterAt(0);
    m_romId = chosen->romId;
    m_presetNumber = chosen->value;
    SelectionDialog::OnOK();
}

// ------------------------------------------------------------------ CopyPresetDlg

CopyPresetDlg::CopyPresetDlg(const QString& title, ControlListener* parent, QWidget* parentWnd)
    : SelectionDialog(title, 155, parent, parentWnd), m_ui(std::make_unique<Ui::CopyPresetDlg>())
{
    m_ui->setupUi(this);
    InitialiseDialog();
    // The arrow from the source down to the destination.
    const int side = m_ui->arrowPicture->height();
    // A square pixmap as tall as the label.
    m_ui->arrowPicture->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(side, side));
    m_ui->arrowPicture->setAlignment(Qt::AlignCenter);
}

CopyPresetDlg::~CopyPresetDlg() = default;

SelectCtrl* CopyPresetDlg::SourceSelector() const { return m_ui->item1102; }
SelectCtrl* CopyPresetDlg::DestinationSelector() const { return m_ui->item1103; }
QComboBox* CopyPresetDlg::CopyList() const { return m_ui->item1104; }
QComboBox* CopyPresetDlg::SourceLayerList() const { return m_ui->item1105; }
QComboBox* CopyPresetDlg::DestinationLayerList() const { return m_ui->item1106; }

void CopyPresetDlg::Start()
{
    SetOwnTooltipId(20100);
    ParamRecord& source = MakeRecord(QStringLiteral("COPY_PRESET_SRC_BUTTON"), COPY_PRESET_SRC_BUTTON, MULTIMODE_PRESET,
                                     m_sourceRomId, m_sourcePreset);
    ParamRecord& destination = MakeRecord(QStringLiteral("COPY_PRESET_DST_BUTTON"), COPY_PRESET_DST_BUTTON,
                                          MULTIMODE_PRESET, 0, m_destinationPreset);
    // Only the destination is kept in the user bank; the source may be any bank.
    KeepInUserBank(destination);
    AttachSelector(SourceSelector(), &source, OBJECT_PRESET, false, true, kPresetPopup, kSelectSourcePresetTitle, 20102);
    AttachSelector(DestinationSelector(), &destination, OBJECT_PRESET, true, true, kPresetPopup,
                   kSelectDestinationPresetTitle, 20104);

    Fill(CopyList(), kCopyCommands);
    // "All Layers" comes first in the source list, so index 0 means every layer. The destination
    // list has no such entry.
    Fill(SourceLayerList(), {kAllLayers});
    Fill(SourceLayerList(), kLayers);
    Fill(DestinationLayerList(), kLayers);
    AttachList(m_ui->item1104, 20101);
    AttachList(m_ui->item1105, 20103);
    AttachList(m_ui->item1106, 20105);
    CopyList()->setCurrentIndex(0);
    SourceLayerList()->setCurrentIndex(0);
    DestinationLayerList()->setCurrentIndex(0);
    CopyChanged();
    // The layers shown are the layers copied: "All Layers" and "Layer 1"
    // until the user picks others, whatever the opener preset.
    m_sourceLayer = SelectedValue(SourceLayerList());
    m_destinationLayer = SelectedValue(DestinationLayerList());
    SourceLayerList()->hide();
    DestinationLayerList()->hide();
    connect(CopyList(), &QComboBox::currentIndexChanged, this, [this] { CopyChanged(); });
    connect(SourceLayerList(), &QComboBox::currentIndexChanged, this, [this] { SourceLayerChanged(); });
    connect(DestinationLayerList(), &QComboBox::currentIndexChanged, this,
            [this] { m_destinationLayer = SelectedValue(DestinationLayerList()); });
}

void CopyPresetDlg::CopyChanged()
{
    m_copyCommand = SelectedValue(CopyList());
    // Commands before "Layer" copy preset-wide data, so both layer lists are hidden.
    if (!IsLayerCopyCommand(m_copyCommand)) {
        SourceLayerList()->hide();
        DestinationLayerList()->hide();
        return;
    }
    SourceLayerList()->show();
    // A destination layer is offered only when the source is a single layer; copying all layers
    // needs none.
    DestinationLayerList()->setVisible(SourceLayerList()->currentIndex() != 0);
}

void CopyPresetDlg::SourceLayerChanged()
{
    m_sourceLayer = SelectedValue(SourceLayerList());
    DestinationLayerList()->setVisible(SourceLayerList()->currentIndex() != 0);
}

void CopyPresetDlg::OnOK()
{
    const ParamRecord* source = SourceSelector()->ParameterAt(0);
    m_sourceRomId = source->romId;
    m_sourcePreset = source->value;
    // Only the destination number is read back; its bank stays the user bank set by
    // KeepInUserBank.
    m_destinationPreset = DestinationSelector()->ParameterAt(0)->value;
    SelectionDialog::OnOK();
}
