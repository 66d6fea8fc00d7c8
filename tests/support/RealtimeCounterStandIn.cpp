// The real-time counters of a sanitizer build. The sanitizer's runtime owns malloc and the mutex functions,
// so RealtimeCounter.cpp cannot replace them; the C heap is counted through the runtime's allocation hooks
// instead, which see every allocation and free the program makes (the C++ operators' too). Locks are not
// counted here: the plain build's counters check them.

#include "RealtimeCounter.h"

#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
thread_local std::int64_t heapAllocations = 0;
thread_local std::int64_t heapFrees = 0;

void countAllocation (const volatile void*, std::size_t) { ++heapAllocations; }
void countFree (const volatile void*) { ++heapFrees; }

const int installed = __sanitizer_install_malloc_and_free_hooks (countAllocation, countFree);
} // namespace

obt::test::RealtimeTally obt::test::realtimeTallyOfThisThread() noexcept
{
    static_cast<void> (installed);
    return { heapAllocations, heapFrees, 0 };
}
