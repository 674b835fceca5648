/*
 * Composes a GitHub Actions workflow as fixed text around the container image constant, and writes
 * it below the current directory.
 */
#include "app/ci.hpp"

#include <filesystem>
#include <iostream>

#include "app/project_links.hpp"
#include "qeb/file.hpp"

namespace lacuret {
std::string ci_github_workflow() {
  // The first literal is made a std::string so that + joins text; two plain character pointers
  // can't be added.
  return std::string(
             "name: build \n"
             "# This workflow is triggered on pushes to the repository.\n"
             "on: [push]\n"
             "\n"
             "jobs:\n"
             "  build: \n"
             "    name: build-wasm\n"
             "    runs-on: ubuntu-latest\n"
             "    container: ") +
         kuzo::cli::CI_CONTAINER_IMAGE +
         "\n"
         "    steps:\n"
         "      - name: checkout\n"
         "        uses: actions/checkout@v2\n"
         "      - name: kuzo builds project \n"
         "        run: |\n"
         "          export HOME=/root\n"
         "          mkdir -p ~/.kuzo\n"
         "          kuzo . --dont-upgrade --verbose --distro-install all --test all \n";
}

void generate_ci_github() {
  const std::string path = ".github/workflows/ci.yml";
  // Makes both folder levels before the file is written; folders that already exist are no error.
  // The path is relative, so the working directory decides where the workflow lands.
  std::filesystem::create_directories(".github/workflows");
  qeb::file::from_string(path, ci_github_workflow());
  std::cout << "Generated " << path << std::endl;
}
}  // namespace lacuret
