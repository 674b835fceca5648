/*
 * Picks how many compiler jobs may run at once, feeding the machine's figures into a calculation
 * that reads nothing itself.
 */
#include "qeb/job_count.hpp"

#include <algorithm>
#include <thread>

#include "qeb/meminfo.hpp"

namespace qeb {
unsigned long job_count(unsigned threads, std::uint64_t memory_bytes, std::optional<unsigned long> option) {
  if (option && *option != 0) return *option;
  // A compiler job may take up to 2 GiB.
  const std::uint64_t by_memory = memory_bytes >> 31;
  // 8 threads with 7 GiB give min(8, 3) = 3; under 2 GiB, or with threads 0, the outer max gives
  // 1.
  return static_cast<unsigned long>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, by_memory)));
}

unsigned long machine_job_count(std::optional<unsigned long> option) {
  return job_count(std::thread::hardware_concurrency(), qeb::meminfo::get_total_system_memory(), option);
}
}  // namespace qeb
