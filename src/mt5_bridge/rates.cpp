// Candle requests: one request.txt line at a time, answered by the EA in rates_<id>.csv.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <system_error>

#include <uuid/uuid.h>

#include "common/time/clock.hpp"
#include "common/text/decode.hpp"
#include "common/numbers/numbers.hpp"
#include "common/text/text.hpp"
#include "mt5_bridge/bridge.hpp"

namespace trevane {

std::mutex _request_lock;

namespace {

std::condition_variable turn_freed;
bool turn_taken = false;  // with _request_lock

// The one candle request on the way: held from the request id to the answer file's removal,
// so across the wait for the EA. A call that finds it taken waits until its own deadline at
// most (its capped timeout from the call's start), looking again whenever it is freed and
// every 50 ms (the deadline is on the module's clock).
class RequestTurn {
 public:
  explicit RequestTurn(double deadline) {
    std::unique_lock lock(_request_lock);
    while (turn_taken) {
      if (!(common::now() < deadline)) {
        throw BridgeError("The MT5 Bridge is still busy with another candle request. Try again in a moment.",
                          "OFFLINE");
      }
      turn_freed.wait_for(lock, std::chrono::milliseconds(50));
    }
    turn_taken = true;
  }
  ~RequestTurn() {
    {
      std::lock_guard lock(_request_lock);
      turn_taken = false;
    }
    turn_freed.notify_one();
  }
  RequestTurn(const RequestTurn&) = delete;
  RequestTurn& operator=(const RequestTurn&) = delete;
};

// The timeframe goes into a "|"-separated line as it stands, so only letters and digits pass.
void check_timeframe(std::string_view timeframe) {
  const bool plain = !timeframe.empty() && std::all_of(timeframe.begin(), timeframe.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (!plain) throw BridgeError("The timeframe must be letters and digits, such as M15 or H1.", "BRIDGE");
}

std::int64_t before_field(double before) {
  const auto whole = common::to_int64(before);
  if (!whole) throw BridgeError("The time before must be a number of Unix seconds.", "BRIDGE");
  return *whole;
}

// Answers written after their call ended are never read: clear the old ones away.
void remove_stale_answers(const fs::path& folder) {
  const double oldest = common::now() - STALE_ANSWER_SECONDS;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 10 || name.rfind("rates_", 0) != 0 || name.compare(name.size() - 4, 4, ".csv") != 0) continue;
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec) || file_ec) continue;
    const auto written = modified_at(it->path());
    if (written && *written < oldest) fs::remove(it->path(), file_ec);
  }
}

std::string offline_sentence() {
  std::string message =
      "The MT5 Bridge did not answer. Check in MT5 that the EA is running (a smiley / blue hat on its chart) and "
      "Algo Trading is on.";
  if (os_kind() == OsKind::kMacOs) message += " On a Mac, keep MT5 open; quit and reopen it once so App Nap stays off for it.";
  return message;
}

// Polls for the answer until the deadline; its bytes, or none when no answer came.
std::optional<std::string> await_answer(const fs::path& answer, const fs::path& request, const std::string& line,
                                        double timeout) {
  const double deadline = common::now() + timeout;
  // An answer read at the previous poll: a half-written file could read as a smaller
  // answer, so it is taken only when a read a poll later gives the same bytes.
  std::optional<std::string> seen;
  for (;;) {
    const bool past = !(common::now() < deadline);
    if (past && !seen) return std::nullopt;
    std::error_code ec;
    const bool exists = fs::exists(answer, ec);
    const std::string bytes = exists ? read_capped(answer, ANSWER_CAP_BYTES).value_or("") : "";
    const auto header = exists ? answer_header(bytes) : std::nullopt;
    if (header && header->size() >= 2 && (*header)[1] == "WAIT") {
      seen.reset();
      if (past) return std::nullopt;
      fs::remove(answer, ec);
      const auto sent_at = common::to_int64(common::now()).value_or(0);
      write_ascii_file(request, line + "|" + std::to_string(sent_at) + "\n");
      common::sleep_for(WAIT_SECONDS);
      continue;
    }
    if (header && header->size() >= 2) {
      if (seen && *seen == bytes) return bytes;
      seen = bytes;
    } else {
      seen.reset();
    }
    if (past) return std::nullopt;
    common::sleep_for(POLL_SECONDS);
  }
}

