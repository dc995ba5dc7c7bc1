#include "common/text/py_strip.hpp"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(PyStrip, RemovesPythonWhiteSpaceAtBothEnds) {
  struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"  aapl \t\n", "aapl"},
      {"\xc2\xa0" "AAPL\xc2\xa0", "AAPL"},             // no-break space
      {"apple\xe3\x80\x80", "apple"},                   // ideographic space
      {"\x1c\x1f x \xe2\x80\xa8\xc2\x85", "x"},         // separators, line separator, NEL
      {"a\xc2\xa0" "b", "a\xc2\xa0" "b"},               // inner spaces stay
      {"caf\xc3\xa9", "caf\xc3\xa9"},                   // a letter that ends in a continuation byte
      {"\xe2\x80\x8b" "x", "\xe2\x80\x8b" "x"},         // zero-width space is no white space
      {"x\xa0", "x\xa0"},                               // a stray byte is left alone
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(py_strip(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace common
