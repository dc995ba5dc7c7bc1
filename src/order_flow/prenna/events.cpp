/*
 * Turns trackers into the JSON records that leave the detector: finished icebergs, finished walls
 * and the list of what is open at a given second. The builders only read their trackers, so live
 * can be asked repeatedly between steps. Totals are rounded here, while life samples are copied as
 * they are because they were rounded when taken.
 */
#include "order_flow/prenna/detail.hpp"
#include "order_flow/prenna/prenna.hpp"

namespace prenna {

namespace {

Json sample(const LifeSample& s) { return Json::array({s.t, s.a, s.b}); }

template <class Samples>
Json samples_up_to(const Samples& life, std::int64_t end) {
  // Each sample is tested, so the cut also holds when the seconds do not rise. A sample at end
  // itself is kept.
  Json out = Json::array();
  for (const LifeSample& s : life) {
    if (s.t <= end) out.push_back(sample(s));
  }
  return out;
}

}  // namespace

Json Detector::_iceberg(const IcebergTracker& tr, std::int64_t t, Report report) {
  const bool done = report == Report::Finished;
  // A finished iceberg ends at tr.last, which also cuts its life; a live one runs to the second
  // asked.
  const std::int64_t end = done ? tr.last : t;
  Json out = Json::object();
  out["type"] = "iceberg";
  out["side"] = tr.side == Side::Bid ? "buy" : "sell";
  out["book"] = side_text(tr.side);
  out["row"] = tr.row;
  out["start"] = tr.start;
  out["end"] = end;
  out["confirmed"] = tr.confirmed ? Json(*tr.confirmed) : Json(nullptr);
  out["exec"] = _r(tr.exec);
  out["maxShown"] = _r(tr.maxShown);
  out["refills"] = tr.refills;
  out["score"] = tr.maxShown != 0 ? Json(_r(tr.exec / tr.maxShown)) : Json(nullptr);
  out["done"] = done;
  out["life"] = samples_up_to(tr.life, end);
  return out;
}

Json Detector::_wall(const WallTracker& w, WallKind kind, std::int64_t t, std::int64_t secs, double dist) {
  Json out = Json::object();
  out["type"] = kind == WallKind::Filled ? "filled" : "spoof";
  out["book"] = side_text(w.side);
  out["row"] = w.row;
  out["start"] = w.start;
  out["end"] = t;
  out["size"] = _r(w.peak);
  out["seconds"] = secs;
  out["distance"] = _r(dist);
  out["filled"] = _r(w.filled);
  out["done"] = true;
  Json life = Json::array();
  for (const LifeSample& s : w.life) life.push_back(sample(s));
  out["life"] = std::move(life);
  return out;
}

Json Detector::live(std::int64_t t) const {
  Json out = Json::array();
  for (const IcebergTracker& tr : ice) {
    if (tr.confirmed) out.push_back(_iceberg(tr, t, Report::Live));
  }
  for (const WallTracker& w : walls) {
    const std::int64_t age = seconds_since(t, w.start);
    // The age limit is exclusive: a wall from second 50 is listed at 59 but not at 60. An earlier
    // t gives a negative age, which still passes.
    if (!(w.filled == 0) || !(age < SPOOF_SECONDS)) continue;
    Json rec = Json::object();
    rec["type"] = "possible";
    rec["book"] = side_text(w.side);
    rec["row"] = w.row;
    rec["start"] = w.start;
    rec["end"] = t;
    rec["size"] = _r(w.peak);
    rec["seconds"] = age;
    rec["done"] = false;
    Json life = Json::array();
    // Unlike an iceberg's life, this one is not cut at t.
    for (const LifeSample& s : w.life) life.push_back(sample(s));
    rec["life"] = std::move(life);
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace prenna
