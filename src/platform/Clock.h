#pragma once
// Monotonic millisecond tick used for progress pacing and periodic saves.
// Thread-safe.

#include <cstdint>

namespace kv {

// Milliseconds since an arbitrary fixed point; never goes backwards.
uint64_t TickCount();

}  // namespace kv
