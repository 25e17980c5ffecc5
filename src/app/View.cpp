#include "app/View.h"

#include "ui_View.h"

#include "app/Document.h"
#include "app/Frame.h"
#include "app/ViewControls.h"
#include "core/GlobalResources.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "core/TrimTrailingBlanks.h"
#include "core/resources/GlobalStyle.h"
#include "core/resources/GuiFont.h"
#include "module/Capabilities.h"
#include "module/NameLists.h"
#include "connection/Proteus.h"
#include "midi/PortSelection.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/ButtonCtrl.h"
#include "ui/controls/EditCtrls.h"
#include "ui/controls/LoggerPopup.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/ProgressOverlay.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"
#include "ui/framework/ConfiguredColours.h"
#include "ui/framework/ItemId.h"
#include "ui/framework/LabelCtrl.h"
#include "ui/framework/Mnemonics.h"
#include "ui/framework/RestoreAudition.h"
#include "ui/framework/StackWaitCursor.h"
#include "ui/framework/UnansweredDialogs.h"
#include "ui/reader/ReaderSupport.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

// ---- The panel's pseudo-parameters ------------------------------------------------------------

// In the order they enter the panel's record table; each editor's switch
// adds its own (SetEditorPopups).
constexpr ParameterId kPanelRecords[] = {
    SOUNDS_OFF_BUTTON,     KEYBOARD_LATCH_BUTTON, KEYBOARD_REPEAT_BUTTON, KEYBOARD_CHORD_BUTTON,
    KEYBOARD_CLEAR_BUTTON, AUDITION_BUTTON,       START_UNDO,             END_UNDO,
    UPLOAD_SYSEX,
};

// The panel's buttons whose edits are not recorded, besides the editors' switches.
constexpr ParameterId kUnrecordedButtons[] = {SOUNDS_OFF_BUTTON, KEYBOARD_CLEAR_BUTTON};

// ---- The panel's controls ------------------------------------------------------------------------

// The channel tracker's format depends on the module: 1A ... 16B on a
// 32-channel module, 1 ... 16 otherwise.
constexpr int kChannelFormat = -1;
// The lamp buttons show their lamp left of the caption.
constexpr int kLampLeft = 2;
constexpr int kOctaveTooltip = 20412;

// Bound, set up and registered in this order; the editors' switches follow
// (their rows come with the editors' table, SetEditorPopups).
const ControlRow kPanelControls[] = {
    {.item = View::PanItem, .kind = RowKind::Tracker, .parameter = MULTIMODE_PAN, .format = vf::PanCentre64,
     .tooltip = 20401, .triggers = &GetChannelTriggerSet},
    {.item = View::ChannelItem, .kind = RowKind::Tracker, .parameter = MULTIMODE_BASIC_CHANNEL,
     .format = kChannelFormat, .tooltip = 20402, .triggers = &GetMasterTriggerSet},
    {.item = View::VolumeItem, .kind = RowKind::Tracker, .parameter = MULTIMODE_VOLUME, .format = vf::Number,
     .tooltip = 20403, .triggers = &GetPresetAuditionTriggerSet},
    {.item = View::SoundsOffItem, .kind = RowKind::Button, .parameter = SOUNDS_OFF_BUTTON, .tooltip = 20404},
    {.item = View::MixItem, .kind = RowKind::Menu, .parameter = MULTIMODE_MIX_OUTPUT, .tooltip = 20405,
     .values = &GetMixOutputList, .triggers = &GetChannelTriggerSet},
    {.item = View::ArpItem, .kind = RowKind::Menu, .parameter = MULTIMODE_ARP, .tooltip = 20408,
     .values = &GetMultimodeArpNameList, .triggers = &GetChannelTriggerSet},
    {.item = View::ProgChangeItem, .kind = RowKind::Lamp, .parameter = MULTIMODE_RECV_PROG_CHANGE, .tooltip = 20425,
     .captionPlacement = kLampLeft, .triggers = &GetChannelTriggerSet},
    {.item = View::OctaveSpinItem, .kind = RowKind::Spin, .tooltip = kOctaveTooltip},
    {.item = View::KeyboardItem, .kind = RowKind::Keyboard, .tooltip = 20420},
    {.item = View::LatchItem, .kind = RowKind::BitmapSwitch, .parameter = KEYBOARD_LATCH_BUTTON, .tooltip = 20421},
    {.item = View::RepeatItem, .kind = RowKind::BitmapSwitch, .parameter = KEYBOARD_REPEAT_BUTTON, .tooltip = 20422},
    {.item = View::ChordItem, .kind = RowKind::BitmapSwitch, .parameter = KEYBOARD_CHORD_BUTTON, .tooltip = 20423},
    {.item = View::ClearItem, .kind = RowKind::BitmapButton, .parameter = KEYBOARD_CLEAR_BUTTON, .tooltip = 20424},
    {.item = View::EnabledItem, .kind = RowKind::Lamp, .parameter = MULTIMODE_CHANNEL_ENABLE, .tooltip = 20413,
     .captionPlacement = kLampLeft, .triggers = &GetChannelTriggerSet},
    {.item = View::PresetItem, .kind = RowKind::Select, .parameter = MULTIMODE_PRESET, .tooltip = 20414,
     .objectKind = 1, .popup = "PresetSelection", .title = kSelectPresetTitle, .triggers = &GetChannelTriggerSet},
    {.item = View::AuditionItem, .kind = RowKind::Switch, .parameter = AUDITION_BUTTON, .tooltip = 20415},
};

