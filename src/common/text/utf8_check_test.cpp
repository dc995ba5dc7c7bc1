/*
 * Feeds valid_utf8 one table of accepted and refused byte strings.
 */
#include "common/text/utf8_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ValidUtf8, StrictDecoderRules) {
  // The refused rows stop at different checks: the lead byte, the length left, or the range of the
  // decoded value. For example, F4 90 80 80 decodes to 0x110000.
  struct {
    std::string input;
    bool want;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},              // é
      {"\xE2\x82\xAC", true},          // €
      {"\xF0\x9F\x98\x80", true},      // emoji
      {"\xC3", false},                 // cut short
      {"\x80", false},                 // lone continuation
      {"\xC0\xAF", false},             // overlong
      {"\xED\xA0\x80", false},         // surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::valid_utf8(c.input), c.want) << "bytes of length " << c.input.size();
  }
}

}  // namespace
