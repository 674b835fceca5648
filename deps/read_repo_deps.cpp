#include "deps/read_repo_deps.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/finder.hpp>
#include <boost/xpressive/xpressive.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "qeb/file.hpp"
#include "qeb/json.hpp"

namespace lacuret {
namespace {
using nlohmann::json;
namespace xp = boost::xpressive;

struct walk_context {
  const std::string& target;
  const std::filesystem::path& owner_dir;
};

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

void walk(const json& object, repo_deps& into, const walk_context& context);

std::optional<dep> parse_dependency(const std::string& key, const json& value, const walk_context& context) {
  static const xp::sregex pattern = xp::sregex::compile(
      "((?P<partialremoteuri>[^:]+)@)?((?P<simpledepuri>(file://)+[^:]+|[^:]+/[^:]+))(:(?P<deptarget>.*))?");
  xp::smatch match;
  if (!xp::regex_match(key, match, pattern)) return std::nullopt;
  const std::string dep_target = match["deptarget"].str();
  if (!dep_target.empty() && dep_target != context.target) return std::nullopt;
  dep d;
  d.uri = match["simpledepuri"].str();
  d.partial_remote_uri = match["partialremoteuri"].str();
  d.transitive = !context.owner_dir.empty();
  d.config = read_settings(value, context.target);
  if (d.partial_remote_uri.empty() && d.is_local_dep() && !context.owner_dir.empty())
    d.uri = "file://" + context.owner_dir.string() + "/" + d.get_in_repo_path();
  if (value.is_object()) {
    auto requires_member = value.find("requires");
    if (requires_member != value.end() && requires_member->is_object()) {
      d.requirements = std::make_shared<repo_deps>();
      walk(*requires_member, *d.requirements, context);
    }
  }
  return d;
}

void walk(const json& object, repo_deps& into, const walk_context& context) {
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) {
    if (key.size() >= 8 && key.compare(0, 8, "platform") == 0) {
      if (key == "platform" || key == "platform:" + context.target) into.platform_deps = read_platform_entries(value);
      continue;
    }
    auto d = parse_dependency(key, value, context);
    if (!d) continue;
    auto existing = into.deps.find(d->uri);
    // Two different dependencies on one uri would silently lose one of them.
    if (existing != into.deps.end() && existing->second.partial_remote_uri != d->partial_remote_uri)
      throw std::runtime_error("Dependencies " + display_key(existing->second) + " and " + display_key(*d) +
                               " refer to the same uri " + d->uri);
    into.deps.insert_or_assign(d->uri, std::move(*d));
  }
}
}  // namespace

std::filesystem::path dependency_file_of(const std::filesystem::path& dir) {
  auto primary = dir / ".kuzo" / "deps";
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(primary, ec))) return primary;
  return dir / ".qvvk" / "deps";
}

repo_deps read_repo_deps(const std::filesystem::path& file, const std::string& target,
                         const std::filesystem::path& owner_dir) {
  repo_deps result;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return result;
  const json top = json::parse(qeb::file::to_string(file.string()));
  if (!top.is_null() && !top.is_object()) top.get<json::object_t>();  // raises the library's type error
  const walk_context context{target, owner_dir};
  if (top.is_object()) {
    auto requires_member = top.find("requires");
    if (requires_member != top.end() && requires_member->is_object()) walk(*requires_member, result, context);
  }
  result.config = read_settings(top, target);
  walk(top, result, context);
  return result;
}
}  // namespace lacuret
