/*
 * Replaces the C heap functions and four pthread locking functions for the whole program. Each
 * call adds one to a counter of the calling thread and then goes on to the C library. The heap
 * functions call glibc's __libc_ entry points directly. The locking functions look up the next
 * definition with dlsym(RTLD_NEXT) on first use and cache it. realtimeTallyOfThisThread copies the
 * calling thread's three counters, and ScopedRealtimeCount subtracts one copy from a later one.
 */
#include "RealtimeCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
// Plain thread-locals with constant initialisers: reading them never allocates or locks.
thread_local std::int64_t heapAllocations = 0;
thread_local std::int64_t heapFrees = 0;
thread_local std::int64_t locks = 0;

// Returns the cached pointer, or looks it up the first time. Two threads racing here both store
// the same pointer, so no mutex is needed, and a mutex here would call back into the replaced
// pthread_mutex_lock.
template <typename Fn>
Fn next (std::atomic<Fn>& cache, const char* name) noexcept
{
    auto fn = cache.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        fn = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
        cache.store (fn, std::memory_order_release);
    }
    return fn;
}

using MutexFn = int (*) (pthread_mutex_t*);
using RwFn = int (*) (pthread_rwlock_t*);
std::atomic<MutexFn> realLock { nullptr }, realTryLock { nullptr };
std::atomic<RwFn> realReadLock { nullptr }, realWriteLock { nullptr };
} // namespace

obt::test::RealtimeTally obt::test::realtimeTallyOfThisThread() noexcept { return { heapAllocations, heapFrees, locks }; }

extern "C"
{
void* malloc (std::size_t size) noexcept
{
    ++heapAllocations;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    ++heapAllocations;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    // Every realloc counts as one allocation, whether it grows, shrinks or moves the block.
    ++heapAllocations;
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    ++heapAllocations;
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    ++heapAllocations;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
{
    ++heapAllocations;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

// Only non-null pointers count, so free(nullptr) leaves the tally as it was.
void free (void* p) noexcept
{
    if (p != nullptr)
        ++heapFrees;
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    ++locks;
    return next (realLock, "pthread_mutex_lock") (m);
}

// A trylock counts whether or not it gets the mutex.
int pthread_mutex_trylock (pthread_mutex_t* m) noexcept
{
    ++locks;
    return next (realTryLock, "pthread_mutex_trylock") (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    ++locks;
    return next (realReadLock, "pthread_rwlock_rdlock") (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    ++locks;
    return next (realWriteLock, "pthread_rwlock_wrlock") (l);
}
}
