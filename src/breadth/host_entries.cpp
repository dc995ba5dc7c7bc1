#include "breadth/fendrel.hpp"
#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"

namespace fendrel {

namespace {

// The page's poll: get(key, base_day, mock, groups, source = "nse") with the group map
// itself, handed to the build as its groups callable.
Json get_entry(const Json& args) {
  const std::string key = common::text_arg(args, 0, "key");
  const std::string base_day = common::text_arg(args, 1, "base_day");
  const Mode mode = common::is_empty(common::arg(args, 2)) ? Mode::kReal : Mode::kMock;
  const Json groups = common::arg(args, 3);
  const std::string source = common::arg(args, 4).is_null() ? "nse" : common::text_arg(args, 4, "source");
  return get(key, base_day, mode, [groups] { return groups; }, source).to_json();
}

}  // namespace

void register_host_entries(common::Registry& r) {
  r.add("fendrel.build", [](const common::Json& args) { return build(common::arg(args, 0), common::arg(args, 1)); });
  r.add("fendrel.get", get_entry);
  r.add("fendrel.live_stats",
        [](const common::Json& args) { return live_stats(common::arg(args, 0), common::arg(args, 1)); });
  r.add("fendrel.mcclellan_now", [](const common::Json& args) {
    const double adv = common::number_arg(args, 1, "adv");
    const double dec = common::number_arg(args, 2, "dec");
    return mcclellan_now(common::arg(args, 0), adv, dec);
  });
  // Build threads still reading end before the process does.
  r.on_exit(stop_builds);
}

}  // namespace fendrel
