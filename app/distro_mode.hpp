#pragma once
#include <string>

namespace kuzo::cli {
// The toolchain mode: KUZO_DISTRO_MODE when set (even empty), else "all" when the tool home's mode file
// holds exactly "all", else the option's value.
std::string settle_distro_mode(std::string option_value);
}  // namespace kuzo::cli
