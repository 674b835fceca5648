#pragma once
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/sync_init_data.hpp"
#include "qeb/fusion_members.hpp"

// The procedures a client sends to a build node as one text (one line on the node program's standard input; older
// clients pass it as one command-line word). The namespace and record names are part of that text (each kind is
// tagged with its qualified name): renaming them breaks old peers.
namespace kuzo::cli::remote_procedure {
// Runs the program itself in cwd with the words args.
struct run_internal_t {
  std::string cwd;
  std::vector<std::string> args;
  bool operator==(const run_internal_t&) const = default;
};

// Stops the node's processes of kuzo_binary running encoded_remote_procedure (empty: every procedure).
struct cancel_remote_procedure_t {
  std::string kuzo_binary;
  std::string encoded_remote_procedure;
  bool operator==(const cancel_remote_procedure_t&) const = default;
};

// Restores the credentials if given, then synchronises the library into the client's path once.
struct sync_t {
  std::optional<serializable_sync_init_data> init_with;
  std::string library_name;
  std::string foreign_path;
  bool live_build = false;
  bool operator==(const sync_t&) const = default;
};

// Synchronises until complete and leaves the synchronisation client running.
struct sync_for_livebuild_start_t {
  std::string library_name;
  std::string foreign_path;
  bool operator==(const sync_for_livebuild_start_t&) const = default;
};

// Stops the synchronisation client of that library.
struct sync_for_livebuild_stop_t {
  std::string library_name;
  std::string foreign_path;
  bool operator==(const sync_for_livebuild_stop_t&) const = default;
};

// Prints the node's form of the client's directory.
struct localizedir_t {
  std::string working_dir;
  bool operator==(const localizedir_t&) const = default;
};

// Writes content into the synchronisation marker of a project and build target.
struct create_synchro_marker_t {
  std::string proj_dir;
  std::string target;
  std::string content;
  bool operator==(const create_synchro_marker_t&) const = default;
};

// The kind number is the alternative's position: keep this order.
using command_t = std::variant<run_internal_t, cancel_remote_procedure_t, sync_t, sync_for_livebuild_start_t,
                               sync_for_livebuild_stop_t, localizedir_t, create_synchro_marker_t>;

// One procedure and the environment variables it runs with.
struct remote_procedure_data_t {
  command_t command_;
  std::map<std::string, std::string> env;
  bool operator==(const remote_procedure_data_t&) const = default;
};

// The word after "remote_procedure" saying that the list's text comes on standard input, one line, instead of as
// that word.
inline constexpr char text_on_standard_input[] = "-";

// An ordered list of procedures; entries run in list order and an empty list is valid.
struct remote_procedure_t : std::vector<remote_procedure_data_t> {
  remote_procedure_t() = default;
  explicit remote_procedure_t(const remote_procedure_data_t& entry);
  // Decodes a list's text; raises on any text that does not decode and map completely.
  explicit remote_procedure_t(const std::string& text);

  // The list's text: Base64 of the compact JSON list.
  std::string to_string() const;
};

namespace detail {
// Base64 as the node reads it: up to two "=" at the end are dropped, an "=" inside counts as zero, bits that do
// not fill a byte are discarded. A character outside the alphabet, or a last group of one character, raises.
std::string decode_text(std::string text);
}  // namespace detail
}  // namespace kuzo::cli::remote_procedure

BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::remote_procedure::run_internal_t, cwd, args)
BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::remote_procedure::cancel_remote_procedure_t, kuzo_binary,
                          encoded_remote_procedure)
BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::remote_procedure::sync_t, init_with, library_name, foreign_path, live_build)
BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::remote_procedure::sync_for_livebuild_start_t, library_name, foreign_path)
BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::remote_procedure::sync_for_livebuild_stop_t, library_name, foreign_path)
BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::remote_procedure::localizedir_t, working_dir)
BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::remote_procedure::create_synchro_marker_t, proj_dir, target, content)
BOOST_FUSION_ADAPT_STRUCT(kuzo::cli::remote_procedure::remote_procedure_data_t, command_, env)
