#include "app/report.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <cpprest/http_msg.h>

#include <filesystem>
#include <istream>
#include <iterator>
#include <memory>
#include <string>

#include "api/accounts/ApiException.hpp"
#include "api/build/ApiException.hpp"
#include "app/project_links.hpp"
#include "cloud/endpoint.hpp"
#include "console/log.hpp"
#include "convention/build_step_failure.hpp"
#include "distro/bundled_distribution.hpp"
#include "qeb/input_error.hpp"
#include "qeb/machine_error.hpp"

namespace kuzo::cli {
namespace {
template <class Exception>
int report_service_error(Exception& error, const std::string& endpoint) {
  std::string body;
  if (std::shared_ptr<std::istream> content = error.getContent()) {
    content->clear();
    body.assign(std::istreambuf_iterator<char>(*content), std::istreambuf_iterator<char>());
  }
  // The body may explain the refusal, but it is only for those who asked for details.
  lacuret::log::debug() << "api error against : " << endpoint << " - " << error.what() << std::endl
                        << body << std::endl;
  lacuret::log::error() << "api error against : " << endpoint << " - " << error.what() << std::endl;
  lacuret::log::reset_color();
  return 1;
}
}  // namespace

int report_current_exception() {
  try {
    throw;
  } catch (kuzo::accounts::ApiException& error) {
    return report_service_error(error, kuzo::accounts::get_endpoint());
  } catch (kuzo::build::ApiException& error) {
    return report_service_error(error, kuzo::build::get_endpoint());
  } catch (const web::http::http_exception& error) {
    // The services could not be reached or broke off (no network, a proxy, a refused certificate).
    lacuret::log::error() << "Cannot reach the service at " << kuzo::service_root() << ": " << error.what()
                          << std::endl;
    lacuret::log::reset_color();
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
