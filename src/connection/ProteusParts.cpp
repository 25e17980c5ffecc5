// What the parts of the connection ask of it beside the channel (each part's
// own interface: ParameterAccess::Module, ModuleCommandSender::Module,
// DeviceScanner::Port, BeatCache::Module, ConnectSequence::Module), and the
// connection's members that go with them: the device id, the port of a
// channel, the module's signature.

#include "connection/Proteus.h"

#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/ObjectKind.h"
#include "core/Settings.h"
#include "dump/SetupBuffer.h"
#include "module/Capabilities.h"
#include "module/ParameterIds.h"

// ---- The parameter protocol (ParameterAccess) ------------------------------------------------

bool Proteus::SetDeviceId(int id)
{
    // Each call is logged first, including the ones that are then refused.
    TLOG(kLogFlow, u"%s(%d)", u"Proteus::SetDeviceId", id);
    // An out-of-range id such as 128 returns false and leaves m_deviceId, the MASTER_MIDI_ID
    // record and the stored setting unchanged.
    if (id < 0 || id > 127) {
        TLOG(kLogError, u"Refused to set the device id to %d: a device id is 0 to 127", id);
        return false;
    }
    m_deviceId = id;
    // The MASTER_MIDI_ID record is kept in step with the new id. Its current value moves into
    // previousValue before being overwritten, so the record still holds the id it replaced.
    ParamRecord* record = FindParameter(MASTER_MIDI_ID);
    record->previousValue = record->value;
    record->value = id;
    // The id is also kept in the global configuration's DeviceId. The range check above means the
    // unsigned conversion never wraps.
    GetGlobalConfigurations().SetDword(DeviceId, std::uint32_t(id));
    return true;
}

MidiPort* Proteus::PortForChannel(int channel)
{
    // Channels up to 15 use this port, and anything higher uses the alternate port. For example,
    // channel 15 goes through this, while channel 20 goes through GetAlternatePort().
    return channel > 15 ? GetAlternatePort() : this;
}

// Every ParameterModule member forwards to the owning Proteus. Here the owner itself is handed out
// as its ProteusData.
ProteusData& Proteus::ParameterModule::Data()
{
    return m_owner;
}

bool Proteus::ParameterModule::IsReady() const
{
    return m_owner.IsReady();
}

SetupParameters* Proteus::ParameterModule::GetSetupParameters() const
{
    return m_owner.GetSetupParameters();
}

void Proteus::ParameterModule::UpdateBeatDataFromChange(const ParamRecord* record)
{
    m_owner.UpdateBeatDataFromChange(record);
}

MessagePresenter* Proteus::ParameterModule::Presenter() const
{
    return m_owner.Presenter();
}

MidiPort* Proteus::ParameterModule::PortForChannel(int channel)
{
    return m_owner.PortForChannel(channel);
}

int Proteus::ParameterModule::GetWriteDelay() const
{
    return m_owner.GetWriteDelay();
}

const PortServices& Proteus::ParameterModule::Services() const
{
    return m_owner.GetPortServices();
}

// ---- The module's single commands (ModuleCommandSender) --------------------------------------

Proteus::FrontPanelSession::FrontPanelSession(Proteus& owner, const QString& openFailure, const QString& closeFailure)
    : ModuleCommandSender::FrontPanelSession(owner, openFailure, closeFailure)
{
}

// CommandModule forwards each command to the owner in the same way.
int Proteus::CommandModule::GetWriteDelay() const
{
    return m_owner.GetWriteDelay();
}

bool Proteus::CommandModule::GetSkipScreenDump() const
{
    return m_owner.GetSkipScreenDump();
}

const PortServices& Proteus::CommandModule::Services() const
{
    return m_owner.GetPortServices();
}

MessagePresenter* Proteus::CommandModule::Presenter() const
{
    return m_owner.Presenter();
}

ParamRecord* Proteus::CommandModule::FindParameter(int id)
{
    return m_owner.FindParameter(id);
}

bool Proteus::CommandModule::ParameterRequest(ParamRecord* record)
{
    return m_owner.ParameterRequest(record);
}

