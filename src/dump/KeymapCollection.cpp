// Key maps of every preset for the instrument definition export: layer and
// riff data from the module, ROM presets' data kept in KeymapCache.xml in the
// data folder so that a second collection downloads nothing for them.

#include "dump/KeymapCollection.h"

#include "dump/PresetTransfer.h"

#include "core/GlobalResources.h"
#include "core/Logger.h"
#include "core/MessageBox.h"
#include "module/ModuleSysEx.h"
#include "module/ParameterIds.h"
#include "module/SectionFields.h"
#include "module/StackedProgress.h"
#include "module/ValueFormats.h"

namespace {

// Looked up in the data folder through GetDataFilePath: with false when the cache is loaded, with
// true when it is saved.
const QString kCacheFile = QStringLiteral("KeymapCache.xml");
// Parsed when there is no cache file or it fails to load: a root with no SIMM children, so every
// lookup misses and the module is asked.
constexpr char16_t kDefaultCache[] = u"<?xml version='1.0' ?><Proteus></Proteus>";
constexpr unsigned kCollectingKeymaps = 263;
constexpr int kLayerSectionRequest = LAYER_SECTION_GENERAL;
constexpr int kPresetSectionRequest = PRESET_SECTION_PARAMETERS;
// Layers per preset; layer n sets bit 1 << n of the collection's mask, so bits 0 to 3 are the
// layers and 16 is the beat bit.
constexpr int kLayers = 4;
// Beat triggers read by CreateBeatKeymap, one select-and-request round each.
constexpr int kBeatTriggers = 24;

// Reports a failure through the document and gives false.
bool Fail(const XMLDocument& document, const char16_t* text)
{
    document.ReportError(text, -2);
    return false;
}

} // namespace

// Creates the document, then fills it from the cache file, or from kDefaultCache when there is no
// path or the file will not load. False only when creation or the default parse fails;
// CollectKeymapData does not check it.
bool KeymapCollection::OpenKeymapCache(XMLDocument& document)
{
    if (!document.Create())
        return Fail(document, u"Failed to create LAYER_CACHE document");
    GlobalResources* resources = TheGlobalResources();
    const QString path = resources ? resources->GetDataFilePath(false, kCacheFile) : QString();
    if (!path.isEmpty()) {
        if (document.Load(path))
            return true;
        // A damaged cache is only a cache: reported, then rebuilt from the
        // module (and replaced whole) instead of blocking the collection.
        Fail(document, u"Failed to load LAYER_CACHE document");
    }
    if (!document.LoadXML(kDefaultCache))
        return Fail(document, u"Failed to load default LAYER_CACHE document");
    return true;
}

// Puts in element the PRESET under the SIMM with the given IDs. With create false a missing one is
// a plain miss: false, nothing reported. With create true missing ones are made, named from m_data
// and appended, and only a failure there is reported.
bool KeymapCollection::GetPresetData(XMLDocument& document, int simmId, int preset, XMLElement& element, bool create)
{
    // Cleared first so any false return leaves a null element, never one from an earlier call.
    element = XMLElement();
    XMLElement root = document.GetDocumentElement();
    if (root.IsNull())
        return Fail(document, u"Failed to get root element in LAYER_CACHE document");
    XMLElement simm = root.SelectSingleNode(u"./SIMM[@ID='%d']", {simmId});
    if (simm.IsNull()) {
        if (!create)
            return false;
        simm = document.CreateElement(u"SIMM");
        if (simm.IsNull())
            return Fail(document, u"Failed to create SIMM element in LAYER_CACHE document");
        simm.SetAttribute(u"ID", simmId);
        // Lookups match on ID only; the NAME attributes written here are not read back in this
        // file.
        simm.SetAttribute(u"NAME", m_data.GetSimmName(simmId));
        if (!root.AppendChild(simm))
            return Fail(document, u"Failed to append SIMM element in LAYER_CACHE document");
    }
    XMLElement presetElement = simm.SelectSingleNode(u"./PRESET[@ID='%d']", {preset});
    if (presetElement.IsNull()) {
        if (!create)
            return false;
        presetElement = document.CreateElement(u"PRESET");
        if (presetElement.IsNull())
            return Fail(document, u"Failed to create PRESET element in LAYER_CACHE document");
        presetElement.SetAttribute(u"ID", preset);
        presetElement.SetAttribute(u"NAME", m_data.GetSimmObjectName(OBJECT_PRESET, simmId, preset));
        if (!simm.AppendChild(presetElement))
            return Fail(document, u"Failed to append PRESET element in LAYER_CACHE document");
    }
    element = presetElement;
    return true;
}

