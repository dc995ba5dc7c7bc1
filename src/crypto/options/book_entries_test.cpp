/*
 * The tests call the host entries by name through a registry, with arguments written as JSON text,
 * and so cover argument checks and result shapes along with the functions behind them. Exchange
 * replies come from the fixture's test server.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/json/json_text.hpp"
#include "common/entries/registry.hpp"
#include "crypto/options/test_deribit.hpp"
#include "testing/sentences.hpp"

namespace zephrin {
void register_host_entries(common::Registry& r);

namespace {

using testing_support::json_reply;

// Contract values are stored outside the fixture, so they are cleared both before and after each
// test; otherwise a value learned in one test could answer in another.
class BookEntries : public DeribitTest {
 protected:
  BookEntries() {
    register_host_entries(registry_);
    detail::clear_okx_contracts();
  }
  ~BookEntries() override { detail::clear_okx_contracts(); }
  Json call(const std::string& name, const std::string& args) {
    return (*registry_.find("zephrin." + name))(common::parse(args));
  }
  std::string refusal(const std::string& name, const std::string& args) {
    return testing_support::error_of<common::ValueError>([&] { call(name, args); });
  }
  common::Registry registry_;
};

TEST_F(BookEntries, ParsersAnswerRowsOfFive) {
  // A forced SELL closes a long, hence "long". Dollars are 2 x 150 = 300, and 1000 milliseconds
  // become 1.0 second.
  EXPECT_EQ(common::dump(call("parse_binance",
                              R"(["{\"o\": {\"s\": \"BTCUSDT\", \"S\": \"SELL\", \"z\": \"2\", \"ap\": \"150\", \"T\": 1000}}"])")),
            R"([["BTC", "long", 300.0, 150.0, 1.0]])");
  EXPECT_EQ(call("parse_bybit", R"(["{}"])"), Json::array());
  EXPECT_EQ(call("parse_okx", R"(["pong"])"), Json::array());
  EXPECT_EQ(refusal("parse_okx", "[5]"), "The argument \"text\" must be a text.");
  EXPECT_EQ(refusal("parse_bybit", R"(["[1]"])"), "A Bybit stream message is not a record.");
}

TEST_F(BookEntries, OkxContractValue) {
  server_.reply("/api/v5/public/instruments", json_reply(R"({"code": "0", "data": [{"ctVal": "0.1"}]})"));
  EXPECT_EQ(call("okx_contract", R"(["ETH-USDT-SWAP"])"), 0.1);
  // The second lookup names another contract, because the value stored for the first could answer
  // without a request.
  server_.reply("/api/v5/public/instruments", json_reply(R"({"code": "0", "data": []})"));
  EXPECT_EQ(call("okx_contract", R"(["XYZ-USDT-SWAP"])"), nullptr);
}

TEST_F(BookEntries, MaxPainKeyedByTheStrikesText) {
  // At 100.5 the put pays 100.5 / 100.5 = 1 coin, at 201 the call pays 100.5 / 201 = 0.5. The best
  // strike returns as the integer 201, as it was given.
  EXPECT_EQ(common::dump(call("max_pain", R"([{"100.5": {"C": {"oi": 1}}, "201": {"P": {"oi": 1}}}, [100.5, 201]])")),
            R"([201, {"100.5": 1.0, "201": 0.5}])");
}

TEST_F(BookEntries, OptionBook) {
  serve(Json::array({row(name(9, 3000, "C"), 3000, 50, 1, 1)}), 3000);
  const Json reply = call("options", R"(["BTC", ""])");
  EXPECT_EQ(reply["expiry"], label_in(9));
  // An empty pick is accepted, a missing one is not.
  EXPECT_EQ(refusal("options", R"(["ETH"])"), "The argument \"pick\" must be a text.");
}

}  // namespace
}  // namespace zephrin
