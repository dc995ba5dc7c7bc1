/*
 * Serves the India sector lists at once from memory and refreshes them on a background thread.
 * get() starts a load when the last one is too old, _load_members asks for one index after
 * another, and publish swaps in the merged result under the mutex. Until a load has brought
 * something, callers get the built-in lists. The loading thread needs the mutex to publish, so
 * waiting for a running load while holding it would deadlock.
 */
#include "screener/members.hpp"

#include "common/time/clock.hpp"
#include "common/net/http.hpp"
#include "common/text/text.hpp"
#include "common/threads/threads.hpp"
#include "common/text/unicode.hpp"
#include "platform/sectors/sectors.hpp"
#include "screener/tables.hpp"

namespace screener {

namespace {

constexpr std::size_t MAX_MEMBERS = 40;
// Compared with utf8_length, not with the size in bytes.
constexpr std::size_t MAX_SYMBOL = 24;

std::shared_ptr<const Members> built_in() {
  auto out = std::make_shared<Members>();
  for (const auto& [index, text] : INDIA_SECTOR_FALLBACK) out->emplace_back(index, split_words(text));
  return out;
}

// Loaded symbols go into keys and candle requests: the watchlist's own rule.
bool usable_symbol(const Json& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.get_ref<const std::string&>();
  return !s.empty() && common::utf8_length(s) <= MAX_SYMBOL && common::keep_alnum_or(s, "&-._") == s;
}

// The first 40 members of one index, less the unusable symbols; throws when the answer
// cannot be walked.
std::vector<std::string> members_of(const Json& answer) {
  if (!answer.is_array()) throw std::runtime_error("not a list of members");
  std::vector<std::string> out;
  std::size_t taken = 0;
  for (const Json& member : answer) {
    if (!member.is_object() || !member.contains("symbol")) throw std::runtime_error("a member without a symbol");
    // The walk goes on past the limit, so a malformed member further down still rejects the whole
    // index. Unusable symbols use up places too: three among the first 40 leave 37.
    if (taken++ >= MAX_MEMBERS) continue;
    const Json& symbol = member["symbol"];
    if (usable_symbol(symbol)) out.push_back(symbol.get<std::string>());
  }
  return out;
}

}  // namespace

namespace detail {

MemberCache::MemberCache(Starter start, Importer import) : start_(std::move(start)), import_(std::move(import)) {}
MemberCache::MemberCache() : MemberCache(&common::start_thread) {}

// The thread's body holds a pointer to this object, so it must end before the fields go away.
MemberCache::~MemberCache() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

// Never waits for a load under way: callers get the previous lists meanwhile. Joining under the
// lock works here because busy_ turns false only in publish's locked last step, after which the
// old thread no longer needs the mutex.
SectorMembers MemberCache::get() {
  std::lock_guard lock(mutex_);
  if (!stopped_ && !busy_ && common::now() - at_ > MEMBERS_TTL) {
    busy_ = true;
    try {
      // The last load has published; its thread is ending or ended.
      if (thread_.joinable()) thread_.join();
      thread_ = start_("screener-sectors", [this](std::stop_token stop) { _load_members(stop); });
    } catch (...) {
      // A load that never started must not block every later one.
      busy_ = false;
      throw;
    }
  }
  if (data_) return {data_, live_};
  return {built_in(), false};
}

void MemberCache::wait() {
  // The thread is moved out under the lock but joined after its release, since the load must take
  // the mutex to finish.
  std::jthread running;
  {
    std::lock_guard lock(mutex_);
    running = std::move(thread_);
  }
  if (running.joinable()) running.join();
}

void MemberCache::stop() {
  std::jthread running;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that takes the thread, so get() can't start another load in between.
    stopped_ = true;
    running = std::move(thread_);
  }
  running.request_stop();
  if (running.joinable()) running.join();
}

void MemberCache::_load_members(std::stop_token stop) {
  // A stop also ends the request to the exchange that is under way.
  common::http::StopScope requests(stop);
  try {
    const auto module = import_();
    if (!module) throw std::runtime_error("No module named 'sectors'");
    Members got;
    for (const auto& index : INDIA_SECTORS) {
      // What was loaded before the stop is still published, but being incomplete it isn't marked
      // live.
      if (stop.stop_requested()) break;
      try {
        got.emplace_back(index, members_of((*module)(index)));
      } catch (...) {
        // This index keeps its built-in list.
      }
    }
    publish(std::move(got));
  } catch (...) {
    // Even a failed load must publish, because that is what clears busy_ and lets a later load
    // start.
    publish(std::nullopt);
  }
}

void MemberCache::publish(std::optional<Members> got) {
  std::shared_ptr<const Members> next;
  if (got && !got->empty()) {
    // Merging starts from the built-in lists, not the previous data, so an index that loaded last
    // time but failed now returns to its built-in list.
    auto merged = std::make_shared<Members>(*built_in());
    for (auto& [index, symbols] : *merged) {
      for (auto& [name, loaded] : *got) {
        if (name == index) symbols = loaded;
      }
    }
    next = std::move(merged);
  }
  std::lock_guard lock(mutex_);
  // With nothing loaded, the earlier lists and their live flag stay as they were.
  if (next) {
    data_ = std::move(next);
    live_ = got->size() == INDIA_SECTORS.size();
  }
  // The age counts from the end of a load, failed ones included, so a failure isn't retried before
  // MEMBERS_TTL has passed.
  at_ = common::now();
  busy_ = false;
}

MemberCache& members_cache() {
  static MemberCache* cache = new MemberCache();
  return *cache;
}

}  // namespace detail

SectorMembers sector_members() { return detail::members_cache().get(); }

Json members_json(const Members& members) {
  Json out = Json::object();
  for (const auto& [index, symbols] : members) out[index] = symbols;
  return out;
}

}  // namespace screener
