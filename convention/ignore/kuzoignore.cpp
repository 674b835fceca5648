#include "convention/ignore/kuzoignore.hpp"

#include <fcntl.h>

#include <algorithm>

#include <stdexcept>
#include <string>

#include "convention/base/build_tree.hpp"
#include "convention/base/cache_text.hpp"
#include "convention/ignore/ignore_rule_list.hpp"
#include "convention/ignore/ignore_rules.hpp"
#include "convention/ignore/plain_ignore_rules.hpp"
#include "convention/base/file_stamp.hpp"
#include "convention/base/tree_walk.hpp"
#include "qeb/file.hpp"
#include "qeb/file_lock.hpp"
#include "qeb/libgit2.hpp"
#include "qeb/libgit2_api.hpp"
#include "qeb/machine_error.hpp"
#include "qeb/owned_folder.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace {
// `where` names the scratch repository for failures of the machine, whose messages may name no file.
void check(int rc, const std::filesystem::path& where) {
  if (rc == 0) return;
  const git_error* error = qeb::libgit2::api().error_last();
  const std::string message =
      "Error " + std::to_string(rc) + "/" + std::to_string(error != nullptr ? error->klass : 0) + ": " +
      (error != nullptr && error->message != nullptr ? error->message : "unknown error");
  // The build folder cannot be written (full, read-only): the message carries the system's reason.
  if (error != nullptr && error->klass == GIT_ERROR_OS)
    throw qeb::machine_error(message + " [" + where.string() + "]");
  throw std::runtime_error(message);
}

// libgit2 matches a rule holding "/" again for each folder above a path, and with a "**" that spans folders each
// match may cost the path's length times the rule's: a path of more folders than this is answered here, at the
// cost of one pass over it.
constexpr std::size_t folders_libgit2_answers = 16;

std::size_t folders_above(std::string_view relative) {
  while (relative.ends_with('/')) relative.remove_suffix(1);
  return static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/'));
}

// Holds one libgit2 initialisation for as long as the repository is open, so the handle is always freed
// while the library is up, whatever the owner's shutdown order.
struct open_repository {
  open_repository() { qeb::libgit2::init(); }
  ~open_repository() {
    if (handle != nullptr) qeb::libgit2::api().repository_free(handle);
    qeb::libgit2::shutdown();
  }
  open_repository(const open_repository&) = delete;
  open_repository& operator=(const open_repository&) = delete;
  git_repository* handle = nullptr;
};

int open_existing(git_repository** handle, const std::filesystem::path& repository_dir) {
  return qeb::libgit2::api().repository_open_ext(handle, repository_dir.c_str(),
                                 GIT_REPOSITORY_OPEN_NO_DOTGIT | GIT_REPOSITORY_OPEN_NO_SEARCH, "");
}

// A bare repository without .git directory whose work tree is the project, made in a folder of its own.
void create_repository(const std::filesystem::path& directory, const std::string& work_dir) {
  const auto& git = qeb::libgit2::api();
  git_repository_init_options options;
  check(git.repository_init_options_init(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION), directory);
  options.flags |= GIT_REPOSITORY_INIT_BARE | GIT_REPOSITORY_INIT_NO_DOTGIT_DIR;
  options.workdir_path = work_dir.c_str();
  git_repository* created = nullptr;
  check(git.repository_init_ext(&created, directory.c_str(), &options), directory);
  std::unique_ptr<git_repository, decltype(git.repository_free)> created_guard(created, git.repository_free);

  git_config* config = nullptr;
  check(git.repository_config(&config, created), directory);
  std::unique_ptr<git_config, decltype(git.config_free)> config_guard(config, git.config_free);
  check(git.config_set_string(config, "core.worktree", work_dir.c_str()), directory);
}

