// The served host's request reader on any bytes, cut into pieces as the front end hands
// them over (a first read of up to a page, then reads of any size), with small limits so the
// limits are reached: nothing may throw, a body never passes its limit, every fault carries
// a status and a sentence, and the requests read are the same as when every byte comes in
// one piece. Only a fault may show later in pieces: a parser that waits for a head's end
// before it looks again finds a broken head at its limit or never, not at once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "host/request_reader.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Cuts {
  std::size_t first;  // the first read
  std::size_t piece;  // every later one
  bool straight;      // plain bodies read into place, as the front end does
};

// What each request came to, in order: its body, its fault, or "stuck" when the bytes end
// before it does.
std::vector<std::string> read_all(const std::string& bytes, const host::ReaderLimits& limits, const Cuts& cuts) {
  std::vector<std::string> out;
  std::string pending;  // what the reader has not used yet, as the connection's buffer
  std::size_t at = 0;
  const auto next_read = [&] { return at == 0 ? cuts.first : cuts.piece; };
  for (int request = 0; request < 16; ++request) {
    host::RequestReader reader(limits);
    while (true) {
      const auto phase = reader.phase();
      if (phase == host::RequestReader::Phase::kFault) {
        check(reader.fault().status >= 400 && reader.fault().status < 600 && !reader.fault().sentence.empty());
        out.push_back("fault " + std::to_string(reader.fault().status) + " " + reader.fault().sentence);
        return out;
      }
      if (phase == host::RequestReader::Phase::kDone) break;
      if (phase == host::RequestReader::Phase::kHeadDone) {
        reader.start_body();
        continue;
      }
      if (cuts.straight && phase == host::RequestReader::Phase::kBody && pending.empty() && reader.remaining() > 0) {
        const std::size_t n = std::min(next_read(), bytes.size() - at);
        if (n == 0) {
          out.push_back("stuck");
          return out;
        }
        auto room = reader.room(n);
        const std::size_t got = std::min(room.size(), n);
        std::copy_n(bytes.data() + at, got, room.data());
        reader.wrote(got);
        at += got;
        check(reader.body_bytes() <= limits.max_body);
        continue;
      }
      const std::size_t used = reader.feed(pending);
      check(used <= pending.size());
      pending.erase(0, used);
      check(reader.body_bytes() <= limits.max_body);
      if (reader.phase() != phase || used > 0) continue;
      if (at == bytes.size()) {
        out.push_back("stuck");
        return out;
      }
      const std::size_t n = std::min(next_read(), bytes.size() - at);
      pending.append(bytes, at, n);
      at += n;
    }
    const std::string body = reader.take_body();
    check(body.size() <= limits.max_body);
    out.push_back("body " + body);
  }
  return out;
}

bool is_fault(const std::string& outcome) { return outcome.rfind("fault ", 0) == 0; }

// `split` read the same requests as `whole`; where `whole` ends in a fault, `split` ends in a
// fault too or waits for more.
bool same_requests(const std::vector<std::string>& split, const std::vector<std::string>& whole) {
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i >= split.size()) return false;
    if (is_fault(whole[i])) return is_fault(split[i]) || split[i] == "stuck";
    if (split[i] != whole[i]) return false;
  }
  return split.size() == whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const host::ReaderLimits limits{in.ConsumeIntegralInRange<std::size_t>(16, 4096),
                                  in.ConsumeIntegralInRange<std::size_t>(0, 8192)};
  Cuts cuts;
  cuts.first = in.ConsumeIntegralInRange<std::size_t>(1, 4096);
  cuts.piece = in.ConsumeIntegralInRange<std::size_t>(1, 16384);
  cuts.straight = in.ConsumeBool();
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const Cuts whole{bytes.size() + 1, bytes.size() + 1, false};
  check(same_requests(read_all(bytes, limits, cuts), read_all(bytes, limits, whole)));
  return 0;
}
