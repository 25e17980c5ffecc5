#pragma once
// Profiles of simulated modules whose preset layout is that of real captures.
// A module keeps every preset in its own layout (DumpHandlers.h): a dump of
// another layout, uploaded or stored, keeps the module's counts. These
// modules keep a capture of their layout byte for byte: user preset 0 of
// "a2k" is the a2k capture, ROM 4's preset 0 of "full" the command station's.
//
//     Start({.profileJson = sim::kA2kLayoutProfile});

namespace sim {

inline constexpr char kA2kLayoutProfile[] = R"({"base": "a2k"})"; // 52/18
inline constexpr char kP2kLayoutProfile[] = R"({"base": "full", "dumps": {"generatedPayload": 1494,
    "sectionCounts": [52, 19, 16, 20, 4, 31, 3, 10, 42, 72]}})"; // 52/19
inline constexpr char kFullLayoutProfile[] = R"({"base": "full"})"; // 56/19

} // namespace sim
