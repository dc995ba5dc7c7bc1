/*
 * Makes a changed copy of a genome and a short text saying what changed. One roll picks a band,
 * the band's helper draws what it needs and edits the child in place, a space open to both sides
 * may then redraw the side, and a final repair puts related values back in order. The number and
 * order of draws are part of the result: an extra or missing draw would shift everything a seed
 * breeds afterwards.
 */
#include <string>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "evolution/genome/draws.hpp"
#include "evolution/genome/genome.hpp"

namespace marnix {

namespace {

using common::Json;
using common::py_str;
using detail::field;

// A one-item list to draw from when a trigger has no parameters, so that this band still spends
// its second draw.
const Json& kept_marker() {
  static const Json list = Json::array({"-"});
  return list;
}

const Json& all_sides() {
  static const Json list = Json::array({"long", "short", "both"});
  return list;
}

std::string jitter_trigger(Rng& rng, Json& child) {
  Json& t = field(child, "trigger", detail::GENOME);
  const TriggerGene& gene = trigger_gene(detail::text_field(t, "type", detail::TRIGGER));
  const Json names = gene.params.empty() ? kept_marker() : detail::param_names(gene.params);
  const std::string& p = picked(names, rng.choice(names)).get_ref<const std::string&>();
  if (gene.params.empty()) return "trigger kept";
  Json& value = field(t, p, detail::TRIGGER);
  // Copied because the next line overwrites the value, and the text needs both.
  const Json old = value;
  value = _jitter(rng, old, detail::spec_of(gene.params, p));
  return p + " " + py_str(old) + " -> " + py_str(value);
}

std::string new_trigger(Rng& rng, const Space& space, Json& child) {
  // The pick knows nothing of the current trigger, so the same type can come back with fresh
  // parameters.
  const std::string name = space.pick_trigger(rng);
  field(child, "trigger", detail::GENOME) = fresh_trigger(rng, name);
  return "new trigger " + name;
}

std::string jitter_filter(Rng& rng, Json& filters) {
  const std::size_t i = rng.choice(filters);
  picked(filters, i);
  Json& f = filters[i];
  const std::string& type = detail::text_field(f, "type", detail::FILTER);
  const FilterGene& gene = filter_gene(type);
  const Json names = detail::param_names(gene.params);
  const std::string& p = picked(names, rng.choice(names)).get_ref<const std::string&>();
  Json& value = field(f, p, detail::FILTER);
  value = _jitter(rng, value, detail::spec_of(gene.params, p));
  return type + " " + p + " adjusted";
}

std::string add_filter(Rng& rng, const Space& space, Json& child) {
  const std::size_t before = detail::filter_list(child).size();
  _add_filter(rng, space, child);
  const Json& filters = child["filters"];
  // An unchanged length means nothing was added: the list was full, the space offers no filter, or
  // the drawn type was already there.
  if (filters.size() <= before) return "filter kept";
  return "+ " + py_str(field(filters.back(), "type", detail::FILTER)) + " filter";
}

std::string drop_filter(Rng& rng, Json& filters) {
  // Needs a non-empty list, which the caller checks.
  const std::int64_t i = rng.randrange(static_cast<std::int64_t>(filters.size()));
  // A copy, since the erase destroys the record whose type the text names.
  const Json dropped = picked(filters, static_cast<std::size_t>(i));
  filters.erase(static_cast<std::size_t>(i));
  return "- " + py_str(field(dropped, "type", detail::FILTER)) + " filter";
}

std::string change_stop(Rng& rng, Json& child, const StopK& stop_k) {
  Json& stop = field(child, "stop", detail::GENOME);
  const Json& type = field(stop, "type", detail::STOP);
  // The draw is made for an ATR stop only. Below 0.8 its k is jittered, otherwise the stop becomes
  // a swing stop; a swing stop goes straight to ATR without this draw.
  if (type == "atr" && rng.random() < 0.8) {
    Json& k = field(stop, "k", detail::STOP);
    const Json old = k;
    k = _jitter(rng, old, ATR_K);
    return "stop " + py_str(old) + " -> " + py_str(k) + " ATR";
  }
  if (type == "swing") {
    stop = Json{{"type", "atr"}, {"k", two_places(rng.uniform(stop_k.low, stop_k.high))}};
    return "stop type atr";
  }
  stop = Json{{"type", "swing"}, {"n", rng.randint(3, 20)}};
  return "stop type swing";
}

std::string scale_target(Rng& rng, Json& child) {
  Json& target = field(child, "target", detail::GENOME);
  const Json old = target;
  const double x = number_in(old, "The genome's target");
  // Scaled by up to a quarter either way, then held in range: 3.8 * 1.25 = 4.75 becomes 4.0.
  target = two_places(clamp_low_first(x * (1 + rng.uniform(-0.25, 0.25)), 1.2, 4.0));
  return "target " + py_str(old) + "R -> " + py_str(target) + "R";
}

std::string switch_trail(Rng& rng, Json& child) {
  Json& trail = field(child, "trail", detail::GENOME);
  if (number_in(trail, "The genome's trail") != 0.0) {
    trail = 0.0;
  } else {
    trail = two_places(rng.uniform(1.0, 3.0));
  }
  return trail.get<double>() != 0.0 ? "trail on" : "trail off";
}

// One change, by the first band whose bound lies above `roll`; the two bands that work on
// an existing filter are passed over when there is none.
std::string change_one_gene(Rng& rng, double roll, Json& child, const Space& space, const StopK& stop_k) {
  Json& filters = detail::filter_list(child);
  // Without filters the skipped bands fall to the next one that fits: 0.45 to 0.60 goes to
  // add_filter and 0.72 to 0.80 to change_stop.
  const bool has_filters = !filters.empty();
  if (roll < 0.30) return jitter_trigger(rng, child);
  if (roll < 0.45) return new_trigger(rng, space, child);
  if (roll < 0.60 && has_filters) return jitter_filter(rng, filters);
  if (roll < 0.72) return add_filter(rng, space, child);
  if (roll < 0.80 && has_filters) return drop_filter(rng, filters);
  if (roll < 0.90) return change_stop(rng, child, stop_k);
  if (roll < 0.96) return scale_target(rng, child);
  return switch_trail(rng, child);
}

}  // namespace

Mutation mutate(Rng& rng, const Json& g, const Space& space, const StopK& stop_k) {
  // The copy leaves the parent untouched and carries the seven genes only, so keys such as "_id"
  // do not pass to the child.
  Mutation m{copy_through_key(g), {}};
  const double roll = rng.random();
  m.what = change_one_gene(rng, roll, m.child, space, stop_k);
  if (space.side() == "both" && rng.random() < 0.05) {
    m.child["side"] = picked(all_sides(), rng.choice(all_sides()));
  }
  // Comes last because a change can put fast above slow or k below its floor. The text is already
  // written, so it can name a value that the repair then alters.
  _fix(m.child);
  return m;
}

}  // namespace marnix
