// The registry of open stores: one per market, at most four, evicted in opening order.
#include <cstdlib>
#include <future>
#include <list>

#include "common/text/text.hpp"
#include "common/threads/threads.hpp"
#include "common/text/unicode.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

constexpr std::size_t kMaxStores = 4;
constexpr std::size_t kPairChars = 20;

// An eviction's forced save on its own thread; `done` is ready once the save returned.
struct EvictionSave {
  std::shared_future<void> done;
  std::jthread thread;
};

struct Registry {
  std::mutex lock;  // taken before any store's own lock, never after
  std::vector<std::pair<std::string, std::shared_ptr<TradeStore>>> stores;  // opening order
  std::map<std::string, std::shared_future<void>> evicting;                 // key -> running save
  std::list<EvictionSave> saves;
  std::size_t evictions = 0;
};

void finish_at_exit();

// Never destroyed; when the process ends, the fillers and eviction saves finish first
// (before the statics they use go), so a one-shot call never ends mid-run.
Registry& registry() {
  static Registry* r = [] {
    auto* made = new Registry;
    std::atexit(finish_at_exit);
    return made;
  }();
  return *r;
}

void finish_at_exit() {
  Registry& r = registry();
  std::vector<std::shared_ptr<TradeStore>> open;
  std::list<EvictionSave> saves;
  {
    std::lock_guard guard(r.lock);
    for (const auto& entry : r.stores) open.push_back(entry.second);
    saves.swap(r.saves);
  }
  for (const auto& s : open) s->stop_filler();
  saves.clear();  // joins the eviction saves
}

// Drops the handles of saves that have finished; the caller holds the registry lock.
void reap(Registry& r) {
  r.saves.remove_if([](EvictionSave& s) {
    return s.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  std::erase_if(r.evicting, [](const auto& entry) {
    return entry.second.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
}

// Takes the first-opened store out and saves it, with force, on a thread of its own; the
// caller holds the registry lock.
void evict_first(Registry& r) {
  const std::string key = r.stores.front().first;
  const std::shared_ptr<TradeStore> evicted = std::move(r.stores.front().second);
  r.stores.erase(r.stores.begin());
  ++r.evictions;
  auto finished = std::make_shared<std::promise<void>>();
  std::shared_future<void> done = finished->get_future().share();
  try {
    std::jthread thread = common::start_thread("pellum-evict", [evicted, finished](std::stop_token) {
      evicted->save(SaveMode::kForce);
      finished->set_value();
    });
    r.saves.push_back({done, std::move(thread)});
    r.evicting[key] = done;
  } catch (const std::system_error&) {
    // No thread to spare: save here rather than lose the store's trades.
    evicted->save(SaveMode::kForce);
  }
}

}  // namespace

std::string normalise_pair(std::string_view pair) {
  return common::utf8_prefix(common::keep_alnum_or(common::unicode_upper(pair), ""), kPairChars);
}

std::string normalise_kind(std::string_view kind) { return kind == "futures" ? "futures" : "spot"; }

std::shared_ptr<TradeStore> store(std::string_view pair_text, std::string_view kind_text) {
  const std::string pair = normalise_pair(pair_text);
  const std::string kind = normalise_kind(kind_text);
  const std::string key = kind + ":" + pair;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  reap(r);
  for (const auto& [held_key, held] : r.stores) {
    if (held_key == key) return held;
  }
  if (r.stores.size() >= kMaxStores) evict_first(r);
  // A fresh store of a market still being saved reads the archive only once it is whole.
  if (auto running = r.evicting.find(key); running != r.evicting.end()) {
    running->second.wait();
    r.evicting.erase(running);
  }
  auto fresh = std::make_shared<TradeStore>(pair, kind);
  r.stores.emplace_back(key, fresh);
  fresh->load();
  return fresh;
}

namespace detail {

std::vector<std::string> registered_keys() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  std::vector<std::string> out;
  for (const auto& entry : r.stores) out.push_back(entry.first);
  return out;
}

std::size_t eviction_saves_started() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.evictions;
}

void reset_registry() {
  Registry& r = registry();
  std::list<EvictionSave> saves;
  {
    std::lock_guard guard(r.lock);
    saves.swap(r.saves);
    r.stores.clear();
    r.evicting.clear();
    r.evictions = 0;
  }
  saves.clear();  // joins every save thread
}

}  // namespace detail

}  // namespace pellum