// Fills data from the cached LAYER element; false on a miss at any level, which makes the
// collection download the layer instead.
bool KeymapCollection::GetLayerCacheData(XMLDocument& document, int simmId, int preset, int layer, LayerKeyData& data)
{
    XMLElement presetElement;
    if (!GetPresetData(document, simmId, preset, presetElement, false))
        return false;
    XMLElement element = presetElement.SelectSingleNode(u"./LAYER[@ID='%d']", {layer});
    if (element.IsNull())
        return false;
    data.simm = element.GetIntAttribute(u"SIMM");
    data.instrument = element.GetIntAttribute(u"INSTRUMENT");
    data.keyLow = element.GetIntAttribute(u"KEYLO");
    data.keyHigh = element.GetIntAttribute(u"KEYHI");
    data.noTranspose = element.GetIntAttribute(u"NO_XPOSE");
    data.transpose = element.GetIntAttribute(u"XPOSE");
    return true;
}

// Creates SIMM, PRESET and LAYER as needed; an existing LAYER has all six attributes overwritten,
// so a store after a download replaces what was there.
bool KeymapCollection::SetLayerCacheData(XMLDocument& document, int simmId, int preset, int layer, const LayerKeyData& data)
{
    XMLElement presetElement;
    if (!GetPresetData(document, simmId, preset, presetElement, true))
        return false;
    XMLElement element = presetElement.SelectSingleNode(u"./LAYER[@ID='%d']", {layer});
    if (element.IsNull()) {
        element = document.CreateElement(u"LAYER");
        if (element.IsNull())
            return Fail(document, u"Failed to create LAYER in LAYER_CACHE document");
        element.SetAttribute(u"ID", layer);
        if (!presetElement.AppendChild(element))
            return Fail(document, u"Failed to append LAYER in LAYER_CACHE document");
    }
    element.SetAttribute(u"SIMM", data.simm);
    element.SetAttribute(u"INSTRUMENT", data.instrument);
    element.SetAttribute(u"KEYLO", data.keyLow);
    element.SetAttribute(u"KEYHI", data.keyHigh);
    element.SetAttribute(u"NO_XPOSE", data.noTranspose);
    element.SetAttribute(u"XPOSE", data.transpose);
    return true;
}

bool KeymapCollection::GetRiffCacheData(XMLDocument& document, int simmId, int preset, int& riffSimm, int& riffNumber,
                               QString& riffName)
{
    XMLElement presetElement;
    if (!GetPresetData(document, simmId, preset, presetElement, false))
        return false;
    XMLElement element = presetElement.SelectSingleNode(u"./RIFF");
    if (element.IsNull())
        return false;
    riffSimm = element.GetIntAttribute(u"SIMM");
    riffNumber = element.GetIntAttribute(u"ID");
    // The name comes from m_data for the cached ROM and number, not from the stored NAME.
    riffName = m_data.GetSimmObjectName(OBJECT_RIFF, riffSimm, riffNumber);
    return true;
}

