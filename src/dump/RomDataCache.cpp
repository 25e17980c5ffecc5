// Object counts of the ROM SIMMs (probed by name requests once per ROM and
// configuration, kept in the settings store under "ROMData") and the loading
// of every object name into the SIMMs' name caches.
#include "core/Format.h"
#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/ObjectKind.h"
#include "core/RegistryKey.h"
#include "core/Settings.h"
#include "dump/RomDataCache.h"
#include "core/ProgramEnd.h"
#include "module/StackedProgress.h"

#include <map>

namespace {

/// Names that do not come one after the other before the load takes the
/// module for gone: one reply that comes late or not at all only misses its name.
constexpr int kUnansweredNamesInARow = 3;

/// The highest index the count probe asks for: a ROM with more objects is
/// counted as this plus one.
int ProbeLimit(int kind)
{
    return kind == OBJECT_ARP ? 600 : 1000;
}

/// The module's name for an object that is not there, by kind.
bool IsPlaceholderName(int kind, const QString& name)
{
    switch (kind) {
    case OBJECT_ARP:
        return name.startsWith(u"(not instld)");
    case OBJECT_DEMO:
        return name.startsWith(u"SSSSSSSSSSSSSSSS");
    case OBJECT_RIFF:
        // Case-sensitive: "Ff..." is a real riff.
        return name.size() >= 2 && name[0] == u'f' && name[1] == u'f';
    default:
        return false;
    }
}

/// "Software\Brimcote Limited\Tabrine\<configuration>\ROMData\<simmId>";
/// empty when no configuration key is open.
QString RomDataKeyPath(int simmId)
{
    const QString base = GetGlobalConfigurations().KeyPath();
    return base.isEmpty() ? QString() : Format(u"%s\\ROMData\\%d", base, simmId);
}

void ApplyMappings(const std::map<QString, QString>& mappings, QString& name)
{
    for (const auto& [from, to] : mappings) {
        // An empty key would put the replacement between every two characters.
        if (!from.isEmpty())
            name.replace(from, to);
    }
}

} // namespace

RomDataCache::ObjectProbe RomDataCache::ProbeObject(int kind, int simmId, int index)
{
    // Missing objects are the normal end of a count: their failed requests are no warnings.
    ModuleLink::SuppressWarningMessages quiet(&m_link);
    const std::uint64_t errorsBefore = m_link.GetModuleErrorCount();
    bool ok = false;
    QString name;
    if (!m_link.GetObjectName(kind, simmId, index, ok, name))
        return m_link.GetModuleErrorCount() != errorsBefore ? ObjectProbe::Missing : ObjectProbe::NoAnswer;
    if (!ok || IsPlaceholderName(kind, name))
        return ObjectProbe::Missing;
    if (ModuleLink::ProbedNames* probed = m_link.NamesProbedByConnect())
        (*probed)[{kind, simmId, index}] = name;
    return ObjectProbe::Present;
}

bool RomDataCache::IsObjectPresent(int kind, int simmId, int index)
{
    return ProbeObject(kind, simmId, index) == ObjectProbe::Present;
}

