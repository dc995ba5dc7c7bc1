// NPY members in a ZIP container, as numpy's savez writes them and np.load reads them.
#include "order_flow/pellum/npz.hpp"

#include <zip.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/big_storage.hpp"
#include "common/numbers/numbers.hpp"

namespace pellum::detail {

namespace {

static_assert(std::endian::native == std::endian::little, "the archive writer stores native little-endian arrays");

constexpr char kMagic[] = "\x93NUMPY";
// A member larger than this cannot come from a store (it holds about 1.2 million trades,
// 8 bytes each); a directory that says more is not believed.
constexpr zip_uint64_t kMaxMemberBytes = 256ull << 20;
constexpr std::size_t kMaxHeaderBytes = 65535;

// The NPY 1.0 header of a 1-D array of `n` elements of type `descr`, padded so the data
// starts on a 64-byte boundary.
std::string npy_header(std::string_view descr, std::size_t n) {
  std::string dict = "{'descr': '" + std::string(descr) + "', 'fortran_order': False, 'shape': (" +
                     std::to_string(n) + ",), }";
  const std::size_t unpadded = 10 + dict.size() + 1;
  dict.append((64 - unpadded % 64) % 64, ' ');
  dict += '\n';
  std::string out(kMagic, 6);
  out += '\x01';
  out += '\x00';
  out += static_cast<char>(dict.size() & 0xff);
  out += static_cast<char>((dict.size() >> 8) & 0xff);
  return out + dict;
}

struct ZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

void add_member(zip_t* z, const char* name, const std::string& header, const void* data, std::size_t bytes) {
  zip_buffer_fragment_t parts[2] = {{reinterpret_cast<zip_uint8_t*>(const_cast<char*>(header.data())), header.size()},
                                    {reinterpret_cast<zip_uint8_t*>(const_cast<void*>(data)), bytes}};
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_fragment_create(parts, bytes ? 2 : 1, 0, &error);
  zip_error_fini(&error);
  if (!source) throw std::runtime_error("cannot build an archive member");
  const zip_int64_t index = zip_file_add(z, name, source, ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error(zip_strerror(z));
  }
  if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
    throw std::runtime_error(zip_strerror(z));
  }
}

}  // namespace

void write_npz(const std::filesystem::path& path, const TradeArrays& trades, std::size_t from) {
  const TradeArrays rows = trades.view(from, trades.size());
  const std::size_t n = rows.size();
  int code = 0;
  ZipPtr z(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!z) throw std::runtime_error("cannot open " + path.string() + " for writing");
  // The headers must outlive zip_close, which reads every member then.
  const std::string headers[5] = {npy_header("<i8", n), npy_header("<i8", n), npy_header("<f8", n),
                                  npy_header("<f8", n), npy_header("|i1", n)};
  add_member(z.get(), "a.npy", headers[0], rows.id.data(), n * sizeof(std::int64_t));
  add_member(z.get(), "t.npy", headers[1], rows.t.data(), n * sizeof(std::int64_t));
  add_member(z.get(), "p.npy", headers[2], rows.p.data(), n * sizeof(double));
  add_member(z.get(), "q.npy", headers[3], rows.q.data(), n * sizeof(double));
  add_member(z.get(), "s.npy", headers[4], rows.side.data(), n * sizeof(std::int8_t));
  if (zip_close(z.get()) != 0) throw std::runtime_error(zip_strerror(z.get()));
  z.release();
}


