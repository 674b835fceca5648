#pragma once
#include <string>

namespace lacuret {
// The public GitHub web root (archive downloads; vault endpoints equal to it mean the public hosts), without a
// trailing slash. KUZO_GITHUB_ROOT replaces it; read once at start.
extern const std::string github_url;
// The public GitHub API root, without a trailing slash. KUZO_GITHUB_API_ROOT replaces it; read once at start.
extern const std::string github_api_url;
}  // namespace lacuret
