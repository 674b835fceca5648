#pragma once
#include <string>

namespace lacuret {
// Default top-level recipe template.
extern const std::string cmakelist_tpl;
// Template of a directory of programs, and of a directory of test programs.
extern const std::string subdir_cmakelist_tpl;
extern const std::string test_subdir_cmakelist_tpl;
// Written before rendered subdirectory and top-level files.
extern const std::string subdir_banner;
extern const std::string top_banner;
// Written by cmaketpl before its editable copy of cmakelist_tpl.
extern const std::string editable_template_header;
// Default cmake/modules/Config.cmake.in, written unrendered.
extern const std::string config_cmake_in_tpl;
}  // namespace lacuret
