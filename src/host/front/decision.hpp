// What the host decides on a request's head, and the reply it sends: the front end's floor,
// which every part above it and the host's pages share.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/json_text.hpp"
#include "host/workers.hpp"

namespace host {

// What a request's head says, for the host to decide on before its body is read.
struct RequestHead {
  std::string method;
  std::string path;  // percent-escapes decoded, the query cut off
  std::vector<std::string> hosts;    // every Host field's value
  std::vector<std::string> origins;  // every Origin field's value
  // The host and port of a target in absolute form ("http://127.0.0.1:8765/api/..."), which
  // stands for the Host field.
  std::optional<std::string> authority;
};

struct Reply {
  int status = 200;
  std::string body;     // JSON text
  bool allow_post = false;  // an "Allow: POST" header goes with it
  // A Retry-After header, when the host is busy; zero for none.
  std::chrono::seconds retry_after{0};
};

// A request the host serves: the body is read, then `run` turns it into the reply on a
// worker of the kind given.
struct Accepted {
  Waits waits = Waits::kNothingOutside;
  std::function<Reply(std::string body)> run;
  // "<module>.<function>" when the host knows the entry, so what its calls hold is learned
  // from its replies; empty for a call that runs none (answered at once that there is none),
  // which is taken to hold its body alone.
  std::string entry{};
};
// A request refused on its head: the reply goes out and the body is never read.
using Decision = std::variant<Reply, Accepted>;

// How pages' JSON is written: non-finite numbers as null.
const common::WriteOptions& page_text();
// A refusal or a fault as its sentence in a JSON record, so every reply is JSON.
Reply error_reply(int status, const std::string& sentence);

}  // namespace host
