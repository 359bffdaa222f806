#pragma once

// Heap allocations counted by this object's replacement of the global operator new (every
// form, all threads); bench/CMakeLists.txt links it into the benchmarks that report them.
namespace bench {

long AllocationCount();

}  // namespace bench