// A letter button's letter: the first of its caption.
QChar PanelLetter(const QWidget& button)
{
    const QString caption = dynamic_cast<const SelfDrawnControl&>(button).Caption();
    return caption.isEmpty() ? QChar(u'?') : caption.at(0);
}

// A letter button's pictures: its letter drawn to fit.
template <class Button> void ShowPanelLetter(Button& button)
{
    const QChar letter = PanelLetter(button);
    const QSize picture = button.size() - QSize(6, 5);
    button.SetBitmaps(PanelLetterBitmap(letter, picture, false), PanelLetterBitmap(letter, picture, true));
}

// The rows' own set-up, with what the panel adds: the letter buttons'
// pictures and the names a screen reader gives the controls without a caption.
void SetUpPanelControl(QWidget& widget, ControlBase& control, const ControlRow& row)
{
    if (row.kind == RowKind::BitmapSwitch)
        ShowPanelLetter(dynamic_cast<BitmapSwitchCtrl&>(widget));
    else if (row.kind == RowKind::BitmapButton)
        ShowPanelLetter(dynamic_cast<BitmapButtonCtrl&>(widget));
    SetUpRowControl(widget, control, row);
    switch (row.kind) {
    case RowKind::Spin:
        widget.setAccessibleName(QStringLiteral("Keyboard Octave"));
        break;
    case RowKind::Keyboard:
        widget.setAccessibleName(QStringLiteral("Keyboard"));
        break;
    case RowKind::BitmapSwitch:
    case RowKind::BitmapButton:
        widget.setAccessibleName(PanelLetterName(PanelLetter(widget)));
        break;
    default:
        break;
    }
}

// ---- The named popups ----------------------------------------------------------------------------

struct SelectionSlotRow {
    const char* name;
    int objectKind; // the kind of object the list shows
};

// The selection lists, in the order of View::PopupSlot; the editors follow them.
constexpr SelectionSlotRow kSelectionSlots[] = {
    {"PresetSelection", 1}, {"InstrumentSelection", 2}, {"ArpSelection", 3},
    {"SetupSelection", 4},  {"DemoSelection", 5},       {"RiffSelection", 6},
};
static_assert(std::size(kSelectionSlots) == View::RiffSelectionPopup + 1);

// A text for a label that shows "&" as itself.
QString Literal(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// What has changed in the main window is painted at most this often while the
// module keeps the user-interface thread waiting.
constexpr qint64 kWaitRepaintMs = 50;

} // namespace

// ==================================================================================================

QString View::PopupSlotName(int slot)
{
    return slot >= 0 && slot <= RiffSelectionPopup ? QString::fromLatin1(kSelectionSlots[slot].name) : QString();
}

View::View(Document& document, QWidget* parent)
    : QWidget(parent), RootListener(&document.GetProteus()), m_document(document), m_ui(std::make_unique<Ui::View>())
{
    setFont(GuiFont());
    m_ui->setupUi(this);
    m_formSize = size();
    ApplyColours();
    // Alt and a control's underlined letter reach the control while the
    // focus is in the panel, before the menu bar's letters.
    EnableMnemonics(this);

    for (const ParameterId id : kPanelRecords)
        AddPanelRecord(id);
    m_presetFile = GetGlobalConfigurations().GetString(PresetFile);
    m_presetFilter = int(GetGlobalConfigurations().GetDword(PresetFilter));

    // The Message Log lives as long as the panel; it enters the popup
    // registry itself. (The panel joined the connection's listeners as the
    // root listener.)
    m_messageLog = new LoggerPopup(QStringLiteral("Message Log"), false, this, this);
    AddControl(m_messageLog);
}

View::~View()
{
    // Every switch off first: a switch still showing a popup would call back
    // into it when it goes.
    if (m_preset)
        m_preset->ClosePopup();
    for (PopupSwitchCtrl* s : m_popupSwitches)
        if (s->IsOn())
            s->ClosePopup();
    for (std::unique_ptr<PopupBase>& popup : m_popups)
        popup.reset();
    m_document.GetProteus().RemoveListener(this);
    RemovePopup(QStringLiteral("Message Log"));
    delete m_messageLog;
    m_messageLog = nullptr;
    // The keyboard ends its sounding notes as it goes, through this panel:
    // it goes while the panel can still send them.
    delete m_keyboard;
    m_keyboard = nullptr;
    ForgetControls();
}

// ---- Construction of the panel --------------------------------------------------------------------

void View::AddPanelRecord(int id)
{
    if (std::any_of(m_panelRecords.begin(), m_panelRecords.end(), [id](const ParamRecord& r) { return r.id == id; }))
        return;
    ParamRecord& r = m_panelRecords.emplace_back(QString::fromUtf16(FindParameterTableRow(id).name), id, 0);
    r.minimum = 0;
    r.maximum = 1;
    r.defaultValue = 0;
    r.readOnly = false;
    r.romId = 0;
    AddParameter(&r);
}

