// The values an editor reads for key maps in the preset section (sub-request
// 0x10) and layer section (0x21) dumps: instrument, key range, transpose, the
// instrument's SIMM, and the preset's riff. The dump handlers build every
// section dump (DumpHandlers.cpp) and ask here for these values. The rules
// are documented in profiles.json.
#include "sim/DumpHandlers.h"
#include "sim/Module.h"

#include <QJsonObject>

namespace sim {

namespace {

constexpr int kPresetSection = 0x10;
constexpr int kLayerSection = 0x21;

void Set(std::vector<int>& values, std::size_t index, int value)
{
    if (index < values.size())
        values[index] = value;
}

} // namespace

bool PutKeymapValues(const Module& m, int sub, int preset, int layer, int simmId, std::vector<int>& values)
{
    const QJsonObject k = m.profile().raw.value(QStringLiteral("keymapSections")).toObject();
    if (k.isEmpty() || (sub != kPresetSection && sub != kLayerSection))
        return false;
    std::fill(values.begin(), values.end(), 0);
    if (sub == kLayerSection) {
        const int instruments = k.value(QStringLiteral("instruments")).toInt(8);
        const bool sounding = layer == 0 || preset % 4 == layer;
        Set(values, 0, sounding ? 1 + (preset + layer) % instruments : 0);
        Set(values, 4, layer == 0 ? 0 : 24 + 12 * layer);
        Set(values, 6, layer == 0 ? 127 : 47 + 12 * layer);
        Set(values, 20, preset % 5 - 2);
        Set(values, 21, preset % 6 == 5 ? 1 : 0);
        Set(values, 30, simmId != 0 ? simmId : k.value(QStringLiteral("userInstrumentSimm")).toInt(4));
    } else {
        // The riff's number and SIMM: the 25th and 26th of the preset's joined values.
        Set(values, 24, preset % std::max(1, k.value(QStringLiteral("riffs")).toInt(16)));
        Set(values, 25, k.value(QStringLiteral("riffSimm")).toInt(67));
    }
    return true;
}

} // namespace sim
