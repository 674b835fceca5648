/*
 * Drives the build client over HTTP against a local capture server that gives scripted answers and
 * records what it receives. Each test scripts an answer, makes the call, blocks on get, and then
 * checks the decoded model or the last recorded request. The answer has to be scripted before the
 * call that needs it.
 */
#include <gtest/gtest.h>

#include "api/build/ApiException.hpp"
#include "api/build/DefaultApi.hpp"
#include "tests/support/capture_server.hpp"

namespace {
using namespace kuzo::build;
using kuzo_test::capture_server;
using kuzo_test::json_answer;

class BuildService : public ::testing::Test {
 protected:
  BuildService() {
    auto configuration = std::make_shared<ApiConfiguration>();
    // The base URL carries the service prefix, so an operation adds only its own path, such as
    // /machine/keepalive/m-1.
    configuration->setBaseUrl(server.url() + "/api/build");
    api = std::make_shared<DefaultApi>(std::make_shared<ApiClient>(configuration));
  }

  // Declared before the client, so the server is destroyed after it.
  capture_server server;
  std::shared_ptr<DefaultApi> api;
};

TEST_F(BuildService, start_posts_the_set_fields_as_strings) {
  auto request = std::make_shared<BuildRunnerRequestDto>();
  request->setSshPublicKey("ssh-rsa AAAA k");
  request->setEnvironmentName("linux-cxx17");
  request->setEnvironmentZipHash("0123");
  request->setJobSize("3");
  request->setEnvironmentZip("UEsD");
  server.script({json_answer(R"({"address": "10.0.0.5", "port": 2222, "storage_server": "https://s",
                                 "machine_id": "m-1"})")});
  const auto node = api->start(request).get();
  EXPECT_EQ(node->getAddress(), "10.0.0.5");
  EXPECT_EQ(node->getPort(), 2222);
  EXPECT_TRUE(node->portIsSet());
  EXPECT_EQ(node->getStorageServer(), "https://s");
  EXPECT_EQ(node->getMachineId(), "m-1");
  node->unsetMachine_id();
  EXPECT_FALSE(node->machineIdIsSet());
  // The keys are expected in alphabetical order, not in the order of the setters, and job_size
  // stays a quoted string.
  EXPECT_EQ(server.requests().back().body,
            R"({"environment_name":"linux-cxx17","environment_zip":"UEsD","environment_zip_hash":"0123",)"
            R"("job_size":"3","ssh_public_key":"ssh-rsa AAAA k"})");

  // An unset field has to vanish from the body, not go out as null or as an empty string.
  request->unsetSsh_public_key();
  api->start(request).get();
  EXPECT_EQ(server.requests().back().body.find("ssh_public_key"), std::string::npos);
}

TEST_F(BuildService, the_port_of_a_node) {
  const auto request = std::make_shared<BuildRunnerRequestDto>();
  // A JSON null counts as not set: the getter then yields 0, just as the absent machine_id yields
  // an empty string.
  server.script({json_answer(R"({"port": null})")});
  auto node = api->start(request).get();
  EXPECT_FALSE(node->portIsSet());
  EXPECT_EQ(node->getPort(), 0);
  EXPECT_EQ(node->getMachineId(), "");
  // A fraction is cut off, not rounded: 2222.7 becomes 2222. A number in quotes is not converted
  // at all and throws.
  server.script({json_answer(R"({"port": 2222.7})")});
  EXPECT_EQ(api->start(request).get()->getPort(), 2222);
  server.script({json_answer(R"({"port": "2222"})")});
  EXPECT_THROW(api->start(request).get(), web::json::json_exception);
}

TEST_F(BuildService, keep_alive_posts_without_body_and_needs_json_back) {
  server.script({json_answer("{}")});
  EXPECT_FALSE(api->keepMachineAlive("m-1").get()->dataIsSet());
  const auto sent = server.requests().back();
  EXPECT_EQ(sent.head.substr(0, sent.head.find("\r\n")), "POST /api/build/machine/keepalive/m-1 HTTP/1.1");
  EXPECT_EQ(sent.values("Content-Length"), std::vector<std::string>{"0"});
  EXPECT_EQ(sent.body, "");

  // An empty id is not refused; it just leaves the path ending in a slash.
  server.script({json_answer(R"({"data": "alive"})")});
  EXPECT_EQ(api->keepMachineAlive("").get()->getData(), "alive");
  EXPECT_EQ(server.requests().back().target, "/api/build/machine/keepalive/");

  // An empty body is not read as an empty object, although "{}" above gives a model with no data
  // set.
  server.script({json_answer("")});
  EXPECT_THROW(api->keepMachineAlive("m-1").get(), web::json::json_exception);
}
}  // namespace
