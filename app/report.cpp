#include "app/report.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include "app/online_services.hpp"
#include "app/project_links.hpp"
#include "console/log.hpp"
#include "qeb/user_trouble.hpp"

namespace kuzo::cli {
int report_current_exception() {
  // The REST client's errors are known to the module that throws them, and only once it is loaded can one be here.
  const online::services* online = loaded_online_services();
  if (online != nullptr && online->report_current_exception()) return 1;
  // The user's own code or tests failing, a missing distribution, a file or value at fault: the message says what
  // to do, and no report about kuzo is wanted.
  if (qeb::report_user_trouble()) return 1;
  lacuret::log::error() << boost::current_exception_diagnostic_information(true);
  lacuret::log::error() << "Something went wrong, for help on your issue, we would enjoy getting your report at "
                        << REPORT_ADDRESS;
  lacuret::log::reset_color();
  return 1;
}
}  // namespace kuzo::cli
