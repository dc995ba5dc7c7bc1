/*
 * Produces repeatable random numbers from two generators, each deriving its draws from one raw
 * word source. Twister seeds end in init_by_array, and draws flow through next_u32, which calls
 * twist once the 624 words are spent. Pcg64 expands its seed with seed_sequence_state, then steps
 * a 128-bit state in next_u64. Some draws reject and redraw, so the number and order of raw words
 * consumed is part of the result: reordering calls changes what a seed gives.
 */
#include "common/numbers/rng.hpp"

#include <cmath>
#include <unordered_set>
#include <utility>

#include <openssl/evp.h>

namespace common {

// --- Mersenne Twister -------------------------------------------------------------------

Mt19937::Mt19937(std::int64_t seed) {
  // Unsigned negation gives the magnitude even for the smallest int64, whose signed negation would
  // overflow; -42 seeds as 42.
  std::uint64_t mag = seed < 0 ? (~static_cast<std::uint64_t>(seed) + 1) : static_cast<std::uint64_t>(seed);
  std::vector<std::uint32_t> words;
  while (mag) {
    words.push_back(static_cast<std::uint32_t>(mag & 0xFFFFFFFFu));
    mag >>= 32;
  }
  if (words.empty()) words.push_back(0);
  init_by_array(words);
}

Mt19937 Mt19937::from_words(std::span<const std::uint32_t> words) {
  Mt19937 g(0);
  // High zero words are dropped because key length affects the mixing: {5, 0} is cut to {5}, the
  // key the constructor builds for 5.
  std::vector<std::uint32_t> key(words.begin(), words.end());
  while (key.size() > 1 && key.back() == 0) key.pop_back();
  if (key.empty()) key.push_back(0);
  g.init_by_array(key);
  g.gauss_next_.reset();
  return g;
}

Mt19937 Mt19937::from_text(std::string_view key) {
  std::vector<unsigned char> bytes(key.begin(), key.end());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(key.data(), key.size(), digest, &len, EVP_sha512(), nullptr);
  bytes.insert(bytes.end(), digest, digest + len);
  // Big-endian bytes -> little-endian 32-bit words.
  std::vector<std::uint32_t> words;
  // Words are cut from the end, so the last one may hold fewer than four bytes: 6 bytes give a
  // word from bytes 2 to 5, then one from bytes 0 and 1.
  for (std::size_t end = bytes.size(); end > 0;) {
    std::size_t start = end >= 4 ? end - 4 : 0;
    std::uint32_t w = 0;
    for (std::size_t i = start; i < end; ++i) w = (w << 8) | bytes[i];
    words.push_back(w);
    end = start;
  }
  return from_words(words);
}

void Mt19937::init_genrand(std::uint32_t s) {
  mt_[0] = s;
  for (std::size_t i = 1; i < 624; ++i) {
    mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  }
  index_ = 624;
}

void Mt19937::init_by_array(std::span<const std::uint32_t> key) {
  init_genrand(19650218u);
  std::size_t i = 1, j = 0;
  // Running max(624, key size) times uses each key word at least once and repeats a short key.
  std::size_t k = 624 > key.size() ? 624 : key.size();
  for (; k; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    if (i >= 624) {
      mt_[0] = mt_[623];
      i = 1;
    }
    if (j >= key.size()) j = 0;
  }
  for (k = 623; k; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
    ++i;
    if (i >= 624) {
      mt_[0] = mt_[623];
      i = 1;
    }
  }
  // Sets the top bit, the only part of the old word 0 that twist reads, so the state cannot be all
  // zero, from which twist would yield zeros forever.
  mt_[0] = 0x80000000u;
  index_ = 624;
  gauss_next_.reset();
}

// Works in place and in ascending order: from i = 227 on, (i + 397) % 624 wraps to words already
// renewed in this pass, as the recurrence needs.
void Mt19937::twist() {
  for (std::size_t i = 0; i < 624; ++i) {
    std::uint32_t y = (mt_[i] & 0x80000000u) | (mt_[(i + 1) % 624] & 0x7fffffffu);
    mt_[i] = mt_[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
  }
  index_ = 0;
}

std::uint32_t Mt19937::next_u32() {
  if (index_ >= 624) twist();
  std::uint32_t y = mt_[index_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

double Mt19937::random() {
  // 27 bits scaled by 2^26 plus 26 bits give an integer below 2^53; the first word must supply the
  // high part.
  std::uint32_t a = next_u32() >> 5, b = next_u32() >> 6;
  return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

std::uint64_t Mt19937::getrandbits(int k) {
  if (k <= 0) return 0;
  if (k <= 32) return next_u32() >> (32 - k);
  std::uint64_t lo = next_u32();
  // For k = 40 the first word is the low half and the second keeps its top 8 bits.
  std::uint64_t hi = next_u32() >> (64 - k);
  return (hi << 32) | lo;
}

std::uint64_t Mt19937::randbelow(std::uint64_t n) {
  if (n == 0) throw ValueError("empty range for randrange");
  // The bit length of n: for n = 5, k is 3 and draws of 5 to 7 are repeated. The zero check comes
  // first because __builtin_clzll(0) is undefined.
  int k = 64 - __builtin_clzll(n);
  std::uint64_t r = getrandbits(k);
  while (r >= n) r = getrandbits(k);
  return r;
}

std::int64_t Mt19937::randint(std::int64_t a, std::int64_t b) {
  if (b < a) throw ValueError("empty range for randrange");
  // Unsigned arithmetic avoids signed overflow on wide ranges; -3 to 4 gives a width of 8.
  std::uint64_t width = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a) + 1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + randbelow(width));
}

double Mt19937::uniform(double a, double b) { return a + (b - a) * random(); }

std::int64_t Mt19937::randrange(std::int64_t n) {
  if (n <= 0) throw ValueError("empty range for randrange()");
  return static_cast<std::int64_t>(randbelow(static_cast<std::uint64_t>(n)));
}

std::size_t Mt19937::choices_index(std::span<const double> weights) {
  if (weights.empty()) throw ValueError("Cannot choose from an empty sequence");
  std::vector<double> cumulative(weights.size());
  double running = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) cumulative[i] = running += weights[i];
  const double total = cumulative.back();
  if (total <= 0.0) throw ValueError("Total of weights must be greater than zero");
  // A NaN total gets past the previous check, since NaN <= 0.0 is false, and is caught here.
  if (!std::isfinite(total)) throw ValueError("Total of weights must be finite");
  const double x = random() * total;
  // bisect_right over all but the last item, so a pick never runs past the end.
  std::size_t lo = 0, hi = weights.size() - 1;
  // The strict comparison skips zero weights: {0.5, 2, 0, 1.5} accumulates to 0.5, 2.5, 2.5, 4, so
  // x = 2.4 gives index 1 and x = 2.5 gives index 3.
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (x < cumulative[mid]) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

double Mt19937::gauss(double mu, double sigma) {
  double z;
  if (gauss_next_) {
    z = *gauss_next_;
    gauss_next_.reset();
  } else {
    const double two_pi = 6.283185307179586;
    double x2pi = random() * two_pi;
    // 1.0 - random() lies in (0, 1], which keeps log away from zero.
    double g2rad = std::sqrt(-2.0 * std::log(1.0 - random()));
    z = std::cos(x2pi) * g2rad;
    // Cached before scaling, so the next call applies its own mu and sigma and consumes no raw
    // words.
    gauss_next_ = std::sin(x2pi) * g2rad;
  }
  return mu + z * sigma;
}

std::vector<std::size_t> Mt19937::sample_indices(std::size_t n, std::size_t k) {
  if (k > n) throw ValueError("Sample larger than population or is negative");
  std::vector<std::size_t> out(k);
  std::size_t setsize = 21;
  // Sets which branch runs, and so which indices a seed gives: k = 7 adds 4^3 = 64, and
  // populations up to 85 use the pool.
  if (k > 5) setsize += static_cast<std::size_t>(std::pow(4.0, std::ceil(std::log(3.0 * k) / std::log(4.0))));
  if (n <= setsize) {
    std::vector<std::size_t> pool(n);
    for (std::size_t i = 0; i < n; ++i) pool[i] = i;
    for (std::size_t i = 0; i < k; ++i) {
      std::size_t j = randbelow(n - i);
      out[i] = pool[j];
      // The last unpicked index fills the hole, keeping the candidates in the first n - i - 1
      // places.
      pool[j] = pool[n - i - 1];
    }
  } else {
    std::unordered_set<std::size_t> selected;
    for (std::size_t i = 0; i < k; ++i) {
      std::size_t j = randbelow(n);
      while (selected.count(j)) j = randbelow(n);
      selected.insert(j);
      out[i] = j;
    }
  }
  return out;
}

// --- SeedSequence and PCG64 ---------------------------------------------------------------

namespace {

constexpr std::uint32_t kInitA = 0x43b0d7e5u, kMultA = 0x931e8875u;
constexpr std::uint32_t kInitB = 0x8b51f9ddu, kMultB = 0x58f38dedu;
constexpr std::uint32_t kMixL = 0xca01f9ddu, kMixR = 0x4973f715u;
constexpr int kXShift = 16;
constexpr std::size_t kPoolSize = 4;

// Advances hash_const for the caller, so equal words hash differently by position and the order of
// calls matters.
std::uint32_t hashmix(std::uint32_t value, std::uint32_t& hash_const) {
  value ^= hash_const;
  hash_const *= kMultA;
  value *= hash_const;
  value ^= value >> kXShift;
  return value;
}

std::uint32_t mix(std::uint32_t x, std::uint32_t y) {
  std::uint32_t r = kMixL * x - kMixR * y;
  r ^= r >> kXShift;
  return r;
}

}  // namespace

std::vector<std::uint32_t> seed_sequence_state(std::span<const std::uint32_t> entropy, std::size_t n_words) {
  std::array<std::uint32_t, kPoolSize> pool{};
  std::uint32_t hc = kInitA;
  // Missing words count as 0, so entropy {5} and {5, 0} give the same state.
  for (std::size_t i = 0; i < kPoolSize; ++i) pool[i] = hashmix(i < entropy.size() ? entropy[i] : 0u, hc);
  for (std::size_t s = 0; s < kPoolSize; ++s) {
    for (std::size_t d = 0; d < kPoolSize; ++d) {
      if (s != d) pool[d] = mix(pool[d], hashmix(pool[s], hc));
    }
  }
  for (std::size_t s = kPoolSize; s < entropy.size(); ++s) {
    for (std::size_t d = 0; d < kPoolSize; ++d) pool[d] = mix(pool[d], hashmix(entropy[s], hc));
  }
  std::vector<std::uint32_t> out(n_words);
  // The running constant keeps outputs apart when the pool is reused, as for words 0 and 4.
  std::uint32_t hb = kInitB;
  for (std::size_t i = 0; i < n_words; ++i) {
    std::uint32_t v = pool[i % kPoolSize];
    v ^= hb;
    hb *= kMultB;
    v *= hb;
    v ^= v >> kXShift;
    out[i] = v;
  }
  return out;
}

namespace {

constexpr unsigned __int128 kPcgMult =
    (static_cast<unsigned __int128>(0x2360ED051FC65DA4ull) << 64) | 0x4385DF649FCCF645ull;

}  // namespace

Pcg64::Pcg64(std::uint64_t seed) {
  std::vector<std::uint32_t> entropy;
  for (std::uint64_t s = seed; s; s >>= 32) entropy.push_back(static_cast<std::uint32_t>(s & 0xFFFFFFFFu));
  if (entropy.empty()) entropy.push_back(0);
  auto w = seed_sequence_state(entropy, 8);
  auto u64 = [&](std::size_t i) { return static_cast<std::uint64_t>(w[2 * i]) | (static_cast<std::uint64_t>(w[2 * i + 1]) << 32); };
  // The first 64-bit value is the high half, although within each value the low 32-bit word comes
  // first.
  unsigned __int128 initstate = (static_cast<unsigned __int128>(u64(0)) << 64) | u64(1);
  unsigned __int128 initseq = (static_cast<unsigned __int128>(u64(2)) << 64) | u64(3);
  // The increment must be odd for the generator to reach its full 2^128 period.
  inc_ = (initseq << 1) | 1u;
  state_ = 0;
  state_ = state_ * kPcgMult + inc_;
  state_ += initstate;
  state_ = state_ * kPcgMult + inc_;
}

std::uint64_t Pcg64::next_u64() {
  state_ = state_ * kPcgMult + inc_;
  std::uint64_t hi = static_cast<std::uint64_t>(state_ >> 64);
  std::uint64_t lo = static_cast<std::uint64_t>(state_);
  std::uint64_t x = hi ^ lo;
  unsigned rot = static_cast<unsigned>(hi >> 58);
  // Rotates right by the top six state bits; the mask keeps the left shift valid when rot is 0.
  return (x >> rot) | (x << ((64 - rot) & 63));
}

double Pcg64::random() { return static_cast<double>(next_u64() >> 11) * (1.0 / 9007199254740992.0); }

std::uint64_t Pcg64::bounded(std::uint64_t n) {
  if (n == 0) throw ValueError("empty range for a bounded draw");
  unsigned __int128 m = static_cast<unsigned __int128>(next_u64()) * n;
  auto low = static_cast<std::uint64_t>(m);
  if (low < n) {
    // This is 2^64 mod n, computed only when low < n to spare the division. For n = 5 it is 1, so
    // just low = 0 is redrawn.
    const std::uint64_t floor = (0 - n) % n;
    while (low < floor) {
      m = static_cast<unsigned __int128>(next_u64()) * n;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

std::vector<std::size_t> Pcg64::permutation(std::size_t n) {
  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i;
  for (std::size_t i = n; i-- > 1;) std::swap(out[i], out[bounded(i + 1)]);
  return out;
}

}  // namespace common
