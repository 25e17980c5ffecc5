// The values an editor reads for key maps in the preset section (sub-request
// 0x10) and layer section (0x21) dumps: instrument, key range, transpose, the
// instrument's SIMM, and the preset's riff. The dump handlers build every
// section dump (DumpHandlers.cpp) and ask here for these values, each by its
// parameter: the section's own layout says where it lies. The rules are
// documented in profiles.json.
#include "sim/DumpHandlers.h"
#include "sim/Module.h"

#include <QJsonObject>

#include <algorithm>

namespace sim {

namespace {

constexpr int kPresetSection = 0x10;
constexpr int kLayerSection = 0x21;

// The parameters of the key-map values.
constexpr int kRiff = 928;
constexpr int kRiffSimm = 929;
constexpr int kInstrument = 1409;
constexpr int kKeyLow = 1413;
constexpr int kKeyHigh = 1415;
constexpr int kTranspose = 1429;
constexpr int kNoTranspose = 1430;
constexpr int kInstrumentSimm = 1439;

} // namespace

bool PutKeymapValues(const Module& m, int sub, const std::vector<int>& ids, int preset, int layer, int simmId,
                     std::vector<int>& values)
{
    const QJsonObject k = m.profile().raw.value(QStringLiteral("keymapSections")).toObject();
    if (k.isEmpty() || (sub != kPresetSection && sub != kLayerSection))
        return false;
    std::fill(values.begin(), values.end(), 0);
    auto set = [&](int id, int value) {
        const auto at = std::find(ids.begin(), ids.end(), id);
        if (at != ids.end() && std::size_t(at - ids.begin()) < values.size())
            values[std::size_t(at - ids.begin())] = value;
    };
    if (sub == kLayerSection) {
        const int instruments = k.value(QStringLiteral("instruments")).toInt(8);
        const bool sounding = layer == 0 || preset % 4 == layer;
        set(kInstrument, sounding ? 1 + (preset + layer) % instruments : 0);
        set(kKeyLow, layer == 0 ? 0 : 24 + 12 * layer);
        set(kKeyHigh, layer == 0 ? 127 : 47 + 12 * layer);
        set(kTranspose, preset % 5 - 2);
        set(kNoTranspose, preset % 6 == 5 ? 1 : 0);
        set(kInstrumentSimm, simmId != 0 ? simmId : k.value(QStringLiteral("userInstrumentSimm")).toInt(4));
    } else {
        set(kRiff, preset % std::max(1, k.value(QStringLiteral("riffs")).toInt(16)));
        set(kRiffSimm, k.value(QStringLiteral("riffSimm")).toInt(67));
    }
    return true;
}

} // namespace sim