// The Quiet scope lives until the request returns. A silent reply is therefore not counted toward
// the SilenceWatch run that would make the connection ask the module who it is.
bool Proteus::CommandModule::ParameterRequestMayGoUnanswered(ParamRecord* record)
{
    SilenceWatch::Quiet quiet(m_owner.m_silence);
    return m_owner.ParameterRequest(record);
}

bool Proteus::CommandModule::ParameterEdit(ParamRecord* record)
{
    return m_owner.ParameterEdit(record);
}

bool Proteus::CommandModule::ScanDevices(std::vector<std::pair<int, ScannedDevice>>& devices, bool& duplicate)
{
    return m_owner.ScanDevices(devices, duplicate);
}

bool Proteus::CommandModule::GetDeviceSignature(ScannedDevice& signature) const
{
    return m_owner.GetDeviceSignature(signature);
}

ProteusData& Proteus::CommandModule::Data()
{
    return m_owner;
}

// The owner serves as the command sender's ModuleLink.
ModuleLink* Proteus::CommandModule::Link()
{
    return &m_owner;
}

// ---- The device scan (DeviceScanner) ---------------------------------------------------------

bool Proteus::GetDeviceSignature(ScannedDevice& signature) const
{
    // The signature is read from the hardware configuration already held, not from a new request,
    // so this always returns true.
    signature.familyMember = hardwareConfig.familyMember;
    signature.revision = hardwareConfig.GetRevision();
    // The list is cleared first so repeated calls give the SIMM ids once each, in the
    // configuration's slot order.
    signature.simmIds.clear();
    for (const SimmSlot& slot : hardwareConfig.GetSimms())
        signature.simmIds.push_back(slot.simmId);
    return true;
}

ReplyResult Proteus::DeviceScannerPort::ExchangeMayGoUnanswered(const SysExMessage& request, const ExpectedReply& expected)
{
    // A scan asks device ids that may have no module behind them.
    SilenceWatch::Quiet quiet(m_owner.m_silence);
    return m_owner.Exchange(request, expected);
}

bool Proteus::DeviceScannerPort::PumpMessages()
{
    return m_owner.PumpMessages();
}

bool Proteus::DeviceScannerPort::DispatchArrived()
{
    return m_owner.DispatchArrived();
}

void Proteus::DeviceScannerPort::NotifyWaiting()
{
    m_owner.NotifyWaiting();
}

const PortServices& Proteus::DeviceScannerPort::Services() const
{
    return m_owner.GetPortServices();
}

unsigned Proteus::DeviceScannerPort::GetTimeout() const
{
    return m_owner.GetTimeout();
}

int Proteus::DeviceScannerPort::SwapDeviceId(int id)
{
    // This swaps only m_deviceId, the id later requests are addressed to, and returns the previous
    // id so the scanner can put it back. Unlike SetDeviceId, it performs no range check, updates
    // no parameter record and stores no setting.
    const int before = m_owner.m_deviceId;
    m_owner.m_deviceId = id;
    return before;
}

// ---- The beat data cache (BeatCache) ---------------------------------------------------------

ParamRecord* Proteus::BeatCacheModule::FindParameter(int id)
{
    return m_owner.FindParameter(id);
}

bool Proteus::BeatCacheModule::ParameterRequest(ParamRecord* record)
{
    return m_owner.ParameterRequest(record);
}

bool Proteus::BeatCacheModule::ParameterEdit(ParamRecord* record)
{
    return m_owner.ParameterEdit(record);
}

bool Proteus::BeatCacheModule::GetChannelPreset(int channel, int& romId, int& presetNumber)
{
    return m_owner.GetChannelPreset(channel, romId, presetNumber);
}

bool Proteus::BeatCacheModule::DownloadRiffData(int simmId, int preset, int& riffSimm, int& riffNumber,
                                                QString& riffName)
{
    return m_owner.DownloadRiffData(simmId, preset, riffSimm, riffNumber, riffName);
}

