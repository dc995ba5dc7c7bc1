#include "common/entry_args.hpp"
#include "common/registry.hpp"
#include "option_tools/tolvex.hpp"

namespace tolvex {

void register_host_entries(common::Registry& r) {
  using common::arg;
  r.add("tolvex.run", [](const Json& a) { return run(arg(a, 0)); });
  r.add("tolvex.status", [](const Json&) { return status(); });
  r.add("tolvex.calendar", [](const Json& a) { return calendar(common::text_arg(a, 0, "symbol")); });
  r.add("tolvex.symbols", [](const Json&) { return symbols(); });
  r.add("tolvex.contract_quotes", [](const Json& a) {
    const Json& keys = arg(a, 0);
    return contract_quotes(keys.is_null() ? Json::array() : keys);
  });
  r.add("tolvex.context", [](const Json& a) { return to_json(context(arg(a, 0))); });
}

}  // namespace tolvex
