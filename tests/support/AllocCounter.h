#pragma once

// Counts heap allocations and frees made by the calling thread, through replaced global operators new and
// delete linked into every test program. Real-time tests wrap the audio-thread work in a ScopedAllocCount
// and expect zero of both.

#include <cstdint>

namespace obt::test
{
struct AllocTally
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
};

/** Running totals for the calling thread since it started. */
AllocTally allocTallyOfThisThread() noexcept;

/** What the calling thread allocated and freed between construction and the call. */
class ScopedAllocCount
{
public:
    ScopedAllocCount() noexcept : before (allocTallyOfThisThread()) {}

    std::int64_t allocations() const noexcept { return allocTallyOfThisThread().allocations - before.allocations; }
    std::int64_t frees() const noexcept { return allocTallyOfThisThread().frees - before.frees; }

private:
    AllocTally before;
};
} // namespace obt::test
