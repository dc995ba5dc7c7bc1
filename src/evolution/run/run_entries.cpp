/*
 * Registers the host's named calls for runs and family trees. Each entry unpacks its positional
 * arguments and hands them to start, status, stop or family_tree, whose reply goes back unchanged.
 */
#include "common/entries/entry_args.hpp"
#include "common/entries/registry.hpp"
#include "evolution/run/family_tree.hpp"
#include "evolution/run/jobs.hpp"

namespace marnix::detail {

using common::Json;

void add_run_entries(common::Registry& r) {
  r.add("marnix.start", [](const Json& args) { return start(common::arg(args, 0)); });
  r.add("marnix.status", [](const Json& args) {
    const std::string job_id = common::text_arg(args, 0, "job_id");
    const double since = common::optional_number_arg(args, 1, "since").value_or(0.0);
    return status(job_id, since);
  });
  r.add("marnix.stop", [](const Json& args) { return stop(common::text_arg(args, 0, "job_id")); });
  r.add("marnix.family_tree", [](const Json& args) {
    const Json& root = common::arg(args, 1);
    const std::int64_t depth = common::count_arg(args, 2, "depth", TREE_DEPTH);
    const std::int64_t limit = common::count_arg(args, 3, "limit", TREE_LIMIT);
    // A root that is not a string, such as null, becomes an empty id and gives an empty tree
    // instead of an error. Absent depth and limit fall back to TREE_DEPTH and TREE_LIMIT.
    return family_tree(common::arg(args, 0), root.is_string() ? root.get<std::string>() : std::string(), depth, limit);
  });
  // A run still going at exit stops at its next stop point and is joined while state lives.
  r.on_exit([] { join_workers(AtJoin::kStop); });
}

}  // namespace marnix::detail
