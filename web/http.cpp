/*
 * Performs blocking GET transfers through libcurl and hands each result to a callback as a
 * Response. A Session first makes sure of the global initialisation, then creates an Impl that
 * owns the easy handle; its setters only store values or set handle options, and the transfer
 * itself runs inside GET. There the buffers are reset, libcurl fills them through
 * util::writeFunction, and Complete turns them, the cookie list and the result code into the
 * Response. The libcurl calls go through the function table of curl(), so a newly used function
 * needs a member and a bind there.
 */
#include "web/http.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "qeb/shared_library.hpp"

namespace zzqt {
namespace {
// libcurl, and the many libraries it needs, is loaded at the first transfer rather than by every command at
// start-up: most commands never transfer anything.
struct curl_library {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_version_info) version_info;
};

// The function-local static runs the lambda at the first call, and concurrent first callers wait
// for it. Nothing here closes the library handle, so the pointers stay usable until the process
// ends. If loading throws, the static stays uninitialised and the next call tries again.
const curl_library& curl() {
  static const curl_library loaded = [] {
    namespace so = qeb::shared_library;
    const std::string what = "libcurl";
    void* library = so::open("libcurl.so.4", what);
    curl_library l{};
    so::bind(library, "curl_global_init", l.global_init, what);
    so::bind(library, "curl_easy_init", l.easy_init, what);
    so::bind(library, "curl_easy_setopt", l.easy_setopt, what);
    so::bind(library, "curl_easy_perform", l.easy_perform, what);
    so::bind(library, "curl_easy_getinfo", l.easy_getinfo, what);
    so::bind(library, "curl_easy_cleanup", l.easy_cleanup, what);
    so::bind(library, "curl_slist_free_all", l.slist_free_all, what);
    so::bind(library, "curl_version_info", l.version_info, what);
    return l;
  }();
  return loaded;
}

// Parallel to error_values: entry i here names error_values[i]. An entry may carry its number, as
// in "OK = 0", which error_code_name cuts off.
const char* const raw_error_names[] = {
    "OK = 0",
    "TIMEDOUT",
    "CONNECTION_FAILURE",
    "EMPTY_RESPONSE",
    "HOST_RESOLUTION_FAILURE",
    "INTERNAL_ERROR",
    "INVALID_URL_FORMAT",
    "NETWORK_RECEIVE_ERROR",
    "NETWORK_SEND_FAILURE",
    "PROXY_RESOLUTION_FAILURE",
    "SSL_CONNECT_ERROR",
    "SSL_LOCAL_CERTIFICATE_ERROR",
    "SSL_REMOTE_CERTIFICATE_ERROR",
    "SSL_CACERT_ERROR",
    "GENERIC_SSL_ERROR",
    "UNSUPPORTED_PROTOCOL",
    "REQUEST_CANCELLED",
    "TOO_MANY_REDIRECTS",
    "UNKNOWN_ERROR = 1000",
};
constexpr ErrorCode error_values[] = {
    ErrorCode::OK,
    ErrorCode::TIMEDOUT,
    ErrorCode::CONNECTION_FAILURE,
    ErrorCode::EMPTY_RESPONSE,
    ErrorCode::HOST_RESOLUTION_FAILURE,
    ErrorCode::INTERNAL_ERROR,
    ErrorCode::INVALID_URL_FORMAT,
    ErrorCode::NETWORK_RECEIVE_ERROR,
    ErrorCode::NETWORK_SEND_FAILURE,
    ErrorCode::PROXY_RESOLUTION_FAILURE,
    ErrorCode::SSL_CONNECT_ERROR,
    ErrorCode::SSL_LOCAL_CERTIFICATE_ERROR,
    ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR,
    ErrorCode::SSL_CACERT_ERROR,
    ErrorCode::GENERIC_SSL_ERROR,
    ErrorCode::UNSUPPORTED_PROTOCOL,
    ErrorCode::REQUEST_CANCELLED,
    ErrorCode::TOO_MANY_REDIRECTS,
    ErrorCode::UNKNOWN_ERROR,
};
// Only the lengths are compared. Entries in a different order would still compile and yield wrong
// names, so add a code at the same place in both arrays.
static_assert(std::size(raw_error_names) == std::size(error_values));

// Folds several libcurl codes into one where the caller need not tell them apart. A write callback
// that takes fewer bytes than it was offered counts as a cancellation, like an abort by a
// callback. Codes without a case become INTERNAL_ERROR; UNKNOWN_ERROR is never returned from here.
ErrorCode getErrorCodeForCurlError(CURLcode result) {
  switch (result) {
    case CURLE_OK: return ErrorCode::OK;
    case CURLE_OPERATION_TIMEDOUT: return ErrorCode::TIMEDOUT;
    case CURLE_COULDNT_CONNECT: return ErrorCode::CONNECTION_FAILURE;
    case CURLE_GOT_NOTHING: return ErrorCode::EMPTY_RESPONSE;
    case CURLE_COULDNT_RESOLVE_HOST: return ErrorCode::HOST_RESOLUTION_FAILURE;
    case CURLE_URL_MALFORMAT: return ErrorCode::INVALID_URL_FORMAT;
    case CURLE_RECV_ERROR: return ErrorCode::NETWORK_RECEIVE_ERROR;
    case CURLE_SEND_ERROR: return ErrorCode::NETWORK_SEND_FAILURE;
    case CURLE_COULDNT_RESOLVE_PROXY: return ErrorCode::PROXY_RESOLUTION_FAILURE;
    case CURLE_SSL_CONNECT_ERROR: return ErrorCode::SSL_CONNECT_ERROR;
    case CURLE_SSL_CERTPROBLEM: return ErrorCode::SSL_LOCAL_CERTIFICATE_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION: return ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return ErrorCode::SSL_CACERT_ERROR;
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED: return ErrorCode::GENERIC_SSL_ERROR;
    case CURLE_UNSUPPORTED_PROTOCOL: return ErrorCode::UNSUPPORTED_PROTOCOL;
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return ErrorCode::REQUEST_CANCELLED;
    case CURLE_TOO_MANY_REDIRECTS: return ErrorCode::TOO_MANY_REDIRECTS;
    default: return ErrorCode::INTERNAL_ERROR;
  }
}

bool starts_with_nocase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  // std::tolower is undefined for negative values other than EOF, so bytes above 127 must pass
  // through unsigned char first.
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Outgoing header lines with credentials keep their name only.
std::string mask_credentials(const std::string& block) {
  std::string out;
  std::istringstream lines(block);
  std::string line;
  while (std::getline(lines, line)) {
    // "authorization: Basic abc" becomes "authorization: *****": the name is kept up to and
    // including the colon, and the rest of the line is dropped.
    if (starts_with_nocase(line, "Authorization:") || starts_with_nocase(line, "Proxy-Authorization:"))
      line = line.substr(0, line.find(':') + 1) + " *****";
    out += line + "\n";
  }
  return out;
}

// libcurl calls this only while CURLOPT_VERBOSE is on. The data is not null-terminated, so size
// bounds the copy. Bodies and TLS records fall into the default case and are not printed. libcurl
// requires the return value 0.
int trace(CURL*, curl_infotype type, char* data, size_t size, void*) {
  const std::string text(data, size);
  switch (type) {
    case CURLINFO_TEXT: std::cerr << "* " << text; break;
    case CURLINFO_HEADER_IN: std::cerr << "< " << text; break;
    case CURLINFO_HEADER_OUT: {
      // The sent headers can arrive as one block of many lines, so it is split again to give each
      // line its own "> " mark.
      std::istringstream lines(mask_credentials(text));
      std::string line;
      while (std::getline(lines, line)) std::cerr << "> " << line << "\n";
      break;
    }
    default: break;
  }
  std::cerr.flush();
  return 0;
}

// Each item is a tab-separated cookie-file line that ends in name and value, so the last two
// fields are taken: a line ending in "0\tsid\tabc" gives cookies["sid"] = "abc". Domain and path
// are dropped, so of two cookies with the same name the later one wins.
Cookies parseCookies(curl_slist* list) {
  Cookies cookies;
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    auto fields = util::split(item->data, '\t');
    if (fields.size() >= 2) cookies[fields[fields.size() - 2]] = fields.back();
  }
  return cookies;
}

}  // namespace

