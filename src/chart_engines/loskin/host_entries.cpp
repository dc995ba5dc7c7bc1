/*
 * Registers the two loskin calls by name; each handler passes on the first argument of its
 * argument list.
 */
#include "chart_engines/loskin/loskin.hpp"
#include "common/entries/registry.hpp"

namespace loskin {

void register_host_entries(common::Registry& r) {
  r.add("loskin.analyse", [](const common::Json& args) { return analyse(common::arg(args, 0)); });
  r.add("loskin.summary", [](const common::Json& args) { return summary(common::arg(args, 0)); });
}

}  // namespace loskin
