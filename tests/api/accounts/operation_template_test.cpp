/*
 * Drives the shared operation helpers end to end against a local capture server, through a small
 * API class with one operation for each kind of parameter and result. An operation checks its
 * required parameters, fills an OperationRequest and hands it with the client to a callFor helper,
 * which sends it and turns the answer into a task. Tests script the server's answer first, then
 * call, wait with get() and inspect the request the server recorded. Failures show up in three
 * ways: ApiException for refusals and unexpected answers, json_exception for bodies that do not
 * parse, and http_exception for transport errors.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "api/accounts/ApiException.hpp"
#include "api/accounts/operation.hpp"
#include "tests/api/accounts/sample_models.hpp"
#include "tests/support/capture_server.hpp"

namespace {
using namespace kuzo::accounts;
using kuzo::accounts::testing::Sample;
using kuzo_test::capture_server;
using kuzo_test::json_answer;
using kuzo_test::scripted_answer;

// Operations that exist only here: one per parameter kind and per result kind.
class SampleApi {
 public:
  explicit SampleApi(std::shared_ptr<const ApiClient> client) : client_(std::move(client)) {}

  // A required identifier in the path; a model result.
  pplx::task<std::shared_ptr<Sample>> getSample(std::shared_ptr<std::string> uuid) const {
    // The check runs before the task is made, so a null identifier throws from the call itself and
    // not from get(). It also guards the use of the pointer in the path value below.
    requireParameter(uuid, "uuid", "getSample");
    // The key in pathValues has to match the name in braces in the path, since that is how the
    // value finds its place.
    return callForModel<Sample>(client_, {.name = "getSample",
                                          .method = "GET",
                                          .path = "/v1/samples/{uuid}",
                                          .pathValues = {{"uuid", ApiClient::parameterToString(uuid)}}});
  }

  // Optional query parameters; a list result.
  pplx::task<std::vector<std::shared_ptr<Sample>>> listSamples(boost::optional<std::string> label,
                                                               boost::optional<int> limit) const {
    OperationRequest request{.name = "listSamples", .method = "GET", .path = "/v1/samples"};
    // An empty optional leaves the key out of the query altogether, while an optional holding ""
    // still sends "label=".
    if (label) request.query["label"] = ApiClient::parameterToString(*label);
    if (limit) request.query["limit"] = ApiClient::parameterToString(*limit);
    return callForList<Sample>(client_, std::move(request));
  }

  // An optional body; an empty-pointer result.
  pplx::task<std::shared_ptr<std::string>> postSample(boost::optional<std::shared_ptr<Sample>> sample) const {
    // Both an empty optional and a null pointer inside it end up as the JSON text "null", so the
    // service cannot tell the two apart.
    return callForEmptyPointer(
        client_, {.name = "postSample", .method = "POST", .path = "/v1/samples", .body = optionalBody(sample)});
  }

  // A required body; a model result.
  pplx::task<std::shared_ptr<Sample>> putSample(std::shared_ptr<Sample> sample) const {
    // Unlike the optional body above, a null model is refused here and never reaches the wire as
    // "null".
    requireParameter(sample, "sample", "putSample");
    return callForModel<Sample>(
        client_, {.name = "putSample", .method = "PUT", .path = "/v1/samples", .body = ModelBase::toJson(sample)});
  }

  // Plain text path and header parameters; no result.
  pplx::task<void> touch(std::string id, std::string refresh) const {
    // The request names no body, and so neither a body nor a Content-Type is sent. The refresh
    // header is passed on even when it is an empty string.
    return callForNothing(client_, {.name = "touch",
                                    .method = "DELETE",
                                    .path = "/v1/samples/{id}/touch",
                                    .pathValues = {{"id", id}},
                                    .headers = {{"refresh", refresh}}});
  }

 private:
  // Shared ownership lets a running call keep the client alive after this object is gone.
  std::shared_ptr<const ApiClient> client_;
};

class OperationTemplate : public ::testing::Test {
 protected:
  // The members below are already initialised when this body runs, so the server has its address.
  // The default Accept and refresh headers are chosen to clash with what operations send, which
  // lets a test see which side wins.
  OperationTemplate() {
    configuration->setBaseUrl(server.url() + "/api/accounts");
    configuration->setDefaultHeaders({{"Authorization", "Bearer t"}, {"Accept", "text/html"}, {"refresh", "old"}});
  }
  // Each call builds a new client on the same configuration, so a handler set on one client does
  // not carry over to the next.
  SampleApi api() const { return SampleApi(std::make_shared<ApiClient>(configuration)); }
  // At least one request must have been recorded, because back() on an empty list is undefined.
  // Wait for the call with get() before asking.
  kuzo_test::captured_request last() const { return server.requests().back(); }

  capture_server server;
  std::shared_ptr<ApiConfiguration> configuration = std::make_shared<ApiConfiguration>();
};

// Takes a callable so that the error may come either from making the call or from waiting on it.
// An empty body argument means the body is not compared, and an exception of another type passes
// through and fails the test in the framework.
template <typename Call>
void expect_api_error(Call&& call, int status, const std::string& message, const std::string& body = "") {
  try {
    call();
    ADD_FAILURE() << "no error; expected " << message;
  } catch (const ApiException& e) {
    EXPECT_EQ(e.error_code().value(), status);
    EXPECT_EQ(e.what(), message);
    if (!body.empty()) {
      // Stops the helper before the stream is dereferenced; the early return is possible because
      // the function returns void.
      ASSERT_NE(e.getContent(), nullptr);
      std::ostringstream text;
      text << e.getContent()->rdbuf();
      EXPECT_EQ(text.str(), body);
    }
  }
}

TEST_F(OperationTemplate, a_missing_required_parameter_is_refused_before_connecting) {
  // There is no get() here: the exception must already leave the call itself.
  expect_api_error([&] { api().getSample(nullptr); }, 400,
                   "Missing required parameter 'uuid' when calling DefaultApi->getSample");
  expect_api_error([&] { api().putSample(nullptr); }, 400,
                   "Missing required parameter 'sample' when calling DefaultApi->putSample");
  // Counts connections, not requests, so it would also reveal a client that connected and then
  // gave up.
  EXPECT_EQ(server.accepted(), 0u);
}

TEST_F(OperationTemplate, path_values_are_inserted_verbatim) {
  // No value is percent-encoded: an empty one leaves a trailing slash, "a/b" adds a path segment,
  // and the "?" in "x?y" starts a query. Callers that need a literal character must encode it
  // beforehand.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/api/accounts/v1/samples/"},
      {"a/b", "/api/accounts/v1/samples/a/b"},
      {"x?y", "/api/accounts/v1/samples/x?y"},
  };
  for (const auto& [value, target] : cases) {
    api().getSample(std::make_shared<std::string>(value)).get();
    EXPECT_EQ(last().target, target) << value;
  }
  // A value holding its own placeholder is inserted once; the braces then make the path invalid.
  EXPECT_THROW(api().getSample(std::make_shared<std::string>("{uuid}")), web::uri_exception);
  api().touch("m-1", "r").get();
  EXPECT_EQ(last().target, "/api/accounts/v1/samples/m-1/touch");
}

TEST_F(OperationTemplate, headers_accept_and_defaults) {
  api().touch("m", "new").get();
  const auto request = last();
  EXPECT_EQ(request.method, "DELETE");
  // The exact one-element list shows that the default "text/html" was replaced, not joined by a
  // second value.
  EXPECT_EQ(request.values("Accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(request.values("refresh"), std::vector<std::string>{"new"});
  EXPECT_EQ(request.values("Authorization"), std::vector<std::string>{"Bearer t"});
  // No body parameter: no body and no type.
  EXPECT_EQ(request.body, "");
  EXPECT_TRUE(request.values("Content-Type").empty());

  // An empty argument still overrides the default "old", so the header goes out empty instead of
  // falling back.
  api().touch("m", "").get();
  EXPECT_EQ(last().values("refresh"), std::vector<std::string>{""});
}

TEST_F(OperationTemplate, optional_query_parameters) {
  // A list result needs a JSON array, so the answer is scripted even though the test looks only at
  // the request.
  server.script({json_answer("[]")});
  api().listSamples(boost::none, boost::none).get();
  EXPECT_EQ(last().target, "/api/accounts/v1/samples");
  // Query values are encoded, unlike path values: the space becomes %20.
  api().listSamples(std::string("a b"), 180).get();
  EXPECT_EQ(last().target, "/api/accounts/v1/samples?label=a%20b&limit=180");
  api().listSamples(std::string(), boost::none).get();
  EXPECT_EQ(last().target, "/api/accounts/v1/samples?label=");
}

TEST_F(OperationTemplate, bodies) {
  api().postSample(boost::none).get();
  EXPECT_EQ(last().body, "null");
  EXPECT_EQ(last().values("Content-Type"), std::vector<std::string>{"application/json"});
  api().postSample(std::shared_ptr<Sample>()).get();
  EXPECT_EQ(last().body, "null");
  auto sample = std::make_shared<Sample>();
  sample->setCode("c");
  sample->setPort(22);
  api().postSample(sample).get();
  EXPECT_EQ(last().body, R"({"code":"c","port":22})");
  // A model without set fields is still a body, "{}", which differs from the "null" sent for a
  // missing one.
  api().putSample(std::make_shared<Sample>()).get();
  EXPECT_EQ(last().method, "PUT");
  EXPECT_EQ(last().body, "{}");
}

TEST_F(OperationTemplate, a_refusal_by_the_service_carries_status_reason_and_body) {
  server.script({json_answer(R"({"error":"expired"})", 401, "Unauthorized")});
  expect_api_error([&] { api().getSample(std::make_shared<std::string>("u")).get(); }, 401,
                   "error calling getSample: Unauthorized", R"({"error":"expired"})");
  // The body is read whatever its type.
  server.script({{.status = 503, .reason = "Busy", .headers = {{"Content-Type", "text/html"}}, .body = "<p>"}});
  // An HTML body does not trigger the unexpected-type error: for a 503 the status is reported
  // first and the body is attached as it came.
  expect_api_error([&] { api().touch("m", "r").get(); }, 503, "error calling touch: Busy", "<p>");
}

TEST_F(OperationTemplate, a_redirect_is_a_service_error_naming_where_it_points) {
  server.script({{.status = 302,
                  .reason = "Found",
                  .headers = {{"Location", "https://login.example/sso"}, {"Content-Type", "application/json"}},
                  .body = R"({"moved":true})"}});
  expect_api_error([&] { api().getSample(std::make_shared<std::string>("u")).get(); }, 302,
                   "error calling getSample: the service answered 302 redirecting to https://login.example/sso: "
                   "redirects are not followed",
                   R"({"moved":true})");
  // A single recorded request proves that the client did not go on to the location by itself.
  EXPECT_EQ(server.requests().size(), 1u);
  // A no-result operation would otherwise take any redirect as success.
  server.script({{.status = 301, .reason = "Moved Permanently"}});
  expect_api_error([&] { api().touch("m", "r").get(); }, 301,
                   "error calling touch: the service answered 301 redirecting to an unnamed location: redirects are "
                   "not followed");
}

TEST_F(OperationTemplate, the_answer_type_must_contain_application_json) {
  const auto typed = [](const std::string& type) {
    return scripted_answer{.headers = {{"Content-Type", type}}, .body = R"({"code":"c"})"};
  };
  // The type is matched as a substring, which lets the charset suffix through. The match is also
  // case-sensitive, so "Application/JSON" is refused below.
  server.script({typed("application/json; charset=utf-8")});
  EXPECT_EQ(api().getSample(std::make_shared<std::string>("u")).get()->getCode(), "c");
  for (const std::string type : {"text/html", "Application/JSON"}) {
    server.script({typed(type)});
    // The 500 here is the client's own code for an answer it cannot use, not a status the service
    // sent. The body stays attached so that the caller can look at it.
    expect_api_error([&] { api().getSample(std::make_shared<std::string>("u")).get(); }, 500,
                     "error calling getSample: unexpected response type: " + type, R"({"code":"c"})");
  }
}

TEST_F(OperationTemplate, an_untyped_answer_reads_as_empty_text) {
  // The library hands back no text for an answer without a type, so a model result cannot parse it.
  server.script({{.body = R"({"code":"c"})"}});
  EXPECT_THROW(api().getSample(std::make_shared<std::string>("u")).get(), web::json::json_exception);
  // A no-result operation completes on it, as on a 204.
  server.script({{.status = 204, .reason = "No Content"}});
  EXPECT_NO_THROW(api().touch("m", "r").get());
}

TEST_F(OperationTemplate, result_kinds) {
  server.script({json_answer("[]")});
  EXPECT_TRUE(api().listSamples(boost::none, boost::none).get().empty());
  server.script({json_answer(R"([{"code":"1"}, "odd", {"code":"3"}])")});
  const auto list = api().listSamples(boost::none, boost::none).get();
  // Guards the indexing below. The list keeps its length and order, as "odd" turns into an empty
  // model and is not skipped.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->getCode(), "1");
  EXPECT_FALSE(list[1]->codeIsSet());
  EXPECT_EQ(list[2]->getCode(), "3");
  server.script({json_answer(R"({"code":"1"})")});
  // A single object is not treated as a list of one; the mismatch throws.
  EXPECT_THROW(api().listSamples(boost::none, boost::none).get(), web::json::json_exception);

  server.script({json_answer(R"({"anything": true})")});
  // The content is dropped and the result is a null pointer, but the body must still be valid
  // JSON, as the empty body next shows by throwing.
  EXPECT_EQ(api().postSample(boost::none).get(), nullptr);
  server.script({json_answer("")});
  EXPECT_THROW(api().postSample(boost::none).get(), web::json::json_exception);
  server.script({json_answer("not json")});
  // An operation without a result does not parse the body, so text that is not JSON does no harm.
  EXPECT_NO_THROW(api().touch("m", "r").get());
  // A body that does not match the model still yields it.
  server.script({json_answer(R"({"code": 5, "other": 1})")});
  const auto odd = api().getSample(std::make_shared<std::string>("u")).get();
  EXPECT_TRUE(odd->codeIsSet());
  EXPECT_EQ(odd->getCode(), "");
}

TEST_F(OperationTemplate, the_response_handler_sees_every_status) {
  // Atomic because the handler may run on a library thread while the test waits. It is captured by
  // reference, so it has to outlive the call.
  std::atomic<int> seen{0};
  auto client = std::make_shared<ApiClient>(configuration);
  client->setResponseHandler([&](unsigned short status, const web::http::http_headers&) { seen = status; });
  server.script({json_answer("{}", 418, "Teapot")});
  // The handler has to run before the status is turned into an exception, or the 418 would be lost
  // to it.
  EXPECT_THROW(SampleApi(client).touch("m", "r").get(), ApiException);
  EXPECT_EQ(seen, 418);
}

TEST_F(OperationTemplate, a_call_outlives_the_object_that_made_it) {
  server.script({json_answer(R"({"code":"late"})")});
  pplx::task<std::shared_ptr<Sample>> pending;
  {
    const SampleApi short_lived = api();
    // The task is started but not awaited inside the block, so the API object and its hold on the
    // client are gone when the result is fetched. The call must own what it still needs.
    pending = short_lived.getSample(std::make_shared<std::string>("u"));
  }
  EXPECT_EQ(pending.get()->getCode(), "late");
}

TEST(OperationTransport, a_closed_port_is_not_a_service_error) {
  std::string base;
  {
    // The server lives only long enough to supply an address; once the block ends nothing listens
    // there and the connection is refused.
    capture_server gone;
    base = gone.url();
  }
  auto configuration = std::make_shared<ApiConfiguration>();
  configuration->setBaseUrl(base);
  // ApiException is caught first so that it would not be taken for a plain http_exception.
  // Reaching the empty last handler is the passing outcome, and it lets callers tell a service
  // that refused from one that could not be reached.
  try {
    SampleApi(std::make_shared<ApiClient>(configuration)).touch("m", "r").get();
    ADD_FAILURE() << "no error";
  } catch (const ApiException&) {
    ADD_FAILURE() << "a transport error became a service error";
  } catch (const web::http::http_exception&) {
  }
}
}  // namespace
