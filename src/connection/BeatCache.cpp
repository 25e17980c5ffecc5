// The beat data cache: which keys trigger the 24 beat layers, and which preset
// and riff the beat channel plays, kept without asking the module each time.

#include "connection/BeatCache.h"

#include "core/Logger.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "module/Capabilities.h"
#include "module/ParamRecord.h"
#include "module/ParameterIds.h"
#include "module/StackedProgress.h"

namespace {

// kBeatsParameters is the string id for the progress caption. All 24 layers are filled, but only
// the first 16 carry velocity, transpose and group.
constexpr unsigned kBeatsParameters = 239;
constexpr int kBeatLayers = 24;
constexpr int kBeatLayersWithParts = 16;

} // namespace

bool BeatCache::Download(int channel, int& romId, int& presetNumber, QString& presetName, int& riffSimm,
                               int& riffNumber, QString& riffName)
{
    TLOG(kLogOperation, u"Downloading Beat Data for Channel %d", channel);
    // -1 is replaced by the value of MULTIMODE_BASIC_CHANNEL before the preset is asked.
    if (channel == -1)
        channel = m_module.FindParameter(MULTIMODE_BASIC_CHANNEL)->value;
    // Worked out apart and handed over only whole: a preset whose riff could
    // not be read must not pass for the one the cache holds with the old riff.
    int rom = romId;
    int number = presetNumber;
    // A failed channel-preset read ends the download only when TestUIOn() is false. Otherwise it
    // goes on with the incoming rom and number.
    if (!m_module.GetChannelPreset(channel, rom, number) && !TestUIOn())
        return false;
    int simm = riffSimm;
    int riff = riffNumber;
    QString name;
    // Without CAP_SYSEX_DUMPS no riff is asked for: simm and riff keep their incoming values and
    // only the name is set.
    if (!m_channel.HasCapability(CAP_SYSEX_DUMPS))
        name = QStringLiteral("BTS-Unknown");
    else if (!m_module.DownloadRiffData(rom, number, simm, riff, name))
        return false;
    romId = rom;
    presetNumber = number;
    // The preset name comes from the module's cached names for the rom and number just found.
    presetName = m_module.PresetName(rom, number);
    riffSimm = simm;
    riffNumber = riff;
    riffName = name;
    return true;
}

