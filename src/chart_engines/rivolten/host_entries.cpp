#include "chart_engines/rivolten/rivolten.hpp"
#include "common/registry.hpp"

namespace rivolten {

void register_host_entries(common::Registry& r) {
  r.add("rivolten.analyse",
        [](const common::Json& args) { return analyse(common::arg(args, 0), common::arg(args, 1)); });
}

}  // namespace rivolten
