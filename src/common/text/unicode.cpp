/*
 * Upper-cases UTF-8 text, classifies code points and filters text by class, with ICU doing the
 * work beyond ASCII. Case mapping takes the text through UTF-16 vectors and back, while filtering
 * walks the UTF-8 bytes in place and copies what it keeps. The functions share no state, so they
 * can be called in any order.
 */
#include "common/text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <limits>
#include <vector>

#include "common/errors.hpp"
#include "common/text/text.hpp"

namespace common {

namespace {

bool ascii_only(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::vector<UChar> to_utf16(std::string_view utf8) {
  // Keeps the size, and the extra unit added below, within the int32_t lengths that ICU takes.
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2)) {
    throw ValueError("The text is too long.");
  }
  // A UTF-8 byte never yields more than one UTF-16 unit (four bytes give two), so the text fits;
  // the extra unit is for ICU's terminating NUL.
  std::vector<UChar> out(utf8.size() + 1);
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Ill-formed sequences become U+FFFD instead of setting a failure status.
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw ValueError("The text is not UTF-8.");
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::string to_utf8(const std::vector<UChar>& utf16) {
  // A single unit needs at most three bytes, and a surrogate pair four for its two units; one more
  // byte holds the NUL.
  std::string out(utf16.size() * 3 + 1, '\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, utf16.data(),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw ValueError("The text is not UTF-8.");
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace

std::string unicode_upper(std::string_view utf8) {
  // ASCII text maps the same way without the round trip through UTF-16.
  if (ascii_only(utf8)) return ascii_upper(utf8);
  std::vector<UChar> src = to_utf16(utf8);
  // Full case mapping can grow a text: at most three UTF-16 units per unit.
  std::vector<UChar> dst(src.size() * 3 + 1);
  // For "ß", src holds 1 unit and dst has room for 4; ICU writes "SS", len is 2, and the resize
  // drops the rest.
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = u_strToUpper(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                             static_cast<int32_t>(src.size()), "", &status);
  if (U_FAILURE(status)) throw ValueError("The text cannot be upper-cased.");
  dst.resize(static_cast<std::size_t>(len));
  return to_utf8(dst);
}

bool unicode_alnum(char32_t c) {
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61. Its neighbours stay
  // outside the range, as '@' gives 0x60 and '[' gives 0x7B.
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

int unicode_decimal(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
  // Narrower than unicode_alnum: a superscript two is a number there, but has no decimal digit
  // category and gives -1 here.
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

// `i` must be below the size of the text. The negative value comes back as a huge char32_t, so a
// caller has to cast it to int32_t before testing the sign, as keep_alnum_or does.
char32_t next_code_point(std::string_view utf8, std::size_t& i) {
  UChar32 c = 0;
  int32_t at = static_cast<int32_t>(i);
  U8_NEXT(utf8.data(), at, static_cast<int32_t>(utf8.size()), c);
  i = static_cast<std::size_t>(at);
  return static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch: 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C give the bytes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string keep_alnum_or(std::string_view utf8, std::string_view extra) {
  std::string out;
  // The output is a subsequence of the input's bytes, so it never outgrows this.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      // ASCII needs no decoding.
      if (unicode_alnum(byte) || extra.find(static_cast<char>(byte)) != std::string_view::npos) out += utf8[i];
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t c = next_code_point(utf8, i);
    // `i` has already moved on, so skipping here cannot loop forever.
    if (static_cast<int32_t>(c) < 0) continue;
    // Copies the source bytes as they stand; `extra` is consulted for ASCII bytes only.
    if (unicode_alnum(c)) out.append(utf8.substr(start, i - start));
  }
  return out;
}

}  // namespace common
