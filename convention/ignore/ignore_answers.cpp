/*
 * Answers ignore questions from a cache file and records new answers for the next run. The
 * constructor parses the file into lists keyed by rule text and drops them all on any mismatch.
 * The matcher then takes a list with under(), tries find(), and on a miss passes the computed
 * answer to learn(). Both mark the answer as asked and keep the counts from which save() tells
 * whether the file needs rewriting. When the matcher's identity turns out different, forget() has
 * to run before further answers are learned.
 */
#include "convention/ignore/ignore_answers.hpp"

#include <ostream>

#include "console/log.hpp"
#include "convention/base/cache_text.hpp"
#include "qeb/file.hpp"

namespace lacuret {
namespace {
// Bump when the questions asked for a path or this file's layout change.
const std::string FORMAT = "kuzo ignore answers 1\n";
const std::string END = "end\n";
}  // namespace

// The null result also rejects a kind character that the file should not hold.
ignore_answers::under_rules::answers_t* ignore_answers::under_rules::of_kind(path_kind kind) {
  if (kind == path_kind::file) return &files_;
  if (kind == path_kind::directory) return &directories_;
  return nullptr;
}

std::optional<bool> ignore_answers::under_rules::find(std::string_view relative, path_kind kind) {
  auto* answers = of_kind(kind);
  if (answers == nullptr) return std::nullopt;
  const auto found = answers->find(relative);
  if (found == answers->end()) return std::nullopt;
  auto& known = found->second;
  // Counted on the first question only: asking one loaded path twice adds 1, not 2, so the count
  // stays comparable with loaded_.
  if (!known.asked && known.loaded) ++loaded_and_asked_;
  known.asked = true;
  asked_ = true;
  return known.ignored;
}

void ignore_answers::under_rules::learn(std::string_view relative, path_kind kind, bool ignored) {
  auto* answers = of_kind(kind);
  if (answers == nullptr) return;
  auto& known = (*answers)[std::string(relative)];
  // A loaded answer learned again unchanged needs no rewrite; a new or changed one does.
  if (known.loaded && known.ignored == ignored) {
    if (!known.asked) ++loaded_and_asked_;
  } else {
    learned_ = true;
  }
  known.ignored = ignored;
  known.asked = true;
  asked_ = true;
}

ignore_answers::ignore_answers(std::filesystem::path file,
                               const std::function<std::string(std::string_view)>& expected_store)
    : file_(std::move(file)) {
  std::error_condition unreadable;
  loaded_text_ = qeb::file::to_string(file_.string(), unreadable, qeb::file::links::refused);
  if (unreadable) {
    loaded_text_.clear();
    return;
  }
  cache_text_reader in(loaded_text_);
  std::string_view stored;
  bool whole = in.literal(FORMAT) && in.word(stored) && expected_store(stored) == stored;
  // Filled aside, so a file that fails halfway leaves lists_ empty.
  decltype(lists_) lists;
  while (whole && !in.literal(END)) {
    std::string_view rules;
    std::size_t count = 0;
    whole = in.word(rules) && in.number(count, '\n');
    auto& list = lists[std::string(rules)];
    for (std::size_t i = 0; whole && i < count; ++i) {
      char ignored = 0;
      char kind = 0;
      std::string_view relative;
      whole = in.character(ignored) && (ignored == '0' || ignored == '1') && in.character(kind) &&
              in.word(relative);
      auto* answers = whole ? list.of_kind(path_kind(kind)) : nullptr;
      // A path listed twice under one kind fails the insertion, which rejects the whole file.
      whole = answers != nullptr && answers->try_emplace(std::string(relative), under_rules::answer{ignored == '1', true, false}).second;
      ++list.loaded_;
    }
  }
  if (whole && in.at_end()) {
    lists_ = std::move(lists);
    store_ = stored;
    trusted_ = true;
  } else if (log::verbosity >= 2) {
    log::debug() << "ignore answers " << file_.string() << " not used: written for another matcher or damaged"
                 << std::endl;
  }
}

ignore_answers::under_rules& ignore_answers::under(std::string_view rules) {
  const auto found = lists_.find(rules);
  if (found != lists_.end()) return found->second;
  return lists_[std::string(rules)];
}

// Clearing destroys the lists, so a pointer taken from under() must be fetched again afterwards.
void ignore_answers::forget(std::string store) {
  store_ = std::move(store);
  lists_.clear();
  // With no lists left, save() would find nothing changed; this makes it compare and write the
  // text.
  trusted_ = false;
}

std::string ignore_answers::text(bool keep_unasked, const std::function<bool(std::string_view)>& asked_again) const {
  std::string text = FORMAT;
  put_word(text, store_);
  for (const auto& [rules, list] : lists_) {
    if (!list.asked_ && !(keep_unasked && list.loaded_ > 0)) continue;
    std::string answers;
    std::size_t count = 0;
    for (const auto* kind : {&list.files_, &list.directories_})
      for (const auto& [relative, known] : *kind) {
        if (!known.asked && !(keep_unasked && known.loaded)) continue;
        if (asked_again && kind == &list.files_ && !asked_again(relative)) continue;
        answers += known.ignored ? '1' : '0';
        answers += kind == &list.files_ ? char(path_kind::file) : char(path_kind::directory);
        put_word(answers, relative);
        ++count;
      }
    put_word(text, rules);
    text += std::to_string(count) + "\n" + answers;
  }
  return text + END;
}

void ignore_answers::save(bool keep_unasked, const std::function<bool(std::string_view)>& asked_again) const {
  // Nothing learned and every loaded answer asked again (or kept anyway): the file would be written as it is.
  bool as_loaded = trusted_ && !asked_again;
  // With 3 answers loaded and 2 of them asked again, the file is rewritten without the third,
  // unless keep_unasked is set.
  for (const auto& [rules, list] : lists_)
    as_loaded = as_loaded && !list.learned_ && (keep_unasked || list.loaded_and_asked_ == list.loaded_);
  if (as_loaded) return;
  const std::string content = text(keep_unasked, asked_again);
  // A filter that drops nothing can still give exactly the text that was read.
  if (content == loaded_text_) return;
  write_cache_file(file_, content, "ignore answers");
}
}  // namespace lacuret
