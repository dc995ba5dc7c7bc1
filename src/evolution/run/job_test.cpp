/*
 * Tests a job from the outside: the counts it reads from a request, the numbered log, and the
 * status reply in its fresh and final states. HTML escaping and the random identifiers are covered
 * as well.
 */
#include "evolution/run/job.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.hpp"
#include "evolution/report/report.hpp"

namespace marnix {
namespace {

using common::Json;

TEST(Job, FreshSnapshot) {
  const Job job(Json::object());
  const Json s = job.snapshot();
  // Asserted, not just expected, because the loop below indexes `keys` by position and more
  // entries would run past its end.
  ASSERT_EQ(s.size(), 19u);
  const char* keys[] = {"id",   "state",    "error", "phase", "gen",    "gens",  "tested",  "species", "best", "bestHist",
                        "midHist", "grid", "mutated", "champ", "log", "logCount", "dna", "elapsed", "result"};
  std::size_t i = 0;
  // The order of the keys counts too, so moving an assignment in snapshot breaks this test.
  for (const auto& [key, value] : s.items()) EXPECT_EQ(key, keys[i++]);
  EXPECT_EQ(s["id"].get<std::string>().size(), 12u);
  EXPECT_EQ(s["id"].get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(s["state"], "running");
  EXPECT_EQ(s["phase"], "Loading candles");
  EXPECT_EQ(s["error"], "");
  EXPECT_EQ(s["gen"], 0);
  EXPECT_EQ(s["tested"], 0);
  EXPECT_EQ(s["species"], 0);
  EXPECT_EQ(s["best"], 0.0);
  EXPECT_EQ(s["champ"], -1);
  for (const char* list : {"bestHist", "midHist", "grid", "mutated", "log"}) EXPECT_EQ(s[list], Json::array()) << list;
  EXPECT_EQ(s["logCount"], 0);
  EXPECT_EQ(s["dna"], Json::object());
  EXPECT_TRUE(s["result"].is_null());
  EXPECT_NE(Job(Json::object()).id, job.id);
}

TEST(Job, GenerationsAndPopulationFromTheRequest) {
  // A null in a row means the key is left out. Zero, an empty string and false take the default
  // instead of the lower bound, true reads as 1 and is raised to the minimum, 12.9 loses its
  // fraction, and numeric strings are accepted.
  const struct {
    Json generations;
    Json population;
    std::int64_t gens;
    std::int64_t pop;
  } rows[] = {
      {3, 10, 5, 30},         {100, 1000, 80, 400},   {Json(), Json(), 40, 240}, {0, 0, 40, 240},
      {"", "", 40, 240},      {12.9, 99.5, 12, 99},   {"50", "300", 50, 300},    {false, false, 40, 240},
      {true, true, 5, 30},
  };
  for (const auto& row : rows) {
    Json body = Json::object();
    if (!row.generations.is_null()) body["generations"] = row.generations;
    if (!row.population.is_null()) body["population"] = row.population;
    const Job job(body);
    EXPECT_EQ(job.gens, row.gens) << body.dump();
    EXPECT_EQ(job.pop_size, row.pop) << body.dump();
  }
}

TEST(Job, UnreadableCountsFailTheCreation) {
  // The counts are read in the constructor's initialiser list, so a bad value leaves no job
  // behind.
  for (const Json& body : {Json{{"generations", "many"}}, Json{{"population", Json::array({1})}}}) {
    try {
      Job job(body);
      ADD_FAILURE() << body.dump();
    } catch (const common::ValueError& e) {
      EXPECT_NE(std::string(e.what()).find("must be a whole number"), std::string::npos) << e.what();
    }
  }
}

TEST(Job, LogKeepsTheNewestLinesNumbered) {
  Job job(Json::object());
  for (int i = 1; i <= 130; ++i) job.say("line " + std::to_string(i));
  const struct {
    double since;
    int first;
    int count;
  } rows[] = {{0, 11, 120}, {125, 126, 5}, {130, 0, 0}, {131, 0, 0}, {-4, 11, 120}};
  for (const auto& row : rows) {
    const Json s = job.snapshot(row.since);
    EXPECT_EQ(s["logCount"], 130) << row.since;
    ASSERT_EQ(s["log"].size(), static_cast<std::size_t>(row.count)) << row.since;
    if (row.count > 0) {
      EXPECT_EQ(s["log"].front(), "line " + std::to_string(row.first)) << row.since;
      EXPECT_EQ(s["log"].back(), "line 130") << row.since;
    }
  }
}

TEST(Job, ResultShowsOnlyWhenDoneOrFailed) {
  const struct {
    const char* state;
    bool shown;
  } rows[] = {{"running", false}, {"stopped", false}, {"done", true}, {"failed", true}};
  for (const auto& row : rows) {
    Job job(Json::object());
    // The same result is stored in every state, so only the state decides whether the reply shows
    // it.
    job.update([&](Progress& p) {
      p.state = row.state;
      p.result = Json{{"candles", 1}};
    });
    EXPECT_EQ(job.snapshot()["result"].is_null(), !row.shown) << row.state;
  }
}

TEST(Job, EscapesHtml) {
  // The ampersand of text that is already escaped is escaped again, and quotes pass through
  // unchanged.
  const struct {
    const char* text;
    const char* want;
  } rows[] = {
      {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
      {"&lt;", "&amp;lt;"},
      {"\"quoted\" 'text'", "\"quoted\" 'text'"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(_esc(row.text), row.want) << row.text;
}

TEST(Job, RandomHexIdentifiers) {
  // Both lengths are below the 16 digits generated, so each identifier is a shortened one.
  for (std::size_t digits : {8u, 12u}) {
    const std::string id = random_hex(digits);
    EXPECT_EQ(id.size(), digits);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace marnix
