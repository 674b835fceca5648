#pragma once

namespace qeb::libgit2 {
// Initialises libgit2 (reference-counted) and makes it ignore the user's and the machine's git
// configuration and repository ownership: what kuzo ignores must depend on the project alone.
// Returns the number of initialisations now held; throws std::runtime_error on failure.
int init();
// Releases one initialisation; returns how many remain (the last one resets every option).
int shutdown();

// libgit2 for one command: held from the command's first `init` to the session's end. Starting libgit2 loads
// every certificate of the machine, so a command that never needs it (help, run, ci...) does not start it,
// and one that does starts it once however often its users come and go. Sessions nest (a command run by
// another command) and may be ended on any thread.
class command_session {
 public:
  command_session();
  ~command_session();
  command_session(const command_session&) = delete;
  command_session& operator=(const command_session&) = delete;

 private:
  friend int init();
  command_session* outer_;
  bool held_ = false;
};
}  // namespace qeb::libgit2