bool KeymapCollection::SetRiffCacheData(XMLDocument& document, int simmId, int preset, int riffSimm, int riffNumber,
                               const QString& riffName)
{
    XMLElement presetElement;
    if (!GetPresetData(document, simmId, preset, presetElement, true))
        return false;
    // One RIFF element per preset, found without an ID predicate; a later store overwrites its
    // three attributes.
    XMLElement element = presetElement.SelectSingleNode(u"./RIFF");
    if (element.IsNull()) {
        element = document.CreateElement(u"RIFF");
        if (element.IsNull())
            return Fail(document, u"Failed to create RIFF in LAYER_CACHE document");
        if (!presetElement.AppendChild(element))
            return Fail(document, u"Failed to append RIFF in LAYER_CACHE document");
    }
    element.SetAttribute(u"SIMM", riffSimm);
    element.SetAttribute(u"ID", riffNumber);
    element.SetAttribute(u"NAME", riffName);
    return true;
}

// Reads six fields at the layergeneral offsets from one layer's general section. False when the
// link lacks SysEx dumps or is not connected with both ports open, when the download fails, or
// when the reply is not one block long enough; the collection then stops.
bool KeymapCollection::DownloadLayerData(int simmId, int preset, int layer, LayerKeyData& data)
{
    if (!m_link.HasCapability(CAP_SYSEX_DUMPS) || !m_link.IsConnected() || !m_link.IsInputOpen() || !m_link.IsOutputOpen())
        return false;
    TLOG(kLogOperation, u"Downloading Layer Data %s(%d)", m_data.GetSimmObjectName(OBJECT_PRESET, simmId, preset), layer);
    ByteBlockList blocks;
    using namespace layergeneral;
    if (!PresetTransfer(m_link).DownloadPreset(kLayerSectionRequest, simmId, preset, layer, false, blocks))
        return false;
    // A reply too short for the last field read is refused rather than read
    // past its end.
    if (blocks.size() != 1 || !blocks.front() || blocks.front()->Size() < kInstrumentSimm.End()) {
        TLOG(kLogError, u"Layer Download returned an invalid dump");
        return false;
    }
    const std::span<const std::uint8_t> section = blocks.front()->Bytes();
    data.simm = kInstrumentSimm.From(section);
    data.instrument = kInstrument.From(section);
    data.keyLow = kKeyLow.From(section);
    data.keyHigh = kKeyHigh.From(section);
    data.noTranspose = kNoTranspose.From(section);
    data.transpose = kTranspose.From(section);
    return true;
}

// Reads the riff's ROM and number from the preset's parameters section (layer 0), with the same
// link checks as DownloadLayerData plus a check that the general section's own count reaches the
// riff.
bool KeymapCollection::DownloadRiffData(int simmId, int preset, int& riffSimm, int& riffNumber, QString& riffName)
{
    if (!m_link.HasCapability(CAP_SYSEX_DUMPS) || !m_link.IsConnected() || !m_link.IsInputOpen() || !m_link.IsOutputOpen())
        return false;
    TLOG(kLogOperation, u"Downloading Riff Data %s", m_data.GetSimmObjectName(OBJECT_PRESET, simmId, preset));
    ByteBlockList blocks;
    using namespace presetjoined;
    if (!PresetTransfer(m_link).DownloadPreset(kPresetSectionRequest, simmId, preset, 0, false, blocks))
        return false;
    if (blocks.size() != 1 || !blocks.front()) {
        TLOG(kLogError, u"RIFF Download returned invalid number of blocks");
        return false;
    }
    // The block is whole in its form (the download checked it): its general
    // section must reach the riff's ROM.
    if (blocks.front()->Size() < kRiffSimm.End() || !HoldsRiff(kGeneralCount.From(blocks.front()->Bytes()))) {
        TLOG(kLogError, u"RIFF Download returned a dump whose general section does not hold the riff");
        return false;
    }
    riffSimm = kRiffSimm.From(blocks.front()->Bytes());
    riffNumber = kRiff.From(blocks.front()->Bytes());
    riffName = m_data.GetSimmObjectName(OBJECT_RIFF, riffSimm, riffNumber);
    return true;
}

