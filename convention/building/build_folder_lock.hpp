#pragma once
#include <filesystem>
#include <string>

#include "qeb/file_lock.hpp"

namespace lacuret {
// Keeps other kuzo processes out of the build folder of project and target (build/<target>/, beside which its lock
// file lies) while it is held; says once, when it must wait, that another kuzo is building `shown_name`. Once it
// holds it, the temporary files a killed kuzo left in that folder go.
qeb::file_lock hold_build_folder(const std::filesystem::path& project, const std::string& target, bool remote,
                                 const std::string& shown_name);
}  // namespace lacuret
