#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "common/registry.hpp"
#include "evolution/marnix.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

using common::Json;

class MarnixEntries : public ::testing::Test {
 protected:
  MarnixEntries() { register_host_entries(registry); }
  Json call(const std::string& name, const Json& args) { return testing_support::call_entry(registry, name, args); }
  common::Registry registry;
};

TEST_F(MarnixEntries, DataListsTheAttributesInOrder) {
  const Json bars = Json::array({Json{{"time", 1704080700}, {"open", 1}, {"high", 2}, {"low", 1}, {"close", 1.5},
                                      {"volume", 3}},
                                 Json{{"time", 1704081600}, {"open", 1.5}, {"high", 2}, {"low", 1}, {"close", 2}}});
  const Json got = call("marnix.data", Json::array({Json{{"bars", bars}, {"segment", "india-index"}, {"tf", 900}}}));
  const Json want = {{"t", {1704080700, 1704081600}},
                     {"o", {1.0, 1.5}},
                     {"h", {2.0, 2.0}},
                     {"l", {1.0, 1.0}},
                     {"c", {1.5, 2.0}},
                     {"v", {3.0, 0.0}},
                     {"n", 2},
                     {"segment", "india-index"},
                     {"tf", 900},
                     {"intraday", true},
                     {"has_volume", false},
                     {"minute", {555, 570}},
                     {"day", {19723, 19723}},
                     {"session", {19723, 19723}},
                     {"entry_ok", {true, false}},
                     {"force_exit", {false, true}}};
  EXPECT_EQ(got.dump(), want.dump());
}

TEST_F(MarnixEntries, DataArgumentRefusals) {
  const struct {
    Json arg;
    const char* sentence;
  } rows[] = {
      {nullptr, "A candle data argument must be a record with \"bars\", \"segment\" and \"tf\"."},
      {Json{{"bars", Json::array()}, {"tf", 60}}, "The candle data's \"segment\" must be a text."},
      {Json{{"segment", "crypto"}, {"tf", 60}}, "The candles must be a list of candle records."},
      {Json{{"bars", Json::array()}, {"segment", "crypto"}}, "The bar length tf must be a whole number of seconds, not None."},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(testing_support::throws_sentence<common::ValueError>(
        [&] { call("marnix.data", Json::array({r.arg})); }, r.sentence))
        << r.arg.dump();
  }
}

}  // namespace
}  // namespace marnix
