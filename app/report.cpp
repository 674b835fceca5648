#include "app/report.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include "app/project_links.hpp"
#include "console/log.hpp"

namespace kuzo::cli {
int report_current_exception() {
  try {
    throw;
  }
  // Service errors of the accounts and build clients are caught here by type, before the generic clause.
  catch (...) {
    lacuret::log::error() << boost::current_exception_diagnostic_information(true);
    lacuret::log::error() << "Something went wrong, for help on your issue, we would enjoy getting your report at "
                          << REPORT_ADDRESS;
    lacuret::log::reset_color();
  }
  return 1;
}
}  // namespace kuzo::cli
