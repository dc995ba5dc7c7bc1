/*
 * Builds the rule tables and answers segment lookups, with costs, names and key lists all derived
 * from SEGMENTS, so a row added there reaches each of them. The tables are function-local statics:
 * built on first call, safe to build from several threads, and valid by reference until the
 * program ends. The run registry is the one table here that callers may change.
 */
#include "evolution/data/constants.hpp"

#include <algorithm>

namespace marnix {

const common::Json& TRIAL() {
  static const common::Json rules = {{"pf", 1.2}, {"trades", 20}, {"luck", 0.1}};
  return rules;
}

const common::Json& PASS_DEFAULTS() {
  static const common::Json rules = {{"win", 0.6},       {"pf", 1.5},     {"trades", 40},
                                     {"wilsonLow", 0.5}, {"maxDD", 12.0}, {"luck", 0.05}};
  return rules;
}

// An exact, case-sensitive match that returns a copy of the row.
std::optional<Segment> segment_of(std::string_view key) {
  for (const Segment& s : SEGMENTS) {
    if (s.key == key) return s;
  }
  return std::nullopt;
}

const common::Json& COSTS() {
  static const common::Json costs = [] {
    common::Json out = common::Json::object();
    for (const Segment& s : SEGMENTS) out[std::string(s.key)] = s.cost;
    return out;
  }();
  return costs;
}

const common::Json& SEGMENT_NAMES() {
  static const common::Json names = [] {
    common::Json out = common::Json::object();
    for (const Segment& s : SEGMENTS) out[std::string(s.key)] = std::string(s.name);
    return out;
  }();
  return names;
}

namespace {

// The flag is a pointer to a member, so one loop serves both lists. The views point at string
// literals and never dangle.
std::vector<std::string_view> keys_where(bool Segment::*flag) {
  std::vector<std::string_view> out;
  for (const Segment& s : SEGMENTS) {
    if (s.*flag) out.push_back(s.key);
  }
  return out;
}

}  // namespace

const std::vector<std::string_view>& INDIAN() {
  static const std::vector<std::string_view> keys = keys_where(&Segment::indian);
  return keys;
}

const std::vector<std::string_view>& SESSION_MARKETS() {
  static const std::vector<std::string_view> keys = keys_where(&Segment::sessions);
  return keys;
}

// A text that names no segment gives false, not an error.
bool is_indian(std::string_view segment) {
  const auto s = segment_of(segment);
  return s && s->indian;
}

bool is_session_market(std::string_view segment) {
  const auto s = segment_of(segment);
  return s && s->sessions;
}

JobMap& JOBS() {
  static JobMap jobs;
  return jobs;
}

std::mutex& JOBS_LOCK() {
  static std::mutex lock;
  return lock;
}

}  // namespace marnix
