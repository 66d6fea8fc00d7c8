/*
 * Replaces every global form of new and delete so that each thread counts its own allocations and
 * frees in thread_local counters. Memory comes from malloc or aligned_alloc and always goes back
 * through free. A count is taken before the allocation is tried, so a failed allocation still
 * counts, while deleting null counts as no free.
 */
#include "AllocCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::int64_t allocations = 0;
thread_local std::int64_t frees = 0;

void* allocate (std::size_t size)
{
    ++allocations;
    // A zero-byte request asks malloc for 1 byte, so new still returns a usable non-null pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateNoThrow (std::size_t size) noexcept
{
    ++allocations;
    // The nothrow forms return null on failure instead of throwing.
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    ++allocations;
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc needs a size that is a multiple of the alignment: size 10 at alignment 16
    // becomes 16, and size 0 becomes the alignment itself.
    const auto rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    ++frees;
    // free also releases aligned_alloc memory, so all delete forms share this one path.
    std::free (p);
}
} // namespace

obt::test::AllocTally obt::test::allocTallyOfThisThread() noexcept { return { allocations, frees }; }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
