#include "app/heap_setup.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kuzo::cli {
namespace {
constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::uintptr_t large_page = 2 * MiB;
// What the heap grows by at once: a scan of ten thousand files fits, so it seldom grows again.
constexpr std::size_t heap_step = 64 * MiB;
}  // namespace

void set_up_heap() {
  // One heap for every thread: the heaps of other threads grow a page at a time, each step a system call.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, heap_step);
  // Freed memory stays for the next scan (live mode) instead of going back and faulting in again.
  mallopt(M_TRIM_THRESHOLD, 2 * heap_step);
  // File texts and recipes of a large project come from the heap too, not from a mapping each.
  mallopt(M_MMAP_THRESHOLD, 32 * MiB);

  // Grows the heap by a whole step now, and lets the kernel back it with large pages where it can: faulting
  // in 4 KiB pages one by one costs a large scan more than its own work.
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  void* grow = std::malloc(MiB);
  // Kept from being optimised away with the free below: its side effect on the heap is the point.
  asm volatile("" : : "r"(grow) : "memory");
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::free(grow);
  const std::uintptr_t start = (before + large_page - 1) & ~(large_page - 1);
  const std::uintptr_t end = after & ~(large_page - 1);
  // Without transparent large pages this fails, and the heap keeps small ones.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
}  // namespace kuzo::cli
