/*
 * Turns an HTML page with embedded C++ scripts into two texts: a C++ source that keeps the scripts
 * at their page offsets, and a shell page that has the loader instead of them. Both start from the
 * same list of script ranges, taken from a parse of the page. The functions on strings do the
 * conversion; those on files read the page, call them and write the result if it differs from what
 * is on disk.
 */
#include "convention/scan/html_pages.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/machine_error.hpp"
#include "qeb/read_ahead.hpp"
#include "third/selector/document.hpp"

namespace htmlpp {
namespace detail {
// Module has to exist before the compiled script runs, since Emscripten's output picks up an
// existing object of that name; the inline script therefore comes first. Printed text always goes
// to the console, and also to the element with the id "output" if the page has one.
const std::string html_wasm_loader_scripts_tpl = R"loader(<script type='text/javascript'>
  var Module = {
    preRun: [],
    postRun: [],
    print: (function() {
      var element = document.getElementById('output');
      if (element) element.value = ''; // clear browser cache
      return function(text) {
        if (arguments.length > 1) text = Array.prototype.slice.call(arguments).join(' ');
        // These replacements are necessary if you render to raw HTML
        //text = text.replace(/&/g, "&amp;");
        //text = text.replace(/</g, "&lt;");
        //text = text.replace(/>/g, "&gt;");
        //text = text.replace('\n', '<br>', 'g');
        console.log(text);
        if (element) {
          element.value += text + "\n";
          element.scrollTop = element.scrollHeight; // focus on bottom
        }
      };
    })(),
    printErr: function(text) {
      if (arguments.length > 1) text = Array.prototype.slice.call(arguments).join(' ');
      if (0) { // XXX disabled for safety typeof dump == 'function') 
        dump(text + '\n'); // fast, straight to the real console
      } else {
        console.error(text);
      }
    },
    setStatus: function(text) {
    },
    totalDependencies: 0,
    monitorRunDependencies: function(left) {
    }
  };

  window.onerror = function(text) {
    if (text) Module.printErr('[post-exception status] ' + text);
  };

</script>
<script async type="text/javascript" src="{{app_name}}"></script>)loader";
}  // namespace detail