void View::SetEditorPopups(std::vector<EditorPopupRow> rows)
{
    m_editorPopups = std::move(rows);
    for (const EditorPopupRow& row : m_editorPopups)
        if (row.parameter != 0)
            AddPanelRecord(row.parameter);
    if (m_panelTooltipId != 0)
        BindEditorSwitches();
}

void View::BindEditorSwitches()
{
    for (const EditorPopupRow& row : m_editorPopups) {
        auto* popupSwitch = ItemAs<PopupSwitchCtrl>(row.switchItem);
        if (!popupSwitch || std::find(m_popupSwitches.begin(), m_popupSwitches.end(), popupSwitch) != m_popupSwitches.end())
            continue;
        const ControlRow control{.item = row.switchItem, .kind = RowKind::PopupSwitch, .parameter = row.parameter,
                                 .tooltip = row.tooltip, .popup = row.name};
        BindRowControl(*this, popupSwitch, control, nullptr, SetUpPanelControl);
        m_popupSwitches.push_back(popupSwitch);
    }
}

void View::ApplyColours()
{
    ApplyWindowColours(this);
}

void View::TakeOverLabels()
{
    // The panel's texts are drawn over the skin. The keyboard's range follows
    // the module (greyed while there is none); the progress and the port
    // names are status texts, always readable.
    const QList<QLabel*> texts = findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (QLabel* text : texts) {
        if (qobject_cast<LabelCtrl*>(text))
            continue;
        const int id = ItemIdOf(text);
        const bool followsModule = id == LowNoteItem || id == HighNoteItem;
        m_labels.push_back(LabelCtrl::TakeOver(text, followsModule ? this : nullptr));
    }
}

QWidget* View::Item(int id) const
{
    // Only the panel's own items: the popups are children of the panel too,
    // with item ids of their own.
    return findChild<QWidget*>(ItemName(id), Qt::FindDirectChildrenOnly);
}

void View::OnInitialUpdate()
{
    if (m_panelTooltipId != 0)
        return; // bound once
    m_panelTooltipId = PanelTooltipId;
    Proteus& proteus = m_document.GetProteus();

    // Attach.
    TakeOverLabels();
    m_pan = ItemAs<TrackerCtrl>(PanItem);
    m_channel = ItemAs<TrackerCtrl>(ChannelItem);
    m_volume = ItemAs<TrackerCtrl>(VolumeItem);
    m_keyboard = ItemAs<ViewKeyboard>(KeyboardItem);
    m_preset = ItemAs<SelectCtrl>(PresetItem);
    m_octaveSpin = ItemAs<SpinButtonCtrl>(OctaveSpinItem);
    m_progressText = ItemAs<LabelCtrl>(ProgressTextItem);
    m_progressBar = ItemAs<ProgressCtrl>(ProgressBarItem);
    if (m_progressText)
        m_progressText->SetText(QString());
    // The line is the bar's label (a reader reads a loose text of the window
    // with every notice the window says).
    if (m_progressText && m_progressBar)
        m_progressText->setBuddy(m_progressBar);
    if (m_progressBar) {
        m_progressBar->SetOwner(this);
        m_progressBar->hide();
    }
    // Bind, set up and register, control by control.
    const int channelFormat = proteus.HasCapability(CAP_32_CHANNELS) ? vf::MidiChannelPort : vf::MidiChannel;
    const RowFormat formatOf = [channelFormat](const ControlRow& row) {
        return row.format == kChannelFormat ? channelFormat : row.format;
    };
    for (const ControlRow& row : kPanelControls)
        BindRowControl(*this, Item(row.item), row, nullptr, SetUpPanelControl, formatOf);
    // The popup switches serve only the editors of the table, which may come later.
    for (PopupSwitchCtrl* s : findChildren<PopupSwitchCtrl*>(QString(), Qt::FindDirectChildrenOnly))
        s->setEnabled(false);
    BindEditorSwitches();

    // The octave spin: 0 ... 4, at 1 (the keyboard from C-1).
    if (m_octaveSpin) {
        m_octaveSpin->setRange(0, 4);
        m_octaveSpin->setValue(1);
        connect(m_octaveSpin, &QSpinBox::valueChanged, this, [this](int position) { SetOctave(position); });
    }
    SetOctave(1);

    // The arp controls show only with a module that has arps.
    if (QWidget* arp = Item(ArpItem))
        arp->hide();
    if (QWidget* editArp = Item(EditArpItem))
        editArp->hide();

    // The frame is fitted to the panel: the panel keeps the form's size.
    setFixedSize(m_formSize);
    ShowPortNames();
    EnablePanel(false);
}

void View::OnUpdate()
{
    ShowPortNames();
    update();
}

