#pragma once
#include <string>
#include <utility>
#include <vector>

#include "console/lyra.hpp"

// Positional words accept anything, so a mistyped option would pass as a directory name: this second
// check over the raw command line reports every dash word that no option declares.
namespace qeb::lyra {
// An option whose names the strict check knows; it parses like any other option.
class strict_opt : public ::lyra::opt {
 public:
  using ::lyra::opt::opt;
  strict_opt& name(const std::string& option_name) {
    ::lyra::opt::name(option_name);
    return *this;
  }
  strict_opt& help(std::string text) {
    ::lyra::opt::help(std::move(text));
    return *this;
  }
  std::unique_ptr<::lyra::parser_base> clone() const override {
    return std::make_unique<::lyra::opt>(static_cast<const ::lyra::opt&>(*this));
  }
};

// (message, true) when every word is a known option, an option value or a positional word, or when the
// check is bypassed; otherwise ("The option : '<rest>' does not exist in qvvk.", false).
std::pair<std::string, bool> options_exists(int argc, const char* const* argv,
                                            const std::vector<std::string>& known_names, bool dont_check);
std::string create_regex(const std::vector<std::string>& known_names);
// The pattern options_exists compiles: create_regex's, or one that removes exactly the same text and compiles
// faster when every name is a plain word of letters, digits, '-' and '_'.
std::string compiled_regex(const std::vector<std::string>& known_names);
// " word " per word from argv[1] on; words with a blank not starting with '-' are quoted.
std::string argv_to_full_cmdline(int argc, const char* const* argv);
}  // namespace qeb::lyra
