// The served host's request reader on any bytes, cut into pieces as a socket would hand
// them over, with small limits so the limits are reached: nothing may throw, a body never
// passes its limit, and every fault carries a status and a sentence.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "host/request_reader.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const host::ReaderLimits limits{in.ConsumeIntegralInRange<std::size_t>(16, 4096),
                                  in.ConsumeIntegralInRange<std::size_t>(0, 8192)};
  const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 512);
  const bool straight = in.ConsumeBool();  // plain bodies read into place, as the front end does
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  std::string pending;  // what the reader has not used yet, as the connection's buffer
  std::size_t at = 0;
  for (int request = 0; request < 16; ++request) {
    host::RequestReader reader(limits);
    bool stuck = false;
    while (!stuck) {
      const auto phase = reader.phase();
      if (phase == host::RequestReader::Phase::kFault) {
        check(reader.fault().status >= 400 && reader.fault().status < 600 && !reader.fault().sentence.empty());
        return 0;
      }
      if (phase == host::RequestReader::Phase::kDone) break;
      if (phase == host::RequestReader::Phase::kHeadDone) {
        reader.start_body();
        continue;
      }
      if (straight && phase == host::RequestReader::Phase::kBody && pending.empty() && reader.remaining() > 0) {
        const std::size_t n = std::min({piece, bytes.size() - at});
        if (n == 0) break;
        auto room = reader.room(n);
        const std::size_t got = std::min(room.size(), n);
        std::copy_n(bytes.data() + at, got, room.data());
        reader.wrote(got);
        at += got;
        check(reader.body_bytes() <= limits.max_body);
        continue;
      }
      const std::size_t used = reader.feed(pending);
      pending.erase(0, used);
      check(reader.body_bytes() <= limits.max_body);
      if (reader.phase() != phase || used > 0) continue;
      if (at == bytes.size()) {
        stuck = true;
        break;
      }
      const std::size_t n = std::min(piece, bytes.size() - at);
      pending.append(bytes, at, n);
      at += n;
    }
    if (stuck) return 0;
    check(reader.take_body().size() <= limits.max_body);
  }
  return 0;
}
