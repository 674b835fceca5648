#include "distro/bundled_distribution.hpp"

#include "web/download.hpp"

namespace lacuret::distro {
namespace fs = std::filesystem;

std::vector<fs::path> bundled_distribution_candidates(const fs::path& executable) {
  const fs::path dir = executable.parent_path();
  return {(dir / ".." / "share" / "kuzo" / "distribution" / "distro.json").lexically_normal(),
          (dir / "distribution" / "distro.json").lexically_normal()};
}

fs::path find_bundled_distribution(const fs::path& executable) {
  const auto candidates = bundled_distribution_candidates(executable);
  std::error_code ec;
  for (const auto& candidate : candidates)
    if (fs::is_regular_file(candidate, ec)) return candidate;
  std::string looked;
  for (const auto& candidate : candidates)
    looked += (looked.empty() ? "" : " and ") + zzqt::download::quoted(candidate);
  throw distribution_not_found("No toolchain distribution found: kuzo looked for " + looked +
                               ". Install kuzo with `cmake --install`, which puts its distribution beside it, or set "
                               "KUZO_DISTRO_JSON to a distribution file.");
}
}  // namespace lacuret::distro