// Only its ignore matcher is used. Opened as it is when it exists: writing its configuration on every run would
// collide with another kuzo opening the same project. A missing or broken one is made beside and moved into
// place whole, by one kuzo at a time, so others find either none or a complete one.
std::shared_ptr<git_repository> open_scratch_repository(const std::filesystem::path& project_dir) {
  // Otherwise the scratch directory below fails with a less helpful error.
  is_there_file_with_the_same_name_as_build_folder(project_dir);
  const auto build_dir = get_build_base_dir(project_dir);
  const auto repository_dir = build_dir / ".kuzostore";
  auto opened = std::make_shared<open_repository>();
  if (open_existing(&opened->handle, repository_dir) == 0) return {opened, opened->handle};

  const qeb::file_lock making(qeb::lock_file_beside(repository_dir));
  // Another kuzo may have made it while this one waited.
  if (open_existing(&opened->handle, repository_dir) == 0) return {opened, opened->handle};
  const auto made = build_dir / (".kuzostore" + qeb::file::unique_temporary_name());
  try {
    std::filesystem::create_directory(made);
    create_repository(made, project_dir.string());
    // A rename cannot replace a folder that is not empty: a broken one goes first, through descriptors (a link in
    // it, committed with the project, is removed and not followed).
    if (!qeb::file::owned_folder(build_dir).remove_all(repository_dir.filename().string()))
      throw std::filesystem::filesystem_error("cannot remove", repository_dir,
                                              std::error_code(errno, std::generic_category()));
    std::filesystem::rename(made, repository_dir);
  } catch (...) {
    qeb::file::owned_folder(build_dir).remove_all(made.filename().string());
    throw;
  }
  check(open_existing(&opened->handle, repository_dir), repository_dir);
  return {opened, opened->handle};
}

constexpr std::string_view ignore_file_base = ".kuzoignore";

bool is_ignore_file(const tree_entry& entry, const std::string& target) {
  const std::string_view base = ignore_file_base;
  const bool named = entry.name.substr(0, base.size()) == base &&
                     (entry.name.size() == base.size() || entry.name.substr(base.size()) == "." + target);
  if (!named || entry.leads_to_regular_file()) return named;
  if (!entry.leads_to_directory()) qeb::file::note_not_regular(entry.path);
  return false;
}

// The scratch repository's configuration (ignorecase, for one) and exclude file: all that the matcher reads
// besides the rules it is given, being bare (it reads no ignore file of the work tree).
std::string scratch_repository_settings(const std::filesystem::path& project_dir) {
  std::string settings;
  const auto repository_dir = get_build_base_dir(project_dir) / ".kuzostore";
  for (const char* name : {"config", "info/exclude"}) {
    std::error_condition unreadable;
    const auto content = qeb::file::to_string((repository_dir / name).string(), unreadable);
    if (unreadable)
      settings += "none\n";
    else
      put_word(settings, content);
  }
  return settings;
}

// Everything besides the rules that the matcher's answers depend on: the libgit2 file (its state read without
// loading it, for the answers are there to spare loading it) and the scratch repository's settings.
std::string matcher_identity(const std::filesystem::path& project_dir, const std::string& library) {
  std::string identity;
  put_word(identity, library);
  std::string state;
  if (const auto stamp = library.empty() ? std::nullopt : stamp_at(AT_FDCWD, library.c_str()))
    put_stamp(state, *stamp);
  put_word(identity, state.empty() ? "none" : state);
  return identity + scratch_repository_settings(project_dir);
}

// The libgit2 file an identity names.
std::string library_named_in(std::string_view identity) {
  cache_text_reader in(identity);
  std::string_view library;
  return in.word(library) ? std::string(library) : std::string();
}
}  // namespace

// The matcher of an engine and of its copies: the rules it was given, in order, and libgit2's repository, opened
// on the first question that plain rules and the kept answers do not settle and then given every rule so far, in
// the same order.
class kuzoignore_t::matcher {
 public:
  matcher(std::filesystem::path project_dir, const std::optional<std::filesystem::path>& answers_file)
      : project_dir_(std::move(project_dir)), answers_file_(answers_file) {}