void View::ShowPortNames()
{
    Proteus& proteus = m_document.GetProteus();
    // Port numbers move as ports come and go: an open port is named by what
    // it is connected to, a closed one by the name kept with the choice (the
    // port it is opened by again), and only without either by its number. A
    // port that is not set (-1) has no name.
    auto name = [&proteus](bool input, int port, ConfigurationId setting) {
        if (port < 0)
            return QString();
        QString shown = proteus.GetOpenPortName(input);
        if (shown.isEmpty())
            shown = GetGlobalConfigurations().ReadString(PortNameValue(setting), QString());
        if (shown.isEmpty())
            shown = proteus.GetDeviceName(input, unsigned(port));
        return Literal(shown);
    };
    if (auto* out = ItemAs<QLabel>(OutPortItem)) {
        if (auto* label = qobject_cast<LabelCtrl*>(out))
            label->SetText(name(false, m_document.GetOutputPort(), OutputPort));
        else
            out->setText(name(false, m_document.GetOutputPort(), OutputPort));
    }
    if (auto* in = ItemAs<QLabel>(InPortItem)) {
        if (auto* label = qobject_cast<LabelCtrl*>(in))
            label->SetText(name(true, m_document.GetInputPort(), InputPort));
        else
            in->setText(name(true, m_document.GetInputPort(), InputPort));
    }
}

void View::EnablePanel(bool enable)
{
    // A disabled control loses the focus: the one that had it takes it
    // again when the panel is enabled.
    if (!enable)
        if (QWidget* focus = focusWidget(); focus && focus != this && isAncestorOf(focus) && focus->isEnabled())
            m_focusBeforeDisable = focus;
    // The Message Log is no part of the panel: it stays usable without a
    // module, when its lines tell why there is none.
    for (ControlBase* c : Controls()) {
        if (c == static_cast<ControlBase*>(m_messageLog))
            continue;
        if (QWidget* window = c->GetControlWindow())
            window->setEnabled(enable);
    }
    // While none of its controls can take the keyboard the panel takes it
    // itself, so that the keyboard is somewhere in the window: a reader then
    // says the panel and the state the window's title shows. (Unnamed
    // otherwise, it adds nothing to what a reader says of its controls.)
    setFocusPolicy(enable ? Qt::NoFocus : Qt::TabFocus);
    setAccessibleName(enable ? QString() : QStringLiteral("Panel"));
}

void View::FocusPanelControl()
{
    // Unless the focus is already on one of the panel's controls, the one
    // that had it before the panel was disabled takes it again, else the
    // first control in the tab order, so Tab walks the panel from there.
    QWidget* focus = focusWidget();
    if (focus && focus != this && isAncestorOf(focus) && focus->isEnabled() && focus->isVisible())
        return;
    const QPointer<QWidget> before = m_focusBeforeDisable;
    m_focusBeforeDisable.clear();
    if (before && isAncestorOf(before) && before->isEnabled() && before->isVisibleTo(this)) {
        before->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (QWidget* first = FirstControl(this))
        first->setFocus(Qt::TabFocusReason);
}

void View::UpdatePopupSwitches()
{
    // A switch whose popup the panel has not made is left disabled.
    for (size_t i = 0; i < m_editorPopups.size(); ++i)
        if (!GetPopup(FirstEditorPopup + int(i)))
            if (QWidget* w = Item(m_editorPopups[i].switchItem))
                w->setEnabled(false);
}

// ---- Octave ---------------------------------------------------------------------------------------

bool View::OnOctaveDeltaPos(int delta)
{
    if (!m_octaveSpin)
        return false;
    const int position = m_octaveSpin->value() + delta;
    if (position < m_octaveSpin->minimum() || position > m_octaveSpin->maximum())
        return false;
    m_octaveSpin->setValue(position); // the spin's change sets the octave
    return true;
}

void View::SetOctave(int position)
{
    ValueFormatter noteName = m_document.GetProteus().GetFormatter(vf::NoteName);
    if (auto* low = ItemAs<LabelCtrl>(LowNoteItem)) {
        low->SetText(noteName(position * 12));
        low->repaint();
    }
    if (auto* high = ItemAs<LabelCtrl>(HighNoteItem)) {
        high->SetText(noteName(position * 12 + 79));
        high->repaint();
    }
    if (m_keyboard)
        m_keyboard->SetOctave(position);
}

int View::KeyboardOctave() const
{
    return m_keyboard ? m_keyboard->Octave() : 0;
}

// ---- Tooltips and the tip editor ------------------------------------------------------------------

QString View::GetToolTipText(int itemId)
{
    if (itemId != 0)
        if (std::optional<QString> own = ControlTooltipText(*this, Item(itemId)))
            return *own;
    if (m_panelTooltipId != 0 && TheGlobalResources())
        return TheGlobalResources()->GetTooltipText(unsigned(m_panelTooltipId));
    return {};
}

bool View::event(QEvent* event)
{
    if (m_tips.HandleEvent(event))
        return true;
    return QWidget::event(event);
}

void View::OnTipEditor()
{
    m_tips.EditFocusedTooltip(this);
}

// ---- Painting -------------------------------------------------------------------------------------

void View::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (const GlobalStyle* style = TheGlobalStyle())
        style->PaintDialogBackground(&painter, rect(), 0, 0);
    else
        painter.fillRect(rect(), palette().window());
}

void View::RefreshFrameTitle()
{
    if (auto* frame = qobject_cast<Frame*>(window()))
        frame->OnUpdateFrameTitle();
}

