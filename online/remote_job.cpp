#include "online/remote_job.hpp"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <chrono>
#include <cstdlib>
#include <istream>
#include <iterator>

#include "api/build/ApiException.hpp"
#include "cloud/environment_zip.hpp"
#include "cloud/pairing.hpp"
#include "console/log.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"

namespace kuzo::cli {
namespace fs = std::filesystem;

remote_job::remote_job(authentication_agent& agent, const std::string& target, fs::path project, bool sync_build,
                       bool upgrade_remote, unsigned long job_size, bool /*live*/)
    : project_dir(std::move(project)),
      agent(agent),
      environment_name(find_most_specialized_environment(target)),
      target(target),
      sync_build(sync_build),
      upgrade_remote(upgrade_remote),
      job_size(job_size),
      keepalive_interval(600),
      keepalive_timer(keepalive_io) {}

remote_job::~remote_job() { stop_alive_keeper(); }

std::map<std::string, std::string> remote_job::env_variables_to_forward(const std::vector<std::string>& names) {
  std::map<std::string, std::string> found;
  for (const auto& name : names)
    if (const char* value = std::getenv(name.c_str())) found.emplace(name, value);
  return found;
}

fs::path remote_job::private_key_path_for_remote_job() const { return get_ssh_dir() / ("id_rsa_" + environment_name); }

fs::path remote_job::public_key_path_for_remote_job() const {
  return private_key_path_for_remote_job().string() + ".pub";
}

ssh_key_pair remote_job::keys_for_remote_job() {
  const fs::path private_key = private_key_path_for_remote_job();
  const fs::path public_key = public_key_path_for_remote_job();
  ssh_key_pair keys;
  if (fs::exists(public_key) && fs::exists(private_key)) {
    keys.private_key = qeb::file::to_string(private_key.string());
    keys.public_key = qeb::file::to_string(public_key.string());
  } else {
    keys = generate_ssh_key(accounts::get_username());
    // Owner-only from the first byte: ssh ignores a private key others could read, and so should no one read it.
    qeb::file::create_secret_directory(get_ssh_dir().string());
    qeb::file::from_string(private_key.string(), keys.private_key, qeb::file::access::secret);
    qeb::file::from_string(public_key.string(), keys.public_key);
  }
  using fs::perms;
  fs::permissions(public_key, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  fs::permissions(private_key, perms::owner_read | perms::owner_write);
  return keys;
}

void remote_job::start_alive_keeper() {
  stop_alive_keeper();
  keepalive_stopping_ = false;
  keepalive_io.restart();
  arm_keepalive();
  keepalive_thread = std::make_shared<std::thread>([this] {
    try {
      keepalive_io.run();
    } catch (...) {
      // Never take the process down from here: the job goes on without keep-alives.
      lacuret::log::error() << "keep_machine_alive : " << boost::current_exception_diagnostic_information(true);
      lacuret::log::reset_color();
    }
  });
}

void remote_job::arm_keepalive() {
  keepalive_timer.expires_after(std::chrono::seconds(keepalive_interval));
  keepalive_timer.async_wait([this](const boost::system::error_code& error) { on_keepalive(error); });
}

void remote_job::on_keepalive(const boost::system::error_code& error) {
  if (error == boost::asio::error::operation_aborted || keepalive_stopping_) return;
  try {
    agent.builder->keep_machine_alive(response.machine_id);
  } catch (build::ApiException& failure) {
    std::string body;
    if (auto content = failure.getContent()) {
      content->clear();
      body.assign(std::istreambuf_iterator<char>(*content), std::istreambuf_iterator<char>());
    }
    lacuret::log::error() << "keep_machine_alive : " << failure.what() << std::endl << body << std::endl;
    lacuret::log::reset_color();
  } catch (...) {
    lacuret::log::error() << "keep_machine_alive : " << boost::current_exception_diagnostic_information(true);
    lacuret::log::reset_color();
  }
  // One failed call must not free the node in the middle of a build: the next one may well get through.
  if (!keepalive_stopping_) arm_keepalive();
}

void remote_job::stop_alive_keeper() {
  if (!keepalive_thread) return;
  keepalive_stopping_ = true;
  // The timer belongs to the keep-alive thread: it is cancelled there, after a call in flight has returned.
  boost::asio::post(keepalive_io, [this] { keepalive_timer.cancel(); });
  if (keepalive_thread->joinable()) keepalive_thread->join();
  keepalive_thread.reset();
  // Handlers still queued (the thread may have ended before the cancel ran) run here, now that no other thread
  // uses the timer, so that a later start begins with an empty queue.
  keepalive_io.restart();
  keepalive_io.poll();
}

fs::path get_synchro_marker_path(const std::string& project, const std::string& target) {
  return lacuret::get_target_dir(project, target, true) / ".synchro";
}
}  // namespace kuzo::cli
