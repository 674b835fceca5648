#pragma once
#include <stdexcept>

namespace mstch {
// A template that cannot be read: the message says where and why. The caller knows whose template it is.
class template_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
}  // namespace mstch
