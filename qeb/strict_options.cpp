#include "qeb/strict_options.hpp"

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <cctype>
#include <boost/regex.hpp>
#include <iomanip>
#include <sstream>

namespace qeb::lyra {
namespace {
// Blanks, '=' or ':', then a quoted text or a word not starting with a dash (possibly empty).
const std::string value_part = R"((( *)|=|:)(("[^"]*")|((?!-)[^ ]*)))";
const std::string quoted_or_positional = R"((?<quoted> "[^"]+")|(?<pos_or_val> (?!-{1,2})[^ ]+))";

std::string slash_form(const std::string& name) {
  if (name.rfind("--", 0) == 0) return "/" + name.substr(2);
  if (name.rfind("-", 0) == 0) return "/" + name.substr(1);
  return name;
}
}  // namespace

std::string create_regex(const std::vector<std::string>& known_names) {
  std::string body;
  for (const auto& name : known_names) {
    body += "(?:" + name + value_part + ")|";
    body += "(?:" + slash_form(name) + value_part + ")|";
  }
  body += quoted_or_positional;
  return "(" + body + ")+";
}

std::string argv_to_full_cmdline(int argc, const char* const* argv) {
  std::ostringstream line;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.find(' ') != std::string::npos && word.rfind('-', 0) != 0)
      line << ' ' << std::quoted(word) << ' ';
    else
      line << ' ' << word << ' ';
  }
  return line.str();
}

std::string compiled_regex(const std::vector<std::string>& known_names) {
  const bool literal_names = std::all_of(known_names.begin(), known_names.end(), [](const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
  });
  if (!literal_names) return create_regex(known_names);
  // "(?:N1 V)|(?:N2 V)|..." and "(?:N1|N2|...)V" try the same names in the same order, each followed by the same
  // value part, so they remove the same text; the value part written once makes the pattern many times
  // cheaper to compile, which every command pays.
  std::string names;
  for (const auto& name : known_names) names += name + "|" + slash_form(name) + "|";
  if (names.empty()) return "(" + quoted_or_positional + ")+";
  names.pop_back();
  return "((?:(?:" + names + ")" + value_part + ")|" + quoted_or_positional + ")+";
}

std::pair<std::string, bool> options_exists(int argc, const char* const* argv,
                                            const std::vector<std::string>& known_names, bool dont_check) {
  if (dont_check) return {"", true};
  const boost::regex pattern(compiled_regex(known_names), boost::regex::perl);
  std::string rest = boost::regex_replace(argv_to_full_cmdline(argc, argv), pattern, "", boost::format_all);
  boost::algorithm::trim(rest);
  if (rest.empty()) return {"", true};
  return {"The option : '" + rest + "' does not exist in qvvk.", false};
}
}  // namespace qeb::lyra
