/*
 * Changes one environment variable on construction and puts the former state back on destruction;
 * a variable that was unset is unset again.
 */
#include "tests/support/scoped_env.hpp"

#include <cstdlib>

namespace kuzo_test {
scoped_env::scoped_env(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change, which may invalidate the pointer from getenv.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

scoped_env::~scoped_env() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}
}  // namespace kuzo_test