// The six fields of a candle row; false when it has fewer.
bool row_fields(std::string_view line, std::array<std::string_view, 6>& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      out[i] = line;
      return i + 1 == out.size();
    }
    out[i] = line.substr(0, comma);
    line.remove_prefix(comma + 1);
  }
  return true;
}

std::optional<Candle> candle_of(std::string_view line) {
  std::array<std::string_view, 6> f;
  if (!row_fields(line, f)) return std::nullopt;
  const auto time = common::parse_integer(f[0]);
  std::array<double, 5> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto x = common::parse_decimal(f[i + 1]);
    if (!x) return std::nullopt;
    v[i] = *x;
  }
  if (!time) return std::nullopt;
  return Candle{*time, v[0], v[1], v[2], v[3], v[4]};
}

std::optional<std::int64_t> digits_of(const std::vector<std::string>& header) {
  if (header.size() < 5) return std::nullopt;
  const std::string& d = header[4];
  if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return common::parse_integer(d);
}

}  // namespace

std::string request_id() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  // The first 12 hex digits lie before the second hyphen: 8 digits, "-", 4 digits.
  return std::string(text, 8) + std::string(text + 9, 4);
}

std::optional<std::vector<std::string>> answer_header(std::string_view bytes) {
  const std::string text = common::decode_ascii_lossy(bytes.substr(0, bytes.find_first_of("\n\r\v\f\x1c\x1d\x1e")));
  if (text.empty() && bytes.empty()) return std::nullopt;
  std::string_view line = text;
  while (!line.empty() && line.front() == '#') line.remove_prefix(1);
  std::vector<std::string> fields;
  for (std::string_view f : common::split(line, '|')) fields.emplace_back(f);
  return fields;
}

Rates parse_answer(std::string_view bytes, const std::string& cleaned, double before) {
  const std::string text = common::decode_ascii_lossy(bytes);
  const std::vector<std::string_view> lines = common::split_lines(text);
  const std::vector<std::string> header = answer_header(bytes).value_or(std::vector<std::string>{});
  if (header.size() >= 2 && header[1] == "ERROR") {
    throw BridgeError("MT5: " + (header.size() >= 3 ? header[2] : std::string("error")), "BRIDGE");
  }
  Rates reply;
  reply.broker_symbol = header.size() >= 3 ? header[2] : cleaned;
  reply.candles.reserve(lines.empty() ? 0 : lines.size() - 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto candle = candle_of(lines[i]);
    // The bound is the time as passed, not its whole part.
    if (candle && (!(before > 0) || static_cast<double>(candle->time) < before)) reply.candles.push_back(*candle);
  }
  reply.digits = digits_of(header);
  return reply;
}

Rates rates(std::string_view symbol, std::string_view timeframe, std::int64_t count, double before, double timeout) {
  const fs::path folder = require();
  const std::string cleaned = sendable_symbol(symbol);
  check_timeframe(timeframe);
  const std::int64_t sent_count = std::clamp(count, MIN_COUNT, MAX_COUNT);
  const std::int64_t sent_before = before_field(before);
  const double held = capped_seconds(timeout, "timeout");
  const double called_at = common::now();
  const double call_ends = called_at + CALL_SECONDS;
  std::optional<std::string> answer;
  {
    const RequestTurn turn(called_at + held);
    remove_stale_answers(folder);
    const std::string id = request_id();
    const fs::path answer_path = folder / ("rates_" + id + ".csv");
    const std::string line = id + "|" + cleaned + "|" + std::string(timeframe) + "|" + std::to_string(sent_count) +
                             "|" + std::to_string(sent_before);
    write_ascii_file(folder / "request.txt", line + "\n");
    // The time spent waiting for the turn counts against the call's own limit.
    answer = await_answer(answer_path, folder / "request.txt", line, std::min(held, call_ends - common::now()));
    std::error_code ec;
    fs::remove(answer_path, ec);
  }
  if (!answer) throw BridgeError(offline_sentence(), "OFFLINE");
  return parse_answer(*answer, cleaned, before);
}

common::Json to_json(const Rates& rates) {
  common::Json candles = common::Json::array();
  for (const Candle& c : rates.candles) {
    candles.push_back(common::Json{{"time", c.time},   {"open", c.open},   {"high", c.high},
                                   {"low", c.low},     {"close", c.close}, {"volume", c.volume}});
  }
  return common::Json{{"brokerSymbol", rates.broker_symbol},
                      {"candles", std::move(candles)},
                      {"digits", common::or_null(rates.digits)}};
}

}  // namespace trevane
