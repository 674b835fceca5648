/*
 * Holds the mustache texts that become a project's CMake recipe, with the CMake package config
 * beside them. The top-level template is joined from four pieces that depend on each other:
 * variables set in one are read in later ones, and an if block opened at the end of the library
 * piece is closed at the start of the install piece. The programs piece is also the whole template
 * of an ordinary subdirectory, while test directories have their own text that registers tests.
 * Tags in double braces are filled by the renderer; dollar and at-sign forms are left for CMake.
 */
#include "convention/recipe/cmake_templates.hpp"

// Generated once from the reviewed texts: tabs and trailing blanks are part of them.
namespace lacuret {
namespace {
// HUNTER_ROOT is set before HunterGate is included, and HunterGate has to run before project().
// enable_testing() stands here because CTest only sees tests of subdirectories when the top level
// enabled testing first. The compiler id is upper-cased before the test, so both Clang and
// AppleClang match "CLANG". find_package(Threads) sets CMAKE_THREAD_LIBS_INIT, which the library
// piece links. All platform packages are added in one loop before the second loop looks for them.
const std::string top_piece_head = R"tpl(
cmake_minimum_required(VERSION 3.17.0)

##### PLATFORM deps #####
set(HUNTER_ROOT "{{HUNTER_ROOT}}")
include(HunterGate)
HunterGate(
    URL "unused" 
    SHA1 "unused" 
)
##### PLATFORM deps #####

project({{org}}_{{project}} VERSION "0.0.1")
enable_testing()

# Compile with shipped-with headers or without 
option(LACURET "Enable use of #lacuret shipped with dependencies." ON)
option(KUZO_LIB_ONLY "Only installs the lib, don't build anything else." OFF)

# Compile unit tests
option(UNIT_TESTS "Enable Unit Testing" OFF)


# Warning as errors to ensure {{project}} quality
string(TOUPPER "${CMAKE_CXX_COMPILER_ID}" COMPILER_IN_USE)
if ("${COMPILER_IN_USE}" STREQUAL "GNU" OR "${COMPILER_IN_USE}" MATCHES "CLANG")
	add_definitions(
    -Wall
		#-Werror
		-Wno-unused-local-typedefs
		-Wno-unused-variable
  )
endif()

find_package(Threads)

{{#platform_deps}}
  hunter_add_package({{pkg_name}} COMPONENTS {{#components}}{{component}} {{/components}})
{{/platform_deps}}

{{#platform_deps}}
  find_package({{pkg_name}} {{pkg_find_mode}} REQUIRED {{#components}}{{component}} {{/components}})
{{/platform_deps}}



{{#deps}}
  find_package({{cmake_package_name}} {{pkg_find_mode}} REQUIRED)
{{/deps}}

)tpl";

// The alias {{org}}_{{project}}::{{project}} is the name every program template links to, so the
// two must change together. Include paths are split in two: the BUILD_INTERFACE ones point into
// the sources, relative to the recipe, and the INSTALL_INTERFACE one at the installed headers. The
// deps block behind # signs is still expanded, since mustache knows nothing of CMake comments. The
// last if stays open here: programs_piece falls inside it, so KUZO_LIB_ONLY leaves out the root
// programs.
const std::string top_piece_library = R"tpl(

# Define library
add_library({{project}} {{project_lib_type}} {{project_lib_cpps}})
add_library({{org}}_{{project}}::{{project}} ALIAS {{project}})

set(include_install_dir "include")

target_include_directories({{project}} BEFORE {{project_lib_type_inc}} 
  {{#project_srcs}}$<BUILD_INTERFACE:${CMAKE_CURRENT_LIST_DIR}/{{project_src}}> 
  {{/project_srcs}}
  $<INSTALL_INTERFACE:${include_install_dir}/>)

#{{#deps}}
#target_include_directories({{project}} {{project_lib_type_inc}} 
# deps/{{org}}/{{name}}/{{include_path}})
#{{/deps}}

target_link_libraries({{project}} {{project_lib_type}} 
  {{#platform_deps}}
    {{#components_link}}{{pkg_name}}::{{component}} {{/components_link}}
  {{/platform_deps}}
  {{#deps}}
    {{cmake_target_name}}
  {{/deps}}
  {{#components_link_target}}{{component}} {{/components_link_target}}
  ${CMAKE_THREAD_LIBS_INIT}
)

if (NOT KUZO_LIB_ONLY)
)tpl";

// Serves root programs and subdirectories alike, so it can't rely on anything but the alias target
// and its own rows. CMake target names are shared by the whole build, which is why OUTPUT_NAME is
// set apart: two programs can keep the same file name under different targets. Tags missing from a
// row, such as {{project}}, are looked up in the outer context. COPYONLY keeps CMake from
// replacing variables inside the page's shell file.
const std::string programs_piece = R"tpl(
{{#executables}}
  # {{cmake_target_name}}
  add_executable({{cmake_target_name}} {{cpp_files}})
  set_target_properties({{cmake_target_name}} PROPERTIES OUTPUT_NAME {{output_name}})
  target_link_libraries({{cmake_target_name}} {{org}}_{{project}}::{{project}})

{{/executables}}

{{#html_executables}}
  # {{cmake_target_name}}
  
  # install shell file in build output
  configure_file({{shell_html_file}} 
    ${CMAKE_CURRENT_BINARY_DIR}/{{html_file_name}} COPYONLY)

  ## compile c++ into wasm (add_library?) with suffix wasm
  add_library({{cmake_target_name}}_impl SHARED {{preprocessed_html_file}} {{cpp_files}})
  target_include_directories({{cmake_target_name}}_impl PRIVATE {{original_src_dir}}) # Fake #include "" location
  set_target_properties({{cmake_target_name}}_impl PROPERTIES 
    SUFFIX ".js"
    LINKER_LANGUAGE CXX
    LANGUAGE CXX )
  target_link_libraries({{cmake_target_name}}_impl {{org}}_{{project}}::{{project}})

{{/html_executables}}

)tpl";

// The first endif closes the block opened by top_piece_library. Marker directories are added
// outside the second block, so they are built even with KUZO_LIB_ONLY; they need a binary
// directory because their sources lie outside the recipe tree. The export namespace is
// PROJECT_NAME, that is {{org}}_{{project}}, so an installed package offers the same target name
// as the alias does in the build. The slash after project_src installs the folder's contents, not
// the folder: src/a/b.hpp ends up as include/a/b.hpp. The header pattern takes b.hpp and b.inl but
// not b.cpp.
const std::string top_piece_install = R"tpl(
endif()

if (NOT KUZO_LIB_ONLY)
{{#subdirs}}
  add_subdirectory({{subdir}})
{{/subdirs}}
endif()

{{#insource_subdirs}}
  add_subdirectory({{subdir}} {{bindir}})
{{/insource_subdirs}}

# Installing

# Layout. This works for all platforms:
#   * <prefix>/lib/cmake/<PROJECT-NAME>
#   * <prefix>/lib/
#   * <prefix>/include/
set(config_install_dir "lib/cmake/${PROJECT_NAME}")

set(generated_dir "${CMAKE_CURRENT_BINARY_DIR}/generated")

# Configuration
set(version_config "${generated_dir}/${PROJECT_NAME}ConfigVersion.cmake")
set(project_config "${generated_dir}/${PROJECT_NAME}Config.cmake")
set(targets_export_name "${PROJECT_NAME}Targets")
set(namespace "${PROJECT_NAME}::")

# Include module with fuction 'write_basic_package_version_file'
include(CMakePackageConfigHelpers)

# Configure '<PROJECT-NAME>ConfigVersion.cmake'
# Note: PROJECT_VERSION is used as a VERSION
write_basic_package_version_file(
    "${version_config}" COMPATIBILITY SameMajorVersion
)

# Configure '<PROJECT-NAME>Config.cmake'
# Use variables:
#   * targets_export_name
#   * PROJECT_NAME
configure_package_config_file(
    "cmake/modules/Config.cmake.in"
    "${project_config}"
    INSTALL_DESTINATION "${config_install_dir}"
)


# Targets:
install(
    TARGETS {{project}}
    EXPORT "${targets_export_name}"
    LIBRARY DESTINATION "lib"
    ARCHIVE DESTINATION "lib"
    RUNTIME DESTINATION "bin"
    INCLUDES DESTINATION "${include_install_dir}"
)

# Headers:
{{#project_srcs}}
install(
    DIRECTORY {{project_src}}/
    DESTINATION "${include_install_dir}"
    FILES_MATCHING PATTERN "*.[ih]*"
    {{#exclude_dirs}} PATTERN "{{exclude_dir}}/*" EXCLUDE 
    {{/exclude_dirs}}
)
{{/project_srcs}}



# Config
#   * <prefix>/lib/cmake/{{project}}/{{project}}Config.cmake
#   * <prefix>/lib/cmake/{{project}}/{{project}}ConfigVersion.cmake
#   * <prefix>/lib/cmake/{{project}}/{{project}}Targets.cmake
install(
    FILES "${project_config}" "${version_config}"
    DESTINATION "${config_install_dir}"
)
install(
    EXPORT "${targets_export_name}"
    NAMESPACE "${namespace}"
    DESTINATION "${config_install_dir}"
)

)tpl";

}  // namespace

// The order is fixed by the if blocks that cross piece borders. The pieces must also stay defined
// above this line: constants of one source file are initialised from top to bottom, and joining
// one not yet built would be undefined behaviour.
const std::string cmakelist_tpl = top_piece_head + top_piece_library + programs_piece + top_piece_install;

// A copy of the piece used in the top-level template, so a change there reaches both.
const std::string subdir_cmakelist_tpl = programs_piece;

// Repeats the text of programs_piece with tests added, so a change to how programs or pages are
// built has to be made in both. Each plain program becomes a test under its target name, run by
// node when EMSCRIPTEN is defined and directly otherwise; TARGET_FILE gives CMake's real output
// path, whatever OUTPUT_NAME says. Pages are built but get no test.
const std::string test_subdir_cmakelist_tpl = R"tpl(
{{#executables}}
  # {{cmake_target_name}}
  add_executable({{cmake_target_name}} {{cpp_files}})
  set_target_properties({{cmake_target_name}} PROPERTIES OUTPUT_NAME {{output_name}})
  target_link_libraries({{cmake_target_name}} {{org}}_{{project}}::{{project}})

  if (DEFINED EMSCRIPTEN)
    add_test(NAME {{cmake_target_name}} COMMAND node --experimental-wasm-threads --experimental-wasm-bulk-memory $<TARGET_FILE:{{cmake_target_name}}>)
  else() 
    add_test(NAME {{cmake_target_name}} COMMAND $<TARGET_FILE:{{cmake_target_name}}>)
  endif()

{{/executables}}

{{#html_executables}}
  # TODO: add_test that opens the browser
  # {{cmake_target_name}}
  
  # install shell file in build output
  configure_file({{shell_html_file}} 
    ${CMAKE_CURRENT_BINARY_DIR}/{{html_file_name}} COPYONLY)

  ## compile c++ into wasm (add_library?) with suffix wasm
  add_library({{cmake_target_name}}_impl SHARED {{preprocessed_html_file}} {{cpp_files}})
  target_include_directories({{cmake_target_name}}_impl PRIVATE {{original_src_dir}}) # Fake #include "" location
  set_target_properties({{cmake_target_name}}_impl PROPERTIES 
    SUFFIX ".js"
    LINKER_LANGUAGE CXX
    LANGUAGE CXX )
  target_link_libraries({{cmake_target_name}}_impl {{org}}_{{project}}::{{project}})

{{/html_executables}}
)tpl";

// Put in front of text that is already rendered, so a mustache tag written here would reach CMake
// as it stands.
const std::string subdir_banner = R"tpl(
# To modify it edit CMakeLists.txt.tpl ( i.e. Generate it with `qvvk cmaketpl` )

)tpl";

const std::string top_banner = R"tpl(
# This is an #lacuret <> generated CMakeLists.txt (kuzo's README.md)
# To modify it edit CMakeLists.txt.tpl ( i.e. Generate it with `lacuret cmaketpl` )

)tpl";

// Each line is a CMake comment, but mustache reads tags in comments too: a section tag named here
// needs its closing tag, as {{#deps}} {{/deps}} has, or the text no longer parses as a template.
const std::string editable_template_header = R"tpl(
# This is an #lacuret <> template !
#
# The template is processed by https://mustache.github.io, more info about
# syntax here : https://mustache.github.io/mustache.5.html 
#
# You can access the following variables : 
# * {{org}} : github organization name
# * {{project}} : current project name
# * {{project_srcs}} : current project srcs folder.
# * {{project_lib_type}} : when no .cpp file to link INTERFACE library otherwise empty
# * {{project_lib_cpps}} : space separated list of .cpp file to link to the library 
#
# * {{#deps}} {{/deps}} : all deps direct and transitive 
#   - {{cmake_package_name}} : The cmake package name from the cmake_package_map otherwise: {{org}}
#   - {{cmake_target_name}} : The cmake target name from cmake_package_map otherwise: {{cmake_package_name}}::{{name}}
#   - {{org}} : the github organization name
#   - {{name}} : the dependency repository name
#   - {{ref}} : tag or branch wished for the dep
#   - {{include_path}} : the path you specified in deps/lacuret -I
#   - {{include_path_end_backslash}} : same as above but with a guaranteed end slash.
#
)tpl";

// PACKAGE_INIT has to come first, since its expansion defines check_required_components. The name
// in targets_export_name is set by the top-level recipe before it configures this file: for a
// project acme_app the include becomes acme_appTargets.cmake. The ${...} form survives that step
// and is resolved when the package is loaded.
const std::string config_cmake_in_tpl = R"tpl(
@PACKAGE_INIT@

include("${CMAKE_CURRENT_LIST_DIR}/@targets_export_name@.cmake")
check_required_components("@PROJECT_NAME@")


)tpl";

}  // namespace lacuret
