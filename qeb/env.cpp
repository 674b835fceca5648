/*
 * Changes this process's environment and its C++ locale, turning a refused setenv into an
 * exception.
 */
#include "qeb/env.hpp"

#include <cerrno>
#include <cstdlib>
#include <locale>
#include <system_error>

#include <boost/process/exception.hpp>

namespace lacuret {
void set_env(const std::string& name, const std::string& value) {
  // The 1 replaces a value already set.
  if (::setenv(name.c_str(), value.c_str(), 1) != 0)
    throw boost::process::process_error(std::error_code(errno, std::system_category()));
}

void set_locale() {
  set_env("LC_ALL", "C");
  std::locale::global(std::locale::classic());
}
}  // namespace lacuret
