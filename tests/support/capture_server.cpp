/*
 * Serves HTTP on the loopback interface for tests, keeping each complete request and answering
 * from a script. The constructor listens and starts one thread that runs all handlers; accept()
 * gives every connection a session and re-arms itself. A session reads the head, then the body,
 * hands the request to record(), which stores it and picks the answer, and closes the connection
 * after one reply. The mutex guards the script, its position and the stored requests, which the
 * test's thread and the server's thread share.
 */
#include "tests/support/capture_server.hpp"

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <sstream>

namespace kuzo_test {
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: std::tolower is undefined for negative values other than EOF, which
           // a plain char may hold.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  // Text made only of blanks ends here; substr would throw if given npos as its start.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

captured_request parse_head(const std::string& head) {
  captured_request request;
  request.head = head;
  std::size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    std::size_t end = head.find("\r\n", start);
    // A last line without a line break runs to the end of the head; start then passes the size and
    // the loop ends.
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(start, end - start);
    start = end + 2;
    if (line.empty()) continue;
    if (first) {
      std::istringstream words(line);
      words >> request.method >> request.target;
      first = false;
      continue;
    }
    // Only the first colon separates, so "X: a:b" gives the name X and the value a:b.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
  }
  return request;
}

std::string answer_text(const scripted_answer& answer) {
  std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
  for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
  return text + answer.body;
}
}  // namespace

std::vector<std::string> captured_request::values(const std::string& name) const {
  std::vector<std::string> found;
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) found.push_back(value);
  }
  return found;
}

scripted_answer json_answer(std::string body, int status, std::string reason) {
  return {status, std::move(reason), {{"Content-Type", "application/json"}}, std::move(body)};
}

// Each pending handler holds a shared_ptr to its session, which therefore lives until its last
// handler is done and needs no list in the server.
class capture_server::session : public std::enable_shared_from_this<session> {
 public:
  session(capture_server& server, tcp::socket socket) : server_(server), socket_(std::move(socket)) {}

  void start() {
    auto self = shared_from_this();
    // The read may go past the blank line; size counts only up to its end, and the surplus in the
    // buffer is the start of the body.
    asio::async_read_until(socket_, buffer_, "\r\n\r\n", [self](boost::system::error_code error, std::size_t size) {
      if (!error) self->read_body(size);
    });
  }

 private:
  void read_body(std::size_t head_size) {
    std::string head(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + head_size);
    buffer_.consume(head_size);
    request_ = parse_head(head);
    std::size_t length = 0;
    for (const auto& value : request_.values("Content-Length")) {
      // A value that is empty or not all digits counts as 0, and of several headers the last one
      // decides.
      length = value.find_first_not_of("0123456789") == std::string::npos && !value.empty() ? std::stoul(value) : 0;
    }
    // With a length of 10 and 4 bytes already buffered, 6 are missing. The comparison keeps the
    // unsigned subtraction from wrapping when more has arrived than announced.
    const std::size_t missing = length > buffer_.size() ? length - buffer_.size() : 0;
    auto self = shared_from_this();
    asio::async_read(socket_, buffer_, asio::transfer_exactly(missing),
                     [self, length](boost::system::error_code error, std::size_t) {
                       if (error) return;
                       self->request_.body.assign(asio::buffers_begin(self->buffer_.data()),
                                                  asio::buffers_begin(self->buffer_.data()) + length);
                       self->answer();
                     });
  }

  void answer() {
    scripted_answer answer;
    // Recorded before the reply is written, so a client that has its answer will find its request
    // in requests().
    server_.record(request_, answer);
    if (answer.close) {
      boost::system::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_both, ignored);
      socket_.close(ignored);
      return;
    }
    // The text is a member because asio::buffer only refers to it, and it must stay valid until
    // the write completes.
    reply_ = answer_text(answer);
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(reply_), [self](boost::system::error_code, std::size_t) {
      boost::system::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
      self->socket_.close(ignored);
    });
  }

  capture_server& server_;
  tcp::socket socket_;
  asio::streambuf buffer_;
  captured_request request_;
  std::string reply_;
};

// Port 0 lets the system pick a free one, which is then read back.
capture_server::capture_server() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
  port_ = acceptor_.local_endpoint().port();
  // The first accept is queued before the thread starts, since run() returns at once when there is
  // no work.
  accept();
  thread_ = std::thread([this] { io_.run(); });
}

capture_server::~capture_server() {
  io_.stop();
  // The handlers use this object, so the thread must have ended before the members are destroyed.
  if (thread_.joinable()) thread_.join();
}

void capture_server::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (error) return;
    ++accepted_;
    std::make_shared<session>(*this, std::move(socket))->start();
    accept();
  });
}

// A new script starts at its first answer; requests recorded so far are kept.
void capture_server::script(std::vector<scripted_answer> answers) {
  std::lock_guard lock(mutex_);
  script_ = std::move(answers);
  answered_ = 0;
}

std::vector<captured_request> capture_server::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void capture_server::record(captured_request request, scripted_answer& answer) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
  if (script_.empty()) {
    answer = json_answer("{}");
  } else {
    // The last answer repeats: with two answers, the third request gets index min(2, 1) = 1, and
    // so does each later one.
    answer = script_[std::min(answered_, script_.size() - 1)];
    ++answered_;
  }
}
}  // namespace kuzo_test
