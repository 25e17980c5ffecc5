#pragma once
// LinkState: what one connection remembers between operations: the dumps'
// state (ModuleLink::DumpState) and that of the running connect sequence.

#include "module/ModuleLink.h"

struct LinkState {
    /// What the dump classes keep between calls (module/ModuleLink.h).
    ModuleLink::DumpState dump;
    /// A connect sequence is running.
    bool connecting = false;
    /// The running connect has read the hardware configuration: later
    /// steps of the same connect use it instead of asking again.
    bool simmsReadByConnect = false;
    /// Names the running connect's object counts found ({kind, SIMM id,
    /// index} -> the name as received), so loading the names does not ask
    /// for them again.
    ModuleLink::ProbedNames namesProbedByConnect;
};
