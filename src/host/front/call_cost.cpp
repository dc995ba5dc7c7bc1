#include "host/front/call_cost.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/text/text.hpp"

namespace host::front {

namespace {

constexpr std::size_t kLeastFloor = 64 * 1024;
constexpr std::size_t kFloorShare = 256;
constexpr std::size_t kRatioUnit = 1024;

std::size_t floor_of(std::size_t budget) { return std::max(kLeastFloor, budget / kFloorShare); }
std::size_t most_of(std::size_t budget) { return std::max(floor_of(budget), budget / 2); }

// What a call estimated to hold `estimate` takes of the budget: at least `floor`, at most half
// of it, so two large calls may run side by side; but a call estimated past the whole budget
// takes all of it, so such calls run one at a time.
std::size_t charge_of(std::size_t estimate, std::size_t floor, std::size_t budget) {
  if (estimate > budget) return budget;
  return std::clamp(estimate, floor, most_of(budget));
}

// Reply bytes per body byte, rounded up, so a learned ratio never asks less than it saw.
std::size_t ratio_of(std::size_t reply, std::size_t body) {
  return std::max<std::size_t>(1, (reply * kRatioUnit + body - 1) / body);
}

std::size_t scaled(std::size_t ratio, std::size_t body) {
  const double bytes = static_cast<double>(ratio) * static_cast<double>(body) / kRatioUnit;
  constexpr double kMost = static_cast<double>(std::numeric_limits<std::size_t>::max() / 2);
  return bytes >= kMost ? std::numeric_limits<std::size_t>::max() / 2 : static_cast<std::size_t>(bytes) + 1;
}

// What an entry's figures say a call on `body` holds; none while they say nothing of such a body.
std::optional<std::size_t> learned(std::size_t small_reply, std::size_t ratio, const CallCost& body) {
  if (body.bytes() <= CallCosts::kSmallBody) return small_reply > 0 ? std::optional(small_reply) : std::nullopt;
  if (ratio == 0) return std::nullopt;
  return std::max(small_reply, scaled(ratio, body.bytes()));
}

}  // namespace

void CallCost::arrived(std::string_view bytes) {
  bytes_ += bytes.size();
  commas_ += common::count_char(bytes, ',');
}

std::size_t CallCost::of_body() const {
  const std::size_t values = bytes_ == 0 ? 0 : commas_ + 1;
  return bytes_ * kBytesPerBodyByte + values * kBytesPerValue;
}

CallCosts::CallCosts(Options options) : options_(std::move(options)), start_(options_.now()) {}

CallCosts::Entry CallCosts::entry(const std::string& name, Untaught untaught) {
  if (name.empty()) return Entry{};
  auto it = figures_.find(name);
  if (it == figures_.end()) {
    if (figures_.size() >= kMostKnown) return Entry{&past_the_bound_, untaught};
    it = figures_.try_emplace(name).first;
  }
  return Entry{&it->second, untaught};
}

BudgetAsk CallCosts::ask(Entry entry, const CallCost& body, Trial& trial) {
  trial.reset();
  if (!entry.figures_) return by_body(body);
  Figures& f = *entry.figures_;
  age(f);
  if (auto taught = taught_ask(f, body)) return *taught;
  if (entry.untaught_ == Untaught::kByItsBody) return by_body(body);
  if (f.trials.load(std::memory_order_relaxed) < kTaughtBy) {
    trial = Trial(&f);
    return by_body(body);
  }
  const std::size_t budget = options_.budget;
  return BudgetAsk{charge_of(std::max(body.of_body(), budget / kUnknownShare), floor_of(budget), budget),
                   Room::Judged::large()};
}

std::optional<BudgetAsk> CallCosts::ask_again(Entry entry, const CallCost& body, std::size_t charged) const {
  if (!entry.figures_) return std::nullopt;
  std::optional<BudgetAsk> now = taught_ask(*entry.figures_, body);
  if (!now || now->bytes <= charged) return std::nullopt;
  return now;
}

void CallCosts::learn(Entry entry, const CallCost& body, CallReply reply) {
  if (!entry.figures_ || entry.figures_ == &past_the_bound_ || reply.status != 200) return;
  Figures& f = *entry.figures_;
  age(f);
  if (body.bytes() <= kSmallBody) {
    f.current.small_reply.add(std::max<std::size_t>(1, reply.bytes));
  } else {
    f.current.ratio.add(ratio_of(reply.bytes, body.bytes()));
  }
  publish(f);
}

void CallCosts::Seen::add(std::size_t figure) {
  most = std::max(most, figure);
  ++replies;
}

void CallCosts::publish(Figures& f) {
  const auto over_both = [](const Seen& now, const Seen& before) {
    return now.replies + before.replies >= kTaughtBy ? std::max(now.most, before.most) : 0;
  };
  f.small_reply.store(over_both(f.current.small_reply, f.before.small_reply), std::memory_order_relaxed);
  f.ratio.store(over_both(f.current.ratio, f.before.ratio), std::memory_order_relaxed);
}

BudgetAsk CallCosts::by_body(const CallCost& body) const {
  const std::size_t of_body = body.of_body();
  return BudgetAsk{charge_of(of_body, floor_of(options_.budget), options_.budget), Room::Judged{of_body}};
}

std::optional<BudgetAsk> CallCosts::taught_ask(const Figures& figures, const CallCost& body) const {
  const std::size_t small_reply = figures.small_reply.load(std::memory_order_relaxed);
  const std::optional<std::size_t> reply = learned(small_reply, figures.ratio.load(std::memory_order_relaxed), body);
  if (!reply) return std::nullopt;
  // Taught what its calls hold, an entry's call takes that: the floor bounds a crowd of calls
  // only while their replies are not known.
  const std::size_t estimate = std::max(body.of_body(), *reply);
  return BudgetAsk{charge_of(estimate, kLeastFloor, options_.budget), Room::Judged{estimate}};
}

CallCosts::Trial::Trial(Figures* figures) : figures_(figures) {
  figures_->trials.fetch_add(1, std::memory_order_relaxed);
}

CallCosts::Trial& CallCosts::Trial::operator=(Trial&& other) noexcept {
  if (this != &other) {
    reset();
    figures_ = std::exchange(other.figures_, nullptr);
  }
  return *this;
}

void CallCosts::Trial::reset() {
  if (figures_) std::exchange(figures_, nullptr)->trials.fetch_sub(1, std::memory_order_relaxed);
}

void CallCosts::age(Figures& f) const {
  const auto window = std::max<Clock::duration::rep>(options_.window.count(), 1);
  const std::int64_t now = (options_.now() - start_).count() / window;
  if (now <= f.window) return;
  f.before = now == f.window + 1 ? f.current : Window{};
  f.current = Window{};
  f.window = now;
  publish(f);
}

}  // namespace host::front
