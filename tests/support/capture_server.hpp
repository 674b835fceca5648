#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace kuzo_test {
// One request as the capture server received it.
struct captured_request {
  std::string head;  // the raw head, up to and including the blank line
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, duplicates and empty values kept
  std::string body;

  // The values of a header, its name compared without regard to case, in the order received.
  std::vector<std::string> values(const std::string& name) const;
};

// What the server does with one request.
struct scripted_answer {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  bool close = false;  // close the connection without answering
};

// A JSON answer: the body with "Content-Type: application/json".
scripted_answer json_answer(std::string body, int status = 200, std::string reason = "OK");

// An HTTP server on 127.0.0.1, in-process, recording every request and answering from a script. Each
// connection carries one request; every answer says "Connection: close".
class capture_server {
 public:
  capture_server();
  ~capture_server();
  capture_server(const capture_server&) = delete;
  capture_server& operator=(const capture_server&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The answers to the coming requests, one each; the last one repeats. Without a script every request
  // gets 200 with the JSON body {}.
  void script(std::vector<scripted_answer> answers);
  std::vector<captured_request> requests() const;
  std::size_t accepted() const { return accepted_; }

 private:
  class session;
  void accept();
  void record(captured_request request, scripted_answer& answer);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::atomic<std::size_t> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<captured_request> requests_;
  std::vector<scripted_answer> script_;
  std::size_t answered_ = 0;
  std::thread thread_;
};
}  // namespace kuzo_test
