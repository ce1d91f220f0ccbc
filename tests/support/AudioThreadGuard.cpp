#include "AudioThreadGuard.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
thread_local bool armed = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++allocationCount;
}

[[maybe_unused]] void noteLock() noexcept
{
    if (armed)
        ++lockCount;
}

void* allocate (std::size_t size)
{
    noteAllocation();

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = static_cast<std::size_t> (alignment);

    if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;

    throw std::bad_alloc();
}

template <typename Fn>
Fn next (const char* name) noexcept
{
    return reinterpret_cast<Fn> (::dlsym (RTLD_NEXT, name));
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// AddressSanitizer and ThreadSanitizer intercept the same allocation and lock functions (the thread
// sanitizer learns the order of events from the locks); under them, only operator new and delete
// are counted (the plain build checks everything).
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// The C allocation functions, counted and passed on to glibc's own entry points. JUCE's HeapBlock
// (behind AudioBuffer and MemoryBlock) allocates with these rather than with operator new.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    if (p != nullptr)
        noteAllocation();

    __libc_free (p);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();

    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    void* p = __libc_memalign (alignment, size);

    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}
}

// The pthread lock entry points, counted and then passed on to the C library. glibc exports the
// double-underscore names as older-version aliases of the same functions; binding to them by
// version avoids asking dlsym (which may itself lock) on the way.
extern "C"
{
int velt_real_mutex_lock (pthread_mutex_t*);
int velt_real_mutex_trylock (pthread_mutex_t*);
int velt_real_rwlock_rdlock (pthread_rwlock_t*);
int velt_real_rwlock_wrlock (pthread_rwlock_t*);
__asm__ (".symver velt_real_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver velt_real_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver velt_real_rwlock_rdlock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver velt_real_rwlock_wrlock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    return velt_real_mutex_lock (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    noteLock();
    return velt_real_mutex_trylock (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    noteLock();
    return velt_real_rwlock_rdlock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    noteLock();
    return velt_real_rwlock_wrlock (l);
}

int pthread_spin_lock (pthread_spinlock_t* l)
{
    noteLock();
    using Fn = int (*) (pthread_spinlock_t*);
    static const Fn real = next<Fn> ("pthread_spin_lock");
    return real (l);
}
}
#endif

namespace velt::test
{

AudioThreadGuard::AudioThreadGuard() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    armed = true;
}

AudioThreadGuard::~AudioThreadGuard() noexcept
{
    armed = false;
}

std::size_t AudioThreadGuard::allocations() const noexcept
{
    return allocationCount;
}

std::size_t AudioThreadGuard::locks() const noexcept
{
    return lockCount;
}

} // namespace velt::test
