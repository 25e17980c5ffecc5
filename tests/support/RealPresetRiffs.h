#pragma once
// The riff each real preset capture (tests/data/real-dumps) plays, as its own
// bytes say: the riff's number and the ROM it comes from (the 14th and 15th
// of the preset's general values). Read by the tests of the sections that
// carry it and of the download that reads it from the edit buffer.

namespace realdumps {

struct PresetRiff {
    const char* capture;
    int riff;
    int riffRom;
};

inline constexpr PresetRiff kPresetRiffs[] = {
    {"a2k-user-preset-0000.syx", 0, 3},
    {"cs-rom4-preset-0000.syx", 73, 4},
    {"cs-rom4-preset-0512-numbered-edit-buffer.syx", 131, 4},
    {"p2k-init-open-loop.syx", 0, 4},
};

} // namespace realdumps