// ---- Popups ---------------------------------------------------------------------------------------

std::unique_ptr<PopupBase> View::CreatePopup(int slot)
{
    if (slot >= PresetSelectionPopup && slot <= RiffSelectionPopup)
        return std::make_unique<NameSelectionPopup>(kSelectionSlots[slot].objectKind, PopupSlotName(slot), false,
                                                    this, this);
    // Master, Edit, Controllers, ArpEdit, SetupInfo ...: the program's editors.
    const int row = slot - FirstEditorPopup;
    if (row >= 0 && size_t(row) < m_editorPopups.size())
        return m_editorPopups[size_t(row)].make(QString::fromLatin1(m_editorPopups[size_t(row)].name), *this);
    return nullptr;
}

void View::AddPopup(const QString& name, QWidget* popup)
{
    RemovePopup(name);
    RootListener::AddPopup(name, popup);
}

ControllerPopupCalls* View::Controllers() const
{
    return dynamic_cast<ControllerPopupCalls*>(GetPopup(ControllersPopup));
}

// ---- Module events --------------------------------------------------------------------------------

void View::OnDeviceConnected()
{
    Proteus& proteus = m_document.GetProteus();
    m_connected = true;
    EnablePanel(true);

    if (m_octaveSpin) {
        m_octaveSpin->setRange(0, 4);
        const QSignalBlocker quiet(m_octaveSpin);
        m_octaveSpin->setValue(1);
    }
    SetOctave(1);

    // No preset is selected on the module's front panel.
    ParamRecord* select = proteus.FindParameter(PRESET_SELECT);
    select->previousValue = select->value;
    select->value = -1;
    proteus.ParameterEdit(select);

    SetChannelRange();
    ShowPortNames();

    const bool arps = proteus.HasCapability(CAP_ARPS_AND_BEATS);
    if (QWidget* arp = Item(ArpItem))
        arp->setVisible(arps);
    if (QWidget* editArp = Item(EditArpItem))
        editArp->setVisible(arps);

    // The popups, the first time only: they outlive a disconnect.
    m_popups.resize(size_t(PopupCount()));
    for (int slot = 0; slot < PopupCount(); ++slot) {
        if (m_popups[size_t(slot)])
            continue;
        m_popups[size_t(slot)] = CreatePopup(slot);
        if (m_popups[size_t(slot)])
            AddControl(m_popups[size_t(slot)].get());
    }
    UpdatePopupSwitches();

    // A module without arps has no patterns: the arp editor, whose switch is
    // hidden, is not activated, so it asks nothing (its pattern name would be
    // twelve requests the module never answers).
    const ControlBase* arpEditor = arps ? nullptr : dynamic_cast<ControlBase*>(GetPopup(ArpEditPopup));
    for (ControlBase* c : Controls())
        if (c != arpEditor)
            c->Activate();

    // The module's channel becomes the panel's, and its preset is looked up.
    // A connect is no change the user asked for: no editor is asked first to
    // save or give up its changes.
    if (ParamRecord* channel = GetParameter(MULTIMODE_BASIC_CHANNEL)) {
        RestoreAudition paused(&proteus, GetParameter(AUDITION_BUTTON));
        proteus.ParameterEditUnasked(channel);
    }
    ClearHistory();
    update();
    RefreshFrameTitle();
    // Last, once every control shows the module's value: the focus coming
    // to the panel is what a screen reader says at the end of the connect.
    FocusPanelControl();
}

void View::OnParameterChanged(ParamRecord* record)
{
    if (!record)
        return;
    if (record->id == MULTIMODE_BASIC_CHANNEL) {
        int romId = 0;
        int presetNumber = 0;
        ParamRecord* preset = GetParameter(MULTIMODE_PRESET);
        // A preset that could not be looked up leaves the one shown.
        if (LookUpCurrentPreset(romId, presetNumber) && preset && preset->id == MULTIMODE_PRESET) {
            preset->previousRomId = preset->romId;
            preset->previousValue = preset->value;
            preset->romId = romId;
            preset->value = presetNumber;
            if (m_preset)
                m_preset->ParameterChanged(preset);
        }
        if (ControllerPopupCalls* controllers = Controllers())
            controllers->ResetControllers();
    } else if (record->id == MULTIMODE_PRESET) {
        if (ControllerPopupCalls* controllers = Controllers()) {
            controllers->ResetControllers();
            controllers->ReleaseTriggers();
        }
    }
    for (ControlBase* c : Controls())
        c->ParameterChanged(record);
}

void View::OnDeviceDisconnected()
{
    m_connected = false;
    // A question or dialog an editor asked is answered by nobody once the
    // editor goes: it closes unanswered, which its caller takes as Cancel, and
    // the main window takes input again.
    for (const std::unique_ptr<PopupBase>& popup : m_popups)
        CloseDialogsUnanswered(popup.get());
    if (m_preset)
        m_preset->ClosePopup();
    for (PopupSwitchCtrl* s : m_popupSwitches)
        s->ClosePopup();
    for (ControlBase* c : Controls())
        c->Deactivate();
    EnablePanel(false);
    // The connection still counts as connected during this call: the title
    // is built again once the disconnect has gone through.
    QMetaObject::invokeMethod(this, [this] { RefreshFrameTitle(); }, Qt::QueuedConnection);
}

