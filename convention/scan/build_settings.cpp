/*
 * Prepares the settings of one build and decides whether paths lie below given directories. The
 * settings load their ignore engine lazily and rebind it when copied; the merge joins command line
 * and project file. Containment is decided element by element, never by text prefix, in two ways
 * that must agree: is_below_any on path objects, and parent_dirs on plain text. Both take their
 * parents through comparable_parents, so a change to that form reaches both.
 */
#include "convention/scan/build_settings.hpp"

#include <algorithm>

namespace lacuret {
build_settings::build_settings(build_request request) : build_request(std::move(request)) {}

// The base is copied first because the new engine is tied to this object's excludes and target,
// not to those of other. An engine not loaded yet stays unloaded, and the copy loads its own on
// first use.
build_settings::build_settings(const build_settings& other) : build_request(other) {
  if (other.ignore_) ignore_.emplace(*other.ignore_, excludes, target);
}

kuzoignore_t& build_settings::ignore() {
  // canonical throws when project_dir does not exist; ignore_ then stays empty and the next call
  // tries again.
  if (!ignore_) ignore_.emplace(std::filesystem::canonical(project_dir), excludes, target);
  return *ignore_;
}

build_project_config_t merge_project_specific_config_with_cli_args(bool use_cmakelists,
                                                                   std::set<std::filesystem::path> sources,
                                                                   std::vector<std::string> excludes,
                                                                   project_config_t config) {
  build_project_config_t merged;
  merged.use_cmakelists = use_cmakelists || config.use_cmakelists;
  merged.sources = std::move(sources);
  // Sources are a set, so a directory named in both places appears once; excludes below keep
  // duplicates, command line first.
  merged.sources.merge(to_path_set(config.sources));
  merged.excludes = std::move(excludes);
  merged.excludes.insert(merged.excludes.end(), config.excludes.begin(), config.excludes.end());
  return merged;
}

std::vector<std::filesystem::path> comparable_parents(const std::set<std::filesystem::path>& parents) {
  std::vector<std::filesystem::path> comparable;
  comparable.reserve(parents.size());
  for (std::filesystem::path parent : parents) {
    // "src/", "src/." and "." name the directory itself.
    const auto file_name = parent.filename();
    // "src/." becomes "src", and "." becomes the empty path, which has no elements and so contains
    // everything. Left alone, "src/" would end in an empty element that "src/a.cpp" does not
    // match.
    if (file_name.empty() || file_name == ".") parent = parent.parent_path();
    comparable.push_back(parent.lexically_normal());
  }
  return comparable;
}

bool any_is_parent_of(const std::set<std::filesystem::path>& parents, const std::filesystem::path& p) {
  return is_below_any(comparable_parents(parents), p);
}

bool is_below_any(const std::vector<std::filesystem::path>& comparable, const std::filesystem::path& p) {
  for (const auto& parent : comparable) {
    // The parent "src" contains "src" and "src/a.cpp" but not "srcs/a.cpp". p is compared as
    // given, so "./src/a.cpp" is not below "src".
    auto inside = p.begin();
    bool contained = true;
    for (const auto& element : parent) {
      if (inside == p.end() || *inside != element) {
        contained = false;
        break;
      }
      ++inside;
    }
    if (contained) return true;
  }
  return false;
}

namespace {
// The elements of a path as std::filesystem::path iterates them on this system, read from its text.
class path_elements {
 public:
  explicit path_elements(std::string_view p) : p_(p) {}
  // Gives the next element, or false at the end. "/usr//lib/" yields "/", "usr", "lib" and an
  // empty element; "/" yields just itself, since named_ is still false.
  bool next(std::string_view& element) {
    if (at_ == 0 && !root_done_) {
      root_done_ = true;
      if (!p_.empty() && p_.front() == '/') {
        element = p_.substr(0, 1);
        at_ = after_separators(0);
        return true;
      }
    }
    if (at_ >= p_.size()) {
      // A trailing separator after a name gives one empty element.
      if (at_ == p_.size() && named_ && p_.back() == '/') {
        ++at_;
        element = {};
        return true;
      }
      return false;
    }
    const auto end = std::min(p_.find('/', at_), p_.size());
    element = p_.substr(at_, end - at_);
    named_ = true;
    // One past the size means the text ended with a name, so no empty element follows.
    at_ = end == p_.size() ? p_.size() + 1 : after_separators(end);
    return true;
  }

 private:
  std::size_t after_separators(std::size_t from) const {
    const auto next = p_.find_first_not_of('/', from);
    return next == std::string_view::npos ? p_.size() : next;
  }
  std::string_view p_;
  std::size_t at_ = 0;
  bool root_done_ = false;
  bool named_ = false;
};
}  // namespace

parent_dirs::parent_dirs(const std::set<std::filesystem::path>& parents) {
  for (const auto& parent : comparable_parents(parents)) {
    std::vector<std::string> elements;
    for (const auto& element : parent) elements.push_back(element.native());
    parents_.push_back(std::move(elements));
  }
}

bool parent_dirs::contain(std::string_view p) const {
  for (const auto& parent : parents_) {
    // The reader only moves forward, so each parent needs a fresh one. A parent without elements
    // matches before anything is read.
    path_elements elements(p);
    std::string_view element;
    bool contained = true;
    for (const auto& expected : parent)
      if (!elements.next(element) || element != expected) {
        contained = false;
        break;
      }
    if (contained) return true;
  }
  return false;
}

std::set<std::filesystem::path> to_path_set(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}
}  // namespace lacuret
