/*
 * Wraps a chart engine as a text entry that reads its arguments directly and gives nullopt,
 * without running the engine, when the reader declines.
 */
#include "common/candles/candle_entry.hpp"

#include <utility>

namespace common {

TextEntry candle_reply_entry(CandleAnalyse analyse) {
  return [analyse = std::move(analyse)](std::string_view args, const WriteOptions& out) -> std::optional<std::string> {
    auto call = read_candle_call(args);
    if (!call) return std::nullopt;
    return dump(analyse(call->candles, arg(call->args, 1)), out);
  };
}

TextEntry candle_text_entry(CandleAnalyseText analyse) {
  return [analyse = std::move(analyse)](std::string_view args, const WriteOptions& out) -> std::optional<std::string> {
    auto call = read_candle_call(args);
    if (!call) return std::nullopt;
    // The engine's text is returned as it is, so `out` must be applied by the engine.
    return analyse(call->candles, arg(call->args, 1), out);
  };
}

}  // namespace common
