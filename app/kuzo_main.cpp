#include "app/kuzo_main.hpp"

#include "app/command_line.hpp"
#include "app/dispatch.hpp"
#include "app/distro_mode.hpp"
#include "app/report.hpp"
#include "app/upgrade_step.hpp"
#include "cloud/credential_lookup.hpp"
#include "distro/distro.hpp"
#include "qeb/libgit2.hpp"
#include "qeb/process_globals.hpp"

int kuzo_main(int argc, char* argv[]) {
  const bool nested_on_build_node = lacuret::is_remote_build;
  // Dependency fetches and release lookups (lower layers) read git-host credentials from the stored vault.
  lacuret::use_vault_credentials();
  try {
    // libgit2 is held for the whole command from its first use, and released on every way out of it.
    qeb::libgit2::command_session libgit2;
    try {
      const std::string version = kuzo::cli::upgrade_step(argc, argv, nested_on_build_node);

      kuzo::cli::command_line cli;
      cli.read(argc, argv);

      const std::string mode = kuzo::cli::settle_distro_mode(cli.options.distro_install);
      lacuret::distro::prepare(mode);
      lacuret::distro::ship_all(cli.options.target, mode);

      kuzo::cli::dispatch_context context{argc, argv, cli, version, mode};
      return kuzo::cli::choose_branch(context).handle(context);
    } catch (...) {
      return kuzo::cli::report_current_exception();
    }
  } catch (...) {  // the command's libgit2 session could not be set up
    return kuzo::cli::report_current_exception();
  }
}
