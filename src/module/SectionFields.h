#pragma once
// The values the editor reads and writes itself inside a preset's section
// dumps (the section's frame is presetsection in WireFields.h): a layer's
// instrument, key range and transpose from its general section, and the
// preset's riff from the preset's joined sections. Each is a Value14Field in
// the whole message, counted from its F0.
//
//     const int instrument = layergeneral::kInstrument.From(section);

#include "module/WireFields.h"

#include <cstddef>

// ---- A layer's general section (sub-request 0x21) -------------------------------------------
//   F0 18 0F dd 55 10 21 preset(2) layer(2) count(2)  instrument  ...  F7
namespace layergeneral {
inline constexpr Value14Field kValues = presetsection::Values(LAYER_SECTION_GENERAL);
inline constexpr Value14Field kInstrument = kValues[0];
inline constexpr Value14Field kKeyLow = kValues[4];
inline constexpr Value14Field kKeyHigh = kValues[6];
inline constexpr Value14Field kTranspose = kValues[20];
inline constexpr Value14Field kNoTranspose = kValues[21];
/// The ROM (SIMM) the instrument comes from.
inline constexpr Value14Field kInstrumentSimm = kValues[30];
static_assert(kInstrument.at == 13 && kKeyLow.at == 21 && kKeyHigh.at == 25 && kTranspose.at == 53
              && kNoTranspose.at == 55 && kInstrumentSimm.at == 73);
} // namespace layergeneral

// ---- The preset's four sections joined (sub-request 0x10) ------------------------------------
//   F0 18 0F dd 55 10 10 preset(2) 4 counts(2) name(16)  general values ... arp ... FX ... links  trailing(2) F7
// The general values are those of the preset's parameters from 915 on, in
// order: the riff (928) is the 14th, the ROM it comes from (929) the 15th, at
// bytes 59-60 and 61-62 whatever the counts, and whichever side of the counts
// a module puts the name (the counts are read in the files' form above).
namespace presetjoined {
inline constexpr Value14Field kGeneralCount = presetsection::Count(PRESET_SECTION_PARAMETERS);
inline constexpr Value14Field kValues = presetsection::Values(PRESET_SECTION_PARAMETERS);
inline constexpr std::size_t kRiffIndex = 13;
inline constexpr Value14Field kRiff = kValues[kRiffIndex];
inline constexpr Value14Field kRiffSimm = kValues[kRiffIndex + 1];
/// Whether a general section of count values holds the riff and its ROM.
constexpr bool HoldsRiff(int generalCount) { return generalCount > int(kRiffIndex + 1); }
static_assert(kRiff.at == 59 && kRiffSimm.at == 61);
} // namespace presetjoined
