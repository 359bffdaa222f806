#pragma once

namespace qov {

// How a loader loads: now, inside the call, or in a frame-stepped routine.
enum class LoaderMode : int { Sync = 0, Async = 1 };

}  // namespace qov
