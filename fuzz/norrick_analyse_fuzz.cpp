// norrick's analyse on generated candle lists and settings, in both its forms.
#include "engine_fuzz.hpp"

namespace norrick {
void register_host_entries(common::Registry& r);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_input::run_engine(data, size, &norrick::register_host_entries, "norrick.analyse");
}
