/*
 * Implements the online commands and hands them out as one constant table of function pointers,
 * whose address kuzo_online_services returns. Signing in and running a job each build their own
 * agent and let failures leave as exceptions. The table's last entry turns such an exception into
 * console text from inside the caller's catch block, so the caller needs none of the client's
 * exception types.
 */
#include "online/services.hpp"

#include <cpprest/http_msg.h>
#include <unistd.h>

#include <istream>
#include <iterator>
#include <memory>

#include "api/accounts/ApiException.hpp"
#include "api/build/ApiException.hpp"
#include "cloud/endpoint.hpp"
#include "console/log.hpp"
#include "online/authentication_agent.hpp"
#include "online/node_execution.hpp"
#include "online/remote_job.hpp"

namespace kuzo::online {
namespace {
void connect() {
  cli::authentication_agent agent;
  agent.connect();
}

int run_remote_job(const remote_job_request& request) {
  // Declared before the job, which keeps a reference to it: on return the job is destroyed first,
  // and its destructor joins the keep-alive thread that may still call through the agent.
  cli::authentication_agent agent;
  agent.connect();
  cli::remote_job job(agent, request.target, request.project, request.sync_build, request.upgrade_remote,
                      request.job_size, false);
  job.live = request.live;
  return job.run(request.words);
}

int run_remote_procedures(const std::string& word, const std::string& program, const dispatcher_t& dispatcher) {
  namespace rp = cli::remote_procedure;
  // Current clients send the list on standard input, older ones as the last word.
  if (word == rp::text_on_standard_input)
    return rp::run_remote_procedures(rp::read_procedure_text(STDIN_FILENO), program, dispatcher, true);
  return rp::run_remote_procedures(word, program, dispatcher);
}

template <class Exception>
void report_service_error(Exception& error, const std::string& endpoint) {
  std::string body;
  if (std::shared_ptr<std::istream> content = error.getContent()) {
    // Resets only the stream's state flags, not its position, so the body is whatever has not been
    // read yet; with no content it stays empty.
    content->clear();
    body.assign(std::istreambuf_iterator<char>(*content), std::istreambuf_iterator<char>());
  }
  // The body may explain the refusal, but it is only for those who asked for details.
  lacuret::log::debug() << "api error against : " << endpoint << " - " << error.what() << std::endl
                        << body << std::endl;
  lacuret::log::error() << "api error against : " << endpoint << " - " << error.what() << std::endl;
  lacuret::log::reset_color();
}

// Rethrows to learn the type, so a call with no exception being handled terminates the program.
// After a false result the exception is still active in the caller's catch block, which can
// rethrow it.
bool report_current_exception() {
  try {
    throw;
  } catch (accounts::ApiException& error) {
    report_service_error(error, accounts::get_endpoint());
  } catch (build::ApiException& error) {
    report_service_error(error, build::get_endpoint());
  } catch (const web::http::http_exception& error) {
    // The services could not be reached or broke off (no network, a proxy, a refused certificate).
    lacuret::log::error() << "Cannot reach the service at " << service_root() << ": " << error.what() << std::endl;
    lacuret::log::reset_color();
  } catch (...) {
    return false;
  }
  return true;
}

constexpr services table{connect, run_remote_job, run_remote_procedures, report_current_exception};
}  // namespace
}  // namespace kuzo::online

extern "C" const kuzo::online::services* kuzo_online_services() { return &kuzo::online::table; }
