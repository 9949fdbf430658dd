#pragma once
// Memory for a column's text arena. A buffer below kLargeBuffer bytes comes
// from the heap, as with std::allocator. A larger one (which the heap would
// map by itself too: 32 MiB is glibc's highest mapping threshold) is a mapping
// of its own, aligned to 2 MiB and marked for transparent huge pages: the
// arena is filled once in full (a listing's 100,000 descriptions take some
// 60 MB) and read for as long as the record set is open, so one page fault
// per 2 MiB instead of one per 4 KiB, and fewer TLB misses while it is
// searched and sorted. Where the system has huge pages off, the mapping is
// plain memory. A freed mapping goes back to the system at once, as the
// heap's would.
// Allocation failure throws std::bad_alloc, as operator new does.

#include <cstddef>
#include <string>

namespace ADODB::detail {

inline constexpr size_t kLargeBuffer = size_t{32} << 20;

void* AllocateBuffer(size_t bytes);
// `bytes` is the size the buffer was allocated with.
void FreeBuffer(void* p, size_t bytes) noexcept;
// Bytes held in mappings of large buffers now (heap statistics do not see them).
size_t LargeBufferBytes() noexcept;

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() noexcept = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateBuffer(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeBuffer(p, n * sizeof(T)); }
  friend bool operator==(LargeBufferAllocator, LargeBufferAllocator) noexcept { return true; }
};

// A text arena: UTF-16 units, a large one in a mapping of its own.
using TextArena =
    std::basic_string<char16_t, std::char_traits<char16_t>, LargeBufferAllocator<char16_t>>;

}  // namespace ADODB::detail