int Proteus::BeatCacheModule::GetCurrentLayer() const
{
    return m_owner.GetCurrentLayer();
}

QString Proteus::BeatCacheModule::PresetName(int romId, int presetNumber)
{
    // A preset name is looked up as a SIMM object of kind OBJECT_PRESET, by ROM id and preset
    // number.
    return m_owner.GetSimmObjectName(OBJECT_PRESET, romId, presetNumber);
}

ModuleLink* Proteus::BeatCacheModule::ProgressOwner()
{
    return &m_owner;
}

// ---- The connect sequence (ConnectSequence) --------------------------------------------------

bool Proteus::ConnectSequenceModule::IsReady() const
{
    return m_owner.IsReady();
}

bool Proteus::ConnectSequenceModule::IdentifyDevice()
{
    return m_owner.IdentifyDevice();
}

void Proteus::ConnectSequenceModule::LoadAllParameters()
{
    // Whether the arp and beat parameters are loaded depends on the module's CAP_ARPS_AND_BEATS
    // capability.
    m_owner.LoadAllParameters(m_owner.HasCapability(CAP_ARPS_AND_BEATS));
    // The basic channel, preset select and layer select are added to AllParameters whatever the
    // load included. InsertIfAbsent keeps each one from being listed twice.
    for (ParameterId id : {MULTIMODE_BASIC_CHANNEL, PRESET_SELECT, LAYER_SELECT})
        m_owner.AllParameters.InsertIfAbsent(*m_owner.FindParameter(id));
}

bool Proteus::ConnectSequenceModule::LoadCacheConfiguration()
{
    return m_owner.LoadCacheConfiguration();
}

bool Proteus::ConnectSequenceModule::RequestWithRange(int id, QString& name)
{
    ParamRecord* record = m_owner.FindParameter(id);
    // The record's name is handed back whether or not the request was answered.
    const bool answered = m_owner.ParameterRequestWithMinMax(record);
    name = record->name;
    return answered;
}

bool Proteus::ConnectSequenceModule::LoadUserData()
{
    return m_owner.LoadUserData();
}

void Proteus::ConnectSequenceModule::LoadSetupBuffer()
{
    m_owner.GetSetupBuffer()->OnConnect();
}

void Proteus::ConnectSequenceModule::UpdateBeatDataCache()
{
    m_owner.UpdateBeatDataCache();
}

void Proteus::ConnectSequenceModule::MakeReady()
{
    // Ready is set before the connected notification, so the listeners see a ready module.
    m_owner.SetReady(true);
    // The listeners' first display and the basic channel's distribution after
    // it are one display: what the first asked, the second is answered.
    Display display(&m_owner);
    m_owner.NotifyDeviceConnected();
    // The basic channel is distributed only if the module is still ready once
    // NotifyDeviceConnected has returned.
    if (m_owner.IsReady())
        m_owner.DistributeParameterChanged(m_owner.FindParameter(MULTIMODE_BASIC_CHANNEL));
}

void Proteus::ConnectSequenceModule::ForgetSimm(int simmId)
{
    // This drops the SIMM's entry from simmMap by its id.
    m_owner.simmMap.erase(simmId);
}

void Proteus::ConnectSequenceModule::ClosePort()
{
    m_owner.ClosePort();
}

bool Proteus::ConnectSequenceModule::MidiSystemLost()
{
    return m_owner.MidiSystemLost();
}

void Proteus::ConnectSequenceModule::Warn(const QString& text)
{
    // The warning goes through the connection's own presenter with no owner window, using an OK
    // button and a warning icon. It is also logged, with the given text filling the kPlainText
    // string.
    ShowMessageWith(m_owner.Presenter(), nullptr, msgbox::Ok | msgbox::IconWarning, true, kPlainText, text);
}

void Proteus::ConnectSequenceModule::TraceAnsweredEarlier(std::span<const std::uint8_t> request)
{
    // The request's bytes are traced with a label marking them as already answered during this
    // connect.
    m_owner.TraceMessage(u"Proteus::AnsweredEarlier - answered earlier in this connect", request.data(),
                         request.size());
}