namespace {

enum class Kind { kBool, kSigned, kUnsigned, kFloat };

struct Descr {
  Kind kind = Kind::kSigned;
  std::size_t width = 8;
  bool big_endian = false;
};

// One 1-D array of a member: its element type, length and data bytes.
struct NpyArray {
  Descr descr;
  std::size_t n = 0;
  std::string_view data;
};

std::optional<Descr> parse_descr(std::string_view d) {
  if (d.size() < 3) return std::nullopt;
  Descr out;
  if (d[0] == '>') out.big_endian = true;
  else if (d[0] != '<' && d[0] != '|' && d[0] != '=') return std::nullopt;
  switch (d[1]) {
    case 'b': out.kind = Kind::kBool; break;
    case 'i': out.kind = Kind::kSigned; break;
    case 'u': out.kind = Kind::kUnsigned; break;
    case 'f': out.kind = Kind::kFloat; break;
    default: return std::nullopt;  // objects, complex, text, times, records
  }
  const std::optional<std::int64_t> width = common::parse_integer(d.substr(2));
  if (!width) return std::nullopt;
  out.width = static_cast<std::size_t>(*width);
  const bool fits = out.kind == Kind::kFloat  ? (*width == 4 || *width == 8)
                    : out.kind == Kind::kBool ? *width == 1
                                              : (*width == 1 || *width == 2 || *width == 4 || *width == 8);
  if (!fits) return std::nullopt;
  return out;
}

// The text after `'key':` in a header dictionary (either quote), blanks skipped.
std::optional<std::string_view> dict_value(std::string_view dict, std::string_view key) {
  for (char quote : {'\'', '"'}) {
    const std::string quoted = std::string(1, quote) + std::string(key) + quote;
    std::size_t at = dict.find(quoted);
    if (at == std::string_view::npos) continue;
    at += quoted.size();
    while (at < dict.size() && dict[at] == ' ') ++at;
    if (at >= dict.size() || dict[at] != ':') return std::nullopt;
    ++at;
    while (at < dict.size() && dict[at] == ' ') ++at;
    return dict.substr(at);
  }
  return std::nullopt;
}

std::optional<std::string_view> quoted_text(std::string_view v) {
  if (v.empty() || (v[0] != '\'' && v[0] != '"')) return std::nullopt;
  const std::size_t end = v.find(v[0], 1);
  if (end == std::string_view::npos) return std::nullopt;
  return v.substr(1, end - 1);
}

// The one length of a shape "(n,)"; nullopt for any other number of dimensions.
std::optional<std::size_t> one_dimension(std::string_view v) {
  if (v.empty() || v[0] != '(') return std::nullopt;
  const std::size_t close = v.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = v.substr(1, close - 1);
  while (!inner.empty() && (inner.back() == ' ' || inner.back() == ',')) inner.remove_suffix(1);
  if (inner.find(',') != std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> n = common::parse_integer(inner);
  if (!n || *n < 0) return std::nullopt;
  return static_cast<std::size_t>(*n);
}

std::optional<NpyArray> parse_npy(std::string_view bytes) {
  if (bytes.size() < 10 || bytes.substr(0, 6) != std::string_view(kMagic, 6)) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
  const unsigned major = static_cast<unsigned char>(bytes[6]);
  std::size_t header_len = 0;
  std::size_t start = 0;
  if (major == 1) {
    header_len = byte(8) | byte(9) << 8;
    start = 10;
  } else if (major == 2 || major == 3) {
    if (bytes.size() < 12) return std::nullopt;
    header_len = byte(8) | byte(9) << 8 | byte(10) << 16 | byte(11) << 24;
    start = 12;
  } else {
    return std::nullopt;
  }
  if (header_len > kMaxHeaderBytes || header_len > bytes.size() - start) return std::nullopt;
  const std::string_view dict = bytes.substr(start, header_len);
  const auto descr_text = dict_value(dict, "descr");
  const auto shape_text = dict_value(dict, "shape");
  if (!descr_text || !shape_text) return std::nullopt;
  const auto descr_name = quoted_text(*descr_text);
  const auto descr = descr_name ? parse_descr(*descr_name) : std::nullopt;
  const auto n = one_dimension(*shape_text);
  if (!descr || !n) return std::nullopt;
  const std::string_view data = bytes.substr(start + header_len);
  if (*n > data.size() / descr->width) return std::nullopt;  // the shape says more than is stored
  return NpyArray{*descr, *n, data.substr(0, *n * descr->width)};
}

// One element as an integer (exact) or a float, whichever the array holds.
struct Element {
  bool is_float = false;
  bool too_big = false;  // an unsigned value past the int64 range
  std::int64_t whole = 0;
  double real = 0.0;
};

Element element(const NpyArray& a, std::size_t i) {
  const std::size_t w = a.descr.width;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data.data()) + i * w;
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < w; ++k) {
    const std::size_t shift = a.descr.big_endian ? (w - 1 - k) * 8 : k * 8;
    bits |= static_cast<std::uint64_t>(p[k]) << shift;
  }
  Element e;
  switch (a.descr.kind) {
    case Kind::kBool:
      e.whole = bits != 0;
      break;
    case Kind::kUnsigned:
      e.too_big = bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      e.whole = static_cast<std::int64_t>(bits);
      break;
    case Kind::kSigned: {
      const std::size_t unused = 64 - w * 8;
      e.whole = unused ? static_cast<std::int64_t>(bits << unused) >> unused : static_cast<std::int64_t>(bits);
      break;
    }
    case Kind::kFloat:
      e.is_float = true;
      e.real = w == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                      : std::bit_cast<double>(bits);
      break;
  }
  return e;
}

