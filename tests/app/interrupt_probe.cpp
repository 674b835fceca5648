// main's body with a dispatcher driven by its arguments, for the interrupt tests:
//   return N           the dispatcher returns N at once
//   throw              the dispatcher throws
//   binary             prints the program's own path
//   guard C T          registers a guard whose cleanup writes file C ("hang": never returns, "throw": fails) and
//                      whose terminate writes file T
//   session            runs as a live session does, which Ctrl-C ends normally
// Then it prints "ready" and sleeps; the tests signal it.
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/process_main.hpp"
#include "qeb/process_globals.hpp"
#include "qeb/scope_exit.hpp"

namespace {
void touch(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

int dispatcher(int argc, char** argv) {
  std::vector<std::shared_ptr<qeb::scope_exit::scope_exit_guard>> guards;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "return" && i + 1 < argc) return std::stoi(argv[++i]);
    if (word == "throw") throw std::runtime_error("probe failure");
    if (word == "session") kuzo::cli::ctrl_c_ends_the_session();
    if (word == "binary") std::cout << kuzo::cli::CURRENT_KUZO_BINARY.string() << std::endl;
    if (word == "guard" && i + 2 < argc) {
      const std::string cleanup = argv[++i], terminate = argv[++i];
      guards.push_back(qeb::scope_exit::scope_exit_guard::make_shared(
          "probe",
          [cleanup] {
            if (cleanup == "hang") {
              for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            }
            if (cleanup == "throw") throw std::runtime_error("cleanup failure");
            touch(cleanup, "cleaned");
          },
          [terminate] { touch(terminate, "terminated"); }));
    }
  }
  std::cout << "ready" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
}  // namespace

int main(int argc, char** argv) { return kuzo::cli::process_main(argc, argv, dispatcher); }
