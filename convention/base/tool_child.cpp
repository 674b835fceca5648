#include "convention/base/tool_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <iostream>
#include <system_error>

#include "qeb/search_path.hpp"

extern char** environ;

namespace lacuret {
namespace {
[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Both ends close on exec: the child only keeps what the file actions put on its standard streams.
struct pipe_ends {
  int read = -1;
  int write = -1;
  pipe_ends() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail(errno, "cannot create a pipe");
    read = ends[0];
    write = ends[1];
  }
  ~pipe_ends() {
    close_read();
    close_write();
  }
  pipe_ends(const pipe_ends&) = delete;
  pipe_ends& operator=(const pipe_ends&) = delete;
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

struct file_actions {
  posix_spawn_file_actions_t actions;
  file_actions() { posix_spawn_file_actions_init(&actions); }
  ~file_actions() { posix_spawn_file_actions_destroy(&actions); }
  file_actions(const file_actions&) = delete;
  file_actions& operator=(const file_actions&) = delete;
};

// Started without a copy of this process: copying a large process, and undoing the copy at exec, costs more
// than a build that has nothing to do.
pid_t start(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& start_dir,
            pipe_ends* out, pipe_ends* err, const std::vector<std::string>& environment) {
  file_actions a;
  // Nothing to read, rather than the user's terminal: a test that reads its input ends instead of waiting for good,
  // and a closed descriptor 0 would be the first file the child opens.
  posix_spawn_file_actions_addopen(&a.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out != nullptr) posix_spawn_file_actions_adddup2(&a.actions, out->write, STDOUT_FILENO);
  if (err != nullptr) posix_spawn_file_actions_adddup2(&a.actions, err->write, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&a.actions, start_dir.c_str());

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // This process's environment, with the given variables set for the child alone (live builds run on other
  // threads, so the process's own is never changed).
  std::vector<char*> env;
  if (!environment.empty()) {
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view name(*variable, std::strcspn(*variable, "="));
      const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
        return given.size() > name.size() && given.compare(0, name.size(), name) == 0 && given[name.size()] == '=';
      });
      if (!replaced) env.push_back(*variable);
    }
    for (const auto& given : environment) env.push_back(const_cast<char*>(given.c_str()));
    env.push_back(nullptr);
  }
  pid_t pid = 0;
  if (const int rc = posix_spawn(&pid, program.c_str(), &a.actions, nullptr, argv.data(),
                                 environment.empty() ? environ : env.data());
      rc != 0)
    fail(rc, "cannot start " + program);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) fail(errno, "cannot wait for a child process");
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Ended by a signal: a failure, never a success.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// Reads both streams as they come until the child closes them, so that a child filling one cannot block.
void drain(pipe_ends& out, pipe_ends& err, std::string& out_text, std::string& err_text) {
  std::array<char, 65536> buffer;
  std::array<pollfd, 2> fds{pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0}};
  std::array<std::string*, 2> texts{&out_text, &err_text};
  int open = 2;
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      fail(errno, "cannot read a child's output");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        texts[i]->append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips it from now on
        --open;
      }
    }
  }
}
}  // namespace

std::string program_on_path(const std::string& name) {
  const auto found = qeb::search_path::detail::search_path(name, qeb::search_path::path_directories());
  return found.empty() ? name : found.string();
}

child_outcome run_tool(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& start_dir, bool capture,
                       const std::vector<std::string>& environment) {
  child_outcome outcome;
  if (capture) {
    pipe_ends out;
    pipe_ends err;
    const pid_t pid = start(program, args, start_dir, &out, &err, environment);
    // Only the child holds the write ends now: its end of output is the end of both streams.
    out.close_write();
    err.close_write();
    drain(out, err, outcome.out, outcome.err);
    outcome.status = wait_for(pid);
    return outcome;
  }
  std::cout.flush();
  std::fflush(stdout);
  outcome.status = wait_for(start(program, args, start_dir, nullptr, nullptr, environment));
  return outcome;
}
}  // namespace lacuret
