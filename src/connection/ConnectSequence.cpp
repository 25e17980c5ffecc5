// The connect sequence: from the connect notification to a ready connection
// whose listeners have been told, and the disconnect.

#include "connection/ConnectSequence.h"

#include "connection/Proteus.h"

#include "core/Format.h"
#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "dump/SetupBuffer.h"
#include "core/ProgramEnd.h"
#include "module/ModuleModels.h"
#include "module/ParameterIds.h"
#include "module/StackedProgress.h"

#include <optional>

namespace {

constexpr unsigned kLoadingUserData = 240;
constexpr unsigned kCheckingHardware = 249;
constexpr unsigned kSettingUpModule = 250;
constexpr unsigned kGetting = 251;
constexpr unsigned kNotAProteus = 256;
/// "The connection to the module was closed: %s. ...", with the reason.
constexpr unsigned kConnectGivenUp = 332;

bool TestUIOn()
{
    return GetGlobalConfigurations().GetDword(TestUI) != 0;
}

} // namespace

// ---- The sequence ---------------------------------------------------------------------------

void ConnectSequence::Run(bool testUI)
{
    m_running = true;
    m_simmsRead = false;
    m_namesProbed.clear();
    m_answers.Start();
    m_simmsAdded.clear();
    m_parametersNotLoaded = 0;
    m_userNamesNotLoaded = 0;
    m_failure.clear();
    m_failureTold = false;
    bool ok = m_module.IdentifyDevice() || testUI;
    if (ok && !Aborted())
        ok = RunSteps(testUI);
    m_running = false;
    m_simmsRead = false;
    m_namesProbed.clear();
    m_answers.Stop();

    // An end of the program leaves the ports to the shutdown, and the user
    // is not told: nothing is kept of what this connect learned.
    if (ProgramEnding()) {
        TLOG(kLogNotice, u"The connect to the module stopped: Tabrine is ending");
        ForgetSimmsAdded();
        return;
    }
    // A disconnect dispatched from inside one of the sequence's waits has
    // already told the listeners; nothing may call the connection ready after it.
    if (ok && !Aborted()) {
        m_simmsAdded.clear();
        m_module.MakeReady();
        if (m_module.IsReady() && m_parametersNotLoaded > 0)
            ReportParametersNotLoaded();
        if (m_module.IsReady() && m_userNamesNotLoaded > 0)
            m_module.Warn(Format(u"%d of the user bank's names did not come while connecting and are shown "
                                 u"blank. Connect again to load them.",
                                 m_userNamesNotLoaded));
        return;
    }
    // A refusal of the module closed the ports after telling the user; any
    // other loss of the connection is the reason whatever step it broke.
    if (Aborted() && !m_failureTold) {
        TLOG(kLogError, u"The connection was lost while connecting to the module");
        m_failure = QStringLiteral("the MIDI connection was lost");
    }
    ForgetSimmsAdded();
    m_module.ClosePort();
    // The ports are there and were open: the title says the module is not
    // connected, not that there is no port.
    m_givenUp = true;
    ReportGivenUp();
}

bool ConnectSequence::Aborted() const
{
    return !m_module.IsConnected() || ProgramEnding();
}

bool ConnectSequence::GiveUp(const QString& reason)
{
    if (m_failure.isEmpty())
        m_failure = reason;
    return false;
}

void ConnectSequence::ReportGivenUp()
{
    // The failing step logged its details; the user hears of the closed
    // connection once, whatever failed on the way.
    if (m_failureTold || m_failure.isEmpty())
        return;
    m_module.Warn(Format(LoadResourceString(kConnectGivenUp), m_failure));
    m_failure.clear();
}

bool ConnectSequence::RunSteps(bool testUI)
{
    m_module.LoadAllParameters();
    if (Aborted())
        return false;

    if (!m_module.LoadCacheConfiguration() && !testUI)
        return GiveUp(QStringLiteral("the ROM names and parameter ranges could not be read"));
    if (Aborted())
        return false;

    for (ParameterId id : {MULTIMODE_BASIC_CHANNEL, PRESET_SELECT, LAYER_SELECT}) {
        QString name;
        if (!m_module.RequestWithRange(id, name) && !testUI)
            return GiveUp(QStringLiteral("the module did not answer the request for %1").arg(name));
        if (Aborted())
            return false;
    }

    if (!m_module.LoadUserData() && !testUI)
        return GiveUp(QStringLiteral("the names of the user bank could not be read"));
    if (Aborted())
        return false;

    m_module.LoadSetupBuffer();
    if (Aborted())
        return false;
    m_module.UpdateBeatDataCache();
    return !Aborted();
}

