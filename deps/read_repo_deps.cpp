#include "deps/read_repo_deps.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/finder.hpp>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/json.hpp"
#include "qeb/read_ahead.hpp"

namespace lacuret {
namespace {
using nlohmann::json;

namespace fs = std::filesystem;

// Deeper JSON than this is refused before it is parsed: copies, dumps and destruction of values recurse per level.
constexpr std::size_t MAX_JSON_DEPTH = 4 * MAX_DEPENDENCY_DEPTH;

struct walk_context {
  const std::string& target;
  const fs::path& owner_dir;
  const std::optional<fs::path>& confined_to;
};

// A refusal of the file's content; read_repo_deps adds the file's name.
struct content_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Whether `path` is `folder` or lies under it, both taken lexically.
bool lies_in(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && (relative.begin() == relative.end() || *relative.begin() != "..");
}

const json* member(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// The target-specific key wins over the plain one when present and not null.
const json* setting(const json& object, const std::string& key, const std::string& target) {
  if (const json* specific = member(object, key + ":" + target)) return specific;
  return member(object, key);
}

project_config_t read_settings(const json& object, const std::string& target) {
  project_config_t config;
  if (object.is_null()) return config;
  if (!object.is_object()) object.get<json::object_t>();  // raises the library's type error
  if (const json* v = setting(object, "@", target)) config.ref = v->get<std::string>();
  if (const json* v = setting(object, "s", target)) config.sources = v->get<std::vector<std::string>>();
  if (const json* v = setting(object, "x", target)) config.excludes = v->get<std::vector<std::string>>();
  if (const json* v = setting(object, "u", target)) config.use_cmakelists = v->get<bool>();
  if (const json* v = setting(object, "packages", target)) config.packages = v->get<std::vector<std::string>>();
  if (const json* v = setting(object, "targets", target)) config.targets = v->get<std::vector<std::string>>();
  if (const json* v = setting(object, "find_mode", target)) config.find_mode = v->get<std::string>();
  return config;
}

json member_or_null(const json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? json() : *found;
}

std::map<std::string, platform_dep_t> read_platform_entries(const json& value) {
  std::map<std::string, platform_dep_t> result;
  for (const json& entry : value) {
    if (entry.is_object()) {
      auto packages = qeb::json::from_json<std::vector<std::string>>(member_or_null(entry, "packages"));
      auto targets = qeb::json::from_json<std::vector<std::string>>(member_or_null(entry, "targets"));
      // An empty list names no package: rejected like a list of several.
      if (packages.size() != 1)
        throw std::runtime_error(
            "Overriding platform dependencies with { \"packages\" : [\"PackageName\"] } is only possible with 1 "
            "Package name. Check " +
            entry.dump(-1, ' ', false, json::error_handler_t::replace));
      auto find_mode = qeb::json::from_json<std::optional<std::string>>(member_or_null(entry, "find_mode"));
      platform_dep_t& package = result[packages.front()];
      package.override_form = true;
      package.components.insert(package.components.end(), targets.begin(), targets.end());
      package.find_mode = find_mode.value_or("");
      continue;
    }
    const auto text = entry.get<std::string>();
    std::vector<std::string> parts;
    boost::iter_split(parts, text, boost::first_finder("::"));
    if (parts.size() != 2)
      throw std::runtime_error("platform_deps : " + text +
                               " is incorrect, should be formatted as <pkg>::<component> or <pkg>::+<component> .");
    result[parts[0]].components.push_back(parts[1]);
  }
  return result;
}

std::string display_key(const dep& d) { return d.partial_remote_uri.empty() ? d.uri : d.partial_remote_uri + "@" + d.uri; }

void walk(const json& object, repo_deps& into, const walk_context& context, std::size_t depth);

std::optional<dep> parse_dependency(const std::string& key, const json& value, const walk_context& context,
                                    std::size_t depth) {
  auto parts = split_dependency_key(key);
  if (!parts) return std::nullopt;
  if (!parts->target.empty() && parts->target != context.target) return std::nullopt;
  dep d;
  d.uri = std::move(parts->uri);
  d.partial_remote_uri = std::move(parts->partial_remote_uri);
  d.transitive = !context.owner_dir.empty();
  d.config = read_settings(value, context.target);
  if (d.partial_remote_uri.empty() && d.is_local_dep() && !context.owner_dir.empty()) {
    d.uri = "file://" + context.owner_dir.string() + "/" + d.get_in_repo_path();
    // A downloaded dependency names folders of its own sources only, never one of the machine it lands on.
    if (context.confined_to && !lies_in(d.get_in_repo_path(), *context.confined_to))
      throw content_error("the local dependency " + key + " leads outside " + context.confined_to->string());
  }
  if (value.is_object()) {
    auto requires_member = value.find("requires");
    if (requires_member != value.end() && requires_member->is_object()) {
      d.requirements = std::make_shared<repo_deps>();
      walk(*requires_member, *d.requirements, context, depth + 1);
    }
  }
  return d;
}

void walk(const json& object, repo_deps& into, const walk_context& context, std::size_t depth) {
  if (!object.is_object()) return;
  if (depth > MAX_DEPENDENCY_DEPTH)
    throw content_error("\"requires\" is nested deeper than " + std::to_string(MAX_DEPENDENCY_DEPTH) + " levels");
  for (const auto& [key, value] : object.items()) {
    if (key.size() >= 8 && key.compare(0, 8, "platform") == 0) {
      if (key == "platform" || key == "platform:" + context.target) into.platform_deps = read_platform_entries(value);
      continue;
    }
    auto d = parse_dependency(key, value, context, depth);
    if (!d) continue;
    auto existing = into.deps.find(d->uri);
    // Two different dependencies on one uri would silently lose one of them.
    if (existing != into.deps.end() && existing->second.partial_remote_uri != d->partial_remote_uri)
      throw std::runtime_error("Dependencies " + display_key(existing->second) + " and " + display_key(*d) +
                               " refer to the same uri " + d->uri);
    into.deps.insert_or_assign(d->uri, std::move(*d));
  }
}

repo_deps read_content(const std::string& text, const std::string& target, const fs::path& owner_dir,
                       const std::optional<fs::path>& confined_to) {
  repo_deps result;
  const json top = qeb::json::parse(text, MAX_JSON_DEPTH);
  if (!top.is_null() && !top.is_object()) top.get<json::object_t>();  // raises the library's type error
  const walk_context context{target, owner_dir, confined_to};
  if (top.is_object()) {
    auto requires_member = top.find("requires");
    if (requires_member != top.end() && requires_member->is_object()) walk(*requires_member, result, context, 1);
  }
  result.config = read_settings(top, target);
  walk(top, result, context, 0);
  return result;
}

// One pass over the key, no backtracking: the choices a regular expression would try first are tried first.
class key_splitter {
 public:
  explicit key_splitter(const std::string& key)
      : key_(key), first_colon_(std::min(key.find(':'), key.size())),
        last_inner_slash_(first_colon_ < 2 ? std::string::npos : key.find_last_of('/', first_colon_ - 2)) {}

  std::optional<dependency_key_t> split() const {
    // The partial remote prefix ends at an "@" before the first ":", the rightmost one that leaves a uri.
    for (std::size_t at = key_.rfind('@', first_colon_); at != std::string::npos && at > 0 && at < first_colon_;
         at = key_.rfind('@', at - 1)) {
      if (auto parts = uri_from(at + 1)) {
        parts->partial_remote_uri = key_.substr(0, at);
        return parts;
      }
    }
    return uri_from(0);
  }

 private:
  std::string tail_after(std::size_t colon) const { return colon < key_.size() ? key_.substr(colon + 1) : ""; }

  // The uri starting at `from`: one or more "file://" and a path, or <org>/<repo>; the rest after ":" is the target.
  std::optional<dependency_key_t> uri_from(std::size_t from) const {
    static const std::string scheme = "file://";
    if (key_.compare(from, scheme.size(), scheme) == 0) {
      std::size_t repeats = 0;
      while (key_.compare(from + repeats * scheme.size(), scheme.size(), scheme) == 0) ++repeats;
      const std::size_t path = from + repeats * scheme.size();
      const std::size_t path_end = std::min(key_.find(':', path), key_.size());
      if (path_end > path) return dependency_key_t{"", key_.substr(from, path_end - from), tail_after(path_end)};
      // Nothing after the last "file://": the one before it gives "file" as the path.
      if (repeats >= 2) {
        const std::size_t colon = path - scheme.size() + 4;
        return dependency_key_t{"", key_.substr(from, colon - from), tail_after(colon)};
      }
    }
    if (last_inner_slash_ == std::string::npos || last_inner_slash_ <= from) return std::nullopt;
    return dependency_key_t{"", key_.substr(from, first_colon_ - from), tail_after(first_colon_)};
  }

  const std::string& key_;
  const std::size_t first_colon_;
  const std::size_t last_inner_slash_;  // a "/" with a character on each side before the first ":"
};
}  // namespace

std::optional<dependency_key_t> split_dependency_key(const std::string& key) { return key_splitter(key).split(); }

std::filesystem::path dependency_file_of(const std::filesystem::path& dir) {
  auto primary = dir / ".kuzo" / "deps";
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(primary, ec))) return primary;
  return dir / ".qvvk" / "deps";
}

repo_deps parse_repo_deps(const std::string& text, const std::string& target, const fs::path& owner_dir,
                          const std::string& shown_file, const std::optional<fs::path>& confined_to) {
  try {
    return read_content(text, target, owner_dir, confined_to);
  } catch (const std::exception& error) {
    throw qeb::input_error("Error in " + shown_file + ": " + error.what());
  }
}

repo_deps read_repo_deps(const fs::path& file, const std::string& target, const fs::path& owner_dir,
                         const std::optional<fs::path>& confined_to) {
  // No dependency file, or one that is no file to read (a FIFO would block the build): no dependencies. A
  // directory in its place is an error of its own.
  std::error_code ec;
  const std::string shown = fs::absolute(file).lexically_normal().string();
  if (!fs::is_directory(file, ec) && !qeb::file::is_regular_or_noted(shown)) return {};
  return parse_repo_deps(qeb::file::source_text(file.string()), target, owner_dir, shown, confined_to);
}
}  // namespace lacuret
