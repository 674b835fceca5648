#include "convention/building/ninja_deps_log.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "qeb/file.hpp"

namespace lacuret {
namespace {
const std::string_view SIGNATURE = "# ninjadeps\n";
// Larger records are damage: Ninja never writes one.
constexpr std::uint32_t MAX_RECORD = (1u << 19) - 1;

std::uint32_t word_at(std::string_view text, std::size_t at) {
  std::uint32_t word = 0;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}
}  // namespace

std::optional<ninja_deps_log> read_ninja_deps_log(const std::filesystem::path& file, std::string& why) {
  std::error_code missing;
  ninja_deps_log log;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, missing))) return log;
  std::error_condition unreadable;
  log.text = qeb::file::to_bytes(file.string(), unreadable, qeb::file::links::refused);
  if (unreadable) {
    why = unreadable.message();
    return std::nullopt;
  }
  const std::string_view in = log.text.view();
  if (!in.starts_with(SIGNATURE) || in.size() < SIGNATURE.size() + 4) {
    why = "not a dependency log";
    return std::nullopt;
  }
  // Version 3 keeps a 32-bit time in each dependency record, version 4 a 64-bit one.
  const std::uint32_t version = word_at(in, SIGNATURE.size());
  if (version != 3 && version != 4) {
    why = "a dependency log of version " + std::to_string(version);
    return std::nullopt;
  }
  const std::size_t time_words = version == 4 ? 2 : 1;
  auto& paths = log.paths;
  // Where each output's latest record lists its inputs in the log, and how many: a rebuilt output has several.
  struct listed {
    std::size_t at = 0;
    std::uint32_t count = 0;
    bool found = false;
  };
  std::vector<listed> latest;
  std::size_t listed_inputs = 0;
  paths.reserve(in.size() / 64);
  for (std::size_t at = SIGNATURE.size() + 4; at + 4 <= in.size();) {
    const std::uint32_t head = word_at(in, at);
    const bool is_deps = (head >> 31) != 0;
    const std::uint32_t size = head & 0x7fffffffu;
    if (size > MAX_RECORD || size % 4 != 0 || at + 4 + size > in.size()) break;
    const std::string_view record = in.substr(at + 4, size);
    const std::size_t record_at = at + 4;
    at += 4 + size;
    if (is_deps) {
      if (size < 4 * (1 + time_words)) break;
      const std::uint32_t output = word_at(record, 0);
      bool known = output < paths.size();
      for (std::size_t i = 4 * (1 + time_words); known && i < size; i += 4) known = word_at(record, i) < paths.size();
      if (!known) break;
      if (latest.size() <= output) latest.resize(paths.size());
      auto& last = latest[output];
      if (last.found) listed_inputs -= last.count;
      const auto count = static_cast<std::uint32_t>(size / 4 - 1 - time_words);
      last = {record_at + 4 * (1 + time_words), count, true};
      listed_inputs += count;
    } else {
      if (size < 8) break;
      // The path, padded with up to three zero bytes, then the one's complement of its id as a check.
      std::string_view path = record.substr(0, size - 4);
      for (int pad = 0; pad < 3 && !path.empty() && path.back() == '\0'; ++pad) path.remove_suffix(1);
      if (~word_at(record, size - 4) != paths.size()) break;
      paths.push_back(path);
    }
  }
  // Sized once: the lists point into it.
  log.inputs.reserve(listed_inputs);
  for (std::uint32_t output = 0; output < latest.size(); ++output) {
    if (!latest[output].found) continue;
    const std::size_t first = log.inputs.size();
    for (std::uint32_t i = 0; i < latest[output].count; ++i) log.inputs.push_back(word_at(in, latest[output].at + 4 * i));
    log.inputs_by_output.emplace_back(output, std::span<const std::uint32_t>(log.inputs.data() + first,
                                                                             latest[output].count));
  }
  return log;
}
}  // namespace lacuret
