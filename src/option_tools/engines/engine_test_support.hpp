// Test helpers of the engine tools: a scripted day (the chosen minute and the stored
// minutes) and a context replaying a recorded day.
#pragma once

#include "option_tools/test_support.hpp"

namespace tolvex::fixtures {

struct ScriptedEngineDay {
  SnapshotPtr snap;
  Series stored;
  DataLayer calls() {
    DataLayer d;
    d.chain_at = [this](auto&&...) { return snap; };
    d.day_series = [this](auto&&...) { return stored; };
    return d;
  }
};

inline ToolContext hist_ctx() {
  ToolContext c;
  c.source = "mock";
  c.mode = "hist";
  c.day = "2025-01-06";
  return c;
}

}  // namespace tolvex::fixtures
