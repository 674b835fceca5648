/*
 * Offers blocking GET requests in two forms: a Session that is configured step by step, and a GET
 * template that builds a temporary Session from its arguments. The template passes each argument
 * to the priv::set_option overload for its type, then starts the transfer. The outcome reaches the
 * caller only through the ResponseHandler, as a Response that carries transfer error and HTTP
 * status separately.
 */
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

// A small synchronous HTTP client over the libcurl easy interface.
namespace zzqt {
// The numbers are part of the text that to_string builds, so existing ones should stay as they
// are. A new code also needs an entry in both tables of http.cpp.
enum class ErrorCode : std::int32_t {
  OK = 0,
  TIMEDOUT = 1,
  CONNECTION_FAILURE = 2,
  EMPTY_RESPONSE = 3,
  HOST_RESOLUTION_FAILURE = 4,
  INTERNAL_ERROR = 5,
  INVALID_URL_FORMAT = 6,
  NETWORK_RECEIVE_ERROR = 7,
  NETWORK_SEND_FAILURE = 8,
  PROXY_RESOLUTION_FAILURE = 9,
  SSL_CONNECT_ERROR = 10,
  SSL_LOCAL_CERTIFICATE_ERROR = 11,
  SSL_REMOTE_CERTIFICATE_ERROR = 12,
  SSL_CACERT_ERROR = 13,
  GENERIC_SSL_ERROR = 14,
  UNSUPPORTED_PROTOCOL = 15,
  REQUEST_CANCELLED = 16,
  TOO_MANY_REDIRECTS = 17,
  UNKNOWN_ERROR = 1000,
};

// The printable name of a code ("OK", "TIMEDOUT", ...).
std::string error_code_name(ErrorCode code);

struct Error {
  ErrorCode code = ErrorCode::OK;
  // True means failure, so "if (response.error)" enters the error branch.
  explicit operator bool() const { return code != ErrorCode::OK; }
};
// "error:" + decimal code + " " + name.
std::string to_string(const Error& error);
std::ostream& operator<<(std::ostream& out, const Error& error);

struct CaseInsensitiveCompare {
  bool operator()(const std::string& a, const std::string& b) const noexcept;
};
using Header = std::map<std::string, std::string, CaseInsensitiveCompare>;
using Cookies = std::map<std::string, std::string>;

// A 404 answer has status_code 404 and error OK, because error tells only whether the transfer
// worked. If no answer came, status_code is 0 and error holds the reason.
struct Response {
  std::int32_t status_code = 0;
  Error error;
  std::string text;
  Header header;
  std::string url;
  Cookies cookies;
};

class Authentication {
 public:
  Authentication(std::string user, std::string password)
      : user_(std::move(user)), password_(std::move(password)), joined_(user_ + ":" + password_) {}
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const char* GetAuthString() const noexcept { return joined_.c_str(); }

 private:
  // Members are initialised in the order of declaration, so joined_ must stay last: it is built
  // from the two others. libcurl splits the joined text at its first colon, so a password may hold
  // colons but a user name may not.
  std::string user_;
  std::string password_;
  std::string joined_;
};

// Limits against stalled servers; production code keeps the defaults, tests may lower them.
struct TransferLimits {
  long connect_timeout_seconds = 30;
  long low_speed_limit_bytes = 1;
  long low_speed_time_seconds = 60;
  long max_redirects = 10;
};

using ResponseHandler = std::function<void(Response&&)>;

namespace priv {
struct on_response_option {
  ResponseHandler handler;
};
// Makes "on_response = f" usable as an argument. The assignment is const and changes nothing; it
// returns a new option object that wraps f.
struct on_response_t {
  template <class F>
  on_response_option operator=(F&& f) const {
    return on_response_option{ResponseHandler(std::forward<F>(f))};
  }
};
}  // namespace priv
inline constexpr priv::on_response_t on_response{};

class CurlHolder;

// Loads and initialises libcurl once for the process (thread-safe); every session makes sure of it.
void global_init();

class Session {
 public:
  class Impl;
  Session();
  void SetUrl(std::string url);
  void SetAuthentication(const Authentication& auth);
  void SetHandler(ResponseHandler handler);
  void SetLimits(const TransferLimits& limits);
  void GET();

 private:
  // Copies of a Session share this Impl, and so its handle, URL, handler and cookies.
  std::shared_ptr<Impl> impl_;
};

namespace priv {
// A new kind of option needs an overload here, before GET: the qualified call in the template
// finds only overloads declared above it.
inline void set_option(Session& session, std::string url) { session.SetUrl(std::move(url)); }
inline void set_option(Session& session, const char* url) { session.SetUrl(url); }
inline void set_option(Session& session, const Authentication& auth) { session.SetAuthentication(auth); }
inline void set_option(Session& session, on_response_option option) { session.SetHandler(std::move(option.handler)); }
inline void set_option(Session& session, const TransferLimits& limits) { session.SetLimits(limits); }
}  // namespace priv

// Options in any order: a URL, an Authentication, on_response = handler (and TransferLimits in tests).
template <class... Options>
void GET(Options&&... options) {
  // A fresh Session for each call means that no cookies or settings carry over. The fold applies
  // the options from left to right, so of two options of the same kind the later one wins.
  Session session;
  (priv::set_option(session, std::forward<Options>(options)), ...);
  session.GET();
}

namespace util {
size_t writeFunction(char* data, size_t size, size_t count, std::string* buffer);
Header parseHeader(const std::string& raw);
std::vector<std::string> split(const std::string& text, char delimiter);
}  // namespace util
}  // namespace zzqt
