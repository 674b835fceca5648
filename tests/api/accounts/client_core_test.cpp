/*
 * Drives ApiClient::callApi against a local capture server and compares the requests that arrive:
 * target, headers and body. Other tests cover calls refused before sending, the multipart writer
 * on its own, a closed port and a redirect. Each send builds a new client and blocks until the
 * answer is in, so the recorded requests are in call order when a test reads them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <stdexcept>

#include "api/accounts/ApiClient.hpp"
#include "api/accounts/ApiException.hpp"
#include "api/accounts/HttpContent.hpp"
#include "api/accounts/JsonBody.hpp"
#include "api/accounts/MultipartFormData.hpp"
#include "tests/support/capture_server.hpp"

namespace {
using namespace kuzo::accounts;
using kuzo_test::capture_server;
using kuzo_test::captured_request;
using StringMap = std::map<std::string, std::string>;
using FileMap = std::map<std::string, std::shared_ptr<HttpContent>>;

std::shared_ptr<ApiClient> client_for(const std::string& base) {
  auto configuration = std::make_shared<ApiConfiguration>();
  configuration->setBaseUrl(base);
  return std::make_shared<ApiClient>(configuration);
}

// The part has no name yet: a caller sets one, or the key in the file map supplies it.
std::shared_ptr<HttpContent> file_part(const std::string& data) {
  auto part = std::make_shared<HttpContent>();
  part->setContentDisposition("form-data");
  part->setFileName("f.bin");
  part->setData(std::make_shared<std::stringstream>(data));
  return part;
}

// The arguments of callApi with defaults, so that a test names only what it varies. Designated
// initializers must follow the declaration order, so moving a field breaks the tests that use it.
struct call {
  std::string path = "/items";
  std::string method = "GET";
  StringMap query{};
  std::shared_ptr<IHttpBody> body{};
  StringMap headers{};
  StringMap form{};
  FileMap files{};
  std::string content_type = "application/json";
};

class ClientCore : public ::testing::Test {
 protected:
  // Errors thrown by callApi itself and errors delivered through its task both leave from here.
  web::http::http_response send(const call& c) {
    return client_for(server.url() + "/api/accounts")
        ->callApi(c.path, c.method, c.query, c.body, c.headers, c.form, c.files, c.content_type)
        .get();
  }
  captured_request only_request() {
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1u);
    // EXPECT_EQ does not stop the test, so an empty list must not reach front().
    return requests.empty() ? captured_request{} : requests.front();
  }
  // Each test gets its own fixture and so its own server, with no requests left from another test.
  capture_server server;
};

TEST_F(ClientCore, refusals_come_first_and_send_nothing) {
  const auto body = std::make_shared<JsonBody>(web::json::value::object());
  const FileMap files{{"file", file_part("x")}};
  // The first case breaks two rules at once and shows that the form check comes before the file
  // check. The last shows that the content type is compared by exact case: "Multipart/Form-Data"
  // is refused.
  const struct {
    call c;
    const char* message;
  } cases[] = {
      {{.body = body, .form = {{"a", "1"}}, .files = files}, "Cannot have body and form params"},
      {{.body = body, .files = files}, "Cannot have body and file params"},
      {{.files = files, .content_type = "application/json"},
       "Operations with file parameters must be called with multipart/form-data"},
      {{.files = files, .content_type = "Multipart/Form-Data"},
       "Operations with file parameters must be called with multipart/form-data"},
  };
  for (const auto& [c, message] : cases) {
    try {
      send(c);
      ADD_FAILURE() << message << ": not refused";
    } catch (const ApiException& e) {
      EXPECT_EQ(e.error_code().value(), 400);
      EXPECT_STREQ(e.what(), message);
      // No answer was received, so the exception has no content to offer.
      EXPECT_EQ(e.getContent(), nullptr);
    }
  }
  EXPECT_EQ(server.accepted(), 0u);
}

TEST_F(ClientCore, query_parameters_go_out_in_key_order_and_encoded) {
  // The map sorts its keys, so b given before a still goes out as "?a=1&b=2".
  send({.query = {{"b", "2"}, {"a", "1"}}});
  // The path already has a query, so the parameter is joined with "&" and not with a second
  // question mark.
  send({.path = "/items?x=0", .query = {{"label", "kuzo::accounts refresh"}}});
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "GET /api/accounts/items?a=1&b=2 HTTP/1.1");
  EXPECT_EQ(requests[1].target, "/api/accounts/items?x=0&label=kuzo::accounts%20refresh");
}

TEST_F(ClientCore, base_url_with_or_without_trailing_slash) {
  // The base ends in a slash and the path starts with one; the target must hold just one between
  // them.
  client_for(server.url() + "/api/accounts/")->callApi("/v1/vaults", "GET", {}, nullptr, {}, {}, {}, "").get();
  EXPECT_EQ(only_request().target, "/api/accounts/v1/vaults");
}

TEST_F(ClientCore, a_bad_base_url_or_path_is_refused_by_the_library) {
  for (const std::string base : {"", "/relative", "ftp://127.0.0.1/x"}) {
    // There is no get() here: the exception comes from callApi itself, before any task is
    // returned.
    EXPECT_THROW(client_for(base)->callApi("/a", "GET", {}, nullptr, {}, {}, {}, ""), std::invalid_argument) << base;
  }
  // A base that cannot be parsed as a URI gives a different exception from one that parses but has
  // no usable scheme or host.
  EXPECT_THROW(client_for("http://a b/")->callApi("/a", "GET", {}, nullptr, {}, {}, {}, ""), web::uri_exception);
  // A blank in the path is not encoded for the caller, unlike one in a query value.
  EXPECT_THROW(send({.path = "/v1/a b"}), web::uri_exception);
  EXPECT_EQ(server.accepted(), 0u);
}

TEST_F(ClientCore, form_parameters_become_json_or_urlencoded) {
  // With the JSON content type the form becomes one object whose values remain strings: "1", not
  // 1.
  send({.method = "POST", .form = {{"b", "x y"}, {"a", "1"}}});
  // Any other type used here falls to URL encoding, and the header then names that encoding
  // instead of the text/plain passed in. The blank becomes %20, not a plus sign.
  send({.method = "POST", .form = {{"b", "x y"}, {"a", "1"}}, .content_type = "text/plain"});
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"a":"1","b":"x y"})");
  EXPECT_EQ(requests[0].values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(requests[1].body, "a=1&b=x%20y");
  EXPECT_EQ(requests[1].values("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
}

TEST_F(ClientCore, without_body_form_or_files_nothing_is_attached) {
  // With nothing to send, the content type passed in is dropped as well.
  send({.method = "GET", .content_type = "text/plain"});
  const auto request = only_request();
  EXPECT_EQ(request.body, "");
  EXPECT_TRUE(request.values("Content-Type").empty());
  EXPECT_TRUE(request.values("Content-Length").empty());
}

TEST_F(ClientCore, a_body_carries_the_given_type_unless_a_header_names_one) {
  const auto body = std::make_shared<JsonBody>(web::json::value::parse(R"({"k":[1,2]})"));
  send({.method = "PUT", .body = body});
  // The header wins over the content_type argument, and comparing the whole list shows that only
  // one value is sent.
  send({.method = "PUT", .body = body, .headers = {{"Content-Type", "application/vnd.x+json"}}});
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].body, R"({"k":[1,2]})");
  EXPECT_EQ(requests[0].values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(requests[1].values("Content-Type"), std::vector<std::string>{"application/vnd.x+json"});
}

TEST_F(ClientCore, exactly_one_user_agent_line) {
  send({});
  send({.headers = {{"User-Agent", "kuzo-test"}}});
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // By default the header is present with an empty value. A list holding one empty string differs
  // from an empty list, which would mean no such header.
  EXPECT_EQ(requests[0].values("User-Agent"), std::vector<std::string>{""});
  // Checks the raw line too, where nothing, not even a blank, follows the colon.
  EXPECT_NE(requests[0].head.find("\r\nUser-Agent:\r\n"), std::string::npos) << requests[0].head;
  EXPECT_EQ(requests[1].values("User-Agent"), std::vector<std::string>{"kuzo-test"});
}

TEST_F(ClientCore, files_and_form_values_travel_as_multipart) {
  // The length is given because a string built from the bare literal would end at the zero byte.
  // Both bytes must arrive unchanged.
  send({.method = "POST",
        .form = {{"note", "hello"}},
        .files = {{"upload", file_part(std::string("\x00\xff", 2))}},
        .content_type = "multipart/form-data"});
  const auto request = only_request();
  const auto types = request.values("Content-Type");
  // Stops the test here if the header is missing, since the next lines index into the list.
  ASSERT_EQ(types.size(), 1u);
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(types[0].substr(0, prefix.size()), prefix);
  // The boundary is generated for the request, so it is taken from the header to build the
  // expected body. The form value comes before the file.
  const std::string boundary = types[0].substr(prefix.size());
  EXPECT_EQ(request.body, "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello" +
                              "\r\n--" + boundary +
                              "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"f.bin\"\r\n\r\n" +
                              std::string("\x00\xff", 2) + "\r\n--" + boundary + "--\r\n");
}

TEST(Multipart, writes_parts_in_order_with_optional_lines) {
  // A form without parts still writes its closing boundary.
  MultipartFormData empty("B");
  std::ostringstream none;
  empty.writeTo(none);
  EXPECT_EQ(none.str(), "\r\n--B--\r\n");

  MultipartFormData form("B");
  // With no name, file name or type set, those pieces are left out, and an empty line still
  // separates the header from the data.
  auto bare = std::make_shared<HttpContent>();
  bare->setContentDisposition("form-data");
  bare->setData(std::make_shared<std::stringstream>("one"));
  form.add(bare);
  auto first = file_part("1");
  first->setName("same");
  first->setContentType("text/plain");
  auto second = file_part("2");
  second->setName("same");
  form.add(first);
  form.add(second);
  std::ostringstream text;
  form.writeTo(text);
  EXPECT_EQ(text.str(),
            "\r\n--B\r\nContent-Disposition: form-data\r\n\r\none"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"same\"; filename=\"f.bin\"\r\n"
            "Content-Type: text/plain\r\n\r\n1"
            "\r\n--B\r\nContent-Disposition: form-data; name=\"same\"; filename=\"f.bin\"\r\n\r\n2"
            "\r\n--B--\r\n");
  // Both parts named "same" are written, but a lookup by name returns the one added last.
  EXPECT_EQ(form.getContent("same"), second);
  EXPECT_EQ(form.getContent("other"), nullptr);

  // Each form made without a boundary generates its own, so two of them must differ.
  EXPECT_NE(MultipartFormData().getBoundary(), MultipartFormData().getBoundary());
  EXPECT_EQ(MultipartFormData().getBoundary().size(), 36u);
}

TEST(Transport, a_closed_port_fails_with_the_library_error) {
  std::string base;
  {
    // The server is destroyed at the end of this block, which leaves an address where nothing
    // listens any more.
    capture_server gone;
    base = gone.url();
  }
  try {
    client_for(base)->callApi("/a", "GET", {}, nullptr, {}, {}, {}, "").get();
    ADD_FAILURE() << "no error";
  } catch (const ApiException&) {
    // A failed connection has to stay the library's http_exception, so that callers can tell it
    // from an error reported by the service.
    ADD_FAILURE() << "a transport error became a service error";
  } catch (const web::http::http_exception&) {
  }
}

TEST(Transport, a_redirect_is_not_followed) {
  capture_server first, second;
  // The redirect points at a second live server, so a client that followed it would be noticed
  // there.
  first.script({{.status = 302, .reason = "Found", .headers = {{"Location", second.url() + "/elsewhere"}}}});
  const auto response = client_for(first.url() + "/api/accounts")
                            ->callApi("/v1/vaults", "POST", {}, std::make_shared<JsonBody>(web::json::value::object()),
                                      {{"Authorization", "Bearer secret"}}, {}, {}, "application/json")
                            .get();
  // The 302 reaches the caller as an ordinary response, without an exception.
  EXPECT_EQ(response.status_code(), 302);
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(first.requests()[0].values("Authorization"), std::vector<std::string>{"Bearer secret"});
  // Nothing reached the second server, so the Authorization header went only to the host that was
  // called.
  EXPECT_EQ(second.accepted(), 0u);
  EXPECT_TRUE(second.requests().empty());
}
}  // namespace
