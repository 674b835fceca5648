#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lacuret {
// What a question about a path says of it: git's rules ending in "/" match directories alone.
enum class path_kind : char { file = 'f', directory = 'd', unknown = '?' };

// The ignore matcher's answers from the last scan, kept in a file of the build tree, so that a scan asking what it
// asked before needs no matcher. An answer holds only for exactly the rules the matcher was given, in their
// order, and for the same matcher (`store`: everything besides the rules it reads); the file keeps the answers
// under each list of rules the last scan asked with. A path's kind is part of its question, and a question of
// unknown kind is never kept.
class ignore_answers {
 public:
  // The answers under one list of rules.
  class under_rules {
   public:
    std::optional<bool> find(std::string_view relative, path_kind kind);
    void learn(std::string_view relative, path_kind kind, bool ignored);

   private:
    friend class ignore_answers;
    struct answer {
      bool ignored = false;
      bool loaded = false;  // read from the file
      bool asked = false;   // asked in this run
    };
    using answers_t = std::map<std::string, answer, std::less<>>;
    answers_t* of_kind(path_kind kind);

    answers_t files_;
    answers_t directories_;
    bool asked_ = false;
    bool learned_ = false;
    std::size_t loaded_ = 0;
    std::size_t loaded_and_asked_ = 0;
  };

  // Loads the file when it was written for the store that `expected_store` gives for the one the file names (the
  // store names the matcher's library file, whose state is checked without loading it).
  ignore_answers(std::filesystem::path file, const std::function<std::string(std::string_view)>& expected_store);

  // The answers under the rules whose text is `rules` (each rule as `put_word` writes it, in order); none yet when
  // this list was not asked with before. The reference stays valid as long as this object.
  under_rules& under(std::string_view rules);
  // The store the loaded answers came from; empty when none were loaded.
  const std::string& store() const { return store_; }
  // The matcher turned out to be another than the one the loaded answers came from: none of them holds.
  void forget(std::string store);
  // Keeps the answers asked in this run for the next, writing the file only when they differ from its own. A
  // scan cut short (`keep_unasked`) keeps the loaded answers it did not ask again as well. Answers about files
  // that `asked_again` says the next scan will not ask about are left out.
  void save(bool keep_unasked = false, const std::function<bool(std::string_view)>& asked_again = {}) const;

 private:
  std::string text(bool keep_unasked, const std::function<bool(std::string_view)>& asked_again) const;

  std::filesystem::path file_;
  std::string store_;
  std::string loaded_text_;
  bool trusted_ = false;  // the file was read whole, for this store
  std::map<std::string, under_rules, std::less<>> lists_;
};
}  // namespace lacuret
