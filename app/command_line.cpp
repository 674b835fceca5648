/*
 * Turns the raw words into option values, CMake words, defines and two check results. The
 * constructor ties each option to a field of `options` and builds the parsers; read() then splits
 * off the CMake words, parses the rest, runs the strict check and scans for defines. Failures are
 * not reported here: they are stored and raise the help flag, which the dispatch acts on later.
 * Construct first, then call read() before using any result.
 */
#include "app/command_line.hpp"

#include <filesystem>
#include <tuple>

#include "console/log.hpp"
#include "qeb/strict_options.hpp"

namespace lacuret {
// For `kuzo . -- -DX=1 -DY=2`, argc is 5 and "--" sits at index 2, so the result is the two words
// at indexes 3 and 4. Only the first "--" splits; a later one is passed on as an ordinary word.
std::vector<std::string> fill_cmake_option(int argc, const char* const* argv) {
  // Index 0 is the program name. When "--" is the last word, both iterators equal argv + argc and
  // the result is empty.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--") return std::vector<std::string>(argv + i + 1, argv + argc);
  return {};
}
}  // namespace lacuret

namespace kuzo::cli {
namespace {
using qeb::lyra::strict_opt;

bool names_existing_entry(const std::string& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as an
  // entry. With the error_code, a failed lookup doesn't throw.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}
}  // namespace

// The existence test is passed in, so the scan itself doesn't touch the file system. The set
// merges repeats: "-DA=1", "-DA=1" and "/DB" give "A=1" and "B", provided no entry /DB exists.
std::set<std::string> scan_defines(const std::vector<std::string>& words,
                                   const std::function<bool(const std::string&)>& names_existing_entry) {
  std::set<std::string> defines;
  for (const auto& word : words) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. The
    // file-system test runs only for "/D" words, since those can also be absolute paths.
    if (word.rfind("-D", 0) == 0 || (word.rfind("/D", 0) == 0 && !names_existing_entry(word)))
      defines.insert(word.substr(2));
  }
  return defines;
}

// The options hold references into this object's `options`, which is why the class can't be
// copied: a copy's parsers would still write into the original.
command_line::command_line() {
  auto& o = options;
  // One entry here is enough for a new option: the loops below carry it into the parser, the help
  // listing and the names known to the strict check.
  std::vector<strict_opt> main_options = {
      strict_opt(o.target, "<wasm,gcc-7-cxx17,...>")
          .name("-t").name("--target")
          .help("Defaults to wasm-cxx17. See supported targets below."),
      strict_opt(o.monitor)
          .name("-m").name("--monitor")
          .help("Monitor source directory for changes and build live on each file change."),
      strict_opt(o.sources, "\"dir/\"")
          .name("-s").name("--sources")
          .help("Directorie(s) containing the libs sources and headers. Defaults to project root.\n"
                "Repeat to add many dirs e.g. -s include -s src"),
      strict_opt(o.config, "MinSizeRel,Release,RelWithDebInfo,Debug")
          .name("-C").name("--config")
          .help("Build type, defaults to Debug.\n"),
      strict_opt(o.only, "executable").name("-o").name("--only").help("Only builds the given executable.\n"),
      strict_opt(o.use_cmakelists)
          .name("-u").name("--use-cmakelists")
          .help("Don't build by convention, use CMakeLists.txt at toplevel."),
      strict_opt(o.generator, "cmake generator")
          .name("-G")
          .help("To override the cmake generator with the selected generator\n"
                "eg -G \"Eclipse CDT4 - Unix Makefiles\""),
      strict_opt(o.excludes, "\"dir/\"")
          .name("-x").name("--exclude").name("-i").name("--ignore")
          .help("Directories within project <dir> to exclude from source analysis.\n"
                "Repeat to exclude multiple dirs e.g. --exclude=\"benchmark/\" --exclude=\"test/\" \n"
                "Repeat to exclude multiple dirs e.g. --ignore=\"benchmark/\" --ignore=\"test/\" \n"
                "You can use .kuzoignore files as well"),
      strict_opt(o.tests, "all or test name")
          .name("--test")
          .help("Whether to run the tests built ( i.e. .cpp files found in test[s]/ or example[s]/ folder)\n"
                "--test=all runs the full test suite, --test=example/mytest runs mytest."),
      strict_opt(o.exclude_test, "regular expression to match test to exclude")
          .name("--exclude-test")
          .help("When --test=all is passed, this allows excluding a test or more."),
      strict_opt(o.jobs, "cpus")
          .name("-j").name("--jobs")
          .help("How many CPU cores have to be dedicated to the build.\n"),
      strict_opt(o.no_refresh)
          .name("-n").name("--no-refresh")
          .help("If the dependencies were already fetched once no online access is performed.\n"
                "Note: tags are only accessed once, and kept in local cache.\n"),
      strict_opt(o.define_option, "YOUR_DEFINE[=value]")
          .name("-D")
          .help("(Pass any defines to your code, e.g. :\n  * -DBOOST_MPL_CFG_NO_PREPROCESSED_HEADERS\n"
                "  * -DBOOST_MPL_LIMIT_VECTOR_SIZE=50\n  * -DMYSTR=\"\\\"text\\\"\" \\n "),
      strict_opt(o.cmake_option, "cmake option")
          .name("--")
          .help("This argument should be given last \nAny arguments passed after -- are forwarded to CMake directly \n"),
      strict_opt(o.dont_check_cli_arg)
          .name("--dont-check-cli-arg")
          .help("If for some compatibility reason there is a need to bypass the command line argument checks.\n"),
      strict_opt(o.dont_upgrade).name("--dont-upgrade").help("never upgrade kuzo.\n"),
      strict_opt(o.force_upgrade).name("--force-upgrade").help("force kuzo upgrade (always check).\n"),
      strict_opt(o.auto_upgrade)
          .name("--auto-upgrade")
          .help("check as by default once a day but always perform the upgrade if needed without asking the "
                "user permission.\n"),
      strict_opt(o.sync_build)
          .name("--sync-build")
          .help("By default during a remote build the build folder is not synchronized\n"
                "If you enable this option the build folder is synchronized\n"
                "So the folder will be present on your local computer at the end of the compilation\n"),
      strict_opt(o.clean).name("--clean").help("Allows you to delete the connection data to Kuzo. \n"),
      strict_opt(o.init_with, "{ <json...> }")
          .name("--init-with")
          .help("Init the kuzo synchronization on this (remote) machine using serialized credentials\n"),
      strict_opt(o.library_name, "library-name").name("--library-name").help("Kuzo sync library name to fetch\n"),
      strict_opt(o.distro_install, "Choose the mode of installation of the kuzo distro ")
          .name("--distro-install")
          .help("Two choices are possible : default or all\n  Default is an remote only mode\n"),
  };
  // Joining the first two options yields the parser that the loop extends, so the loop starts at
  // index 2.
  main_parser = main_options[0] | main_options[1];
  for (std::size_t i = 2; i < main_options.size(); ++i) main_parser = main_parser | main_options[i];
  main_parser = main_parser | lyra::arg(o.dir, "dir");

  // Takes a callback in place of a variable, so the log level changes while the words are still
  // being parsed. The returned "matched" tells the parser that the word was accepted and parsing
  // goes on.
  const strict_opt verbose =
      strict_opt([](bool) {
        lacuret::log::verbosity = 2;
        return lyra::parser_result::ok(lyra::parser_result_type::matched);
      })
          .name("-v").name("--verbose")
          .help("Be verbose and prints everything the companion knows.");
  // Kept apart from main_parser because the help screen lists these options in a section of their
  // own.
  help_parser = lyra::help(o.show_help) | verbose;
  // Bare words fill `dir` first and `command` second: `kuzo build .` gives dir "build" and command
  // ".". This is why the dispatch compares `dir`, not `command`, with the command names.
  parser = help_parser | main_parser | lyra::arg(o.command, "command");

  for (const auto& option : main_options) known_names.insert(known_names.end(), option.names().begin(), option.names().end());
  // The help option isn't part of main_options, so these names are added by hand.
  known_names.insert(known_names.end(), {"-h", "--help"});
  known_names.insert(known_names.end(), verbose.names().begin(), verbose.names().end());
}

// The order matters: the CMake words fix parsed_count, which limits all later steps, and the parse
// fills the options that the strict check reads.
void command_line::read(int argc, const char* const* argv) {
  cmake_words = lacuret::fill_cmake_option(argc, argv);
  // The first "--" and what follows are CMake's; a lone trailing "--" stays, so the parse reports it.
  parsed_count = cmake_words.empty() ? argc : argc - static_cast<int>(cmake_words.size() + 1);

  const auto result = parser.parse(lyra::args(parsed_count, argv));
  parse_ok = static_cast<bool>(result);
  parse_message = result.message();
  option_repeated = result.type() == lyra::detail::result_type::repeated_option;
  // Must follow the parse, which sets dont_check_cli_arg. The pair arrives with the message first
  // and the verdict second.
  std::tie(strict_message, strict_ok) =
      qeb::lyra::options_exists(parsed_count, argv, known_names, options.dont_check_cli_arg);
  // Either failure leads to the help branch, where handle_help writes the stored message. Branches
  // tried before help still run.
  if (!parse_ok || !strict_ok) options.show_help = true;

  // Stops at parsed_count so that a -D meant for CMake doesn't become a define. For `kuzo . -DA --
  // -DB`, argc is 5 and there is one CMake word, so parsed_count is 5 - 2 = 3 and only "A" is
  // collected.
  std::vector<std::string> words;
  for (int i = 1; i < parsed_count; ++i) words.emplace_back(argv[i]);
  defines = scan_defines(words, names_existing_entry);
}
}  // namespace kuzo::cli
