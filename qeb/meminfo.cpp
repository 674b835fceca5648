/*
 * Computes physical memory in bytes as page count times page size, or 0 when sysconf gives either
 * no positive value.
 */
#include "qeb/meminfo.hpp"

#include <unistd.h>

namespace qeb::meminfo {
std::uint64_t get_total_system_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}
}  // namespace qeb::meminfo
