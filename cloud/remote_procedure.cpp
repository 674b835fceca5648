#include "cloud/remote_procedure.hpp"

#include <algorithm>

#include "qeb/input_error.hpp"
#include "qeb/json.hpp"
#include "web/base64.hpp"

namespace kuzo::cli::remote_procedure {
namespace {
using entries_t = std::vector<remote_procedure_data_t>;

remote_procedure_data_t read_entry(const nlohmann::json& element) {
  qeb::json::read_report report;
  auto entry = qeb::json::from_json<remote_procedure_data_t>(element, report);
  // A kind this program does not know would otherwise run as an empty "run" procedure.
  if (!report.all_variants_matched())
    throw qeb::input_error("Unknown remote procedure kind in " + qeb::json::detail::compact(element.at("command_")));
  return entry;
}
}  // namespace

remote_procedure_t::remote_procedure_t(const remote_procedure_data_t& entry) { push_back(entry); }

remote_procedure_t::remote_procedure_t(const std::string& text) {
  entries_t entries;
  try {
    const nlohmann::json list = qeb::json::parse(detail::decode_text(text));
    if (!list.is_array()) qeb::json::detail::throw_not_an_array(list);
    for (const auto& element : list) entries.push_back(read_entry(element));
  } catch (const nlohmann::json::exception& error) {
    // The text came from outside: what the JSON reader finds wrong with it is said in one line, same words.
    throw qeb::input_error(error.what());
  }
  static_cast<entries_t&>(*this) = std::move(entries);
}

std::string remote_procedure_t::to_string() const {
  return zzqt::util::encode64(qeb::json::to_json(static_cast<const entries_t&>(*this)).dump());
}

namespace detail {
std::string decode_text(std::string text) {
  // Padding ends the text: at most two "=", and only there.
  for (int dropped = 0; dropped < 2 && !text.empty() && text.back() == '='; ++dropped) text.pop_back();
  if (text.find('=') != std::string::npos)
    throw qeb::input_error("Invalid Base64 text: \"=\" inside it, where only the last two characters may be padding");
  if (text.size() % 4 == 1)
    throw qeb::input_error("Invalid Base64 text: its last group holds a single character");
  return zzqt::util::decode64(text);
}
}  // namespace detail
}  // namespace kuzo::cli::remote_procedure
