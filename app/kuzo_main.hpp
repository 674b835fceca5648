#pragma once

// Runs one kuzo command from start to end and returns its exit status. Command-line validation failures
// end the process directly with status 1.
int kuzo_main(int argc, char* argv[]);