void View::OnWaiting()
{
    if (!isVisible())
        return;
    if (m_lastWaitRepaint.isValid() && m_lastWaitRepaint.elapsed() < kWaitRepaintMs)
        return;
    m_lastWaitRepaint.start();
    Frame::PaintInvalid(window());
}

std::vector<QWidget*> View::ProgressHosts() const
{
    std::vector<QWidget*> hosts;
    QWidget* main = window();
    auto take = [&](QWidget* w) {
        if (!w || w == main || !w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip ||
            qobject_cast<QMenu*>(w) || std::find(hosts.begin(), hosts.end(), w) != hosts.end())
            return;
        hosts.push_back(w);
    };
    // The window the work was started from, where the user looks.
    take(QApplication::activeWindow());
    // The program's windows stay above the main window, so one over the bar
    // at its bottom hides the bar.
    if (m_progressBar && m_progressBar->isVisible()) {
        const QRect bar(m_progressBar->mapToGlobal(QPoint(0, 0)), m_progressBar->size());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->frameGeometry().intersects(bar))
                take(w);
    }
    return hosts;
}

std::vector<ProgressOverlay*> View::ProgressOverlays() const
{
    std::vector<ProgressOverlay*> shown;
    for (const QPointer<ProgressOverlay>& overlay : m_progressOverlays)
        if (overlay)
            shown.push_back(overlay.data());
    return shown;
}

void View::OnBeginProgress(int lower, int upper, const QString& text)
{
    if (!m_progressText || !m_progressBar)
        return;
    m_progressText->SetText(Literal(text));
    m_progressText->repaint();
    m_progressBar->setAccessibleName(Literal(text));
    m_progressBar->show();
    m_progressActive = true;
    if (m_progressOverlays.empty())
        for (QWidget* host : ProgressHosts())
            m_progressOverlays.emplace_back(new ProgressOverlay(host));
    // Which bar reports is settled before either moves.
    ReportProgressIn(ProgressOverlays().empty() ? nullptr : ProgressOverlays().front());
    m_progressBar->SetRange(lower, upper);
    m_progressBar->SetPos(lower);
    m_progressBar->repaint();
    for (ProgressOverlay* overlay : ProgressOverlays())
        overlay->Begin(lower, upper, Literal(text));
    m_readerProgress.Begin(Literal(text), ReportingProgressLine());
    if (GlobalStyle* style = TheGlobalStyle()) {
        style->GetWaitCursorState().Push();
        ++m_progressWaitCursors;
    }
}

void View::OnProgressText(const QString& text)
{
    if (!m_progressActive || !m_progressText)
        return;
    m_progressText->SetText(Literal(text));
    m_progressText->repaint();
    if (m_progressBar)
        m_progressBar->setAccessibleName(Literal(text));
    for (ProgressOverlay* overlay : ProgressOverlays())
        overlay->SetText(Literal(text));
    m_readerProgress.Stage(Literal(text), ReportingProgressLine());
}

void View::ReportProgressIn(ProgressOverlay* shown)
{
    // Where the work shows in a box over the window the user is in, that
    // box's bar reports it; else the panel's own bar.
    if (m_progressBar)
        m_progressBar->SetReported(shown == nullptr);
    for (ProgressOverlay* overlay : ProgressOverlays())
        overlay->Bar()->SetReported(overlay == shown);
}

QLabel* View::ReportingProgressLine() const
{
    for (ProgressOverlay* overlay : ProgressOverlays())
        if (overlay->Bar()->Reported())
            return overlay->Line();
    return m_progressText;
}

void View::OnProgressStep()
{
    if (!m_progressActive || !m_progressBar)
        return;
    m_progressBar->SetPos(m_progressBar->GetPos() + 1);
    m_progressBar->repaint();
    for (ProgressOverlay* overlay : ProgressOverlays())
        overlay->Step();
}

void View::OnProgressSucceeded()
{
    m_readerProgress.Succeeded();
}

void View::OnEndProgress()
{
    if (m_progressWaitCursors > 0) {
        --m_progressWaitCursors;
        if (GlobalStyle* style = TheGlobalStyle())
            style->GetWaitCursorState().Pop();
    }
    m_readerProgress.End();
    if (m_progressText)
        m_progressText->SetText(QString());
    if (m_progressBar) {
        m_progressBar->SetReported(true);
        m_progressBar->hide();
        m_progressBar->setAccessibleName(QString());
    }
    m_progressActive = false;
    for (ProgressOverlay* overlay : ProgressOverlays())
        delete overlay;
    m_progressOverlays.clear();
}

void View::OnSysExSent(const std::uint8_t* data, unsigned length)
{
    if (auto* frame = qobject_cast<Frame*>(window()))
        frame->ShowSysEx(data, length);
}