void ConnectSequence::ForgetSimmsAdded()
{
    // Their names were being learned when the sequence ended: an entry kept
    // now would never be filled, since a later connect only adds what is missing.
    for (int simmId : m_simmsAdded)
        m_module.ForgetSimm(simmId);
    m_simmsAdded.clear();
}

void ConnectSequence::ReportParametersNotLoaded()
{
    m_module.Warn(Format(u"%d of the module's settings could not be read while connecting. The editor shows "
                         u"defaults for them, which may not be what the module holds. Check the MIDI connection "
                         u"and connect again to load them.",
                         m_parametersNotLoaded));
}

const ReplyResult* ConnectSequence::AnsweredEarlier(std::span<const std::uint8_t> request,
                                                    const ExpectedReply& expected)
{
    const ReplyResult* answered = m_answers.Find(request, expected);
    if (answered)
        m_module.TraceAnsweredEarlier(request);
    return answered;
}

// ---- The connection's steps -----------------------------------------------------------------

void Proteus::OnConnect()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::OnConnect");
    TLOG(kLogNotice, u"MIDI port connected");
    MidiPort::OnConnect();
    SetConnected(true);
    // There is no main-window title at this layer; the listeners hear of the
    // connection once it is ready.

    const bool testUI = TestUIOn();
    // Without a module every step fails and counts as done; the dumps among
    // them must not put up a message box each.
    std::optional<SuppressWarningMessages> quiet;
    if (testUI)
        quiet.emplace(this);
    m_linkState.dump.namesMissedInARow = 0;
    m_connectSequence.Run(testUI);
}

void Proteus::OnDisconnect()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::OnDisconnect");
    TLOG(kLogNotice, u"MIDI port disconnected");
    // Ports this connection closes are closed before the notification comes:
    // one still open was closed by the MIDI system (the module's port went away).
    const bool portLost = IsInputOpen() || IsOutputOpen();
    // What a running display had read came from the module that went away.
    if (m_displayAnswers.Active())
        m_displayAnswers.Start();
    NotifyDeviceDisconnected();
    SetReady(false);
    GetSetupBuffer()->OnDisconnect();
    SetConnected(false);
    MidiPort::OnDisconnect();
    if (portLost)
        ModuleLost(QStringLiteral("the MIDI system reported its port closed"));
}

