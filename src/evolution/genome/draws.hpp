// Fresh and jittered gene parameter values, drawn from the run's generator. The draws of
// each call and their order are fixed, so a seed breeds the same genomes on every build.
#pragma once

#include <string_view>

#include "common/value/json.hpp"
#include "evolution/genome/genes.hpp"
#include "evolution/genome/rng.hpp"

namespace marnix {

// A fresh value in [lo, hi]: one randint for a whole-number spec (an int), else one
// uniform rounded to two decimals (a float).
common::Json _rand_param(Rng& rng, const GeneSpec& spec);

// `value` moved by up to +-scale of itself (one uniform), a whole-number spec also stepping
// by one with chance 0.3 (a random, then a choice of (-1, 1) when below 0.3); clamped into
// [lo, hi] lower bound first (NaN ends as lo) and rounded by kind. `value` is read as a
// number before any draw: ValueError when it is none.
common::Json _jitter(Rng& rng, const common::Json& value, const GeneSpec& spec, double scale = 0.2);

// x kept when above lo, else lo; that kept when below hi, else hi. NaN gives lo.
double clamp_low_first(double x, double lo, double hi);

// A number, or a text that holds one, as a float; ValueError naming `what` otherwise.
double number_in(const common::Json& value, std::string_view what);

// Half to even to two decimals, as a float value.
common::Json two_places(double x);

}  // namespace marnix
