/*
 * Fetches a resource into a file, skipping the request when the local copy is good enough. to_file
 * first asks up_to_date, then repeats GET until the response handler sets done; the handler sorts
 * each answer into retry, exception or success. All kinds of retry draw on one shared counter, and
 * the file is written only after the checks have passed.
 */
#include "web/download.hpp"

#include <stdexcept>

#include "qeb/file.hpp"
#include "qeb/machine_error.hpp"
#include "web/sha1.hpp"

namespace zzqt::download {
namespace {
std::string sha1_text(const std::string& bytes) { return sha1::to_hex(sha1::hash(bytes)); }

// Without verify, existence alone is enough and the hash is ignored. A file that cannot be read
// counts as outdated, so it is downloaded again.
bool up_to_date(const std::filesystem::path& file, const std::string& hash, bool verify) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return false;
  if (!verify) return true;
  std::error_condition condition;
  const std::string content = qeb::file::to_string(file.string(), condition);
  return !condition && sha1_text(content) == hash;
}

std::string transport_text(const std::string& url, const Error& error) {
  return "[" + url + "]: Download error ( i.e. " + to_string(error);
}
}  // namespace

std::string quoted(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    // The path a&b comes out as "a&&b", quotes included.
    if (c == '"' || c == '&') out.push_back('&');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

void to_file(const std::string& url, const std::filesystem::path& file, const std::string& hash, bool verify,
             const std::optional<Authentication>& authentication, const style& lines) {
  lines.progress() << "Checking if " << quoted(file) << " is up-to-date." << std::endl;
  if (up_to_date(file, hash, verify)) return;

  // Retries left. Five failures take it from 5 to 0, so a transport error on the sixth attempt
  // raises.
  int counter = 5;
  for (bool done = false; !done;) {
    lines.progress() << "Downloading " << url << " as " << quoted(file) << std::endl;
    // Works on counter and done by reference, so it has to run before GET returns for the loop to
    // see the outcome. Returning without setting done means another attempt.
    auto handler = on_response = [&](Response&& response) {
      if (response.error) {
        if (counter <= 0)
          throw qeb::machine_error(transport_text(url, response.error) +
                                   " ). status code: " + std::to_string(response.status_code) + "\n");
        lines.retries() << transport_text(url, response.error) << " ), retrying " << counter << " times."
                        << std::endl;
        --counter;
        return;
      }
      // Applies only while retries remain; at 0 the answer goes on to the checks below.
      if (response.status_code != 200 && counter > 0) {
        lines.retries() << transport_text(url, response.error) << " ), retrying " << counter << " times."
                        << std::endl;
        --counter;
        return;
      }
      // The hash covers the received body in memory, so a mismatch leaves an existing file
      // untouched.
      if (verify) {
        const std::string received = sha1_text(response.text);
        if (received != hash) {
          const std::string message = "[" + url + "]: Download error ( i.e. " + lines.expected_word +
                                      " hash : " + hash + ", received : " + received + " ), retrying " +
                                      std::to_string(counter) + " times.";
          if (counter <= 0) throw qeb::machine_error(message + "\n");
          lines.retries() << message << std::endl;
          --counter;
          return;
        }
      } else if (response.status_code != 200) {
        throw qeb::machine_error(transport_text(url, response.error) +
                                 " ). status code: " + std::to_string(response.status_code) + "\n");
      }
      qeb::file::from_string(file.string(), response.text);
      done = true;
    };
    if (authentication)
      GET(url, *authentication, handler);
    else
      GET(url, handler);
  }
}
}  // namespace zzqt::download