void View::OnObjectNameChanged(int kind, int)
{
    // Each kind has one list, shared by every selector of that kind; an open
    // one shows a rename at once, whoever opened it.
    for (int slot = 0; slot <= RiffSelectionPopup; ++slot)
        if (kSelectionSlots[slot].objectKind == kind)
            if (auto* list = dynamic_cast<NameSelectionPopup*>(GetPopup(slot)); list && list->isVisible())
                list->List()->RefreshNames();
}

void View::OnShortMessageSent(const std::uint8_t packed[4])
{
    const std::uint8_t status = packed[0];
    const std::uint8_t data1 = packed[1];
    const std::uint8_t data2 = packed[2];
    // Only the user-interface thread moves the panel's controls.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, status, data1, data2] { ShortMessageEcho(status, data1, data2); }, Qt::QueuedConnection);
        return;
    }
    ShortMessageEcho(status, data1, data2);
}

void View::ShortMessageEcho(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    if (status >= 0xB0 && status <= 0xBF) {
        if (data1 == 7)
            EchoToTracker(VolumeItem, data2);
        else if (data1 == 10)
            EchoToTracker(PanItem, data2);
        else if (ControllerPopupCalls* controllers = Controllers())
            controllers->ShowControlChange(status, data1, data2);
    } else if (status >= 0x80 && status <= 0x9F) {
        if (ControllerPopupCalls* controllers = Controllers())
            controllers->ShowTriggerNote(status, data1, data2);
    }
}

void View::EchoToTracker(int item, int value)
{
    auto* tracker = ItemAs<TrackerCtrl>(item);
    if (!tracker)
        return;
    // The module already has the value (the controller message set it): the
    // record and the thumb follow, and nothing is sent again or recorded.
    if (ParamRecord* p = tracker->MainParameter()) {
        ParamRecord shown = *p;
        shown.previousValue = p->value;
        shown.value = value;
        tracker->ParameterChanged(&shown);
    } else {
        tracker->SetPosition(value);
    }
}

// ---- Requests and edits ---------------------------------------------------------------------------

QString View::GetObjectName(int kind, int romId, int index)
{
    // Before the first connect the module's data holds nothing: the panel
    // shows no name rather than "(not instld)".
    if (!IsDeviceReady())
        return {};
    return RootListener::GetObjectName(kind, romId, index);
}

MidiPort* View::GetAltPort()
{
    return &m_document.GetAltPort();
}

bool View::IsDeviceReady()
{
    Proteus& proteus = m_document.GetProteus();
    if (proteus.IsReady() && proteus.IsInputOpen() && proteus.IsOutputOpen())
        return true;
    return GetGlobalConfigurations().GetBool(TestUI);
}

bool View::EditParameter(ParamRecord* record)
{
    if (!record)
        return false;
    if (record->id == SHORT_MIDI_MSG) {
        m_document.GetProteus().ParameterEdit(record);
        return true;
    }
    if (IsUnrecordedButton(record->id)) {
        PanelButtonEdit(record);
        return true;
    }
    if (!ApplyChange(record))
        return false;
    RecordChange(record);
    return true;
}

bool View::ApplyChange(ParamRecord* record)
{
    if (!record)
        return false;
    Proteus& proteus = m_document.GetProteus();
    switch (record->id) {
    case MULTIMODE_BASIC_CHANNEL: {
        if (!QueryClose())
            return false;
        RestoreAudition paused(&proteus, GetParameter(AUDITION_BUTTON));
        return proteus.ParameterEdit(record);
    }
    case START_UNDO:
    case END_UNDO:
        return true;
    case MULTIMODE_PRESET: {
        if (!QueryClose())
            return false;
        StackWaitCursor wait;
        return proteus.ParameterEdit(record);
    }
    case AUDITION_BUTTON:
    case KEYBOARD_LATCH_BUTTON:
    case KEYBOARD_REPEAT_BUTTON:
    case KEYBOARD_CHORD_BUTTON:
        return PanelSwitchEdit(record);
    default:
        return proteus.ParameterEdit(record);
    }
}

bool View::IsUnrecordedButton(int id) const
{
    if (id == 0)
        return false;
    return std::find(std::begin(kUnrecordedButtons), std::end(kUnrecordedButtons), id) != std::end(kUnrecordedButtons)
           || std::any_of(m_editorPopups.begin(), m_editorPopups.end(),
                          [id](const EditorPopupRow& row) { return row.parameter == id; });
}

void View::PanelButtonEdit(ParamRecord* record)
{
    Proteus& proteus = m_document.GetProteus();
    switch (record->id) {
    case EDIT_PRESET_BUTTON:
        // The preset editor hears of it with every other listener; a switch
        // going off hides the popup itself.
        if (record->value == 1) {
            StackWaitCursor wait;
            proteus.DistributeParameterChanged(record);
        }
        break;
    case SOUNDS_OFF_BUTTON:
        SoundsOff(record);
        break;
    case EDIT_CONTROLLER_BUTTON:
        if (record->value == 1)
            if (ControllerPopupCalls* controllers = Controllers())
                controllers->ResetControllers();
        break;
    case KEYBOARD_CLEAR_BUTTON:
        if (record->value == 1 && m_keyboard)
            m_keyboard->ReleaseNote();
        proteus.DistributeParameterChanged(record);
        break;
    default: // the other editors' switches

        proteus.DistributeParameterChanged(record);
        break;
    }
}

