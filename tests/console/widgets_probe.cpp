// Console widgets on the real standard streams. "echo": hides input, prints `stty -a`, shows it again,
// prints `stty -a` (exit 0 even off a terminal). "spin": a spinner on standard output destroyed while running.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "console/spin_loader.hpp"
#include "console/stdin_echo.hpp"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") {
    cli_widgets::set_stdin_echo(true);
    std::cout << "hidden:" << std::flush;
    (void)std::system("stty -a");  // fails off a terminal; the switch must not
    cli_widgets::set_stdin_echo(false);
    std::cout << "shown:" << std::flush;
    (void)std::system("stty -a");
    return 0;
  }
  if (mode == "spin") {
    cli_widgets::spin_loader spinner(std::cout);
    spinner.launch();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
  }
  return 1;
}