// The value in T, as numpy's astype would give it where that is exact; nullopt where it
// would not fit (NaN or a value out of range for an integer type).
template <class T>
std::optional<T> as(const Element& e) {
  if constexpr (std::is_same_v<T, double>) {
    return e.is_float ? e.real : e.too_big ? static_cast<double>(static_cast<std::uint64_t>(e.whole))
                                           : static_cast<double>(e.whole);
  } else {
    if (e.too_big) return std::nullopt;
    std::int64_t v = e.whole;
    if (e.is_float) {
      const std::optional<std::int64_t> cut = common::to_int64(e.real);
      if (!cut) return std::nullopt;
      v = *cut;
    }
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(v);
  }
}

template <class T>
std::optional<Column<T>> column_of(const NpyArray& a) {
  const bool native = a.descr.width == sizeof(T) && !a.descr.big_endian &&
                      (std::is_same_v<T, double> ? a.descr.kind == Kind::kFloat : a.descr.kind == Kind::kSigned);
  bool ok = true;
  Column<T> out = Column<T>::build(a.n, [&](std::span<T> values) {
    if (native) {
      if (a.n) std::memcpy(values.data(), a.data.data(), a.n * sizeof(T));
      return;
    }
    for (std::size_t i = 0; i < a.n && ok; ++i) {
      const std::optional<T> v = as<T>(element(a, i));
      if (!v) ok = false;
      else values[i] = *v;
    }
  });
  if (!ok) return std::nullopt;
  return out;
}

// The bytes of member `name`, read whole and checked against its CRC; nullopt when it is
// missing, states a size no store writes, or does not read back as stated.
// A member's bytes in storage of their own (not zeroed first: they are read over at once).
struct Bytes {
  std::shared_ptr<void> storage;
  std::size_t size = 0;
  std::string_view view() const { return {static_cast<const char*>(storage.get()), size}; }
};

std::optional<Bytes> member_bytes(zip_t* z, const char* name) {
  const zip_int64_t index = zip_name_locate(z, name, 0);
  zip_stat_t st;
  if (index < 0 || zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0) return std::nullopt;
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxMemberBytes) return std::nullopt;
  if ((st.valid & ZIP_STAT_COMP_METHOD) && (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_method == ZIP_CM_STORE &&
      st.comp_size != st.size) {
    return std::nullopt;
  }
  zip_file_t* file = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
  if (!file) return std::nullopt;
  Bytes out{common::allocate_storage(st.size), st.size};
  char* at = static_cast<char*>(out.storage.get());
  zip_uint64_t got = 0;
  while (got < st.size) {
    const zip_int64_t n = zip_fread(file, at + got, st.size - got);
    if (n <= 0) break;
    got += static_cast<zip_uint64_t>(n);
  }
  char extra = 0;
  // Reading on to the end makes libzip compare the CRC; more data than stated fails too.
  const zip_int64_t tail = got == st.size ? zip_fread(file, &extra, 1) : -1;
  zip_fclose(file);
  if (got != st.size || tail != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<TradeArrays> read_npz(const std::filesystem::path& path) {
  int code = 0;
  ZipPtr z(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!z) return std::nullopt;
  std::optional<Bytes> raw[5];
  const char* names[5] = {"a.npy", "t.npy", "p.npy", "q.npy", "s.npy"};
  std::optional<NpyArray> npy[5];
  for (int i = 0; i < 5; ++i) {
    raw[i] = member_bytes(z.get(), names[i]);
    if (!raw[i]) return std::nullopt;
    npy[i] = parse_npy(raw[i]->view());
    if (!npy[i]) return std::nullopt;
  }
  z.reset();
  auto id = column_of<std::int64_t>(*npy[0]);
  auto t = column_of<std::int64_t>(*npy[1]);
  auto p = column_of<double>(*npy[2]);
  auto q = column_of<double>(*npy[3]);
  auto s = column_of<std::int8_t>(*npy[4]);
  if (!id || !t || !p || !q || !s) return std::nullopt;
  return TradeArrays{std::move(*id), std::move(*t), std::move(*p), std::move(*q), std::move(*s)};
}

}  // namespace pellum::detail
