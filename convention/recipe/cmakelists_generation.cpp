/*
 * Renders the top-level and per-directory CMakeLists.txt of a recipe from mustache templates. Both
 * generators switch off HTML escaping, build a context of named values and rows, render it, and
 * add a banner before and language settings for .cp sources after. The top-level one first lets
 * template files in the project replace the built-in texts. Both return the paths that make up
 * their part of the recipe, whether or not a file's content had to change. The override texts can
 * also be had as one string, to compare one state of them with another.
 */
#include "convention/recipe/cmakelists_generation.hpp"

#include "convention/recipe/cmake_templates.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/recipe/ide_remote_targets.hpp"
#include "convention/recipe/program_rows.hpp"
#include "convention/recipe/recipe_dependency_rows.hpp"
#include "convention/recipe/template_files.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"
#include "qeb/read_ahead.hpp"
#include "third/mustache/mstch.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const fs::path cmakelists_file = "CMakeLists.txt";
// The default template passes this same path to configure_package_config_file, so the two must
// stay equal.
const fs::path config_file = fs::path("cmake") / "modules" / "Config.cmake.in";
const fs::path top_template_override = "CMakeLists.txt.tpl";
const fs::path config_template_override = fs::path("cmake") / "modules" / "Config.cmake.in.tpl";

// Recipes are CMake, not HTML: context text goes in unchanged.
void use_identity_escape() {
  // Mustache escapes double-brace tags for HTML by default, which would turn a path like a&b into
  // a&amp;b. The setting is global to the library and stays in force after rendering, so each
  // generator sets it before it renders.
  mstch::config::escape = [](const std::string& text) { return text; };
}

// Rewriting an unchanged recipe would make CMake configure again for nothing.
void write_recipe_file(const fs::path& file, const std::string& text) {
  qeb::file::write_if_changed(file.string(), text);
}

// The runner adds the remote targets of an IDE generator at the end of the top-level recipe (and takes them away
// for another generator): a recipe that only differs by them is left for the runner to settle.
void write_top_recipe_file(const fs::path& file, const std::string& text) {
  std::error_condition unreadable;
  const std::string existing = qeb::file::to_string(file.string(), unreadable);
  // Returns only when the existing file differs from the new text by the remote targets alone. A
  // file that can't be read, or that differs elsewhere, goes on to be written, and the remote
  // targets are then gone until the runner adds them again.
  if (!unreadable && existing != text && without_remote_targets(existing) == text) return;
  write_recipe_file(file, text);
}

// Returns the files written for the pages among the programs.
std::vector<fs::path> add_program_rows(mstch::map& context, const fs::path& recipe_dir, const fs::path& source_dir,
                                       const fs::path& relative_dir, const std::vector<executable_t>& programs,
                                       const std::string& name) {
  std::vector<executable_t> plain;
  std::vector<executable_t> pages;
  filter_executables(programs, plain, pages);
  // Both keys are set even when a list is empty, so the matching template section renders nothing.
  context.emplace("executables", paths_to_executable_tpl(recipe_dir, source_dir, relative_dir, plain, name));
  context.emplace("html_executables", paths_to_executable_html_tpl(recipe_dir, source_dir, relative_dir, pages, name));
  std::vector<fs::path> written;
  for (const auto& page : pages)
    for (auto& file : page_files(recipe_dir, page)) written.push_back(std::move(file));
  return written;
}

// CMake compiles a source named .cp only when told its language, which compilers take from the name: a line at
// the end of the recipe that lists them, when there are any.
std::string cxx_by_name_lines(const path_set& library_sources, const std::vector<executable_t>& programs,
                              const fs::path& recipe_dir) {
  path_set named;
  const auto add = [&](const std::string& file) {
    // Matches a.cp but not a.cpp, whose language CMake knows by itself.
    if (file.ends_with(".cp")) named.insert(file);
  };
  for (const auto& file : library_sources) add(file);
  for (const auto& program : programs) {
    add(program.main_file.string());
    for (const auto& file : program.sources) add(file.string());
  }
  if (named.empty()) return "";
  // CMake applies source properties only to targets of the same directory, so each recipe lists
  // its own files, relative to itself. A single list in the top-level recipe would not reach the
  // programs of subdirectories.
  return "\n# Sources named .cp are C++\nset_source_files_properties(" +
         spaced_filelist(relativise_paths(named, recipe_dir)) + " PROPERTIES LANGUAGE CXX)\n";
}