bool Proteus::IdentifyDevice()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::IdentifyDevice");
    StackedProgress progress(this, true, 0, 7, LoadResourceString(kCheckingHardware));
    const bool testUI = TestUIOn();
    if (!ReadyToSend(QStringLiteral("Proteus::IdentifyDevice")) && !testUI)
        return m_connectSequence.GiveUp(QStringLiteral("the MIDI ports were not ready"));

    int maker = EMU_MANUFACTURER_ID;
    int family = PROTEUS_FAMILY_CODE;
    int member = 3;
    QString revision;
    if (!GetDeviceDetails(maker, family, member, revision) && !testUI) {
        ClosePort();
        ShowMessageWith(Presenter(), nullptr, msgbox::Ok | msgbox::IconWarning, true, kDeviceNotResponding);
        m_connectSequence.FailureTold();
        return false;
    }
    if ((maker != EMU_MANUFACTURER_ID || family != PROTEUS_FAMILY_CODE) && !testUI) {
        ClosePort();
        ShowMessageWith(Presenter(), nullptr, msgbox::Ok | msgbox::IconWarning, true, kNotAProteus);
        m_connectSequence.FailureTold();
        return false;
    }
    if (testUI) {
        maker = EMU_MANUFACTURER_ID;
        family = PROTEUS_FAMILY_CODE;
        member = 3;
        revision = QStringLiteral("2.26");
    }

    // The probe's model tests read the member just identified; the identity
    // and the ROM SIMMs tell whether the stored capabilities are this module's.
    hardwareConfig.manufacturer = maker;
    hardwareConfig.family = family;
    hardwareConfig.familyMember = member;
    hardwareConfig.SetRevision(revision);
    int count = 0;
    std::array<SimmSlot, HardwareConfig::kMaxSimms> simmSlots{};
    const bool configured = GetHardwareConfiguration(count, simmSlots);
    if (!configured && !testUI)
        return m_connectSequence.GiveUp(QStringLiteral("the module did not tell its ROM configuration"));
    if (!CheckCapabilities(std::span<const SimmSlot>(simmSlots.data(), size_t(count))) && !testUI) {
        ClosePort();
        return false;
    }
    if (ConnectAborted())
        return false;

    progress.SetText(LoadResourceString(kSettingUpModule));
    progress.Step();

    if (const int simulate = int(GetGlobalConfigurations().GetDword(Simulate)); simulate != 0) {
        hardwareConfig.familyMember = simulate;
        hardwareConfig.SetRevision(QString::fromUtf16(ModelOf(simulate).revision));
    }
    TLOG(kLogDeviceDetail, u"Device - Manufacturer %d, Family %d, Family Number %d, Revision %s, Device %s",
         hardwareConfig.manufacturer, hardwareConfig.family, hardwareConfig.familyMember,
         hardwareConfig.GetRevision(), GetModuleName());

    if (!configured)
        return false;

    const bool arps = HasCapability(CAP_ARPS_AND_BEATS);
    for (int i = 0; i < count && i < HardwareConfig::kMaxSimms; ++i) {
        SimmSlot& slot = simmSlots[size_t(i)];
        const bool rom = slot.simmId != 0;
        progress.SetText(u"%s %s", LoadResourceString(kGetting), GetSimmName(slot.simmId));
        progress.Step();
        slot.arps = arps ? GetRomObjectCount(OBJECT_ARP, slot.simmId) : 0;
        slot.setups = GetRomObjectCount(OBJECT_SETUP, slot.simmId);
        slot.demos = GetRomObjectCount(OBJECT_DEMO, slot.simmId);
        slot.riffs = rom ? GetRomObjectCount(OBJECT_RIFF, slot.simmId) : 0;
        slot.flag = rom ? 1 : 0;
        if (ConnectAborted())
            return false;
        if (!FindSimmData(slot.simmId)) {
            AddSimmData(TPtr<_SimmData>(new _SimmData(slot.simmId, slot.presets, slot.instruments, slot.arps,
                                                      slot.setups, slot.demos, slot.riffs, slot.flag)));
            m_connectSequence.SimmAdded(slot.simmId);
        }
    }

    hardwareConfig.SetSimms(std::span<const SimmSlot>(simmSlots.data(), size_t(count)));
    m_connectSequence.SimmsRead();
    TLOG(kLogDeviceDetail, u"Device has %d SIMMs", hardwareConfig.GetSimmCount());
    for (const auto& [simmId, simm] : simmMap) {
        TLOG(kLogDeviceDetail, u"SIMM %s (%d) - %d presets, %d instruments, %d arps, %d setups, %d demos, %d riffs",
             GetSimmName(simmId), simmId, simm->GetCount(OBJECT_PRESET), simm->GetCount(OBJECT_INSTRUMENT),
             simm->GetCount(OBJECT_ARP), simm->GetCount(OBJECT_SETUP), simm->GetCount(OBJECT_DEMO),
             simm->GetCount(OBJECT_RIFF));
    }
    return true;
}

