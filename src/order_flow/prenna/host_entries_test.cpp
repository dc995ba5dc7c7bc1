/*
 * Calls prenna.run through a registry and checks its reply to an empty stream and its refusal of a
 * missing argument.
 */
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "testing/sentences.hpp"

namespace prenna {
void register_host_entries(common::Registry& r);

namespace {

TEST(HostEntries, RunReplaysTheStreamArgument) {
  common::Registry r;
  register_host_entries(r);
  EXPECT_EQ(testing_support::call_entry(r, "prenna.run", common::parse("[[]]")),
            common::parse(R"({"events": [], "live": []})"));
  // An argument list without a first item reaches run as null, which the sentence shows as None.
  EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
      [&] { testing_support::call_entry(r, "prenna.run", common::parse("[]")); },
      "The stream must be a list of entries, not None."));
}

}  // namespace
}  // namespace prenna
