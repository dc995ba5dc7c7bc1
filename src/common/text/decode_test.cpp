/*
 * Checks the decoders and the line splitter against byte strings written out in hex, with bad,
 * cut-off and multi-byte sequences among them.
 */
#include "common/text/decode.hpp"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(DecodeLossy, BadBytesBecomeReplacementCharacters) {
  EXPECT_EQ(decode_utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
  EXPECT_EQ(decode_utf8_lossy("a\xFFz"), "a\xEF\xBF\xBDz");
  // A sequence cut short by the end of the text.
  EXPECT_EQ(decode_utf8_lossy("a\xE2\x82"), "a\xEF\xBF\xBD");
  // The two bytes of one accented letter are each above 0x7F, so they give two marks.
  EXPECT_EQ(decode_ascii_lossy("a\xC3\xA9z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  // The length is passed because a bare literal would end at the NUL.
  EXPECT_EQ(decode_ascii_lossy(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

// Literals are split after a hex escape where the next letter is a hex digit: "\x0Bb" would be
// read as one longer escape.
TEST(SplitLines, EveryLineBreakEndsALine) {
  struct {
    std::string_view text;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\x0B" "b\x0C" "c\x1C" "d\x1D" "e\x1E" "f", {"a", "b", "c", "d", "e", "f"}},
      {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", {"a", "b", "c", "d"}},
      // U+2027 is no line break.
      {"a\xE2\x80\xA7" "b", {"a\xE2\x80\xA7" "b"}},
      {"\n", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.want) << "text: " << c.text;
  }
}

}  // namespace
}  // namespace common
