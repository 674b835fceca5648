/*
 * Answers name lookups by calling the registered method and storing its result, so a reference can
 * be returned.
 */
#include "third/mustache/node.hpp"

namespace mstch::internal {
object_t::~object_t() = default;

bool object_t::has(const std::string& name) const { return methods_.count(name) > 0; }

const node& object_t::at(const std::string& name) const {
  node& slot = cache_[name];
  slot = methods_.at(name)();
  return slot;
}
}  // namespace mstch::internal
