#pragma once

// Counts, per thread, the calls that have no place on an audio thread below the C++ operators: the C heap
// (malloc, calloc, realloc, aligned allocations and free, which JUCE's buffers use directly) and mutex
// locking (pthread mutexes and read-write locks, behind juce::CriticalSection and std::mutex). The test
// program that links RealtimeCounter.cpp replaces those C functions for the whole program and forwards
// every call to the C library. A sanitizer build links RealtimeCounterStandIn.cpp instead, which counts
// the heap through the sanitizer's hooks and reports no locks.

#include <cstdint>

namespace obt::test
{
struct RealtimeTally
{
    std::int64_t heapAllocations = 0;
    std::int64_t heapFrees = 0;
    std::int64_t locks = 0;
};

RealtimeTally realtimeTallyOfThisThread() noexcept;

/** What the calling thread did between construction and the call. */
class ScopedRealtimeCount
{
public:
    ScopedRealtimeCount() noexcept : before (realtimeTallyOfThisThread()) {}

    std::int64_t heapAllocations() const noexcept { return realtimeTallyOfThisThread().heapAllocations - before.heapAllocations; }
    std::int64_t heapFrees() const noexcept { return realtimeTallyOfThisThread().heapFrees - before.heapFrees; }
    std::int64_t locks() const noexcept { return realtimeTallyOfThisThread().locks - before.locks; }

private:
    RealtimeTally before;
};
} // namespace obt::test
