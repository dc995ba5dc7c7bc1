// The JSON reader and writer round trip: whatever the reader takes, every writer form
// writes a text the reader takes back to the same value; any text held in a value,
// valid UTF-8 or not, is written as a text the reader takes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/errors.hpp"
#include "common/json/json_text.hpp"

namespace {

common::WriteOptions raw_text() {
  common::WriteOptions o = common::compact_text();
  o.ensure_ascii = false;
  return o;
}

// Every form written from `value` reads back and writes the same text again.
void check_round_trip(const common::Json& value) {
  for (const common::WriteOptions& o :
       {common::default_text(), common::compact_text(), common::indented_text(), raw_text()}) {
    const std::string text = common::dump(value, o);
    const std::string again = common::dump(common::parse(text, common::Tokens::kAllow), o);
    if (again != text) std::abort();
  }
}

void check_reader(std::string_view data) {
  common::Json value;
  try {
    value = common::parse(data, common::Tokens::kAllow);
  } catch (const common::ValueError&) {
    // A text refused with tokens allowed is refused without them too.
    try {
      common::parse(data, common::Tokens::kRefuse);
    } catch (const common::ValueError&) {
      return;
    }
    std::abort();
  }
  check_round_trip(value);
}

// The bytes as one text value: the writer must never write what its reader refuses.
void check_writer(std::string_view data) {
  common::Json holder = common::Json::array();
  holder.push_back(std::string(data));
  check_round_trip(holder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  check_reader(data);
  check_writer(data);
  return 0;
}
