/*
 * Builds the master arpeggiator and beats settings from one table of control rows and owns a beat
 * editor child popup that opens from a popup switch. The two beat channel controls use a format
 * that reads ports on a module with 32 channels. That format is chosen when the controls are bound
 * and again on each activation. Activation also shows the beat editor switch only while the
 * channel reports arps and beats. Closing the window, or showing it with no owner, closes the beat
 * editor and any open arp or riff selection list.
 */
#include "editors/MasterArpsPopup.h"

#include "ui_MasterArpsPopup.h"

#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "editors/BeatEditPopup.h"
#include "module/Capabilities.h"
#include "module/ModuleChannel.h"
#include "module/NameLists.h"
#include "module/ParameterIds.h"
#include "module/TriggerSets.h"
#include "module/ValueFormats.h"
#include "ui/controls/ObjectSelectCtrl.h"
#include "ui/controls/RowSetUp.h"
#include "ui/controls/SelectionPopups.h"
#include "ui/controls/SwitchCtrl.h"
#include "ui/controls/TrackerCtrl.h"
#include "ui/controls/ValueMenuCtrl.h"

namespace {

// These are string-table ids of the titles of the arp and riff selection lists.
constexpr unsigned kArpSelectTitle = 167;
constexpr unsigned kRiffSelectTitle = 171;

// The controls in the order they are set up and entered.
const ControlRow kRows[] = {
    {.item = 1164, .kind = RowKind::Lamp, .parameter = MASTER_ARP_STATUS, .format = vf::Number, .tooltip = 20431,
     .captionPlacement = 2},
    {1165, RowKind::Menu, MASTER_ARP_MODE, vf::Number, 20432, &GetPresetArpModeList},
    {.item = MasterArpsPopup::PatternItem, .kind = RowKind::Select, .parameter = MASTER_ARP_PATTERN,
     .format = vf::Number, .tooltip = 20433, .objectKind = OBJECT_ARP, .popup = "ArpSelection",
     .title = kArpSelectTitle},
    {1167, RowKind::Menu, MASTER_ARP_NOTE, vf::Number, 20441, &GetPresetArpNoteList},
    {1168, RowKind::Tracker, MASTER_ARP_VEL, vf::VelocityOrPlayed, 20437},
    {1169, RowKind::Tracker, MASTER_ARP_GATE_TIME, vf::Percent, 20438},
    {1170, RowKind::Tracker, MASTER_ARP_EXT_COUNT, vf::Number, 20447},
    {1171, RowKind::Tracker, MASTER_ARP_EXT_INT, vf::Number, 20448},
    {1172, RowKind::Menu, MASTER_ARP_SYNC, vf::Number, 20442, &GetPresetArpSync2List},
    {1173, RowKind::Menu, MASTER_ARP_PREDELAY, vf::Number, 20434, &GetPresetArpDurationList},
    {1175, RowKind::Menu, MASTER_ARP_DURATION, vf::PresetArpDuration, 20435, &GetPresetArpDurationList},
    {1176, RowKind::Menu, MASTER_ARP_RECYCLE, vf::Number, 20443, &GetPresetArpRecycleList},
    {.item = 1178, .kind = RowKind::Lamp, .parameter = MASTER_ARP_KBD_THRU, .format = vf::Number, .tooltip = 20444,
     .captionPlacement = 2},
    {.item = 1177, .kind = RowKind::Lamp, .parameter = MASTER_ARP_LATCH, .format = vf::Number, .tooltip = 20445,
     .captionPlacement = 2},
    {1180, RowKind::Tracker, MASTER_ARP_KR_LOW, vf::NoteName, 20440},
    {1179, RowKind::Tracker, MASTER_ARP_KR_HIGH, vf::NoteName, 20450},
    {1182, RowKind::Menu, MASTER_ARP_PATTERN_SPEED, vf::Number, 20446, &GetArpSpeedList},
    {1183, RowKind::Menu, MASTER_ARP_XMIT_MIDI, vf::Number, 20439, &GetArpXmitMidiList},
    {1181, RowKind::Menu, MASTER_ARP_SONG_START, vf::Number, 20449, &GetMasterArpSongStartList},
    {1174, RowKind::Menu, MASTER_ARP_POSTDELAY, vf::Number, 20436, &GetPresetArpDurationList},
    {1184, RowKind::Menu, BEATS_MODE, vf::Number, 20451, &GetBeatModeList},
    {.item = MasterArpsPopup::RiffItem, .kind = RowKind::Select, .parameter = MASTER_BEATS_RIFF_NDX,
     .format = vf::Number, .tooltip = 20452, .objectKind = OBJECT_RIFF, .popup = "RiffSelection",
     .title = kRiffSelectTitle},
    // The captions of these two are crossed over with their parameters, as the module's own panel has them.
    {.item = 1187, .kind = RowKind::Lamp, .parameter = BEATS_IGNORE_TEMPO, .format = vf::Number, .tooltip = 20454,
     .captionPlacement = 2},
    {.item = 1188, .kind = RowKind::Lamp, .parameter = BEATS_IGNORE_CONTROLLERS, .format = vf::Number, .tooltip = 20453,
     .captionPlacement = 2},
    {1189, RowKind::Tracker, BEATS_CHANNEL, vf::MidiChannelOrBasic, 20455},
    {1190, RowKind::Tracker, BEATS_TRIGGER_CHANNEL, vf::MidiChannelOrBasic, 20456},
    {1191, RowKind::Tracker, BEATS_TRIGGER_OFFSET, vf::Number, 20457},
    {.item = MasterArpsPopup::BeatEditorItem, .kind = RowKind::PopupSwitch, .tooltip = 20458, .popup = "BeatEdit"},
};

} // namespace

