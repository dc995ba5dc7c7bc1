// The bub* settings of the volume bubbles, read once per call in four ways: count, number,
// text and flag.
#include <cmath>

#include "common/errors.hpp"
#include "common/text/text.hpp"
#include "common/numbers/tolerant.hpp"
#include "order_flow/quorrelin/quorrelin.hpp"

namespace quorrelin {

namespace {

using common::Json;

// _clamp, then cut toward zero; the bounds keep the result inside the 64-bit range.
std::int64_t count_of(const Json& cfg, const char* key, double def, double low, double high) {
  return static_cast<std::int64_t>(std::trunc(_clamp(common::get(cfg, key), def, low, high)));
}

double number_of(const Json& cfg, const char* key, double def, double low, double high) {
  return _clamp(common::get(cfg, key), def, low, high);
}

// A value that counts as off gives the default text; any other non-text its text form.
std::string text_of(const Json& cfg, const char* key, const char* def) {
  return common::text_or(common::get(cfg, key), def);
}

// Only a missing key takes the default: null, false, 0 and empty values are off, a text
// that reads false is on.
bool flag_of(const Json& cfg, const char* key, bool def) {
  if (!common::has(cfg, key)) return def;
  return common::truthy(common::get(cfg, key));
}

Detect detect_of(const std::string& text) {
  if (text == "Volume Only") return Detect::kVolumeOnly;
  if (text == "Delta Only") return Detect::kDeltaOnly;
  if (text == "Volume + Delta") return Detect::kBoth;
  return Detect::kEither;
}

SideRule side_rule_of(const std::string& text) {
  if (text == "Delta Preferred") return SideRule::kDeltaPreferred;
  if (text == "Candle Direction") return SideRule::kCandleDirection;
  return SideRule::kAgree;
}

double scale_of(const std::string& text) {
  if (text == "Tiny") return 0.55;
  if (text == "Small (Clean)") return 0.78;
  if (text == "Large") return 1.25;
  return 1.0;
}

}  // namespace

BubbleSettings read_bubble_settings(const Json& cfg) {
  if (!cfg.is_object()) throw common::ValueError("The bubble settings must be a record.");
  BubbleSettings s{};
  s.short_len = count_of(cfg, "bubShort", 20, 5, 300);
  s.mid_len = count_of(cfg, "bubMid", 50, 10, 300);
  s.long_len = count_of(cfg, "bubLong", 100, 20, 300);
  s.small_pct = number_of(cfg, "bubSmallPct", 75, 50, 99);
  s.med_pct = number_of(cfg, "bubMedPct", 90, 60, 99.5);
  s.big_pct = number_of(cfg, "bubBigPct", 97, 70, 99.9);
  s.detect = detect_of(text_of(cfg, "bubDetect", "Volume OR Delta"));
  s.klass = side_rule_of(text_of(cfg, "bubClass", "Delta Preferred"));
  s.neutral_pct = number_of(cfg, "bubNeutral", 8, 0, 50);
  s.strong_pct = number_of(cfg, "bubStrong", 22, 1, 100);
  s.atr_len = count_of(cfg, "bubAtrLen", 14, 1, 100);
  s.offset_atr = number_of(cfg, "bubOffsetAtr", 0.3, 0, 5);
  s.cooldown = count_of(cfg, "bubCooldown", 0, 0, 100);
  s.trend_on = flag_of(cfg, "bubTrend", false);
  s.trend_len = count_of(cfg, "bubTrendLen", 50, 1, 300);
  s.absorb_on = flag_of(cfg, "bubAbsorb", true);
  s.scale_f = scale_of(text_of(cfg, "bubScale", "Small (Clean)"));
  s.on_candle = text_of(cfg, "bubPlace", "Above / below") == "On candle";
  s.shown[0] = flag_of(cfg, "bubShow1", true);
  s.shown[1] = flag_of(cfg, "bubShow2", true);
  s.shown[2] = flag_of(cfg, "bubShow3", true);
  s.smart = flag_of(cfg, "bubSmart", true);
  return s;
}

}  // namespace quorrelin
