/*
 * Declares the query for physical memory in bytes; 0 means unknown.
 */
#pragma once
#include <cstdint>

namespace qeb::meminfo {
std::uint64_t get_total_system_memory();
}