// Every MIDI key 0 to 127 as a one-key range named by its note name, merged by appending; it
// cannot fail.
bool KeymapCollection::CreateDiatonicKeymap(KeyMapData& map)
{
    map.clear();
    map.mergeMode = KeyMapData::MergeAppend;
    for (int key = 0; key < 128; ++key)
        map.AddKey(key, key, FormatNoteName(key));
    return true;
}

// The trigger offset becomes the map's transpose; then each beat layer is selected by an edit, its
// trigger key requested and added under FormatBeatTrigger's name. The selection is put back
// whatever happened, but that last edit's result is not checked.
bool KeymapCollection::CreateBeatKeymap(KeyMapData& map)
{
    map.clear();
    ParamRecord* offset = m_link.FindParameter(BEATS_TRIGGER_OFFSET);
    if (!m_link.ParameterRequest(offset))
        return false;
    map.mergeMode = KeyMapData::MergeReplace;
    map.transpose = offset->value;
    map.lowKey = 0;
    map.highKey = 127;

    ParamRecord* select = m_link.FindParameter(BEAT_LAYER_SELECT);
    // Remembered so the module's beat layer selection can be restored after the loop.
    const int oldLayer = select->value;
    bool ok = true;
    // Stops at the first failed edit or request; keys added before it stay in map but the result
    // is false.
    for (int beat = 0; beat < kBeatTriggers && ok; ++beat) {
        select->previousValue = select->value;
        select->value = beat;
        ParamRecord* key = m_link.FindParameter(BEAT_TRIGGER_KEY);
        key->previousValue = key->value;
        // Set to beat + 12 (12 for beat 0) before the request; the key added is what key->value
        // holds after ParameterRequest succeeds.
        key->value = beat + 12;
        ok = m_link.ParameterEdit(select) && m_link.ParameterRequest(key);
        if (ok)
            map.AddKey(key->value, key->value, FormatBeatTrigger(beat));
    }
    // Runs even after a failure, so the selection goes back to oldLayer.
    select->previousValue = select->value;
    select->value = oldLayer;
    m_link.ParameterEdit(select);
    return ok;
}

