#pragma once

namespace lacuret {
// Forgets this machine's connection: tokens, vault, data key, ssh keys and synchronised libraries of the
// tool home. Missing entries are skipped; a failing removal raises and leaves the rest.
void clean_up_authentication();
}  // namespace lacuret
