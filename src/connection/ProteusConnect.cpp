// The connection's steps of the connect sequence (identity, user data, every
// parameter's range and value), the connect and disconnect notifications.

#include "connection/Proteus.h"

#include "core/Format.h"
#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/ProgramEnd.h"
#include "core/Settings.h"
#include "core/StringIds.h"
#include "dump/SetupBuffer.h"
#include "module/Capabilities.h"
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

} // namespace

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
    // The module may be another one: its layout is learned or read anew.
    m_linkState.dump.presetLayout.clear();
    m_linkState.dump.presetLayoutLearnedAgain = false;
    m_connectSequence.Run(testUI);
}

void Proteus::OnDisconnect()
{
    TLOG(kLogFlow, u"%s()", u"Proteus::OnDisconnect");
    TLOG(kLogNotice, u"MIDI port disconnected");
    // Ports this connection closes are closed before the notification comes:
    // one still open was closed by the MIDI system (the module's port went away).
    const bool portLost = IsInputOpen() || IsOutputOpen();
    const bool systemLost = portLost && MidiSystemLost();
    // What a running display had read came from the module that went away.
    if (m_displayAnswers.Active())
        m_displayAnswers.Start();
    m_connectSequence.PortClosed();
    NotifyDeviceDisconnected();
    SetReady(false);
    GetSetupBuffer()->OnDisconnect();
    SetConnected(false);
    MidiPort::OnDisconnect();
    if (portLost)
        ModuleLost(systemLost ? QStringLiteral("the module's ports were lost with it")
                              : QStringLiteral("the MIDI system reported its port closed"),
                   systemLost);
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
    bool identified = GetDeviceDetails(maker, family, member, revision);
    if (!identified && !testUI && !m_silence.Lost() && m_connectSequence.AskAgain(QStringLiteral("the identity")))
        identified = GetDeviceDetails(maker, family, member, revision);
    if (!identified && !testUI) {
        // A module found gone during the request (its loss, or the MIDI
        // system's, was told then) is not told a second time.
        if (m_silence.Lost())
            return false;
        // No answer since the MIDI system itself went away (its server
        // stopped or gone) is told as that, not as a device that does not
        // respond: the module may be fine, and what brings it back is the
        // MIDI system running again, not a look at the cables.
        const bool systemLost = MidiSystemLost();
        if (systemLost)
            TLOG(kLogError, u"The module did not answer who it is: the MIDI system went away");
        ClosePort();
        ShowMessageWith(Presenter(), nullptr, msgbox::Ok | msgbox::IconWarning, true,
                        systemLost ? kMidiSystemWentAway : kDeviceNotResponding);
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
    bool configured = GetHardwareConfiguration(count, simmSlots);
    if (!configured && !testUI && m_connectSequence.AskAgain(QStringLiteral("the ROM configuration")))
        configured = GetHardwareConfiguration(count, simmSlots);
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
    progress.Succeeded();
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
    // Groups that failed were logged by their requests and are counted for
    // the user; a connect cut short did not end well.
    if (!ConnectAborted())
        progress.Succeeded();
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
