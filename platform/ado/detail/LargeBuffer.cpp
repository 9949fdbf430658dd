#include "platform/ado/detail/LargeBuffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>

namespace ADODB::detail {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kPage = 4096;

std::atomic<size_t> gMapped{0};

size_t MappedLength(size_t bytes) { return (bytes + kPage - 1) & ~(kPage - 1); }

}  // namespace

void* AllocateBuffer(size_t bytes) {
  if (bytes < kLargeBuffer) return ::operator new(bytes);
  if (bytes > std::numeric_limits<size_t>::max() - 2 * kHugePage) throw std::bad_alloc();
  const size_t length = MappedLength(bytes);
  // Mapped a huge page longer, then cut to start on a huge-page boundary: only
  // whole aligned 2 MiB stretches can be huge pages.
  void* m = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<uint8_t*>(m);
  const auto addr = reinterpret_cast<uintptr_t>(base);
  const size_t head = ((addr + kHugePage - 1) & ~(kHugePage - 1)) - addr;
  if (head) ::munmap(base, head);
  if (kHugePage - head) ::munmap(base + head + length, kHugePage - head);
  // Advice only: without it (huge pages off) the mapping works the same.
  (void)::madvise(base + head, length, MADV_HUGEPAGE);
  gMapped.fetch_add(length, std::memory_order_relaxed);
  return base + head;
}

void FreeBuffer(void* p, size_t bytes) noexcept {
  if (bytes < kLargeBuffer) {
    ::operator delete(p);  // unsized: clang (the fuzz build) has no sized delete by default
    return;
  }
  const size_t length = MappedLength(bytes);
  ::munmap(p, length);
  gMapped.fetch_sub(length, std::memory_order_relaxed);
}

size_t LargeBufferBytes() noexcept { return gMapped.load(std::memory_order_relaxed); }

}  // namespace ADODB::detail
