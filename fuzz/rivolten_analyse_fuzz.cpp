// rivolten's analyse on generated candle lists and settings.
#include "chart_engines/rivolten/rivolten.hpp"
#include "engine_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_input::run_engine(data, size, &rivolten::analyse);
}
