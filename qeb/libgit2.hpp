#pragma once

namespace qeb::libgit2 {
// Initialises libgit2 (reference-counted) and makes it ignore the user's and the machine's git
// configuration and repository ownership: what kuzo ignores must depend on the project alone.
// Returns the number of initialisations now held; throws std::runtime_error on failure.
int init();
// Releases one initialisation; returns how many remain (the last one resets every option).
int shutdown();
}  // namespace qeb::libgit2