int RomDataCache::GetRomObjectCount(int kind, int simmId, bool* complete)
{
    if (complete)
        *complete = true;
    if (kind == OBJECT_ARP && simmId == 0)
        return 100;
    if (kind == OBJECT_SETUP)
        return simmId == 0 ? 64 : 0;

    const int limit = ProbeLimit(kind);
    const QString valueName = ObjectKindName(kind);
    RegistryKey key(Services().settings);
    const QString keyPath = RomDataKeyPath(simmId);
    if (!keyPath.isEmpty())
        key.Open(keyPath, true); // a key that cannot be opened only means probing every time
    if (key.IsOpen()) {
        constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
        const std::uint32_t stored = key.ReadDword(valueName, kUnknown);
        if (stored != kUnknown) {
            if (stored <= std::uint32_t(limit + 1)) {
                m_state.unansweredCounts.erase({simmId, kind});
                return int(stored);
            }
            TLOG(kLogError, u"The stored %s count %u of SIMM %d is more than a ROM can hold; counting again", valueName,
                 stored, simmId);
        }
    }

    // Each probe either finds the object, finds it missing, or gets no clear
    // answer; then the count is unknown, and storing a guess would keep it
    // wrong for every later connection.
    // The search comes back to some indexes: each is asked once.
    bool answered = true;
    std::map<int, bool> probed;
    auto present = [&](int index) {
        if (!answered)
            return false;
        if (const auto known = probed.find(index); known != probed.end())
            return known->second;
        switch (ProbeObject(kind, simmId, index)) {
        case ObjectProbe::Present:
            probed[index] = true;
            return true;
        case ObjectProbe::Missing:
            probed[index] = false;
            return false;
        case ObjectProbe::NoAnswer:
            break;
        }
        answered = false;
        return false;
    };

    int count = 0;
    if (present(0)) {
        // Halve down from the limit to an index that is present, then search
        // between it and the last absent one. Objects are taken to be numbered
        // from 0 without gaps.
        int probe = limit;
        int high = limit;
        while (answered && high > 0 && !present(probe)) {
            high = probe;
            probe /= 2;
        }
        int low = probe;
        while (answered && low < high) {
            const int mid = low + (high - low) / 2;
            if (present(mid))
                low = mid + 1;
            else
                high = mid - 1;
        }
        count = present(low) ? low + 1 : low;
    }
    if (!answered) {
        TLOG(kLogError, u"Could not count the %s objects of SIMM %d: the module stopped answering", valueName, simmId);
        if (complete)
            *complete = false;
        m_state.unansweredCounts.insert({simmId, kind});
        return 0;
    }
    m_state.unansweredCounts.erase({simmId, kind});
    if (key.IsOpen())
        key.WriteDword(valueName, std::uint32_t(count));
    return count;
}

RomDataCache::NameLoad::NameLoad(RomDataCache& cache) : m_cache(cache), m_outermost(!cache.m_loadingNames)
{
    if (m_outermost) {
        m_cache.m_loadingNames = true;
        m_cache.m_state.namesMissedInARow = 0;
    }
}

RomDataCache::NameLoad::~NameLoad()
{
    if (m_outermost) {
        m_cache.m_loadingNames = false;
        m_cache.m_missedNames.clear();
    }
}

bool RomDataCache::NameLoad::Finish()
{
    return !m_outermost || m_cache.AskMissedNamesAgain();
}

bool RomDataCache::LoadObjectNames(StackedProgress& progress, const TPtr<_SimmData>& simm, int kind, int simmId,
                              int count)
{
    TLOG(kLogFlow, u"%s(%d, %d, %d)", u"RomDataCache::LoadObjectNames", kind, simmId, count);
    NameLoad load(*this);
    for (int index = 0; index < count; ++index) {
        bool ok = false;
        QString name;
        // A name the count found in this connect is not asked for again.
        const ModuleLink::ProbedNames* probed = m_link.NamesProbedByConnect();
        if (const auto found = probed ? probed->find({kind, simmId, index}) : ModuleLink::ProbedNames::const_iterator();
            probed && found != probed->end()) {
            name = found->second;
        } else if (!m_link.GetObjectName(kind, simmId, index, ok, name)) {
            // Its request logged why; the name keeps what it held and is counted.
            if (!m_link.IsConnected() || ProgramEnding()
                || ++m_state.namesMissedInARow >= kUnansweredNamesInARow) {
                m_state.namesMissedInARow = 0;
                return false;
            }
            ++m_state.namesNotAnswered;
            m_missedNames.push_back({simm, kind, simmId, index});
            progress.Step();
            continue;
        } else {
            m_state.namesMissedInARow = 0;
        }
        StoreName(simm, kind, simmId, index, name);
        progress.Step();
    }
    return load.Finish();
}

void RomDataCache::StoreName(const TPtr<_SimmData>& simm, int kind, int simmId, int index, QString name)
{
    const QString kindName = ObjectKindName(kind);
    const QString device = GetGlobalConfigurations().KeyName();
    if (!m_mappings || m_mappings->kind != kind || m_mappings->simmId != simmId) {
        m_mappings = Mappings{kind, simmId, {}, {}};
        if (GlobalResources* resources = TheGlobalResources()) {
            resources->GetObjectMappings(device, kindName, m_mappings->object);
            resources->GetSimmMappings(device, kindName, simmId, m_mappings->simm);
        }
    }
    QString mapped;
    if (GlobalResources* resources = TheGlobalResources();
        resources && resources->GetMappedObjectName(device, kindName, simmId, index, mapped))
        name = mapped;
    ApplyMappings(m_mappings->simm, name);
    ApplyMappings(m_mappings->object, name);
    if (simm)
        simm->SetName(ObjectKind(kind), index, name);
}

