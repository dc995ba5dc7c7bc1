// ostrevane serve | ostrevane call <module>.<function> '<json array>'
#include <cstdlib>
#include <iostream>

#include <CLI/CLI.hpp>

#include "common/errors.hpp"
#include "common/json_text.hpp"
#include "host/host.hpp"
#include "host/server.hpp"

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

  std::string name;
  std::string args_text = "[]";
  auto* call = app.add_subcommand("call", "Call one public entry and print its reply");
  call->add_option("entry", name, "<module>.<function>")->required();
  call->add_option("args", args_text, "JSON array of arguments");
  call->add_option("--data-dir", data_dir, "Directory for the store and settings");

  CLI11_PARSE(app, argc, argv);
  if (!data_dir.empty()) setenv("OSTREVANE_DATA_DIR", data_dir.c_str(), 1);

  common::WriteOptions out = common::default_text();
  out.non_finite = common::NonFinite::kNull;

  if (*call) {
    common::Json args;
    try {
      args = common::parse(args_text);
    } catch (const common::ValueError& e) {
      std::cout << common::dump(common::Json{{"error", e.what()}, {"kind", "ValueError"}}, out) << "\n";
      return 1;
    }
    host::CallResult r = host::call(name, args);
    std::cout << common::dump(r.reply, out) << "\n";
    return r.status == 200 ? 0 : 1;
  }

  host::registry().run_serve_hooks();
  host::Server server(limits);
  int bound = server.bind(port);
  if (bound < 0) {
    std::cerr << "Could not listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "Serving on http://127.0.0.1:" << bound << "\n" << std::flush;
  server.listen();
  return 0;
}
