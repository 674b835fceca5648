#pragma once
#include <memory>
#include <utility>

namespace qeb::memory {
// Base of objects that must register a weak pointer to themselves once a shared pointer owns them.
template <class T>
struct enable_shared_on_construct {
  template <class... Args>
  static std::shared_ptr<T> make_shared(Args&&... args) {
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    object->on_construct();
    return object;
  }
};
}  // namespace qeb::memory
