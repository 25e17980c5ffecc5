/*
 * Builds the editor's model of the connected module. The constructor fills eight per-table
 * parameter caches from static tables, registers the name lists, copies the value formatters and
 * builds the trigger sets. FillParameterCache only inserts ids that are absent, so refilling a
 * cache never resets stored values. FindTableParameter searches those caches in the order
 * GetParameterCollections gives. SIMM name caches live in simmMap, keyed by SIMM id, where id 0 is
 * the user bank that SetUserObjectName writes to.
 */
#include "module/ProteusData.h"

#include "module/TriggerSets.h"

ProteusData::ProteusData()
{
    FillParameterCache(MasterParameters, GetMasterParameterTable(), GetMasterParameterCount());
    FillParameterCache(MasterArpParameters, GetMasterArpParameterTable(), GetMasterArpParameterCount());
    FillParameterCache(MultimodeParameters, GetMultimodeParameterTable(), GetMultimodeParameterCount());
    FillParameterCache(BeatParameters, GetBeatParameterTable(), GetBeatParameterCount());
    FillParameterCache(ArpPatternParameters, GetArpPatternParameterTable(), GetArpPatternParameterCount());
    FillParameterCache(PresetParameters, GetPresetParameterTable(), GetPresetParameterCount());
    FillParameterCache(PresetArpParameters, GetPresetArpParameterTable(), GetPresetArpParameterCount());
    FillParameterCache(LayerParameters, GetLayerParameterTable(), GetLayerParameterCount());

    RegisterAllNameLists();
    // std::map::emplace keeps the first formatter when two rows share a format; later rows for
    // that format are dropped.
    for (const ValueFormatTableRow& row : GetValueFormatTable())
        formatMap.emplace(row.format, row.formatter);
    BuildTriggerSets();
}

ProteusData::~ProteusData() = default;

void ProteusData::FillParameterCache(ParameterCache& cache, const ParameterTableRow* rows, int count)
{
    // A null table adds nothing; a count of zero or less skips the loop below.
    if (!rows)
        return;
    for (int i = 0; i < count; ++i)
        cache.InsertIfAbsent(ParamRecord(rows[i], 0));
}

bool ProteusData::RegisterNameList(const NameListRow* rows, int count, NameMap* map, const QString& tag)
{
    // The :: qualifier calls the free function; without it the call would resolve to this static
    // member and recurse.
    return ::RegisterNameList(rows, count, map, tag);
}

void ProteusData::LoadAllParameters(bool arpsAndBeats)
{
    FillParameterCache(AllParameters, GetMasterParameterTable(), GetMasterParameterCount());
    FillParameterCache(AllParameters, GetMultimodeParameterTable(), GetMultimodeParameterCount());
    FillParameterCache(AllParameters, GetPresetParameterTable(), GetPresetParameterCount());
    FillParameterCache(AllParameters, GetLayerParameterTable(), GetLayerParameterCount());
    // Without arpsAndBeats the four arp and beat tables are left out. Ids already in AllParameters
    // keep their values either way.
    if (arpsAndBeats) {
        FillParameterCache(AllParameters, GetMasterArpParameterTable(), GetMasterArpParameterCount());
        FillParameterCache(AllParameters, GetArpPatternParameterTable(), GetArpPatternParameterCount());
        FillParameterCache(AllParameters, GetBeatParameterTable(), GetBeatParameterCount());
        FillParameterCache(AllParameters, GetPresetArpParameterTable(), GetPresetArpParameterCount());
    }
}

std::array<ParameterCache*, 8> ProteusData::GetParameterCollections()
{
    return {&MasterParameters, &MasterArpParameters, &MultimodeParameters, &ArpPatternParameters,
            &BeatParameters, &PresetParameters, &PresetArpParameters, &LayerParameters};
}

ParamRecord& ProteusData::FindTableParameter(ParameterId id, bool* found)
{
    // The first cache holding the id wins, so an id present in two tables resolves to the earlier
    // one, for example master before layer.
    for (ParameterCache* cache : GetParameterCollections()) {
        if (ParamRecord* record = cache->Find(id)) {
            if (found)
                *found = true;
            return *record;
        }
    }
    if (found)
        *found = false;
    // Callers always get a reference back; only found tells a real record from the shared
    // fallback.
    return DummyParameter();
}

ValueFormatter ProteusData::GetFormatter(ValueFormat format) const
{
    const auto it = formatMap.find(format);
    // A format that is not in the map and one registered with a null formatter both fall back to
    // FormatNumber.
    return it != formatMap.end() && it->second ? it->second : &FormatNumber;
}

QString ProteusData::GetModuleName() const
{
    return LookUpName(GetModuleNameList(), hardwareConfig.familyMember);
}

QString ProteusData::GetSimmName(int simmId) const
{
    return LookUpName(GetSimmNameList(), simmId);
}

QString ProteusData::GetSimmObjectName(ObjectKind kind, int simmId, int index) const
{
    const _SimmData* data = FindSimmData(simmId);
    return data ? data->GetName(kind, index) : QString::fromUtf16(kNotInstalledName);
}

bool ProteusData::SetUserObjectName(ObjectKind kind, int index, const QString& name)
{
    _SimmData* user = FindSimmData(0);
    if (!user)
        return false;
    // The old name is read first so that a store that leaves the name unchanged sends no
    // notification.
    const QString before = user->GetName(kind, index);
    if (!user->SetName(kind, index, name))
        return false;
    if (user->GetName(kind, index) != before)
        UserObjectNameChanged(kind, index);
    return true;
}

_SimmData* ProteusData::FindSimmData(int simmId) const
{
    const auto it = simmMap.find(simmId);
    return it == simmMap.end() ? nullptr : it->second.get();
}

bool ProteusData::AddSimmData(const TPtr<_SimmData>& data)
{
    if (!data)
        return false;
    // try_emplace leaves an existing entry in place and returns false for a duplicate SIMM id.
    return simmMap.try_emplace(data->GetSimmId(), data).second;
}