namespace {
// Starts with a blank because it is appended to the page's file name, or to "the page" where only
// the text is known.
const char* const no_body = " has no body element, the loader cannot be inserted !";

// Byte offsets into the page text, with end one past the last byte, so end - begin is the length.
struct byte_range {
  std::size_t begin;
  std::size_t end;
};

bool is_cpp_script(const CNode& node) { return node.attribute("type") == "text/c++"; }

// The C++ scripts of a page in document order, as content ranges or as whole elements. Every range is clamped
// to the text; one that is inverted or overlaps the previous one is skipped, so nothing outside the page is
// touched and no byte is taken twice.
std::vector<byte_range> cpp_script_ranges(const std::string& text, bool whole_elements) {
  CDocument document;
  document.parse(text);
  const CSelection scripts = document.find("script");
  std::vector<byte_range> ranges;
  std::size_t previous_end = 0;
  for (std::size_t i = 0; i < scripts.nodeNum(); ++i) {
    const CNode node = scripts.nodeAt(i);
    if (!is_cpp_script(node)) continue;
    // Whole elements include their tags, for removal; otherwise only the content between the tags
    // is taken.
    const std::size_t begin = std::min(whole_elements ? node.startPosOuter() : node.startPos(), text.size());
    const std::size_t end = std::min(whole_elements ? node.endPosOuter() : node.endPos(), text.size());
    // After a range 10 to 40, a script starting at 40 is taken and one starting at 39 is skipped.
    // The ranges thus come out ascending, which the running offset in shell_page relies on.
    if (end < begin || begin < previous_end) continue;
    ranges.push_back({begin, end});
    previous_end = end;
  }
  return ranges;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the marker is not
  // expanded again. The marker must not be empty, as it would match everywhere and the loop would
  // not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The shell page, or nothing when the page has no body element to take the loader.
std::optional<std::string> shell_page(const std::string& text, const std::string& app_name) {
  std::string result = text;
  std::size_t removed = 0;
  for (const byte_range& element : cpp_script_ranges(text, true)) {
    // The ranges refer to the untouched text, so each is moved back by what is already gone. With
    // elements at 10 to 30 and 50 to 60, the second is erased at 50 - 20 = 30.
    result.erase(element.begin - removed, element.end - element.begin);
    removed += element.end - element.begin;
  }
  CDocument document;
  // Parsed again because the removals have shifted every offset behind them.
  document.parse(result);
  const CSelection bodies = document.find("body");
  if (bodies.nodeNum() == 0) return std::nullopt;
  // The end of the first body's content, just ahead of its end tag. The clamp matters because
  // insert throws for a position beyond the text.
  const std::size_t at = std::min(bodies.nodeAt(0).endPos(), result.size());
  result.insert(at, replace_all(detail::html_wasm_loader_scripts_tpl, "{{app_name}}", app_name));
  return result;
}

// The first read reports failure through the condition, so that the error raised here can name the
// page. Only a file that is too large is read again, with the overload that has its own message
// for it.
std::string read_page(const std::string& page_file) {
  std::error_condition condition;
  std::string content = qeb::file::source_text(page_file, condition);
  if (condition == std::errc::file_too_large) return qeb::file::source_text(page_file);  // says it is too large
  if (condition) throw qeb::machine_error(page_file + " cannot be opened ! " + condition.message());
  return content;
}

// Written only when the bytes change, so a rebuild finds nothing new to compile.
void write_generated(const std::string& file, const std::string& content) {
  std::error_condition condition;
  const std::string existing = qeb::file::to_string(file, condition);
  // A file that is missing or cannot be read counts as changed and is written.
  if (!condition && existing == content) return;
  try {
    // A missing file leaves the error of the read in condition, so the check below depends on this
    // call resetting it on success. A thrown filesystem error is turned into a condition too, and
    // both kinds of failure end in the same message.
    qeb::file::from_string(file, content, condition);
  } catch (const std::filesystem::filesystem_error& error) {
    condition = error.code().default_error_condition();
  }
  if (condition) throw qeb::machine_error(file + " cannot be opened ! " + condition.message());
}
}  // namespace

// Stops at the first match. The include analysis uses the answer to decide whether an .html file
// counts as a program.
bool is_html_with_cpp_embedded(const std::string& text) {
  CDocument document;
  document.parse(text);
  const CSelection scripts = document.find("script");
  for (std::size_t i = 0; i < scripts.nodeNum(); ++i) {
    if (is_cpp_script(scripts.nodeAt(i))) return true;
  }
  return false;
}

std::string preprocess(const std::string& text) {
  // Newlines outside the scripts become blanks too, so offsets survive but line numbers do not. In
  // a page that starts with <script type="text/c++">int x;</script>, the opening tag takes 24
  // bytes, and "int x;" stays at offset 24 behind 24 blanks.
  std::string result(text.size(), ' ');
  for (const byte_range& content : cpp_script_ranges(text, false))
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(content.begin),
              text.begin() + static_cast<std::ptrdiff_t>(content.end),
              result.begin() + static_cast<std::ptrdiff_t>(content.begin));
  return result;
}

// A page without C++ scripts still gives a file, made of blanks alone.
void preprocess(std::string page_file, std::string cpp_file) {
  const std::string content = read_page(page_file);
  write_generated(cpp_file, preprocess(content));
}

std::string generate_processed_html(const std::string& text, const std::string& app_name) {
  std::optional<std::string> shell = shell_page(text, app_name);
  if (!shell) throw qeb::input_error(std::string("the page") + no_body);
  return *shell;
}

void process_html_file(std::filesystem::path page_file, std::filesystem::path app_name,
                       std::filesystem::path shell_file) {
  const std::string content = read_page(page_file.string());
  std::optional<std::string> shell = shell_page(content, app_name.string());
  // The user's page is at fault: one line, not the crash report.
  if (!shell) throw qeb::input_error(page_file.string() + no_body);
  // Reached only with a complete shell page: when the body is missing, the error above leaves an
  // earlier shell file as it was.
  write_generated(shell_file.string(), *shell);
}
}  // namespace htmlpp
