/*
 * Checks that outer blanks are stripped, while an inner blank or a value that is no text gives an
 * empty result.
 */
#include "platform/brokers/brokers.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CleanSymbol, CanonicalFormOrEmpty) {
  struct {
    common::Json input;
    std::string want;
  } cases[] = {
      {"NIFTY", "NIFTY"},   {" banknifty ", "BANKNIFTY"}, {"M&M", "M&M"},
      {"", ""},             {"   ", ""},                  {"NI FTY", ""},
      {5, ""},              {nullptr, ""},                {common::Json::array(), ""},
  };
  for (const auto& c : cases) {
    // The dump identifies the failing case, whatever its JSON type.
    EXPECT_EQ(brokers::_clean_symbol(c.input), c.want) << c.input.dump();
  }
}

}  // namespace