void BeatCache::Update()
{
    // Without CAP_ARPS_AND_BEATS the cache is left exactly as it was.
    if (!m_channel.HasCapability(CAP_ARPS_AND_BEATS))
        return;
    TLOG(kLogOperation, u"Updating Beat Data Cache");
    StackedProgress progress(m_module.ProgressOwner(), true, 0, kBeatLayers, LoadResourceString(kBeatsParameters));

    // Built apart and taken whole: a connection lost half-way leaves the
    // cache as it was rather than half of one module's triggers.
    BeatData data = m_data;
    const int beatChannel = m_module.FindParameter(BEATS_CHANNEL)->value;
    // beatChannel is recorded only when the download succeeded. The trigger channel, offset and
    // layers below are refreshed either way.
    if (Download(beatChannel, data.romId, data.presetNumber, data.presetName, data.riffSimm, data.riffNumber,
                         data.riffName))
        data.beatChannel = beatChannel;
    data.triggerChannel = m_module.FindParameter(BEATS_TRIGGER_CHANNEL)->value;
    data.triggerOffset = m_module.FindParameter(BEATS_TRIGGER_OFFSET)->value;

    // The selection is sent through a copy of the layer-select record, with its maximum set to 23,
    // the last layer index.
    ParamRecord select = *m_module.FindParameter(BEAT_LAYER_SELECT);
    select.maximum = kBeatLayers - 1;
    for (int layer = 0; layer < kBeatLayers; ++layer) {
        select.previousValue = select.value;
        select.value = layer;
        m_module.ParameterEdit(&select);

        ParamRecord* key = m_module.FindParameter(BEAT_TRIGGER_KEY);
        key->previousValue = key->value;
        // For example, layer 0 sets 12 and layer 23 sets 35. The row then takes whatever value the
        // record holds after the request.
        key->value = layer + 12;
        m_module.ParameterRequest(key);
        ParamRecord* latch = m_module.FindParameter(BEAT_TRIGGER_LATCH);
        m_module.ParameterRequest(latch);
        BeatLayerRow& row = data.layers[size_t(layer)];
        row.triggerKey = key->value;
        row.latch = latch->value;
        // Layers 16-23 keep zeros in velocity, transpose and group.
        if (layer < kBeatLayersWithParts) {
            ParamRecord* velocity = m_module.FindParameter(BEATS_VELOCITY);
            ParamRecord* transpose = m_module.FindParameter(BEATS_XPOSE);
            ParamRecord* group = m_module.FindParameter(BEATS_GROUP);
            m_module.ParameterRequest(velocity);
            m_module.ParameterRequest(transpose);
            m_module.ParameterRequest(group);
            row.velocity = velocity->value;
            row.transpose = transpose->value;
            row.group = group->value;
        } else {
            row.velocity = row.transpose = row.group = 0;
        }
        progress.Step();
        // On a lost connection the fill stops at once: data is dropped, m_data keeps its old
        // content, and layer 0 is not selected again.
        if (!m_channel.IsConnected())
            return;
    }
    select.previousValue = select.value;
    select.value = 0;
    m_module.ParameterEdit(&select);
    // The connection is checked again after the final edit; m_data is replaced, and progress
    // marked succeeded, only if it is still up.
    if (m_channel.IsConnected()) {
        m_data = data;
        progress.Succeeded();
    }
}

void BeatCache::UpdateFromChange(const ParamRecord* record)
{
    if (!record)
        return;
    // reload works on a copy and commits it, with the channel, only if the download succeeded. A
    // failed read leaves m_data untouched.
    auto reload = [&](int channel) {
        BeatData data = m_data;
        if (Download(channel, data.romId, data.presetNumber, data.presetName, data.riffSimm, data.riffNumber,
                             data.riffName)) {
            data.beatChannel = channel;
            m_data = data;
        }
    };
    const int layer = m_module.GetCurrentLayer();
    // Per-layer changes go to the row of the module's current layer. Outside 0..23 there is no row
    // and those changes are dropped.
    BeatLayerRow* row = layer >= 0 && layer < kBeatLayers ? &m_data.layers[size_t(layer)] : nullptr;
    switch (record->id) {
    case BEATS_CHANNEL:
        reload(record->value);
        break;
    case MULTIMODE_PRESET: {
        const int basic = m_module.FindParameter(MULTIMODE_BASIC_CHANNEL)->value;
        // A preset change triggers a reload only when the beat channel resolves to the basic
        // channel. For example, beatChannel -1 with basic 0 gives 0 and reloads; beatChannel 5
        // with basic 0 is skipped.
        const int beat = m_data.beatChannel == -1 ? basic : m_data.beatChannel;
        if (beat == basic)
            reload(m_data.beatChannel);
        break;
    }
    case BEAT_TRIGGER_KEY:
        if (row)
            row->triggerKey = record->value;
        break;
    case BEAT_TRIGGER_LATCH:
        if (row)
            row->latch = record->value;
        break;
    case BEATS_VELOCITY:
        if (row)
            row->velocity = record->value;
        break;
    case BEATS_XPOSE:
        if (row)
            row->transpose = record->value;
        break;
    case BEATS_GROUP:
        if (row)
            row->group = record->value;
        break;
    // The trigger channel and offset are kept once for all layers, not per row.
    case BEATS_TRIGGER_CHANNEL:
        m_data.triggerChannel = record->value;
        break;
    case BEATS_TRIGGER_OFFSET:
        m_data.triggerOffset = record->value;
        break;
    default:
        break;
    }
}
