#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lacuret {
// Runs CTest in the target's build directory once per test name, in order ("all" runs every test). A failing
// run raises the command runner's error and skips the later names. The current directory is left as it is.
void run_by_convention(std::filesystem::path project_dir, std::string target, std::vector<std::string> tests,
                       std::string exclude_regex, std::string build_type, std::optional<unsigned long> jobs,
                       bool remote_build);
}  // namespace lacuret
