// The JSON mapping on the records the program reads from files, services and peers. The first byte picks the
// record, the rest is the JSON text, read as the program reads it (qeb::json::read_given). A refusal is
// qeb::input_error, the one line the program reports; any other exception is a fault. A text that maps must
// write back to JSON that maps again to the same JSON: the writer and the reader agree on every value the
// reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cloud/jwt.hpp"
#include "cloud/remote_procedure.hpp"
#include "cloud/seaf_client.hpp"
#include "cloud/vault.hpp"
#include "deps/fetch_cache.hpp"
#include "distro/distro_json.hpp"
#include "qeb/input_error.hpp"
#include "qeb/json.hpp"
#include "web/github_types.hpp"
#include "web/release_info.hpp"

namespace {
template <class Record>
void round_trip(const std::string& text) {
  nlohmann::json written;
  try {
    written = qeb::json::to_json(qeb::json::read_given<Record>(text, "Error in the record"));
  } catch (const qeb::input_error&) {
    return;  // refused input: an error is the right answer
  }
  // What the program wrote itself must read back, unchanged.
  const nlohmann::json again = qeb::json::to_json(qeb::json::from_json<Record>(written));
  if (again != written) {
    std::cerr << "written:   " << written.dump() << "\nread back: " << again.dump() << "\n";
    std::abort();
  }
}

using reader = void (*)(const std::string&);
struct record_kind {
  char tag;
  reader read;
};

const record_kind kinds[] = {
    {'d', round_trip<lacuret::distro::distro_t>},
    {'f', round_trip<lacuret::fetch_db_t>},
    {'i', round_trip<std::vector<lacuret::release_info_t>>},
    {'g', round_trip<gh::repos::repository_t>},
    {'r', round_trip<gh::git_data::ref_t>},
    {'l', round_trip<gh::releases::release_t>},
    {'v', round_trip<std::vector<kuzo::auth_t>>},
    {'a', round_trip<kuzo::accounts::jwt_access>},
    {'t', round_trip<kuzo::accounts::jwt_refresh>},
    {'s', round_trip<std::vector<lacuret::file_synchronization::seaf_json_answer_list>>},
    {'S', round_trip<std::vector<lacuret::file_synchronization::seaf_json_answer_list_remote>>},
    {'m', round_trip<std::map<std::string, std::string>>},
    {'p', round_trip<std::vector<kuzo::cli::remote_procedure::remote_procedure_data_t>>},
};
constexpr std::size_t kind_count = sizeof(kinds) / sizeof(kinds[0]);

reader pick(std::uint8_t tag) {
  for (const record_kind& kind : kinds)
    if (kind.tag == static_cast<char>(tag)) return kind.read;
  return kinds[tag % kind_count].read;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  pick(data[0])(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
