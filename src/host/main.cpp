// ostrevane serve | ostrevane call <module>.<function> '<json array>' | @FILE | -
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "host/host.hpp"
#include "host/server.hpp"

namespace {

// The argument text as given: the word itself, the contents of @FILE, or standard input
// for "-". nullopt when the file cannot be read.
std::optional<std::string> argument_text(const std::string& given) {
  if (given == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  if (given.empty() || given[0] != '@') return given;
  std::ifstream in(given.substr(1), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// Serves until SIGTERM or SIGINT, then ends cleanly: accepting stops, calls in flight end
// within the grace, and the store is closed as the process exits with 0.
int serve_until_signalled(int port, const host::ServerLimits& limits) {
  // Before any thread starts, so only the signals' own thread takes them.
  host::StopSignals signals;
  host::registry().run_serve_hooks();
  host::Server server(limits);
  const int bound = server.bind(port);
  if (bound < 0) {
    std::cerr << "Could not listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "Serving on http://127.0.0.1:" << bound << "\n" << std::flush;
  {
    const host::StopSignals::Watch watch = signals.watch(server);
    server.listen();
  }
  // Decided once: no call is taken or starts after it, so a worker that has just ended a call
  // cannot start a queued one that the exit would then wait for.
  if (server.end_calls() > 0) {
    // A call outlasted the grace and its worker cannot be joined in time: the host ends
    // without it. SQLite keeps the store whole, as after a crash, and replays its log when
    // it next opens.
    std::cerr << "A call still ran when the grace ended; the host ends without waiting for it.\n" << std::flush;
    std::cout << std::flush;
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Ostrevane analytics back end"};
  app.require_subcommand(1);

  int port = 8765;
  std::string data_dir;
  auto* serve = app.add_subcommand("serve", "Serve the API on 127.0.0.1");
  serve->add_option("--port", port, "Port to listen on")->check(CLI::Range(0, 65535));
  serve->add_option("--data-dir", data_dir, "Directory for the store and settings");
  host::ServerLimits limits;
  serve->add_option("--max-body", limits.max_body, "Largest request body in bytes")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  serve->add_option("--memory-budget", limits.memory_budget,
                    "Bytes that calls running and the replies they leave may hold together; past it a call "
                    "waits its turn (default: a quarter of the machine's memory and at most a third of the "
                    "address space the process may still take, at least 256 MiB, at most 2 GiB)")
      ->check(CLI::PositiveNumber);

  std::string name;
  std::string args_text = "[]";
  auto* call = app.add_subcommand("call", "Call one public entry and print its reply");
  call->add_option("entry", name, "<module>.<function>")->required();
  call->add_option("args", args_text, "JSON array of arguments; @FILE reads them from a file, - from standard input");
  call->add_option("--data-dir", data_dir, "Directory for the store and settings");

  CLI11_PARSE(app, argc, argv);
  // Runs on every return from here on, before static state is destroyed.
  struct StopBackground {
    ~StopBackground() { host::registry().run_exit_hooks(); }
  } stop_background;
  if (!data_dir.empty()) setenv("OSTREVANE_DATA_DIR", data_dir.c_str(), 1);

  common::WriteOptions out = common::default_text();
  out.non_finite = common::NonFinite::kNull;

  if (*call) {
    const std::optional<std::string> text = argument_text(args_text);
    if (!text) {
      const std::string sentence = "Cannot read the argument file " + args_text.substr(1) + ".";
      std::cout << common::dump(common::Json{{"error", sentence}, {"kind", "ValueError"}}, out) << "\n";
      return 1;
    }
    host::CallResult r = host::call_text(name, *text, out);
    std::cout << host::reply_text(r, out) << "\n";
    return r.status == 200 ? 0 : 1;
  }

  return serve_until_signalled(port, limits);
}
