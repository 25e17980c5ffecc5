#pragma once
// A layer's general section (sub-request 0x21) changed in one value: the
// layer mute silences a layer by uploading its section with instrument 0 and
// brings it back with the instrument it had.

#include "dump/ByteBlock.h"
#include "module/ReplyKinds.h"

#include <cstdint>
#include <span>

/// A copy of section, a layer's general section message as a download gives
/// it, with its instrument set to instrument: every other byte as it was,
/// the pair after the values (which has no checksum) too. *previous, when
/// given, gets the instrument the section had. Null (and *previous
/// untouched) when section is no preset dump of sub-request 0x21 with the
/// length a section of layout has (module/ReplyKinds.h: the documented form
/// or the older one, one pair shorter), holds no value, or instrument does
/// not fit 14 bits.
TPtr<_ByteBlock> LayerSectionWithInstrument(std::span<const std::uint8_t> section, int instrument,
                                            const PresetLayout& layout = {}, int* previous = nullptr);
