#pragma once
#include <string>

namespace lacuret {
// Every change to the program's own environment goes through here, so children inherit it.
void set_env(const std::string& name, const std::string& value);
// LC_ALL=C and the classic locale as the global one.
void set_locale();
}  // namespace lacuret
