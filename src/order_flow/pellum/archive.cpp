// The disk archive of a store: "trades-{kind}-{pair}.npz" in DISK_DIR, written whole under
// a temporary name and renamed, read once by a new store.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "common/text/unicode.hpp"
#include "order_flow/pellum/npz.hpp"
#include "order_flow/pellum/pellum.hpp"

namespace pellum {

namespace {

// Only letters and digits (any script) may reach a file name, so no pair or kind can
// name another directory.
bool letters_and_digits(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = common::next_code_point(text, i);
    if (static_cast<std::int32_t>(c) < 0 || !common::unicode_alnum(c)) return false;
  }
  return true;
}

// One writer or reader at a time per archive file in this process: two saves of a market
// (a filler's last save and an eviction save, or an evicted and a fresh store) never write
// the same temporary file at once, and a load never reads while a save of it runs.
std::shared_ptr<std::mutex> archive_lock(const std::filesystem::path& file) {
  // Never destroyed, like the registry whose eviction saves use it.
  static std::mutex* guard = new std::mutex;
  static auto* locks = new std::map<std::string, std::shared_ptr<std::mutex>>;
  std::lock_guard hold(*guard);
  std::shared_ptr<std::mutex>& lock = (*locks)[file.lexically_normal().string()];
  if (!lock) lock = std::make_shared<std::mutex>();
  return lock;
}

constexpr std::string_view kArchivePrefix = "trades-";
constexpr std::string_view kArchiveSuffix = ".npz";
constexpr std::string_view kPartSuffix = ".part.npz";

// libzip writes the archive under "{part file}.XXXXXX" while it closes it, the six
// characters drawn from its temporary-name alphabet, and renames that over the part file.
constexpr std::size_t kZipTempChars = 6;

bool zip_temp_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// "trades-{kind}-{pair}.npz.part.npz" with a kind and a pair that _file accepts: the name
// only a save of this module writes.
bool own_part_file(std::string_view name) {
  const std::size_t ends = kArchiveSuffix.size() + kPartSuffix.size();
  if (name.size() <= kArchivePrefix.size() + ends || !name.starts_with(kArchivePrefix) ||
      !name.ends_with(std::string(kArchiveSuffix) + std::string(kPartSuffix))) {
    return false;
  }
  const std::string_view middle = name.substr(kArchivePrefix.size(), name.size() - kArchivePrefix.size() - ends);
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) return false;
  return letters_and_digits(middle.substr(0, dash)) && letters_and_digits(middle.substr(dash + 1));
}

// The part file a temporary belongs to: the name itself, or the part file of libzip's own
// temporary beside it; none for a name a save of this module never leaves.
std::optional<std::string_view> part_file_of(std::string_view name) {
  if (own_part_file(name)) return name;
  if (name.size() <= kZipTempChars + 1) return std::nullopt;
  const std::size_t dot = name.size() - kZipTempChars - 1;
  const std::string_view random = name.substr(dot + 1);
  if (name[dot] != '.' || !std::all_of(random.begin(), random.end(), zip_temp_char)) return std::nullopt;
  const std::string_view part = name.substr(0, dot);
  if (!own_part_file(part)) return std::nullopt;
  return part;
}

// A save killed mid-write (kill -9, power loss) leaves its temporary file, or libzip's beside
// it, which no later save of another market overwrites. The first archive use of a directory
// in a process removes them, each under its archive's lock, so no save of this process loses
// its file.
void sweep_temporaries(const std::filesystem::path& dir) {
  // Never destroyed, like the archive locks.
  static std::mutex* guard = new std::mutex;
  static auto* swept = new std::set<std::string>;
  std::lock_guard hold(*guard);
  if (!swept->insert(dir.lexically_normal().string()).second) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<std::string_view> part = part_file_of(name);
    std::error_code kind;
    if (!part || !it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    std::filesystem::path archive = it->path();
    archive.replace_filename(std::string(part->substr(0, part->size() - kPartSuffix.size())));
    const std::shared_ptr<std::mutex> file_lock = archive_lock(archive);
    std::lock_guard hold_file(*file_lock);
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

template <class T>
Column<T> kept(const Column<T>& column, const std::vector<std::size_t>& rows) {
  return Column<T>::build(rows.size(), [&](std::span<T> out) {
    for (std::size_t k = 0; k < rows.size(); ++k) out[k] = column[rows[k]];
  });
}

// The archive's rows at or after `cutoff`, wherever they lie, in archive order.
TradeArrays recent_rows(const TradeArrays& all, std::int64_t cutoff) {
  std::vector<std::size_t> rows;
  rows.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all.t[i] >= cutoff) rows.push_back(i);
  }
  if (rows.size() == all.size()) return all;
  return {kept(all.id, rows), kept(all.t, rows), kept(all.p, rows), kept(all.q, rows), kept(all.side, rows)};
}

// Equal lengths, not empty, ids strictly increasing.
bool usable(const TradeArrays& a) {
  const std::size_t n = a.id.size();
  if (n == 0 || a.t.size() != n || a.p.size() != n || a.q.size() != n || a.side.size() != n) return false;
  return std::adjacent_find(a.id.begin(), a.id.end(), [](std::int64_t x, std::int64_t y) { return y <= x; }) ==
         a.id.end();
}

}  // namespace

std::optional<std::filesystem::path> TradeStore::_file() const {
  const std::string dir = DISK_DIR().get();
  if (dir.empty() || !letters_and_digits(pair) || !letters_and_digits(kind)) return std::nullopt;
  return std::filesystem::path(dir) / ("trades-" + kind + "-" + pair + ".npz");
}

bool TradeStore::load() {
  const std::optional<std::filesystem::path> file = _file();
  if (file) sweep_temporaries(file->parent_path());
  std::error_code ec;
  if (!file || !std::filesystem::exists(*file, ec)) return false;
  std::optional<TradeArrays> all;
  {
    const std::shared_ptr<std::mutex> file_lock = archive_lock(*file);
    std::lock_guard hold(*file_lock);
    all = detail::read_npz(*file);
  }
  if (!all || !usable(*all)) return false;
  TradeArrays recent = recent_rows(*all, cutoff_ms());
  if (recent.empty()) return false;
  std::lock_guard guard(lock);
  chunks = {std::move(recent)};
  merged.reset();
  return true;
}

void TradeStore::save(SaveMode mode) {
  const std::optional<std::filesystem::path> file = _file();
  if (!file) return;
  if (mode == SaveMode::kWhenDue && (!dirty.load() || now() - saved_at.load() < SAVE_EVERY)) return;
  sweep_temporaries(file->parent_path());
  saved_at = now();
  dirty = false;
  try {
    const TradeArrays all = arrays();
    if (all.empty()) return;
    const std::int64_t cutoff = cutoff_ms();
    const auto times = all.t.span();
    const std::size_t start =
        static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), cutoff) - times.begin());
    std::filesystem::create_directories(file->parent_path());
    std::filesystem::path part = *file;
    part += kPartSuffix;
    const std::shared_ptr<std::mutex> file_lock = archive_lock(*file);
    std::lock_guard hold(*file_lock);
    detail::write_npz(part, all, start);
    std::filesystem::rename(part, *file);
  } catch (...) {
    dirty = true;
  }
}

}  // namespace pellum