// Builds one merged key map per preset of every SIMM slot into results. Any download failure
// returns false at once, so cache entries stored in this run are not saved.
bool KeymapCollection::CollectKeymapData(bool saveBeats, bool onlyUnique, const std::set<QString>& romPresetNames,
                                PresetDataMap& results)
{
    TLOG(kLogFlow, u"%s(%s, %s)", u"KeymapCollection::CollectKeymapData",
         saveBeats ? u"Saving Beats" : u"Not Saving Beats", onlyUnique ? u"Only Unique User Presets" : u"All User Presets");
    TLOG(kLogOperation, u"Collecting keymap data");

    // Progress range: one step per preset of every slot, skipped presets included.
    int total = 0;
    for (const SimmSlot& slot : m_data.hardwareConfig.GetSimms())
        total += slot.presets;
    XMLDocument cache;
    OpenKeymapCache(cache);
    // Set only by a cache store that succeeds; the file is written at the end only when it is
    // true.
    bool dirty = false;
    StackedProgress progress(&m_link, true, 0, total, LoadResourceString(kCollectingKeymaps));

    KeyMapData beatMap;
    // Built once, before any preset, and shared by every preset with a beat riff; its failure ends
    // the collection.
    if (saveBeats && !CreateBeatKeymap(beatMap))
        return false;
    KeyMapData diatonic;
    // Built once and copied into each layer that has no instrument key map.
    CreateDiatonicKeymap(diatonic);

    GlobalResources* resources = TheGlobalResources();
    for (const SimmSlot& slot : m_data.hardwareConfig.GetSimms()) {
        const int simmId = slot.simmId;
        for (int preset = 0; preset < slot.presets; ++preset) {
            // With onlyUnique, a SIMM 0 preset named like one in romPresetNames is skipped but
            // still takes its progress step.
            if (onlyUnique && simmId == 0
                && romPresetNames.count(m_data.GetSimmObjectName(OBJECT_PRESET, simmId, preset)) != 0) {
                progress.Step();
                continue;
            }
            std::array<KeyMapData, kLayers> layerMaps;
            int mask = 0;
            for (int layer = 0; layer < kLayers; ++layer) {
                LayerKeyData data;
                // SIMM 0 never goes through the cache and is always downloaded; other SIMMs
                // download only on a miss and store the result.
                if (simmId == 0 || !GetLayerCacheData(cache, simmId, preset, layer, data)) {
                    if (!DownloadLayerData(simmId, preset, layer, data))
                        return false;
                    if (simmId != 0 && SetLayerCacheData(cache, simmId, preset, layer, data))
                        dirty = true;
                }
                KeyMapData& map = layerMaps[size_t(layer)];
                std::vector<KeyRange> ranges;
                // The instrument's ranges are used only when the layer has an instrument
                // (nonzero), transposes (noTranspose 0) and GetKeyMap knows them; only then is the
                // layer's bit set, e.g. maps on layers 0 and 2 give mask 1 | 4 = 5.
                if (data.instrument != 0 && data.noTranspose == 0 && resources
                    && resources->GetKeyMap(data.simm, data.instrument, ranges)) {
                    for (const KeyRange& range : ranges)
                        map.AddKey(range.low, range.high, range.text);
                    mask |= 1 << layer;
                } else {
                    map = diatonic;
                }
                // Set after the choice, so a diatonic copy also takes the layer's transpose and
                // key range.
                map.transpose = data.transpose;
                map.lowKey = data.keyLow;
                map.highKey = data.keyHigh;
            }
            bool beats = false;
            if (saveBeats) {
                int riffSimm = 0;
                int riffNumber = 0;
                QString riffName;
                // The riff goes through the cache by the same rule as the layers.
                if (simmId == 0 || !GetRiffCacheData(cache, simmId, preset, riffSimm, riffNumber, riffName)) {
                    if (!DownloadRiffData(simmId, preset, riffSimm, riffNumber, riffName))
                        return false;
                    if (simmId != 0 && SetRiffCacheData(cache, simmId, preset, riffSimm, riffNumber, riffName))
                        dirty = true;
                }
                // A riff name starting with BTS-, in any case, marks the preset as beats.
                if (riffName.left(4).compare(QStringLiteral("BTS-"), Qt::CaseInsensitive) == 0) {
                    beats = true;
                    mask |= 16;
                }
            }
            // A preset whose layers all fell back to the diatonic map and has no beat riff gets no
            // entry.
            if (mask != 0) {
                TPtr<_PresetData> entry(new _PresetData(simmId, preset));
                std::vector<const KeyMapData*> maps;
                // All four layer maps go in, diatonic ones too, with the beat map last; the
                // pointers stay valid through Merge as the maps live in this scope.
                for (const KeyMapData& map : layerMaps)
                    maps.push_back(&map);
                if (beats)
                    maps.push_back(&beatMap);
                entry->keyMap.Merge(maps);
                // An entry already under this key is replaced.
                results[PresetDataKey(simmId, preset)] = entry;
            }
            progress.Step();
        }
    }

    if (dirty) {
        const QString path = resources ? resources->GetDataFilePath(true, kCacheFile) : QString();
        // Written whole or not at all: a failed save keeps the old file. The
        // key maps are collected either way; the user learns why the next
        // collection will ask the module again.
        QString reason = QStringLiteral("no data folder");
        if (path.isEmpty() || !cache.Save(path, &reason)) {
            TLOG(kLogError, u"Failed to save LAYER_CACHE document %s: %s", path, reason);
            ShowMessageWith(Presenter(), nullptr, msgbox::Ok, true, kPlainText,
                        Format(u"The key-map cache %s could not be saved: %s. The key maps will be asked of the module "
                               u"again next time.",
                               path.isEmpty() ? kCacheFile : path, reason));
        }
    }
    progress.Succeeded();
    return true;
}
