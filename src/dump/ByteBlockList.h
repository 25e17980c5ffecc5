#pragma once
// The name of a byte block and of a dump's list of them, for a header that
// only passes dumps on; dump/ByteBlock.h has the block itself.

#include "core/RefCounted.h"

#include <vector>

class _ByteBlock;

/// A dump: one complete SysEx message per block, in wire order.
using ByteBlockList = std::vector<TPtr<_ByteBlock>>;