void global_init() {
  static std::once_flag once;
  // An exception while loading the library leaves the flag unset, so a later Session tries again.
  std::call_once(once, [] { curl().global_init(CURL_GLOBAL_DEFAULT); });
}

std::string error_code_name(ErrorCode code) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> cut;
    for (const char* raw : raw_error_names) {
      std::string name(raw);
      cut.push_back(name.substr(0, name.find_first_of("= \t\n")));
    }
    return cut;
  }();
  // The codes jump from 17 to 1000, so a code cannot serve as an index and its position is
  // searched for. A value outside the enumerators gives an empty name.
  for (size_t i = 0; i < std::size(error_values); ++i)
    if (error_values[i] == code) return names[i];
  return {};
}

std::string to_string(const Error& error) {
  return "error:" + std::to_string(static_cast<std::int32_t>(error.code)) + " " + error_code_name(error.code);
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << to_string(error); }

// A strict weak ordering, as std::map needs: the first differing lower-cased byte decides, and if
// there is none the shorter text comes first. "ETag" and "etag" are thus one key, and "Content"
// sorts before "content-type".
bool CaseInsensitiveCompare::operator()(const std::string& a, const std::string& b) const noexcept {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Owns an easy handle with its header list and error buffer. Copying is deleted because two owners
// would free the same handle twice, and because libcurl keeps a pointer to error, which must stay
// at its address as long as the handle is in use.
class CurlHolder {
 public:
  CurlHolder() {
    std::lock_guard<std::mutex> lock(curl_easy_init_mutex_);
    handle = curl().easy_init();
    if (handle == nullptr) throw std::bad_alloc();
  }
  ~CurlHolder() {
    curl().slist_free_all(chunk);
    curl().easy_cleanup(handle);
  }
  CurlHolder(const CurlHolder&) = delete;
  CurlHolder& operator=(const CurlHolder&) = delete;

  CURL* handle = nullptr;
  curl_slist* chunk = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  static std::mutex curl_easy_init_mutex_;
};
std::mutex CurlHolder::curl_easy_init_mutex_;

class Session::Impl {
 public:
  // These options stay on the handle for each later GET. easy_setopt is variadic, so the compiler
  // converts nothing: numeric options must be passed as long, hence the L suffixes.
  Impl() : curl_(std::make_shared<CurlHolder>()) {
    CURL* h = curl_->handle;
    curl().easy_setopt(h, CURLOPT_VERBOSE, std::getenv("VERBOSE") != nullptr ? 1L : 0L);
    curl().easy_setopt(h, CURLOPT_DEBUGFUNCTION, trace);
    static const std::string agent = std::string("curl/") + curl().version_info(CURLVERSION_NOW)->version;
    curl().easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl().easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->error);
    curl().easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // Credentials only ever go to the host, port and scheme that were asked for.
    curl().easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl().easy_setopt(h, CURLOPT_POSTREDIR, 7L);
    curl().easy_setopt(h, CURLOPT_HTTP_VERSION, 0L);
    // The two checks complement each other: VERIFYPEER checks the certificate chain, VERIFYHOST
    // with 2 checks that the certificate names the requested host. A failed check surfaces as
    // SSL_REMOTE_CERTIFICATE_ERROR.
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    SetLimits(TransferLimits{});
  }

  // No limit is set on the total time, so a long download may go on while data flows. With the
  // defaults, a transfer that stays below 1 byte per second for 60 seconds, or a connection not
  // made in 30 seconds, ends as TIMEDOUT.
  void SetLimits(const TransferLimits& limits) {
    CURL* h = curl_->handle;
    curl().easy_setopt(h, CURLOPT_MAXREDIRS, limits.max_redirects);
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
    curl().easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_limit_bytes);
    curl().easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_seconds);
  }

  void SetAuthentication(const Authentication& auth) {
    curl().easy_setopt(curl_->handle, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl().easy_setopt(curl_->handle, CURLOPT_USERPWD, auth.GetAuthString());
  }

  // Runs on the calling thread until the transfer ends. The handler is also called after a failed
  // transfer, so it must look at response.error; without a handler the response is dropped. The
  // handler stays set for the next GET.
  void GET() {
    CURL* h = curl_->handle;
    curl().easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    PrepareCommon();
    const CURLcode result = curl().easy_perform(h);
    Response response = Complete(result);
    if (handler_) handler_(std::move(response));
  }

  std::string url_;
  ResponseHandler handler_;

 private:
  void PrepareCommon() {
    CURL* h = curl_->handle;
    // The handle must let go of the list before it is freed, or it would keep a pointer to freed
    // memory.
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl().slist_free_all(curl_->chunk);
    curl_->chunk = nullptr;
    curl().easy_setopt(h, CURLOPT_URL, url_.c_str());
    // A null value sends no Accept-Encoding header and turns off automatic decompression, so the
    // body is stored as the server sent it.
    curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl().easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_->error[0] = '\0';
    body_.clear();
    raw_header_.clear();
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, util::writeFunction);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &body_);
    curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, util::writeFunction);
    curl().easy_setopt(h, CURLOPT_HEADERDATA, &raw_header_);
    curl().easy_setopt(h, CURLOPT_CERTINFO, 1L);
  }

  Response Complete(CURLcode result) {
    CURL* h = curl_->handle;
    curl_slist* raw_cookies = nullptr;
    // libcurl allocates this list for the caller. parseCookies copies the texts into strings, so
    // the list can be freed right after it.
    curl().easy_getinfo(h, CURLINFO_COOKIELIST, &raw_cookies);
    Cookies cookies = parseCookies(raw_cookies);
    curl().slist_free_all(raw_cookies);

    long status = 0;
    curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A local file read reports no status: a complete read is a success like any 200.
    if (result == CURLE_OK && status == 0) {
      char* scheme = nullptr;
      curl().easy_getinfo(h, CURLINFO_SCHEME, &scheme);
      if (scheme != nullptr && std::string(scheme) == "FILE") status = 200;
    }
    Response response;
    response.status_code = static_cast<std::int32_t>(status);
    response.error = Error{getErrorCodeForCurlError(result)};
    // The move leaves body_ in an unspecified state; PrepareCommon clears it before the next
    // transfer writes to it.
    response.text = std::move(body_);
    response.header = util::parseHeader(raw_header_);
    // This is the URL that was asked for, not the one reached after redirects.
    response.url = url_;
    response.cookies = std::move(cookies);
    return response;
  }

  std::shared_ptr<CurlHolder> curl_;
  std::string body_;
  std::string raw_header_;
};

