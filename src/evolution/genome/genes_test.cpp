/*
 * Checks the gene catalog's own data, then the lookups and the need test built on it. The first
 * test walks the trigger and filter tables, so a new entry there is covered without a new case;
 * the others use chosen types and data.
 */
#include "evolution/genome/genes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/errors.hpp"
#include "testing/sentences.hpp"

namespace marnix {
namespace {

bool listed_block(std::string_view block) {
  for (std::string_view b : BLOCKS) {
    if (b == block) return true;
  }
  return false;
}

// A range holding a single value fails as well. Whole bounds matter because _rand_param casts them
// to integers: a lower bound of 2.5 would become 2 and let a draw fall below the range.
void expect_sound_specs(std::string_view type, std::span<const GeneParam> params) {
  for (const GeneParam& p : params) {
    const GeneSpec& s = p.spec;
    EXPECT_LT(s.lo, s.hi) << type << "." << p.name;
    if (s.kind == ParamKind::kWhole) {
      EXPECT_EQ(s.lo, std::floor(s.lo)) << type << "." << p.name;
      EXPECT_EQ(s.hi, std::floor(s.hi)) << type << "." << p.name;
    }
  }
}

// The genome operators rely on these: whole bounds for whole-number parameters, every
// filter with a parameter, every gene in a listed block.
TEST(GeneCatalog, EntriesAreSound) {
  for (const TriggerGene& t : TRIGGERS) {
    expect_sound_specs(t.type, t.params);
    EXPECT_TRUE(listed_block(t.block)) << t.type;
    EXPECT_TRUE(t.family == "run" || t.family == "turn") << t.type;
    // Comparing addresses also catches a duplicate type: the scan stops at the first match, so a
    // second entry of that type would not find itself.
    EXPECT_EQ(find_trigger(t.type), &t);
  }
  for (const FilterGene& f : FILTERS) {
    expect_sound_specs(f.type, f.params);
    EXPECT_TRUE(listed_block(f.block)) << f.type;
    EXPECT_FALSE(f.params.empty()) << f.type;
    EXPECT_EQ(find_filter(f.type), &f);
  }
  EXPECT_EQ(ATR_K.lo, 1.0);
  EXPECT_EQ(ATR_K.hi, 3.0);
  // new_stop draws a swing stop's `n` with its own literal 3 and 20, so a change to the catalog
  // range alone fails here.
  EXPECT_EQ(STOPS[1].params[0].spec.lo, 3);
  EXPECT_EQ(STOPS[1].params[0].spec.hi, 20);
  EXPECT_TRUE(trigger_gene("vwap").params.empty());
}

TEST(GeneCatalog, UnknownTypesAndNames) {
  // "trend" is a filter and "ema_cross" a trigger, so neither lookup may reach into the other's
  // table.
  EXPECT_EQ(find_trigger("trend"), nullptr);
  EXPECT_EQ(find_filter("ema_cross"), nullptr);
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { trigger_gene("bollinger"); }), "Unknown trigger type \"bollinger\".");
  EXPECT_EQ(testing_support::error_of<common::ValueError>([&] { filter_gene(""); }), "Unknown filter type \"\".");
  // Names live in a separate table, so a trigger added without a row there would show the
  // fallback.
  for (const TriggerGene& t : TRIGGERS) EXPECT_NE(display_name(t.type), "Strategy") << t.type;
  EXPECT_EQ(display_name("orb"), "Opening Range Break");
  EXPECT_EQ(display_name("mystery"), "Strategy");
}

TEST(GeneCatalog, NeedsAgainstTheData) {
  // The failing crypto and mt5 session rows have intraday bars and volume, which leaves the
  // segment as the only reason to refuse them.
  struct {
    std::string_view need;
    DataTraits data;
    bool want;
  } cases[] = {
      {"", {"crypto", false, false}, true},
      {"session", {"india-index", true, false}, true},
      {"session", {"world", true, false}, true},
      {"session", {"india-index", false, true}, false},  // daily bars have no session
      {"session", {"crypto", true, true}, false},
      {"session", {"mt5", true, true}, false},
      {"session+volume", {"india-fno", true, true}, true},
      {"session+volume", {"world", true, false}, false},
      {"volume", {"crypto", false, true}, true},
      {"volume", {"crypto", true, false}, false},
      {"intraday", {"crypto", true, false}, true},
      {"intraday", {"india-stock", false, true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(need_met(c.need, c.data), c.want)
        << c.need << " on " << c.data.segment << " intraday " << c.data.intraday << " volume " << c.data.has_volume;
  }
}

}  // namespace
}  // namespace marnix
