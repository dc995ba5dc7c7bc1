#include "host/host.hpp"

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/json_text.hpp"
#include "host/server.hpp"

namespace {

std::string run_command(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int rc = p ? pclose(p) : -1;
  *status = WEXITSTATUS(rc);
  return out;
}

TEST(HostCall, VersionAndErrors) {
  auto r = host::call("host.version", common::Json::array());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reply["name"], "ostrevane");
  auto missing = host::call("nope.nothing", common::Json::array());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.reply["error"], "Unknown entry: nope.nothing.");
}

TEST(HostCommand, CallPrintsOneLineOfJson) {
  int status = -1;
  std::string out = run_command(std::string(OSTREVANE_BINARY) + " call host.version '[]'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(common::parse(out)["name"], "ostrevane");
  out = run_command(std::string(OSTREVANE_BINARY) + " call host.version '[1,'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(common::parse(out)["kind"], "ValueError");
}

TEST(HostServer, ServedPostAndOriginCheck) {
  host::Server server;
  int port = server.bind(0);
  ASSERT_GT(port, 0);
  std::thread t([&] { server.listen(); });
  httplib::Client client("127.0.0.1", port);
  auto res = client.Post("/api/host/version", "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(common::parse(res->body)["name"], "ostrevane");

  res = client.Post("/api/host/missing", "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);

  httplib::Headers foreign = {{"Origin", "http://evil.example"}};
  res = client.Post("/api/host/version", foreign, "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  server.stop();
  t.join();
}

}  // namespace