bool Proteus::LoadUserData()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::LoadUserData");
    const bool testUI = TestUIOn();

    ParamRecord* layer = FindParameter(LAYER_SELECT);
    layer->previousValue = layer->value;
    layer->value = 0;
    ParameterEdit(layer);

    if (testUI && !hardwareConfig.FindSimm(0)) {
        SimmSlot user;
        user.simmId = 0;
        user.presets = 512;
        user.arps = 100;
        user.setups = 64;
        if (!FindSimmData(0)) {
            AddSimmData(TPtr<_SimmData>(new _SimmData(0, 512, 0, 100, 64, 0, 0, 0)));
            m_connectSequence.SimmAdded(0);
        }
        hardwareConfig.AddSimm(user);
    }

    int total = 0;
    for (ParameterCache* collection : GetParameterCollections())
        total += collection->Count();
    const SimmSlot* userSlot = hardwareConfig.FindSimm(0);
    if (userSlot)
        total += userSlot->presets + userSlot->instruments + userSlot->arps + userSlot->setups + userSlot->demos
               + userSlot->riffs;
    StackedProgress progress(this, true, 0, total, LoadResourceString(kLoadingUserData));

    if (userSlot) {
        if (testUI) {
            _SimmData* user = FindSimmData(0);
            const _SimmData* source = nullptr;
            for (const SimmSlot& slot : hardwareConfig.GetSimms()) {
                if (slot.simmId != 0 && slot.presets >= userSlot->presets) {
                    source = FindSimmData(slot.simmId);
                    if (source)
                        break;
                }
            }
            if (!source)
                source = FindSimmData(4);
            if (user) {
                for (int i = 0; i < user->GetCount(OBJECT_PRESET); ++i)
                    user->SetName(OBJECT_PRESET, i, source ? source->GetName(OBJECT_PRESET, i) : QString());
                for (int i = 0; i < user->GetCount(OBJECT_ARP); ++i)
                    user->SetName(OBJECT_ARP, i, QString());
                std::map<int, QString> setupNames;
                GlobalResources* resources = TheGlobalResources();
                if (resources)
                    resources->GetSetupNames(setupNames);
                for (int i = 0; i < user->GetCount(OBJECT_SETUP); ++i) {
                    auto it = setupNames.find(i);
                    QString name = it != setupNames.end() ? it->second : QStringLiteral("User Setup");
                    if (it == setupNames.end() && resources)
                        resources->SetSetupName(i, name);
                    user->SetName(OBJECT_SETUP, i, name);
                }
            }
        } else {
            const int blankBefore = m_linkState.dump.namesNotAnswered;
            if (!LoadSimmNames(progress, *userSlot))
                return false;
            m_connectSequence.SetUserNamesNotLoaded(m_linkState.dump.namesNotAnswered - blankBefore);
        }
    }

    const bool arps = HasCapability(CAP_ARPS_AND_BEATS);
    struct Group {
        unsigned title;
        ParameterCache* collection;
        bool needsArps;
    };
    const Group before[] = {{241, &MasterParameters, false}, {242, &MasterArpParameters, true}};
    const Group after[] = {{243, &MultimodeParameters, false}, {244, &ArpPatternParameters, true},
                           {245, &BeatParameters, true},       {246, &PresetParameters, false},
                           {247, &PresetArpParameters, true},  {248, &LayerParameters, false}};
    auto run = [&](const Group& group) {
        if (group.needsArps && !arps)
            return;
        if (ConnectAborted())
            return;
        progress.SetText(LoadResourceString(group.title));
        RetrieveParameters(progress, *group.collection); // a failing group was logged by its request
    };
    for (const Group& group : before)
        run(group);
    if (!ConnectAborted() && !ParameterRequestWithMinMax(FindParameter(MULTIMODE_BASIC_CHANNEL)))
        m_connectSequence.ParameterNotLoaded();
    for (const Group& group : after)
        run(group);
    return true;
}

bool Proteus::RetrieveParameters(StackedProgress& progress, ParameterCache& collection)
{
    TLOG(kLogFlow, u"%s()", u"Proteus::RetrieveParameters");
    const bool testUI = TestUIOn();
    bool all = true;
    for (auto& [id, record] : collection) {
        if (const ParamRecord* cached = AllParameters.Find(id)) {
            record.minimum = cached->minimum;
            record.maximum = cached->maximum;
            record.defaultValue = cached->defaultValue;
            record.readOnly = cached->readOnly;
            record.previousValue = record.value;
            record.value = record.defaultValue;
        }
        // One record that did not come (its request logged why) leaves the
        // others of its group to be read all the same.
        if (!ParameterRequestWithMinMax(&record) && !testUI) {
            all = false;
            m_connectSequence.ParameterNotLoaded();
        }
        if (ConnectAborted())
            return false;
        progress.Step();
    }
    return all;
}

// ---- The connection's side ------------------------------------------------------------------

bool Proteus::ConnectSequenceModule::IsConnected() const
{
    return m_owner.IsConnected();
}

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
    m_owner.LoadAllParameters(m_owner.HasCapability(CAP_ARPS_AND_BEATS));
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
    m_owner.SetReady(true);
    // The listeners' first display and the basic channel's distribution after
    // it are one display: what the first asked, the second is answered.
    Display display(&m_owner);
    m_owner.NotifyDeviceConnected();
    if (m_owner.IsReady())
        m_owner.DistributeParameterChanged(m_owner.FindParameter(MULTIMODE_BASIC_CHANNEL));
}

void Proteus::ConnectSequenceModule::ForgetSimm(int simmId)
{
    m_owner.simmMap.erase(simmId);
}

void Proteus::ConnectSequenceModule::ClosePort()
{
    m_owner.ClosePort();
}

void Proteus::ConnectSequenceModule::Warn(const QString& text)
{
    ShowMessageWith(m_owner.Presenter(), nullptr, msgbox::Ok | msgbox::IconWarning, true, kPlainText, text);
}

void Proteus::ConnectSequenceModule::TraceAnsweredEarlier(std::span<const std::uint8_t> request)
{
    m_owner.TraceMessage(u"Proteus::AnsweredEarlier - answered earlier in this connect", request.data(),
                         request.size());
}
