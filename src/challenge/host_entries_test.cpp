// The entries as the host calls them, in their parsed and their text forms.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "challenge/account_fixture.hpp"
#include "common/digest.hpp"
#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"

namespace kestrov {
void register_host_entries(common::Registry& r);

namespace {

using common::Json;

class Entries : public ::testing::Test {
 protected:
  Entries() { register_host_entries(registry_); }

  Json call(const std::string& name, const std::string& args) const { return (*registry_.find(name))(common::parse(args)); }
  std::optional<std::string> call_text(const std::string& name, const std::string& args) const {
    return (*registry_.find_text(name))(args, common::compact_text());
  }

  common::Registry registry_;
};

TEST_F(Entries, TextFormsSealWholeNumbersBeyond64BitsWithTheirDigits) {
  const std::string args = R"([{"a": 10000000000000000000000, "hash": "x"}])";
  EXPECT_EQ(call_text("kestrov.record_hash", args), "\"" + common::sha256_hex(R"({"a":10000000000000000000000})") + "\"");
  // The parsed form holds only the double, whose text has an exponent.
  EXPECT_EQ(call("kestrov.record_hash", args), common::sha256_hex(R"({"a":1e+22})"));
}

TEST_F(Entries, TextFormsAnswerAsTheParsedForms) {
  testing_support::Account account;
  account.trade(1, 220).mark(10220.5).day(1, 10220);
  const std::string ledger = common::dump(account.records(), common::compact_text());
  const struct {
    const char* name;
    std::string args;
  } cases[] = {
      {"kestrov.verify", "[{\"ledger\": " + ledger + "}]"},
      {"kestrov.check_chain", "[" + ledger + "]"},
      {"kestrov.record_hash", "[" + common::dump(account.records()[2]) + "]"},
      {"kestrov.verify", "[{}]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_text(c.name, c.args), common::dump(call(c.name, c.args), common::compact_text())) << c.name;
  }
  // A text that is no list of arguments goes to the parsed form, which answers for it.
  EXPECT_EQ(call_text("kestrov.verify", "[{"), std::nullopt);
  EXPECT_EQ(call_text("kestrov.verify", "{}"), std::nullopt);
}

}  // namespace
}  // namespace kestrov
