#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace lacuret {
struct child_outcome {
  int status = 0;
  std::string out;  // collected standard output (captured runs only)
  std::string err;  // collected standard error (captured runs only)
};

// The program of that name in the directories of PATH as it is now; the bare name when none holds it, so that
// starting it fails with the process library's error.
std::string program_on_path(const std::string& name);

// Runs the program in start_dir with /dev/null as its standard input and waits for it. With capture, both output
// streams are drained together while it runs (a child filling one pipe cannot block); otherwise it writes to this
// process's own streams. `environment` holds NAME=value words set for the child alone.
child_outcome run_tool(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& start_dir, bool capture,
                       const std::vector<std::string>& environment = {});
}  // namespace lacuret