Session::Session() {
  global_init();
  impl_ = std::make_shared<Impl>();
}
void Session::SetUrl(std::string url) { impl_->url_ = std::move(url); }
void Session::SetAuthentication(const Authentication& auth) { impl_->SetAuthentication(auth); }
void Session::SetHandler(ResponseHandler handler) { impl_->handler_ = std::move(handler); }
void Session::SetLimits(const TransferLimits& limits) { impl_->SetLimits(limits); }
void Session::GET() { impl_->GET(); }

namespace util {
// libcurl takes a return value other than the offered byte count as a failure and stops the
// transfer, so the full count is returned once the bytes are appended. The buffer is the pointer
// given as WRITEDATA or HEADERDATA.
size_t writeFunction(char* data, size_t size, size_t count, std::string* buffer) {
  buffer->append(data, size * count);
  return size * count;
}

Header parseHeader(const std::string& raw) {
  Header header;
  for (const std::string& line : split(raw, '\n')) {
    // When redirects are followed, the headers of each response land in the same buffer. Clearing
    // at each status line leaves just those of the last response.
    if (line.compare(0, 5, "HTTP/") == 0) header.clear();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // Leading blanks go first, then the '\r' that splitting at '\n' left behind: "Location: /a\r"
    // gives "/a". A value of blanks alone becomes empty. A repeated header name keeps its last
    // value.
    value.erase(0, value.find_first_not_of(" \t") == std::string::npos ? value.size()
                                                                          : value.find_first_not_of(" \t"));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    header[line.substr(0, colon)] = std::move(value);
  }
  return header;
}

// Empty pieces in the middle are kept, but a delimiter at the end adds none: "a,,b," split at ','
// gives "a", "" and "b". An empty text gives no pieces.
std::vector<std::string> split(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::istringstream stream(text);
  std::string piece;
  while (std::getline(stream, piece, delimiter)) pieces.push_back(piece);
  return pieces;
}
}  // namespace util
}  // namespace zzqt
