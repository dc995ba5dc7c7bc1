/*
 * Registers orb.analyse, which passes its first two positional arguments on as candles and
 * settings.
 */
#include "chart_engines/orb/orb.hpp"
#include "common/registry.hpp"

namespace orb {

void register_host_entries(common::Registry& r) {
  r.add("orb.analyse", [](const common::Json& args) {
    return analyse(common::arg(args, 0), common::arg(args, 1));
  });
}

}  // namespace orb