MasterArpsPopup::MasterArpsPopup(const QString& name, bool topLevel, ControlListener* parent, QWidget* parentWnd)
    : Popup(name, kTemplateId, topLevel, parent, parentWnd), m_ui(std::make_unique<Ui::MasterArpsPopup>())
{
    CreatePopup(*m_ui, QStringLiteral("Master Arps and Beats Settings"), kOwnTooltipId);

    // The beat editor: a child that sends its edits through this popup.
    m_beatEditor = std::make_unique<BeatEditPopup>(QStringLiteral("BeatEdit"), false, this, this);
    // It is added to this popup's controls, which ForgetControls clears in the destructor before
    // the child is freed.
    AddControl(m_beatEditor.get());
}

MasterArpsPopup::~MasterArpsPopup()
{
    // m_beatSwitch is set only in BindControls, so it can still be null here.
    if (m_beatSwitch)
        m_beatSwitch->ClosePopup();
    // The child goes once nothing here reaches it any more.
    ForgetControls();
    m_beatEditor.reset();
}

int MasterArpsPopup::ChannelFormat()
{
    ModuleChannel* channel = GetChannel();
    // With no channel, the plain MIDI channel format is used.
    return channel && channel->HasCapability(CAP_32_CHANNELS) ? vf::MidiChannelPortOrBasic : vf::MidiChannelOrBasic;
}

void MasterArpsPopup::BindControls()
{
    // The beat channels read 1A ... 16B on a 32-channel module.
    const int channelFormat = ChannelFormat();
    // The lambda changes the format of only the two beat channel rows; every other row keeps the
    // format given in the table.
    BindRows(*this, kRows, &GetMasterTriggerSet(), SetUpRowControl, [channelFormat](const ControlRow& row) -> int {
        return row.parameter == BEATS_CHANNEL || row.parameter == BEATS_TRIGGER_CHANNEL ? channelFormat : row.format;
    });
    // The switch is found after binding, from the item its row was bound to, so CloseChildren and
    // Activate can reach it.
    m_beatSwitch = ItemAs<PopupSwitchCtrl>(BeatEditorItem);
}

ControlBase* MasterArpsPopup::ControlOf(int itemId) const
{
    QWidget* w = Item(itemId);
    // Returns nullptr for an item that is not on the form.
    return w ? FindControl(w) : nullptr;
}

void MasterArpsPopup::CloseChildren()
{
    // A selection list open for another control stays where it is.
    if (auto* pattern = ItemAs<SelectCtrl>(PatternItem); pattern->IsOpen())
        pattern->ClosePopup();
    // The beat editor's popup is closed unconditionally, unlike the two selection lists.
    m_beatSwitch->ClosePopup();
    if (auto* riff = ItemAs<SelectCtrl>(RiffItem); riff->IsOpen())
        riff->ClosePopup();
}

void MasterArpsPopup::Show(PopupListener* owner, const QString& title)
{
    // Only a null owner closes the children first; a show with an owner leaves them open.
    if (!owner)
        CloseChildren();
    Popup::Show(owner, title);
}

void MasterArpsPopup::OnClose()
{
    // Closing the window closes the beat editor and any open selection list with it.
    CloseChildren();
}

void MasterArpsPopup::Activate()
{
    Popup::Activate();
    ModuleChannel* channel = GetChannel();
    // Both ways: a module with arps and beats connected after one without shows the switch again.
    m_beatSwitch->setVisible(channel && channel->HasCapability(CAP_ARPS_AND_BEATS));
    // The format is chosen again on each activation, because a different module may have been
    // connected since BindControls, so both beat channel controls get it anew.
    const int format = ChannelFormat();
    ControlOf(BeatChannelItem)->SetValueFormat(format);
    ControlOf(TriggerChannelItem)->SetValueFormat(format);
}