// Mustache repeats a section once per row: key "subdir" with the values test and tools makes
// {{#subdirs}} render twice, {{subdir}} being test, then tools.
mstch::array rows_of(const char* key, const std::vector<std::string>& values) {
  mstch::array rows;
  for (const auto& value : values) {
    mstch::map row;
    row.emplace(key, value);
    rows.emplace_back(std::move(row));
  }
  return rows;
}

// A directory of the scan (under the canonical project) relative to the project, by its elements: a source folder
// that is a link stays where the project has it.
fs::path project_relative(const fs::path& dir, const fs::path& project) {
  // Works on the text of the paths and does not follow links in dir. With the project at /w/app
  // and its src a link to /data/src, /w/app/src gives "src", where resolving the link would lead
  // out of the project.
  return dir.lexically_relative(fs::canonical(project));
}

// Each key must match a tag or section name in the templates, including those a project supplies
// itself. written is replaced, not added to, so it has to be passed before the caller records
// files of its own.
mstch::map top_context(const top_recipe_request& request, std::vector<fs::path>& written) {
  const fs::path& recipe_dir = request.recipe_dir;
  const fs::path& project = request.project;
  mstch::map context;
  context.emplace("org", request.org);
  context.emplace("project", request.name);
  context.emplace("HUNTER_ROOT", cmake_escape(request.hunter_dir.string()));

  // Inside a generator expression, where quotes cannot go.
  std::vector<std::string> project_srcs;
  // Relative to the recipe because the template puts CMAKE_CURRENT_LIST_DIR in front. canonical
  // throws when a source directory doesn't exist, which ends the generation before the top-level
  // recipe is written.
  for (const auto& s : request.sources)
    project_srcs.push_back(cmake_unquoted_escape(fs::relative(fs::canonical(project / s), recipe_dir).string()));
  context.emplace("project_srcs", rows_of("project_src", project_srcs));

  std::vector<std::string> exclude_dirs;
  for (const auto& d : request.ignored_dirs) exclude_dirs.push_back(cmake_escape(d.string()));
  context.emplace("exclude_dirs", rows_of("exclude_dir", exclude_dirs));

  dependency_rows dependency = make_dependency_rows(request.deps);
  context.emplace("deps", std::move(dependency.deps));
  context.emplace("platform_deps", std::move(dependency.platform_deps));
  context.emplace("components_link_target", std::move(dependency.components_link_target));

  written = add_program_rows(context, recipe_dir, project, fs::path(), request.root_programs, request.name);

  std::vector<std::string> subdirs;
  // CMake looks for a relative subdirectory beside the top-level recipe, so this must be the path
  // under which that directory's own recipe was written.
  for (const auto& [dir, programs] : request.programs_by_dir)
    subdirs.push_back(cmake_path_argument(project_relative(dir, project).string()));
  context.emplace("subdirs", rows_of("subdir", subdirs));

  mstch::array insource_subdirs;
  for (const auto& p : request.marker_dirs) {
    mstch::map row;
    // The source path is absolute because these directories stay in the project, while the binary
    // path is relative to the build tree: ext/foo in /w/app gives /w/app/ext/foo and ext/foo. An
    // empty path means the project directory itself.
    row.emplace("subdir", cmake_path_argument(fs::absolute(p.empty() ? project : project / p).string()));
    row.emplace("bindir", cmake_path_argument(p.string()));
    insource_subdirs.emplace_back(std::move(row));
  }
  context.emplace("insource_subdirs", std::move(insource_subdirs));

  // A library without sources has nothing to compile, so CMake accepts it only as INTERFACE, and
  // then its include paths must be INTERFACE too. With sources the type is left empty, which lets
  // BUILD_SHARED_LIBS choose static or shared, but target_include_directories still needs a
  // keyword, hence PUBLIC.
  context.emplace("project_lib_type", request.library_sources.empty() ? "INTERFACE" : "");
  context.emplace("project_lib_type_inc", request.library_sources.empty() ? "INTERFACE" : "PUBLIC");
  context.emplace("project_lib_cpps", spaced_filelist(relativise_paths(request.library_sources, recipe_dir)));
  return context;
}
}  // namespace

