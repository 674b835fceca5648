#pragma once
#include <optional>
#include <string>

namespace kuzo_test {
// Sets (or unsets) one environment variable for the scope, restoring the old value afterwards.
class scoped_env {
 public:
  scoped_env(std::string name, std::optional<std::string> value);
  ~scoped_env();
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};
}  // namespace kuzo_test