bool View::PanelSwitchEdit(ParamRecord* record)
{
    Proteus& proteus = m_document.GetProteus();
    switch (record->id) {
    case AUDITION_BUTTON:
        if (record->value == 1)
            if (ControllerPopupCalls* controllers = Controllers(); controllers && controllers->AnyBeatTriggerOn())
                controllers->ReleaseTriggers();
        // Each press of the module's audition button toggles it.
        proteus.PlayAudition();
        break;
    case KEYBOARD_LATCH_BUTTON:
        if (record->value == 1) {
            SwitchOff(KEYBOARD_REPEAT_BUTTON);
            if (m_keyboard)
                m_keyboard->SetMode(1);
        } else if (m_keyboard) {
            m_keyboard->SetMode(0);
        }
        break;
    case KEYBOARD_REPEAT_BUTTON:
        if (record->value == 1) {
            SwitchOff(KEYBOARD_LATCH_BUTTON);
            if (m_keyboard)
                m_keyboard->SetMode(2);
        } else if (m_keyboard) {
            m_keyboard->SetMode(0);
        }
        break;
    case KEYBOARD_CHORD_BUTTON:
        if (m_keyboard)
            m_keyboard->SetChord(record->value != 0);
        break;
    default:
        break;
    }
    return proteus.ParameterEdit(record);
}

void View::SwitchOff(int id)
{
    ParamRecord* other = GetParameter(id);
    if (!other || other->id != id || other->value == 0)
        return;
    other->previousValue = other->value;
    other->value = 0;
    EditParameter(other);
}

void View::SoundsOff(ParamRecord* record)
{
    Proteus& proteus = m_document.GetProteus();
    if (ControllerPopupCalls* controllers = Controllers(); controllers && controllers->AnyBeatTriggerOn())
        controllers->ReleaseTriggers();
    SwitchOff(AUDITION_BUTTON);
    if (m_keyboard)
        m_keyboard->ReleaseNote();
    // All notes off and all sound off on every channel, each followed by a
    // System Reset; channels 17 to 32 go to the module's B input.
    MidiPort& bPort = m_document.GetAltPort();
    const int last = proteus.HasCapability(CAP_32_CHANNELS) ? 31 : 15;
    for (int channel = 0; channel <= last; ++channel) {
        MidiPort& port = channel < 16 ? static_cast<MidiPort&>(proteus) : bPort;
        const unsigned c = unsigned(channel) & 0x0F;
        port.SendControlChange(c, 123, 0);
        port.SendControlChange(c, 120, 0);
        port.SendReset();
    }
    proteus.DistributeParameterChanged(record);
}

bool View::QueryClose()
{
    return m_document.GetProteus().ParameterEdit(GetParameter(ANY_PARAMETER));
}

// ---- Channel and preset ---------------------------------------------------------------------------

void View::SetChannelRange()
{
    Proteus& proteus = m_document.GetProteus();
    const bool thirtyTwo = proteus.HasCapability(CAP_32_CHANNELS);
    ParamRecord* channel = proteus.FindParameter(MULTIMODE_BASIC_CHANNEL);
    channel->maximum = thirtyTwo && m_document.GetAltPort().IsOutputOpen() ? 31 : 15;
    if (m_channel)
        m_channel->SetValueFormat(thirtyTwo ? vf::MidiChannelPort : vf::MidiChannel);
}

void View::UpdateChannelRange()
{
    SetChannelRange();
    if (m_channel)
        m_channel->Activate();
}

void View::GetCurrentPreset(int& romId, int& presetNumber)
{
    LookUpCurrentPreset(romId, presetNumber);
}

bool View::LookUpCurrentPreset(int& romId, int& presetNumber)
{
    StackWaitCursor wait;
    Proteus& proteus = m_document.GetProteus();
    if (GetGlobalConfigurations().GetBool(UseLCD)) {
        // The name on the module's screen, one character per request.
        char16_t name[17] = {};
        for (int i = 0; i < 16; ++i) {
            ParamRecord* character = proteus.FindParameter(PRESET_NAME_CHAR_0 + i);
            if (!proteus.ParameterRequest(character))
                return false;
            name[i] = char16_t(character->value);
        }
        name[16] = 0;
        TrimTrailingBlanks(name, 16);
        return proteus.FindPreset(QString::fromUtf16(name), romId, presetNumber);
    }
    return proteus.GetChannelPreset(proteus.FindParameter(MULTIMODE_BASIC_CHANNEL)->value, romId, presetNumber);
}

// ---- Undo -----------------------------------------------------------------------------------------

void View::OnUndoStackChanged()
{
    // The Setup switch serves modules that dump their setups, once its popup exists.
    if (QWidget* setup = Item(SetupItem))
        setup->setEnabled(m_connected && GetPopup(SetupInfoPopup) != nullptr &&
                          m_document.GetProteus().HasCapability(CAP_SETUP_DUMPS));
    // The main window's Undo and Redo follow the history (their keys work
    // only while enabled); the frame brings them up to date with its title.
    RefreshFrameTitle();
}

