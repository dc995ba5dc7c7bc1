// The host: the table of every module's public entries and one call through it.
#pragma once

#include <string>

#include "common/json.hpp"
#include "common/registry.hpp"

namespace host {

// The table, built once: the host's own entries and every module's.
const common::Registry& registry();

void register_builtin(common::Registry& r);
void register_modules(common::Registry& r);

struct CallResult {
  int status = 200;  // 200, 400 for a refusal, 404 for an unknown entry, 500 for a fault
  common::Json reply;
};

// Calls "<module>.<function>" with a JSON array of arguments. Errors come back as
// {"error": sentence, "kind": error type}; nothing escapes.
CallResult call(const std::string& name, const common::Json& args);

}  // namespace host
