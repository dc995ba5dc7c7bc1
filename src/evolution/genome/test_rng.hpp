// A generator for tests that answers every draw from a script and records each call with
// its arguments, so a test can check the draws of an operator call by call; and the
// data and block settings the operator tests share.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/json/json_text.hpp"
#include "common/text/text.hpp"
#include "evolution/genome/genes.hpp"
#include "evolution/genome/rng.hpp"

namespace marnix {

// The draws a test expects, as ScriptedRng records them.
using Calls = std::vector<std::string>;
// No blocks named: all of them switched on.
inline const std::vector<std::string> ALL_BLOCKS;
// Intraday F&O bars with volume: every gene is usable.
inline const DataTraits FNO{"india-fno", true, true};

// Answers, in call order:
//  random()          the answer itself;
//  uniform(a, b)     a + (b - a) * answer, so 0 gives a and 1 gives b;
//  randint(a, b)     the answer, which must lie in [a, b];
//  randrange(n)      the answer, which must lie in [0, n);
//  choice, choices   the answer as the picked index;
//  shuffle           nothing: the list keeps its order.
// A draw past the end of the script, or an answer out of its range, throws logic_error.
class ScriptedRng final : public Rng {
 public:
  explicit ScriptedRng(std::vector<double> answers = {}) : answers_(answers.begin(), answers.end()) {}

  std::vector<std::string> calls;
  bool exhausted() const { return answers_.empty(); }

  double random() override {
    calls.push_back("random()");
    return next();
  }
  double uniform(double a, double b) override {
    calls.push_back(fmt::format("uniform({}, {})", common::float_repr(a), common::float_repr(b)));
    return a + (b - a) * next();
  }
  std::int64_t randint(std::int64_t a, std::int64_t b) override {
    calls.push_back(fmt::format("randint({}, {})", a, b));
    return whole(a, b);
  }
  std::int64_t randrange(std::int64_t n) override {
    calls.push_back(fmt::format("randrange({})", n));
    return whole(0, n - 1);
  }
  std::size_t choice(const common::Json& seq) override {
    calls.push_back("choice(" + common::dump(seq) + ")");
    return index(seq.size());
  }
  std::size_t choices(const common::Json& seq, std::span<const double> weights) override {
    std::vector<std::string> w;
    for (double x : weights) w.push_back(common::float_repr(x));
    calls.push_back(fmt::format("choices({}, [{}])", common::dump(seq), fmt::join(w, ", ")));
    return index(seq.size());
  }
  void shuffle(common::Json& seq) override { calls.push_back("shuffle(" + common::dump(seq) + ")"); }

 private:
  double next() {
    if (answers_.empty()) throw std::logic_error("the script ran out at " + calls.back());
    const double x = answers_.front();
    answers_.pop_front();
    return x;
  }
  std::int64_t whole(std::int64_t a, std::int64_t b) {
    const double x = next();
    if (x < static_cast<double>(a) || x > static_cast<double>(b)) {
      throw std::logic_error("the scripted answer lies outside " + calls.back());
    }
    return static_cast<std::int64_t>(x);
  }
  std::size_t index(std::size_t n) {
    return static_cast<std::size_t>(whole(0, static_cast<std::int64_t>(n) - 1));
  }

  std::deque<double> answers_;
};

}  // namespace marnix