  void add(const std::string& rule) {
    own_rules_.add(rule);
    given_.push_back(rule);
    if (repository_ != nullptr && !own_rules_.beyond_libgit2())
      qeb::libgit2::api().ignore_add_rule(repository_.get(), rule.c_str());
    else
      waiting_.push_back(rule);
    plain_rules_.add(rule);
    put_word(added_, rule);
    current_ = nullptr;
  }

  std::size_t rules_given() const { return given_.size(); }

  bool ask(std::string_view relative, path_kind kind) {
    const auto repository_dir = [this] { return get_build_base_dir(project_dir_) / ".kuzostore"; };
    if (const auto plain = plain_rules_.answer(relative)) {
      if (!plain_repository_) plain_repository_ = scratch_repository_adds_no_rules(repository_dir());
      if (*plain_repository_) return *plain;
    }
    // libgit2 would take minutes, loop or crash on these rules, or match them again for each of many folders:
    // they are answered here, as it would answer them under the scratch repository's settings.
    if (own_rules_.beyond_libgit2() || folders_above(relative) > folders_libgit2_answers) {
      if (!own_rules_settled_) {
        own_rules_settled_ = true;
        const auto dir = repository_dir();
        const bool ignores_case = scratch_repository_ignores_case(dir);
        const auto excluded = scratch_repository_excluded(dir);
        if (ignores_case || !excluded.empty()) {
          own_rules_ = ignore_rule_list(ignores_case);
          own_rules_.add(excluded, true);
          for (const auto& rule : given_) own_rules_.add(rule);
        }
      }
      return own_rules_.is_ignored(relative);
    }
    if (answers_file_)
      if (const auto known = current().find(relative, kind)) return *known;
    start();
    int ignored = 0;
    qeb::libgit2::api().ignore_path_is_ignored(&ignored, repository_.get(), std::string(relative).c_str());
    if (answers_file_) current().learn(relative, kind, ignored != 0);
    return ignored != 0;
  }

  void save_answers(bool keep_unasked, const std::function<bool(std::string_view)>& asked_again) const {
    if (answers_) answers_->save(keep_unasked, asked_again);
  }
  bool started() const { return repository_ != nullptr; }
  bool answers_read() const { return answers_.has_value(); }

 private:
  // The kept answers, read on the first question that plain rules do not settle: a no-op asks none.
  ignore_answers& answers() {
    if (!answers_)
      answers_.emplace(*answers_file_, [&](std::string_view stored) {
        return matcher_identity(project_dir_, library_named_in(stored));
      });
    return *answers_;
  }
  ignore_answers::under_rules& current() {
    if (current_ == nullptr) current_ = &answers().under(added_);
    return *current_;
  }

  void start() {
    if (repository_ != nullptr) return;
    repository_ = open_scratch_repository(project_dir_);
    for (const auto& rule : waiting_) qeb::libgit2::api().ignore_add_rule(repository_.get(), rule.c_str());
    waiting_.clear();
    // Made again since the answers were loaded (it was missing or broken), or another libgit2 loaded than the one
    // they name: they came from another matcher.
    if (answers_file_) {
      auto identity = matcher_identity(project_dir_, qeb::libgit2::library_file());
      if (identity != answers().store()) {
        answers_->forget(std::move(identity));
        current_ = nullptr;
      }
    }
  }

  std::filesystem::path project_dir_;
  std::shared_ptr<git_repository> repository_;
  std::vector<std::string> waiting_;  // given before the repository was opened
  std::string added_;                 // every rule given, as the answers are filed under
  plain_ignore_rules plain_rules_;    // the same, when they are all plain enough to be answered here
  // The same again, answered here in place of libgit2 once a rule would hold it up.
  ignore_rule_list own_rules_;
  std::vector<std::string> given_;  // every rule given, for the list to take them again under other settings
  bool own_rules_settled_ = false;  // the list was given the scratch repository's settings
  // Whether the scratch repository adds nothing to the rules; looked at on the first question they answer.
  std::optional<bool> plain_repository_;
  std::optional<std::filesystem::path> answers_file_;
  std::optional<ignore_answers> answers_;
  ignore_answers::under_rules* current_ = nullptr;  // the answers under `added_`
};

