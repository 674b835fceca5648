#pragma once
#include <cstdint>
#include <optional>

namespace qeb {
// The -j value when given and not 0 (make -j0 fails); otherwise the smaller of the hardware threads and the
// memory in units of 2 GiB, at least 1.
unsigned long job_count(unsigned threads, std::uint64_t memory_bytes, std::optional<unsigned long> option);

// job_count for this machine, its memory read now.
unsigned long machine_job_count(std::optional<unsigned long> option);
}  // namespace qeb
