#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "distro/distro.hpp"

// One installer per kind of distribution tool; each makes the tool present and sets up the environment
// (variables, PATH) that every later child process inherits.
namespace lacuret {
// Puts dir in front of PATH in the program's own environment.
void prepend_PATH(const std::filesystem::path& dir);
}  // namespace lacuret

namespace lacuret::distro {
// Puts the tool's path entries, resolved against dir, in front of PATH; the last entry ends up first.
void prepend_path_from_tool(const tool& t, const std::filesystem::path& dir);

// Ships the tool's archive into the install directory of name, sets variable (when given) to that
// directory and puts the tool's path entries on PATH.
void ship_into_install_dir(const std::string& name, const tool& t, const std::string& title,
                           const std::optional<std::string>& variable);

namespace generic {
void ship(const std::string& name, tool t);
}
namespace go {
void ship(tool t);
}
namespace jdk {
void ship(tool t);
}
namespace openapi {
void ship(tool t);
}
namespace hunter_gate {
void ship(tool t);
}
namespace make {
void ship(tool t);
}
namespace python {
void ship(tool t);
}
namespace perl {
void ship(tool t);
}
namespace emsdk {
void ship(tool t, const std::string& target);
std::filesystem::path em_config();
std::filesystem::path em_cache();
std::filesystem::path emscripten_root_path();
}  // namespace emsdk

namespace detail {
// Makes sure program is on PATH, asking the system's package manager for it (through sudo) when not.
void install_with_package_manager(const std::string& program, const std::string& prompt, const std::string& command);
}  // namespace detail
}  // namespace lacuret::distro
