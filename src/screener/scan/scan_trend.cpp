// The trend a scan row reports: the classic trend, or under the pro rule the classic trend
// held behind an ATR trailing stop, decided on the last closed bar.
#include "screener/scan/scan.hpp"

namespace screener::detail {

namespace {

// The state the pro pass carries from bar to bar.
struct Leg {
  int st = 0;         // +1 up, -1 down, 0 flat
  double ext = 0.0;   // the running trend's extreme
  bool armed_up = true;
  bool armed_down = true;
};

double atr_or_zero(const Scan& s, std::size_t i) { return s.atr[i] && *s.atr[i] != 0 ? *s.atr[i] : 0.0; }

// DI and the trend average have both turned against a trend of direction `st`.
bool turned(const Scan& s, std::size_t i, int st) {
  const auto& dm = s.di_m[i];
  const auto& dp = s.di_p[i];
  const auto& e = s.ema_t[i];
  if (!dm || !dp || !e) return false;
  return st > 0 ? *dm > *dp && s.c[i] < *e : *dp > *dm && s.c[i] > *e;
}

// The close lies beyond the stop of extreme `ext`.
bool beyond(double close, double ext, double stop_width, int st) {
  return st > 0 ? close < ext - stop_width : close > ext + stop_width;
}

void step(const Scan& s, std::size_t i, double mult, Leg& leg) {
  const int r = s.classic[i];
  const double a = atr_or_zero(s, i);
  if (r != 1) leg.armed_up = true;
  if (r != -1) leg.armed_down = true;
  if (leg.st == 1) {
    if (s.h[i] > leg.ext) leg.ext = s.h[i];
    if (r == -1) {
      leg.st = -1;
      leg.ext = s.lo[i];
    } else if (beyond(s.c[i], leg.ext, mult * a, 1) || turned(s, i, 1)) {
      leg.st = 0;
      leg.armed_up = false;
    }
  } else if (leg.st == -1) {
    if (s.lo[i] < leg.ext) leg.ext = s.lo[i];
    if (r == 1) {
      leg.st = 1;
      leg.ext = s.h[i];
    } else if (beyond(s.c[i], leg.ext, mult * a, -1) || turned(s, i, -1)) {
      leg.st = 0;
      leg.armed_down = false;
    }
  } else if ((r == 1 && leg.armed_up) || (r == -1 && leg.armed_down)) {
    leg.st = r;
    leg.ext = r == 1 ? s.h[i] : s.lo[i];
  }
}

// What the still-forming newest bar would do if it closed now.
int pending_of(const Scan& s, std::size_t end, double mult, double ext) {
  const std::size_t last = s.n - 1;
  if (s.classic[last] != 0 && s.classic[last] != s.trends[end]) return s.classic[last];
  const int st0 = s.trends[end];
  if (st0 == 0) return 0;
  const double a = atr_or_zero(s, last);
  double ext_now = ext;
  if (st0 == 1 && s.h[last] > ext) ext_now = s.h[last];
  if (st0 == -1 && s.lo[last] < ext) ext_now = s.lo[last];
  return beyond(s.c[last], ext_now, mult * a, st0) || turned(s, last, st0) ? 2 : 0;
}

}  // namespace

void trend_rule(Scan& s, const ScanSettings& p, bool forming) {
  const std::size_t last = s.n - 1;
  s.pending = 0;
  if (!p.pro) {
    s.trends = s.classic;
    s.stops.assign(s.n, std::nullopt);
    return;
  }
  const std::size_t end = forming && s.n > 1 ? last - 1 : last;
  const double mult = p.atr_mult;
  s.trends.assign(s.n, 0);
  s.stops.assign(s.n, std::nullopt);
  Leg leg;
  for (std::size_t i = 0; i <= end; ++i) {
    step(s, i, mult, leg);
    s.trends[i] = leg.st;
    const double a = atr_or_zero(s, i);
    if (leg.st == 1) s.stops[i] = leg.ext - mult * a;
    if (leg.st == -1) s.stops[i] = leg.ext + mult * a;
  }
  for (std::size_t i = end + 1; i <= last; ++i) {
    s.trends[i] = s.trends[end];
    s.stops[i] = s.stops[end];
  }
  if (end < last) s.pending = pending_of(s, end, mult, leg.ext);
}

}  // namespace screener::detail
