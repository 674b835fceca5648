// Writes one line through each log stream; argument: the verbosity (default 1).
#include <cstdlib>
#include <iostream>

#include "console/log.hpp"

int main(int argc, char** argv) {
  if (argc > 1) lacuret::log::verbosity = std::atoi(argv[1]);
  lacuret::log::info() << "info line" << std::endl;
  lacuret::log::debug() << "debug line" << std::endl;
  lacuret::log::error() << "error line" << std::endl;
  lacuret::log::success() << "success line" << std::endl;
  lacuret::log::nowhere_sink() << "never shown" << std::endl;
  lacuret::log::reset_color();
  std::cout << "plain line" << std::endl;
  return 0;
}
