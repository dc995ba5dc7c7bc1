// The host: the table of every module's public entries and one call through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/value/json.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"

namespace host {

// The table, built once: the host's own entries and every module's.
const common::Registry& registry();

void register_builtin(common::Registry& r);
void register_modules(common::Registry& r);

struct CallResult {
  int status = 200;  // 200, 400 for a refusal, 404 for an unknown entry, 500 for a fault
  common::Json reply;
  std::optional<std::string> text;  // the reply already written, when an entry's text form answered
};

// Calls "<module>.<function>" with a JSON array of arguments. Errors come back as
// {"error": sentence, "kind": error type}; nothing escapes.
CallResult call(const std::string& name, const common::Json& args);

// The same on the arguments' text: an entry with a text form reads it itself and writes
// its reply with `out` (one-line options); any other entry, or a text the form declines,
// goes through the general reader and call(). A text that is no JSON is refused with 400.
CallResult call_text(const std::string& name, std::string_view args, const common::WriteOptions& out);

// The reply's text: the written one, or the record written with `out`.
std::string reply_text(const CallResult& r, const common::WriteOptions& out);
// The same, the written text moved out rather than copied.
std::string reply_text(CallResult&& r, const common::WriteOptions& out);

}  // namespace host
