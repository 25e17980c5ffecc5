#pragma once
// LinkState: what one connection remembers between operations: the dumps'
// state (ModuleLink::DumpState). What the running connect sequence remembers
// is ConnectSequence's own.

#include "module/ModuleLink.h"

struct LinkState {
    /// What the dump classes keep between calls (module/ModuleLink.h).
    ModuleLink::DumpState dump;
};
