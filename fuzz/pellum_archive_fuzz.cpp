// The trade store's two readers of outside files: any bytes as a disk archive give a usable
// archive or nothing, and any bytes as a daily file give five aligned arrays or a ValueError;
// neither crashes nor allocates past its bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/errors.hpp"
#include "order_flow/pellum/npz.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace {

const std::string& archive_path() {
  static const std::string path = "/tmp/pellum-fuzz-" + std::to_string(::getpid()) + ".npz";
  return path;
}

void check_archive(const std::string& bytes) {
  {
    std::ofstream out(archive_path(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  const std::optional<pellum::TradeArrays> read = pellum::detail::read_npz(archive_path());
  (void)read;
}

void check_daily(const std::string& bytes) {
  try {
    const pellum::TradeArrays a = pellum::_daily_rows(bytes);
    const std::size_t n = a.id.size();
    if (a.t.size() != n || a.p.size() != n || a.q.size() != n || a.side.size() != n) std::abort();
  } catch (const common::ValueError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_archive(bytes);
  check_daily(bytes);
  return 0;
}
