#pragma once
#include <string>

namespace lacuret {
// The CI workflow written by `kuzo ci`.
std::string ci_github_workflow();
// Writes .github/workflows/ci.yml below the current directory and says so.
void generate_ci_github();
}  // namespace lacuret
