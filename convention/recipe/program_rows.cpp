#include "convention/recipe/program_rows.hpp"

#include <algorithm>
#include <iostream>

#include "convention/base/cmake_text.hpp"
#include "convention/scan/html_pages.hpp"
#include "deps/cmake_names.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
bool is_page(const executable_t& program) { return program.main_file.extension() == ".html"; }

void print_program_line(const executable_t& program) {
  std::cout << "e . " << program.main_file.string() << std::endl;
}

// Programs named like the project or like a target of CMake's own (test, help, install, ...) would clash with
// the library or with that target.
std::string target_name(const executable_t& program, const fs::path& relative_dir, const std::string& name) {
  if (program.name != name && !is_reserved_cmake_target(program.name)) return program.name;
  if (relative_dir.empty()) return "top-" + program.name;
  std::string prefix = relative_dir.string();
  std::replace(prefix.begin(), prefix.end(), '/', '-');
  return valid_cmake_name(prefix) + "-" + program.name;
}

// The program's file keeps the name of its source, unless the build tool has a target of that name.
std::string output_name(const executable_t& program, const std::string& target) {
  const std::string stem = program.main_file.stem().string();
  return cmake_path_argument(is_reserved_output_name(stem) ? target : stem);
}

std::string relative_argument(const fs::path& p, const fs::path& base) {
  return cmake_path_argument(fs::relative(p, base).string());
}

// The program's own file, also when it is a link: the recipe names it, so that whatever it is later (a link
// pointed elsewhere, a regular copy) is what gets compiled. Links in the folders above it lead where they lead.
std::string own_file_argument(const fs::path& p, const fs::path& base) {
  return cmake_path_argument(
      (fs::weakly_canonical(p.parent_path()) / p.filename()).lexically_relative(fs::weakly_canonical(base)).string());
}
}  // namespace

void filter_executables(const std::vector<executable_t>& all, std::vector<executable_t>& plain,
                        std::vector<executable_t>& pages) {
  for (const auto& program : all) print_program_line(program);
  plain.clear();
  pages.clear();
  std::copy_if(all.begin(), all.end(), std::back_inserter(plain), [](const auto& p) { return !is_page(p); });
  std::copy_if(all.begin(), all.end(), std::back_inserter(pages), is_page);
  for (const auto& page : pages) print_program_line(page);
}

mstch::array paths_to_executable_tpl(const fs::path& recipe_dir, const fs::path&, const fs::path& relative_dir,
                                     const std::vector<executable_t>& programs, const std::string& name) {
  mstch::array rows;
  for (const auto& program : programs) {
    mstch::map row;
    const std::string target = target_name(program, relative_dir, name);
    row.emplace("cmake_target_name", target);
    row.emplace("output_name", output_name(program, target));
    row.emplace("cpp_files", own_file_argument(program.main_file, recipe_dir) + " " +
                                 spaced_filelist(relativise_paths(program.sources, recipe_dir)));
    rows.emplace_back(std::move(row));
  }
  return rows;
}

std::vector<fs::path> page_files(const fs::path& recipe_dir, const executable_t& page) {
  const std::string file = page.main_file.filename().string();
  return {recipe_dir / (file + ".cpp"), recipe_dir / ("shell-" + file)};
}

mstch::array paths_to_executable_html_tpl(const fs::path& recipe_dir, const fs::path&, const fs::path&,
                                          const std::vector<executable_t>& programs, const std::string&) {
  mstch::array rows;
  for (const auto& program : programs) {
    const fs::path& page = program.main_file;
    const std::string file = page.filename().string();
    const auto written = page_files(recipe_dir, program);
    htmlpp::preprocess(page.string(), written[0].string());
    htmlpp::process_html_file(page, "lib" + program.name + "_impl.js", written[1]);
    mstch::map row;
    row.emplace("cmake_target_name", program.name);
    row.emplace("preprocessed_html_file", cmake_path_argument(file + ".cpp"));
    row.emplace("shell_html_file", cmake_path_argument("shell-" + file));
    // The end of an argument that begins with ${CMAKE_CURRENT_BINARY_DIR}/.
    row.emplace("html_file_name", cmake_unquoted_escape(file));
    row.emplace("original_src_dir", relative_argument(page.parent_path(), recipe_dir));
    row.emplace("cpp_files", spaced_filelist(relativise_paths(program.sources, recipe_dir)));
    rows.emplace_back(std::move(row));
  }
  return rows;
}
}  // namespace lacuret
