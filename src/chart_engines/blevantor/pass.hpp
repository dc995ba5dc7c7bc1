// The bar-by-bar pass: swings, structure breaks, new blocks, and the life of every live
// block (visits, tests, breaks and breakers), with the events it records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chart_engines/blevantor/bars.hpp"
#include "chart_engines/blevantor/blocks.hpp"
#include "chart_engines/blevantor/settings.hpp"

namespace blevantor {

// One entry of the event list; values are copied when it is recorded and rounded only
// when the reply shows them.
struct BlockEvent {
  const char* type;  // "new", "touch" or "break"
  int dir;
  std::int64_t block;
  bool breaker;
  std::int64_t time;
  double top, bottom, price;
  double score;
};

struct StructureBreak {
  const char* type;  // "BOS" or "CHoCH"
  int side;
  double level;
  std::int64_t fromTime;
  std::int64_t time;
};

// What the pass leaves for the reply. `live` lists indices into `blocks` in live order.
struct PassResult {
  std::vector<Block> blocks;
  std::vector<std::size_t> live;
  std::vector<BlockEvent> events;
  std::vector<StructureBreak> breaks;
  int trend = 0;
};

// Runs the pass over every bar of `b`.
PassResult run_pass(const Bars& b, const OrderBlockConfig& s);

// The reply record of a finished pass.
common::Json build_reply(const Bars& b, const OrderBlockConfig& s, const PassResult& r);

}  // namespace blevantor
