/*
 * Tests the host through direct calls, through the built binary and over HTTP. The analysis
 * replies from the binary and the server are compared byte for byte with what host::call gives for
 * the same file, so the paths must agree. Server tests bind before they start the listening
 * thread, because the client needs the port number. The later tests cover a stop that races with
 * the start, and bodies that strain the JSON reader.
 */
#include "host/host.hpp"

#include <cstdio>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/json/json_text.hpp"
#include "host/server.hpp"
#include "testing/fake_ea.hpp"
#include "testing/waiting.hpp"

namespace {

// Runs the command through the shell, so quotes, pipes and redirections work, and collects its
// standard output only. When popen fails, rc is -1 and the status comes out non-zero.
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

TEST(HostCall, ABridgeRefusalCarriesItsCode) {
  testing_support::Mt5Computer computer;
  auto r = host::call("trevane.require", common::Json::array());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.reply["kind"], "BridgeError");
  EXPECT_EQ(r.reply["code"], "LOGIN");
  // rfind with position 0 matches only at the start, so the rest of the sentence is left open.
  EXPECT_EQ(r.reply["error"].get<std::string>().rfind("MT5 was not found on this computer.", 0), 0u);
}

TEST(HostCommand, CallPrintsOneLineOfJson) {
  int status = -1;
  std::string out = run_command(std::string(OSTREVANE_BINARY) + " call host.version '[]'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(common::parse(out)["name"], "ostrevane");
  // A refused call exits with 1 but still prints its error record to standard output, which is
  // where run_command reads it.
  out = run_command(std::string(OSTREVANE_BINARY) + " call host.version '[1,'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(common::parse(out)["kind"], "ValueError");
}

// A chart too long for one command-line word comes from a file or from standard input.
TEST(HostCommand, ArgumentsFromAFileOrStandardInput) {
  const std::string binary = OSTREVANE_BINARY;
  // A relative path: the test must run in the directory that holds examples/, and the commands it
  // starts inherit that directory.
  const std::string file = "examples/eurusd-15m-400.json";
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  common::WriteOptions o = common::default_text();
  // main() writes with the same options and ends with one newline; both must match here for the
  // texts to be equal.
  o.non_finite = common::NonFinite::kNull;
  const std::string want = common::dump(host::call("norrick.analyse", common::parse(text.str())).reply, o) + "\n";

  int status = -1;
  EXPECT_EQ(run_command(binary + " call norrick.analyse @" + file, &status), want);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run_command(binary + " call norrick.analyse - < " + file, &status), want);
  EXPECT_EQ(status, 0);

  std::string out = run_command(binary + " call norrick.analyse @no/such/file.json", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(common::parse(out)["error"], "Cannot read the argument file no/such/file.json.");
  // The shell reports the status of the last command in a pipe, so this is the binary's status and
  // not that of echo.
  out = run_command("echo '[1,' | " + binary + " call host.version -", &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(common::parse(out)["kind"], "ValueError");
}

TEST(HostServer, ServedPostAndOriginCheck) {
  host::Server server;
  // Port 0 lets the system pick a free port, and bind() returns the one it got.
  int port = server.bind(0);
  ASSERT_GT(port, 0);
  testing_support::ServingThread serving([&] { server.listen(); }, [&] { server.stop(); });
  httplib::Client client("127.0.0.1", port);
  auto res = client.Post("/api/host/version", "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(common::parse(res->body)["name"], "ostrevane");

  // A chart engine reads the body itself and answers with the bytes of the general path.
  std::ifstream in("examples/eurusd-15m-400.json");
  std::stringstream chart;
  chart << in.rdbuf();
  common::WriteOptions page = common::default_text();
  page.non_finite = common::NonFinite::kNull;
  res = client.Post("/api/rivolten/analyse", chart.str(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The path /api/rivolten/analyse stands for the entry rivolten.analyse. The expected text comes
  // from call() on parsed JSON, so a difference in number format or key order between the two
  // paths fails here.
  EXPECT_EQ(res->body, common::dump(host::call("rivolten.analyse", common::parse(chart.str())).reply, page));

  res = client.Post("/api/host/missing", "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);

  httplib::Headers foreign = {{"Origin", "http://evil.example"}};
  // Path and body are those of the first request, which got 200, so the Origin header alone
  // accounts for the 403.
  res = client.Post("/api/host/version", foreign, "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

// A stop that comes before the listening thread has begun (or while it starts) still ends it.
// The server is shared with the thread, so a round that hangs can be left behind, not joined.
TEST(HostServer, StopRightAfterStartEndsTheListen) {
  // The outcome depends on thread timing, so one round proves little; even rounds stop at once and
  // odd ones yield first.
  for (int round = 0; round < 200; ++round) {
    auto server = std::make_shared<host::Server>();
    ASSERT_GT(server->bind(0), 0);
    // Shared like the server, since a thread left behind may still write to it after this round's
    // locals are gone.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread t([server, ended] {
      server->listen();
      *ended = true;
    });
    if (round % 2 == 1) std::this_thread::yield();  // some rounds let the thread get going
    server->stop();
    const bool done = testing_support::wait_until([&] { return ended->load(); }, std::chrono::seconds(10));
    if (!done) {
      // FAIL returns from the test, and destroying a thread that is still joinable would terminate
      // the whole test program.
      t.detach();
      FAIL() << "listen() still running 10 s after stop(), round " << round;
    }
    t.join();
  }
}

// Bodies that once crashed or stalled the served host get a sentence, and the host serves on.
TEST(HostServer, HostileBodiesGetSentences) {
  host::Server server;
  int port = server.bind(0);
  ASSERT_GT(port, 0);
  std::thread t([&] { server.listen(); });
  httplib::Client client("127.0.0.1", port);
  std::string keys = "{";
  // Builds {"0":0,"1":0, and so on up to 79999; the closing brace is added in the table below. The
  // result is valid JSON but an object, so it is the array check that refuses it.
  for (int i = 0; i < 80'000; ++i) keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  // Offsets count bytes from 0. In the save_config bodies the text up to and including the inner
  // opening quote fills bytes 0 to 17, so the bad character starts at 18. In the nested body, 1000
  // brackets fill 0 to 999 and the one too many is at 1000.
  struct {
    std::string path;
    std::string body;
    std::string error;
  } cases[] = {
      {"/api/host/version", std::string(60'000, '[') + std::string(60'000, ']'),
       "Invalid JSON: nested deeper than 1000 levels (at offset 1000)."},
      {"/api/quendal/save_config", "[{\"nextExpiry\": [\"\xED\xAF\xAF!\"]}]",
       "Invalid JSON: Invalid encoding in string. (at offset 18)."},
      {"/api/quendal/save_config", "[{\"nextExpiry\": [\"\\udbef!\"]}]",
       "Invalid JSON: The surrogate pair in string is invalid. (at offset 18)."},
      {"/api/host/version", keys + "}", "The arguments must be a JSON array."},
  };
  for (const auto& c : cases) {
    auto res = client.Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res) << c.error;
    EXPECT_EQ(res->status, 400) << c.error;
    EXPECT_EQ(common::parse(res->body)["error"], c.error);
  }
  auto res = client.Post("/api/host/version", "[]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The thread uses the server by reference, so it has to be stopped and joined before the server
  // goes out of scope.
  server.stop();
  t.join();
}

}  // namespace
