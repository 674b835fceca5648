/*
 * Finds the distribution file that lies near the executable and builds the error for when there is
 * none. The search and the error message walk the same candidate list, so the message names
 * exactly the places tried.
 */
#include "distro/bundled_distribution.hpp"

#include "distro/address.hpp"
#include "qeb/process_globals.hpp"
#include "web/download.hpp"

namespace lacuret::distro {
namespace fs = std::filesystem;

std::vector<fs::path> bundled_distribution_candidates(const fs::path& executable) {
  const fs::path dir = executable.parent_path();
  // Folding is textual: "/opt/bin/kuzo" gives "/opt/share/kuzo/distribution/distro.json", then
  // "/opt/bin/distribution/distro.json".
  return {(dir / ".." / "share" / "kuzo" / "distribution" / "distro.json").lexically_normal(),
          (dir / "distribution" / "distro.json").lexically_normal()};
}

std::optional<fs::path> bundled_distribution(const fs::path& executable) {
  // With an error code, a candidate that cannot be examined counts as absent instead of throwing,
  // and the next is tried.
  std::error_code ec;
  for (const auto& candidate : bundled_distribution_candidates(executable))
    if (fs::is_regular_file(candidate, ec)) return candidate;
  return std::nullopt;
}

distribution_not_found no_bundled_distribution(const fs::path& executable) {
  std::string looked;
  for (const auto& candidate : bundled_distribution_candidates(executable))
    looked += (looked.empty() ? "" : " and ") + zzqt::download::quoted(candidate);
  return distribution_not_found("No toolchain distribution found: kuzo looked for " + looked +
                                ". Install kuzo with `cmake --install`, which puts its distribution beside it, or "
                                "set KUZO_DISTRO_JSON to a distribution file.");
}

fs::path find_bundled_distribution(const fs::path& executable) {
  if (auto found = bundled_distribution(executable)) return *found;
  throw no_bundled_distribution(executable);
}

void check_fetchable(const std::string& address) {
  // "tools/cmake.zip" throws here; an empty address passes.
  if (!address.empty() && !has_scheme(address)) throw no_bundled_distribution(kuzo::cli::CURRENT_KUZO_BINARY);
}
}  // namespace lacuret::distro
