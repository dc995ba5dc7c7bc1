// Every example command of README.md answers: each `ostrevane call` line runs the built
// host, each `curl` line posts to a served host on a free port. New examples are picked up
// as they are written.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "host/server.hpp"

namespace {

const std::string kReadmeBinary = "build/release/src/host/ostrevane";
const std::string kReadmeAddress = "http://127.0.0.1:8765";

// The command lines of the README's shell blocks that call the host.
std::vector<std::string> example_commands() {
  std::ifstream in("README.md");
  std::vector<std::string> out;
  bool in_shell = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      in_shell = !in_shell && line == "```sh";
      continue;
    }
    if (!in_shell) continue;
    if (line.rfind(kReadmeBinary + " call ", 0) == 0 || line.rfind("curl ", 0) == 0) out.push_back(line);
  }
  return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What the command prints on standard output, and its exit status.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// A served host in a fresh data directory; stopped and joined however the test ends.
class ReadmeExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("readme-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("OSTREVANE_DATA_DIR", dir_.c_str(), 1);
    port_ = server_.bind(0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen(); });
  }

  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
    ::unsetenv("OSTREVANE_DATA_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  host::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::filesystem::path dir_;
};

TEST_F(ReadmeExamples, EveryExampleAnswers) {
  const std::vector<std::string> commands = example_commands();
  ASSERT_FALSE(commands.empty()) << "README.md holds no example commands";
  const std::string address = "http://127.0.0.1:" + std::to_string(port_);
  for (const std::string& line : commands) {
    std::string command = replace_all(line, kReadmeBinary, OSTREVANE_BINARY);
    const bool posted = line.rfind("curl ", 0) == 0;
    if (posted) command = replace_all(command, kReadmeAddress, address) + " -w '\\n%{http_code}'";
    int status = -1;
    std::string out = run(command, &status);
    EXPECT_EQ(status, 0) << line;
    if (posted) {
      const std::size_t cut = out.rfind('\n');
      ASSERT_NE(cut, std::string::npos) << line;
      EXPECT_EQ(out.substr(cut + 1), "200") << line << "\n" << out.substr(0, 300);
      out.resize(cut);
    }
    const common::Json reply = common::parse(out);
    EXPECT_FALSE(reply.is_object() && reply.contains("error")) << line << "\n" << out.substr(0, 300);
  }
}

}  // namespace
