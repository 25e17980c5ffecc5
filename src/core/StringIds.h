#pragma once
// The string-table entries the program names in more than one place (the
// texts are in StringTable.cpp). An entry one file alone uses is named there.

/// "Failed to %s with %s": what failed, and why.
inline constexpr unsigned kFailedWith = 156;
/// "%s": the caller gives the whole text as its argument.
inline constexpr unsigned kPlainText = 157;
/// "Select Preset", the preset selection popup's title.
inline constexpr unsigned kSelectPresetTitle = 177;
/// "Module Emu" and "OS Version", the module description's words.
inline constexpr unsigned kModuleEmu = 205;
inline constexpr unsigned kOsVersion = 206;
/// The refusals of a port configuration.
inline constexpr unsigned kOutputIsBPort = 221;
inline constexpr unsigned kInputIsController = 223;
/// "Device not responding".
inline constexpr unsigned kDeviceNotResponding = 238;
/// The module stopped answering and its ports were closed: what to check.
inline constexpr unsigned kModuleStoppedAnswering = 335;
/// The MIDI system itself went away under the module's ports.
inline constexpr unsigned kMidiSystemWentAway = 336;
/// No JACK server is running: start it, then open Configure MIDI again.
inline constexpr unsigned kNoJackServer = 337;
/// "File is not a previously saved Proteus dump file".
inline constexpr unsigned kNotADumpString = 258;
/// "Undo" and "Redo", the words before an undo step's name.
inline constexpr unsigned kUndoString = 303;
inline constexpr unsigned kRedoString = 304;
/// "%s is not a setup file: ...".
inline constexpr unsigned kNotASetupFile = 331;
