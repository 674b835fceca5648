#include "app/report.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <filesystem>

#include "app/online_services.hpp"
#include "app/project_links.hpp"
#include "console/log.hpp"
#include "convention/build_step_failure.hpp"
#include "distro/bundled_distribution.hpp"
#include "qeb/input_error.hpp"
#include "qeb/machine_error.hpp"

namespace kuzo::cli {
int report_current_exception() {
  // The REST client's errors are known to the module that throws them, and only once it is loaded can one be here.
  const online::services* online = loaded_online_services();
  if (online != nullptr && online->report_current_exception()) return 1;
  try {
    throw;
  } catch (const lacuret::distro::distribution_not_found& error) {
    // An installation matter, not a fault of the program: the message says what to do.
    lacuret::log::error() << error.what() << std::endl;
    lacuret::log::reset_color();
  } catch (lacuret::build_step_failure& failure) {
    // The user's own code or tests failed, and their output says why: no report about kuzo is wanted.
    lacuret::log::error() << failure.what() << std::endl;
    lacuret::log::reset_color();
  } catch (const qeb::input_error& error) {
    // A file or value the user gave is at fault, and the message names it.
    lacuret::log::error() << error.what() << std::endl;
    lacuret::log::reset_color();
  } catch (const qeb::machine_error& error) {
    // The machine, its files or its network failed: the message names the cause.
    lacuret::log::error() << error.what() << std::endl;
    lacuret::log::reset_color();
  } catch (const std::filesystem::filesystem_error& error) {
    // A folder that cannot be made or read (permissions, a read-only mount, a full disk): its text names the path.
    lacuret::log::error() << error.what() << std::endl;
    lacuret::log::reset_color();
  } catch (...) {
    lacuret::log::error() << boost::current_exception_diagnostic_information(true);
    lacuret::log::error() << "Something went wrong, for help on your issue, we would enjoy getting your report at "
                          << REPORT_ADDRESS;
    lacuret::log::reset_color();
  }
  return 1;
}
}  // namespace kuzo::cli