kuzoignore_t::kuzoignore_t(std::filesystem::path project_dir, std::vector<std::string>& rules,
                           const std::string& target, const std::optional<std::filesystem::path>& answers_file)
    : project_dir_(std::move(project_dir)),
      rules_(&rules),
      target_(&target),
      matcher_(std::make_shared<matcher>(project_dir_, answers_file)),
      tree_(std::make_shared<tree_listing>()) {
  // Otherwise the scratch repository fails with a less helpful error when the matcher starts.
  is_there_file_with_the_same_name_as_build_folder(project_dir_);
  rules.insert(rules.end(), builtin_rules.begin(), builtin_rules.end());
  ignored_dirs.assign(builtin_rules.begin(), builtin_rules.end());
  const auto general = get_general_ignore_rule(project_dir_);
  rules.insert(rules.end(), general.begin(), general.end());
  // The project's own ignore files first: with the rules above they settle which top-level directories are
  // ignored. The rules of a file below such a directory only reach below it, where nothing can be taken back
  // in, so the walk leaves it out: a build tree alone holds thousands of files.
  for (const auto& name : {std::string(ignore_file_base), std::string(ignore_file_base) + "." + target}) {
    const auto file = project_dir_ / name;
    if (!qeb::file::is_regular_or_noted(file.string())) continue;
    const auto file_rules = read_ignore_file(file, project_dir_);
    rules.insert(rules.end(), file_rules.begin(), file_rules.end());
  }
  const std::size_t top_level_rules = rules.size();
  add_rules(0, top_level_rules);
  tree_->walk(project_dir_, [&](const tree_entry& entry) {
    const bool top_level = entry.relative.find('/') == std::string_view::npos;
    if (!top_level && is_ignore_file(entry, target)) {
      const auto file_rules = read_ignore_file(entry.path, project_dir_);
      rules.insert(rules.end(), file_rules.begin(), file_rules.end());
    }
    return !(top_level && entry.is_directory && is_ignored(entry.relative, path_kind::directory));
  });
  add_rules(top_level_rules, rules.size());
}

void kuzoignore_t::add_rules(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) matcher_->add((*rules_)[i]);
}

kuzoignore_t::kuzoignore_t(const kuzoignore_t& other, std::vector<std::string>& rules, const std::string& target)
    : ignored_dirs(other.ignored_dirs),
      builtin_rules(other.builtin_rules),
      project_dir_(other.project_dir_),
      rules_(&rules),
      target_(&target),
      matcher_(other.matcher_),
      tree_(other.tree_) {}

void kuzoignore_t::commit_ignorerules_to_gitignore_engine() {
  // The same list again, right after itself, would change no answer: each rule would be matched twice per question
  // and the answers filed under a longer key.
  if (committed_ && committed_->given_after == matcher_->rules_given() && committed_->rules == *rules_) return;
  add_rules(0, rules_->size());
  committed_ = committed_rules{*rules_, matcher_->rules_given()};
}

bool kuzoignore_t::is_ignored(std::string_view relative, path_kind kind) const {
  return matcher_->ask(relative, kind);
}

void kuzoignore_t::save_answers(bool keep_unasked, const std::function<bool(std::string_view)>& asked_again) const {
  matcher_->save_answers(keep_unasked, asked_again);
}

bool kuzoignore_t::matcher_started() const { return matcher_->started(); }

bool kuzoignore_t::answers_read() const { return matcher_->answers_read(); }

std::string kuzoignore_t::matcher_settings() const { return scratch_repository_settings(project_dir_); }
}  // namespace lacuret