bool RomDataCache::AskMissedNamesAgain()
{
    // One more request for each name that did not come, in the order they
    // were asked; a name that does not come this time either stays counted.
    // Three in a row that do not come end the pass: the module is taken for
    // gone, as in the load itself.
    const std::vector<MissedName> missed = std::move(m_missedNames);
    m_missedNames.clear();
    if (missed.empty())
        return true;
    TLOG(kLogNotice, u"Asking once more for %d object names that did not come", int(missed.size()));
    int inARow = 0;
    for (const MissedName& m : missed) {
        if (!m_link.IsConnected() || ProgramEnding())
            return false;
        bool ok = false;
        QString name;
        if (!m_link.GetObjectName(m.kind, m.simmId, m.index, ok, name)) {
            if (++inARow >= kUnansweredNamesInARow)
                break;
            continue;
        }
        inARow = 0;
        --m_state.namesNotAnswered;
        StoreName(m.simm, m.kind, m.simmId, m.index, name);
    }
    return true;
}

bool RomDataCache::LoadSimmNames(StackedProgress& progress, const SimmSlot& slot)
{
    TLOG(kLogFlow, u"%s(%d)", u"RomDataCache::LoadSimmNames", slot.simmId);
    NameLoad load(*this);
    const auto found = m_data.simmMap.find(slot.simmId);
    if (found == m_data.simmMap.end())
        return true;
    const TPtr<_SimmData> simm = found->second;
    const QString simmName = m_data.GetSimmName(slot.simmId);

    struct KindRow {
        int kind;
        const char16_t* plural;
        int count;
    };
    const KindRow rows[] = {
        {OBJECT_PRESET, u"Presets", slot.presets}, {OBJECT_INSTRUMENT, u"Instruments", slot.instruments},
        {OBJECT_ARP, u"Arps", slot.arps},          {OBJECT_SETUP, u"Setups", slot.setups},
        {OBJECT_DEMO, u"Demos", slot.demos},       {OBJECT_RIFF, u"Riffs", slot.riffs},
    };
    for (const KindRow& row : rows) {
        if (row.count <= 0)
            continue;
        progress.SetText(u"%s %s", simmName, row.plural);
        if (row.kind == OBJECT_SETUP) {
            // Setup names are the user's own, kept in the settings store.
            GlobalResources* resources = TheGlobalResources();
            std::map<int, QString> stored;
            if (resources)
                resources->GetSetupNames(stored);
            for (int index = 0; index < row.count; ++index) {
                const auto name = stored.find(index);
                if (name != stored.end()) {
                    simm->SetName(OBJECT_SETUP, index, name->second);
                    continue;
                }
                const QString fallback = QStringLiteral("User Setup");
                simm->SetName(OBJECT_SETUP, index, fallback);
                if (resources)
                    resources->SetSetupName(index, fallback);
            }
            continue;
        }
        if (!LoadObjectNames(progress, simm, row.kind, slot.simmId, row.count))
            return false;
    }
    return load.Finish();
}

bool RomDataCache::LoadAllSimmNames()
{
    TLOG(kLogFlow, u"%s()", u"RomDataCache::LoadAllSimmNames");
    NameLoad load(*this);
    int total = 0;
    for (const SimmSlot& slot : m_data.hardwareConfig.GetSimms())
        if (slot.simmId != 0)
            total += slot.presets + slot.instruments + slot.arps + slot.demos + slot.setups + slot.riffs;
    total += m_data.AllParameters.Count();

    StackedProgress progress(&m_link, true, 0, total, u"Loading Names");
    for (const SimmSlot& slot : m_data.hardwareConfig.GetSimms())
        if (slot.simmId != 0 && !LoadSimmNames(progress, slot))
            return false;
    if (!load.Finish())
        return false;
    progress.SetText(u"Min/Max Settings");
    RefreshMinMaxCache();
    progress.Succeeded();
    return true;
}

void RomDataCache::RefreshMinMaxCache()
{
    TLOG(kLogFlow, u"%s()", u"RomDataCache::RefreshMinMaxCache");
    for (auto& [id, record] : m_data.AllParameters)
        m_link.ParameterRequestWithMinMaxNoCache(&record);
}
