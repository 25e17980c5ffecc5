// The values an editor reads for key maps in the preset section (sub-request
// 0x10) and layer section (0x21) dumps: instrument, key range, transpose, the
// instrument's SIMM, and the preset's riff. A generated preset holds them in
// its whole dump, each in its parameter's slot (DumpHandlers.cpp), and its
// section dumps are cut from that dump. The rules are documented in
// profiles.json.
#include "sim/DumpHandlers.h"
#include "sim/Module.h"

#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace sim {

namespace {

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

std::optional<int> KeymapValue(const Module& m, int id, int layer, int preset, int simmId)
{
    const QJsonObject k = m.profile().raw.value(QStringLiteral("keymapSections")).toObject();
    if (k.isEmpty())
        return std::nullopt;
    if (layer >= 0) {
        const int instruments = k.value(QStringLiteral("instruments")).toInt(8);
        const bool sounding = layer == 0 || preset % 4 == layer;
        switch (id) {
        case kInstrument: return sounding ? 1 + (preset + layer) % instruments : 0;
        case kKeyLow: return layer == 0 ? 0 : 24 + 12 * layer;
        case kKeyHigh: return layer == 0 ? 127 : 47 + 12 * layer;
        case kTranspose: return preset % 5 - 2;
        case kNoTranspose: return preset % 6 == 5 ? 1 : 0;
        case kInstrumentSimm: return simmId != 0 ? simmId : k.value(QStringLiteral("userInstrumentSimm")).toInt(4);
        default: return std::nullopt;
        }
    }
    switch (id) {
    case kRiff: return preset % std::max(1, k.value(QStringLiteral("riffs")).toInt(16));
    case kRiffSimm: return k.value(QStringLiteral("riffSimm")).toInt(67);
    default: return std::nullopt;
    }
}

} // namespace sim