void mk_cmakelists_dir(fs::path project, const std::string& target, bool remote) {
  // Missing parent directories are made as well, and a directory already there is no error, so
  // this can run before every generation.
  fs::create_directories(get_target_dir(project, target, remote) / "recipe");
}

std::vector<fs::path> generate_top_cmakelists(const top_recipe_request& request) {
  const fs::path& recipe_dir = request.recipe_dir;
  const fs::path& project = request.project;
  use_identity_escape();
  // Copies, since an override file replaces the text in place and the built-in constants must stay
  // as they are.
  std::string template_text = cmakelist_tpl;
  std::string config_text = config_cmake_in_tpl;
  const fs::path template_override = project / top_template_override;
  use_template_if_exists(template_override, template_text);
  use_template_if_exists(project / config_template_override, config_text);

  std::vector<fs::path> written;
  const mstch::map context = top_context(request, written);
  // Chosen by comparing texts, so an override identical to the built-in template also goes by the
  // default name.
  const std::string template_name =
      template_text == cmakelist_tpl ? "default " + cmakelists_file.string() : template_override.string();
  // Only the template goes through mustache. The banner and the .cp lines are joined to the
  // result, so braces in a file name are not taken for tags. Only root programs are listed here,
  // as the others have recipes of their own.
  write_top_recipe_file(recipe_dir / cmakelists_file,
                        top_banner + render_recipe_template(template_text, context, template_name) +
                            cxx_by_name_lines(request.library_sources, request.root_programs, recipe_dir));
  // Its @...@ markers are CMake's own: configure_package_config_file fills them.
  write_recipe_file(recipe_dir / config_file, config_text);
  written.push_back(recipe_dir / cmakelists_file);
  written.push_back(recipe_dir / config_file);
  return written;
}

std::vector<fs::path> generate_subdir_cmakelists(const fs::path& recipe_subdir, const fs::path& source_dir,
                                                 const fs::path& relative_dir, const std::string& org,
                                                 const std::string& name, std::vector<executable_t> programs,
                                                 bool is_test) {
  use_identity_escape();
  // Project overrides are not looked up here: subdirectories always use the built-in templates,
  // and is_test alone decides whether programs are registered as tests.
  const std::string& template_text = is_test ? test_subdir_cmakelist_tpl : subdir_cmakelist_tpl;
  mstch::map context;
  context.emplace("org", org);
  context.emplace("project", name);
  auto written = add_program_rows(context, recipe_subdir, source_dir, relative_dir, programs, name);
  const std::string template_name = std::string(is_test ? "default test " : "default ") + "subdirectory template";
  // The library's sources are passed as empty because they are compiled by the top-level recipe,
  // not by this one.
  write_recipe_file(recipe_subdir / cmakelists_file,
                    subdir_banner + render_recipe_template(template_text, context, template_name) +
                        cxx_by_name_lines({}, programs, recipe_subdir));
  written.push_back(recipe_subdir / cmakelists_file);
  return written;
}

std::string recipe_template_overrides(const fs::path& project) {
  std::string text;
  for (const auto& name : {top_template_override, config_template_override}) {
    std::error_condition unreadable;
    const std::string content = qeb::file::source_text((project / name).string(), unreadable);
    // One that cannot be read is told apart from a missing one: generating from it fails.
    text += unreadable ? "unread " + unreadable.message() + "\n"
                       : std::to_string(content.size()) + ":" + content + "\n";
  }
  return text;
}
}  // namespace lacuret
