/*
 * Checks the name parser against a table of good and bad names, and the HTTP call against a local
 * server. The fixture points the process-wide base address at that server and puts the old one
 * back afterwards, so each test that makes a call goes through it. Failures are compared by their
 * full sentence, since that wording is what the user sees.
 */
#include "platform/fernack/fernack.hpp"

#include <gtest/gtest.h>

#include "testing/http_server.hpp"
#include "testing/sentences.hpp"

namespace fernack {
namespace {

using testing_support::error_of;
using testing_support::json_reply;

// The client's own constant is private to its source file, so the sentence is repeated here; a
// change of wording must be made in both places.
const char* const kUnreachable = "Could not reach Deribit (crypto options). Check the internet.";

TEST(ParseName, Names) {
  // The defaults let a refused name be listed with just its text and false.
  struct {
    const char* name;
    bool ok;
    const char* label = "";
    double expiry = 0, strike = 0;
    const char* side = "";
  } cases[] = {
      {"BTC-27DEC24-100000-C", true, "27DEC24", 1735286400, 100000, "C"},
      {"ETH-5JAN25-2000-P", true, "5JAN25", 1736064000, 2000, "P"},
      {"ETH-29FEB28-2500.5-P", true, "29FEB28", 1835424000, 2500.5, "P"},
      {"BTC-29FEB25-100000-C", false},  // no such day
      {"BTC-27DEC24-100000", false},
      {"BTC-27DEC24", false},
      {"BTC-PERPETUAL", false},
      {"BTC-27DEC24-100000-X", false},
      {"BTC-27Dec24-100000-C", false},
      {"BTC-127DEC24-100000-C", false},
      {"BTC-27DEC2024-100000-C", false},
      {"BTC-27DEC24-0-C", false},
      {"BTC-27DEC24-1e5-C", false},
      {"-27DEC24-100000-C", false},
      {"BTC-27DEC24-100000-C-X", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::optional<OptionName> got = parse_name(c.name);
    // An assertion rather than an expectation, because the lines below read the value.
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->label, c.label) << c.name;
    EXPECT_EQ(got->expiry, c.expiry) << c.name;
    EXPECT_EQ(got->strike, c.strike) << c.name;
    EXPECT_EQ(got->side, c.side) << c.name;
  }
}

TEST(Currencies, BtcAndEthOnly) {
  EXPECT_TRUE(has_options("BTC"));
  EXPECT_TRUE(has_options("ETH"));
  EXPECT_FALSE(has_options("btc"));
  EXPECT_FALSE(has_options("SOL"));
}

class PublicApi : public ::testing::Test {
 protected:
  // saved_ is filled before the body changes the address. The extra slash checks that set_base_url
  // trims it.
  PublicApi() : saved_(base_url()) { set_base_url(server_.base_url() + "/"); }
  ~PublicApi() override { set_base_url(saved_); }
  testing_support::HttpServer server_;
  std::string saved_;
};

TEST_F(PublicApi, ResultOfTheNamedMethodWithItsParametersInOrder) {
  server_.reply("/api/v2/public/get_index_price", json_reply(R"({"jsonrpc": "2.0", "result": {"index_price": 5.5}})"));
  EXPECT_EQ(_get("get_index_price", {{"index_name", "btc_usd"}, {"x", "a b"}}), Json::parse(R"({"index_price": 5.5})"));
  // The order is that of the list passed in, and the space is sent as a plus sign.
  EXPECT_EQ(server_.requests().at(0).query, "index_name=btc_usd&x=a+b");
}

TEST_F(PublicApi, AnswersThatAreNoResult) {
  struct {
    testing_support::Reply reply;
    const char* want;
  } cases[] = {
      {json_reply("not json"), kUnreachable},
      {json_reply(R"({"jsonrpc": "2.0"})"), kUnreachable},
      {json_reply("[1]"), kUnreachable},
      {json_reply(R"({"error": {"code": 11050}})", 400), "Deribit refused the request (400). Try again in a little while."},
  };
  for (const auto& c : cases) {
    server_.reply("/api/v2/public/m", c.reply);
    EXPECT_EQ(error_of<DataError>([] { _get("m", {}); }), c.want) << c.reply.body;
  }
  // A null result is an answer, unlike a missing one.
  server_.reply("/api/v2/public/m", json_reply(R"({"result": null})"));
  EXPECT_TRUE(_get("m", {}).is_null());
}

TEST_F(PublicApi, NoServer) {
  { testing_support::HttpServer gone; set_base_url(gone.base_url()); }
  // The server is gone by now, so nothing answers at the address it had.
  EXPECT_EQ(error_of<DataError>([] { _get("get_index_price", {}); }), kUnreachable);
}

}  // namespace
}  // namespace fernack
