#pragma once

namespace kuzo::cli {
// Sets the allocator up for a process that allocates many small blocks on several threads: called first
// in the process, before any thread is started.
void set_up_heap();
}  // namespace kuzo::cli
