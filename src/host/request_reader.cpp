#include "host/request_reader.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>
#include <new>

#include <boost/asio/buffer.hpp>
// GCC flags a boost::optional inside Beast's parser as maybe unset once it is inlined; the
// value is always set where it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <fmt/format.h>

#include "host/http_text.hpp"

namespace host {

namespace http = boost::beast::http;
using boost::beast::string_view;
using boost::system::error_code;

namespace {

constexpr std::string_view kNotHttp = "The request could not be read as HTTP.";
constexpr std::string_view kNotWhole = "The request body could not be read whole.";
// A chunk-size line with its extensions; far longer than any client writes.
constexpr std::size_t kChunkLineLimit = 4096;
// What a field costs the parser beyond its line's bytes (one allocation holds its element and
// the line): 64 to 80 by the line's length with mallinfo2 on glibc 2.36 and Beast 1.74; the most.
constexpr std::size_t kFieldOverhead = 80;

std::string head_too_large(std::size_t limit) {
  return fmt::format("The request's head and trailers are larger than the limit of {} bytes.", limit);
}

std::string too_many_fields(std::size_t limit) {
  return fmt::format("The request's head has more than {} fields.", limit);
}

// True when the codings of every Transfer-Encoding field together are "chunked" alone: a
// coding the host does not undo must not be taken as a plain body.
bool chunked_alone(const std::vector<std::string>& fields) {
  const auto codings = list_elements(fields);
  return codings.size() == 1 && equals_nocase(codings.front(), "chunked");
}

// NUL, a CR not ending its line and the other control bytes have no place in a chunk
// extension or a trailer (a tab may stand between words).
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string body_too_large(std::size_t limit) {
  return fmt::format("The request body is larger than the limit of {} bytes.", limit);
}

// Beast's parser for a head, keeping it as http::request_parser does, but counting the fields
// as they come: the field past the limit stops it before it is kept, so an unfinished head
// never holds more, however much of it one read brings.
struct RequestReader::Head final : http::basic_parser<true> {
 public:
  explicit Head(std::size_t field_limit) : field_limit_(field_limit) {
    eager(false);
    body_limit(std::numeric_limits<std::uint64_t>::max());  // the body's limit is checked apart
  }

  const http::request<http::empty_body>& get() const { return req_; }
  // The fields parsed so far; one past the limit when the head has too many.
  std::size_t fields() const { return fields_; }

  std::size_t taken = 0;  // the head's bytes the parser used

 private:
  void on_request_impl(http::verb method, string_view method_text, string_view target, int version,
                       error_code&) override {
    req_.target(target);
    if (method == http::verb::unknown) {
      req_.method_string(method_text);
    } else {
      req_.method(method);
    }
    req_.version(static_cast<unsigned>(version));
  }
  void on_response_impl(int, string_view, int, error_code&) override {}  // a request has no status line
  void on_field_impl(http::field name, string_view name_text, string_view value, error_code& ec) override {
    if (++fields_ > field_limit_) {
      ec = http::error::header_limit;
      return;
    }
    req_.insert(name, name_text, value);
  }
  void on_header_impl(error_code&) override {}
  // The reader takes bodies itself: the parser is not eager, stops at the head's end and is
  // dropped there, so it never reaches a body.
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code& ec) override {
    ec = http::error::unexpected_body;
  }
  std::size_t on_body_impl(string_view, error_code& ec) override {
    ec = http::error::unexpected_body;
    return 0;
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override { ec = http::error::unexpected_body; }
  std::size_t on_chunk_body_impl(std::uint64_t, string_view, error_code& ec) override {
    ec = http::error::unexpected_body;
    return 0;
  }
  void on_finish_impl(error_code&) override {}

  std::size_t field_limit_;
  std::size_t fields_ = 0;
  http::request<http::empty_body> req_;
};

RequestReader::RequestReader(ReaderLimits limits)
    : limits_(limits), parser_(std::make_unique<Head>(limits.fields)) {}

RequestReader::~RequestReader() = default;

std::size_t RequestReader::held_bytes() const {
  return parser_ ? parser_->taken + parser_->fields() * kFieldOverhead : 0;
}

void RequestReader::fail(int status, std::string sentence) {
  phase_ = Phase::kFault;
  fault_ = ReadFault{status, std::move(sentence)};
  parser_.reset();
  std::string().swap(body_);
  std::string().swap(line_);
}

std::size_t RequestReader::fail_read(int status, std::string sentence) {
  fail(status, std::move(sentence));
  return 0;
}

std::size_t RequestReader::feed(std::string_view in) {
  switch (phase_) {
    case Phase::kHead:
      return feed_head(in);
    case Phase::kBody:
      if (framing_ == BodyFraming::kChunked) return feed_chunked(in);
      {
        const std::size_t n = std::min(in.size(), remaining());
        body_.append(in.data(), n);
        if (remaining() == 0) phase_ = Phase::kDone;
        return n;
      }
    default:
      return 0;
  }
}

// Beast's parser takes a head in steps: what it used of one read (the request line, whole
// fields) is gone, and the next read goes on from there. The head's limit counts every step.
std::size_t RequestReader::feed_head(std::string_view in) {
  const std::size_t blank = skip_empty_lines(in);
  if (phase_ == Phase::kFault || !head_started_) return blank;
  in.remove_prefix(blank);
  error_code ec;
  std::size_t used = 0;
  try {
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(
        limits_.head - head_bytes_, std::numeric_limits<std::uint32_t>::max())));
    used = parser_->put(boost::asio::buffer(in.data(), in.size()), ec);
  } catch (const std::bad_alloc&) {
    throw;  // the host's want of memory, not the request's fault
  } catch (const std::exception&) {
    // Beast throws for a field it cannot hold; the head limit should stop it first.
    return fail_read(431, head_too_large(limits_.head));
  }
  head_bytes_ += used;
  parser_->taken += used;
  if (parser_->fields() > limits_.fields) return fail_read(431, too_many_fields(limits_.fields));
  if (ec == http::error::need_more) {
    if (head_bytes_ + (in.size() - used) >= limits_.head) return fail_read(431, head_too_large(limits_.head));
    return blank + used;
  }
  // Beast holds its start line and its fields to the limit apart; the limit is the whole head's.
  if (ec == http::error::header_limit || head_bytes_ > limits_.head) return fail_read(431, head_too_large(limits_.head));
  if (ec || !parser_->is_header_done()) return fail_read(400, std::string(kNotHttp));
  take_head();
  return phase_ == Phase::kFault ? 0 : blank + used;
}

// The values the host checks and the body's framing, from a head parsed whole; the parser
// goes then, and with it the head's memory.
void RequestReader::take_head() {
  const auto& req = parser_->get();
  fields_.method = std::string(req.method_string());
  fields_.target = std::string(req.target());
  fields_.version = static_cast<int>(req.version());
  fields_.keep_alive = req.keep_alive();
  std::vector<std::string> transfer;
  for (const auto& f : req) {
    std::vector<std::string>* into = nullptr;
    switch (f.name()) {
      case http::field::host: into = &fields_.hosts; break;
      case http::field::origin: into = &fields_.origins; break;
      case http::field::content_type: into = &fields_.content_types; break;
      case http::field::content_encoding: into = &fields_.content_encodings; break;
      case http::field::expect: into = &fields_.expects; break;
      case http::field::transfer_encoding: into = &transfer; break;
      default: break;
    }
    if (into) into->emplace_back(f.value());
  }
  if (!transfer.empty()) {
    // An HTTP/1.0 peer may not know chunked framing: its body's end cannot be trusted.
    if (req.version() < 11) return fail(400, "A request of HTTP/1.0 cannot carry a Transfer-Encoding.");
    if (!chunked_alone(transfer) || !parser_->chunked()) {
      return fail(400, "The request's Transfer-Encoding must be chunked alone.");
    }
    framing_ = BodyFraming::kChunked;
  } else if (const auto length = parser_->content_length(); length && *length > 0) {
    framing_ = BodyFraming::kLength;
    announced_ = *length;
  }
  parser_.reset();
  phase_ = Phase::kHeadDone;
}

// Empty lines before a request line are passed over (a client may end its last body with an
// extra CRLF); they count against the head's limit.
std::size_t RequestReader::skip_empty_lines(std::string_view in) {
  if (head_started_) return 0;
  std::size_t n = 0;
  while (n < in.size()) {
    if (in[n] == '\n') {
      ++n;
    } else if (in[n] == '\r' && n + 1 < in.size() && in[n + 1] == '\n') {
      n += 2;
    } else {
      break;
    }
  }
  head_bytes_ += n;
  if (head_bytes_ >= limits_.head) return fail_read(431, head_too_large(limits_.head));
  // A CR alone at the end may be the start of one more empty line.
  if (n < in.size() && !(in[n] == '\r' && n + 1 == in.size())) head_started_ = true;
  return n;
}

void RequestReader::start_body() {
  if (phase_ != Phase::kHeadDone) return;
  if (framing_ == BodyFraming::kNone) {
    phase_ = Phase::kDone;
    return;
  }
  if (framing_ == BodyFraming::kLength) {
    if (announced_ > limits_.max_body) return fail(413, body_too_large(limits_.max_body));
    want_ = static_cast<std::size_t>(announced_);
    // Only address space: pages are touched as the bytes arrive, so a head that announces a
    // large body and sends nothing costs no memory.
    body_.reserve(want_);
  }
  phase_ = Phase::kBody;
}

std::span<char> RequestReader::room(std::size_t most) {
  if (phase_ != Phase::kBody || framing_ != BodyFraming::kLength) return {};
  const std::size_t have = body_.size();
  const std::size_t n = std::min(most, remaining());
  room_at_ = have;
  body_.resize(have + n);
  return {body_.data() + have, n};
}

void RequestReader::wrote(std::size_t n) {
  if (phase_ != Phase::kBody || framing_ != BodyFraming::kLength) return;
  // room() sized the body for what might come; what did not come is cut off again.
  body_.resize(std::min(body_.size(), room_at_ + n));
  if (remaining() == 0) phase_ = Phase::kDone;
}

std::string RequestReader::take_body() {
  std::string out = std::move(body_);
  body_.clear();
  return out;
}

// chunk = chunk-size [ ext ] CRLF data CRLF; last-chunk 0 CRLF; trailer lines; CRLF.
std::size_t RequestReader::feed_chunked(std::string_view in) {
  std::size_t pos = 0;
  while (pos < in.size() && phase_ == Phase::kBody) {
    if (chunk_ == Chunk::kData) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left_, in.size() - pos));
      if (body_.size() + n > body_.capacity()) body_.reserve(std::max(body_.capacity() * 2, body_.size() + n));
      body_.append(in.data() + pos, n);
      pos += n;
      chunk_left_ -= n;
      if (chunk_left_ == 0) chunk_ = Chunk::kDataEnd;
      continue;
    }
    // A line: the chunk's size, the CRLF after its data, or a trailer.
    const std::size_t lf = in.find('\n', pos);
    const std::size_t take = (lf == std::string_view::npos ? in.size() : lf + 1) - pos;
    const std::size_t line_limit =
        chunk_ == Chunk::kTrailer ? limits_.head - std::min(limits_.head, head_bytes_) : kChunkLineLimit;
    if (line_.size() + take > line_limit) {
      return chunk_ == Chunk::kTrailer ? fail_read(431, head_too_large(limits_.head))
                                       : fail_read(400, std::string(kNotWhole));
    }
    line_.append(in.data() + pos, take);
    pos += take;
    if (lf == std::string_view::npos) break;
    if (line_.size() < 2 || line_[line_.size() - 2] != '\r') return fail_read(400, std::string(kNotWhole));
    const std::string_view line(line_.data(), line_.size() - 2);
    bool ok = true;
    switch (chunk_) {
      case Chunk::kSizeLine: ok = chunk_size_line(line); break;
      case Chunk::kDataEnd:
        ok = line.empty();
        chunk_ = Chunk::kSizeLine;
        break;
      case Chunk::kTrailer:
        head_bytes_ += line_.size();
        ok = trailer_line(line);
        break;
      case Chunk::kData: break;
    }
    line_.clear();
    if (phase_ == Phase::kFault) return 0;
    if (!ok) return fail_read(400, std::string(kNotWhole));
  }
  return pos;
}

bool RequestReader::chunk_size_line(std::string_view line) {
  std::uint64_t size = 0;
  std::size_t digits = 0;
  while (digits < line.size() && hex_digit(line[digits]) >= 0) {
    if (size > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
      fail(413, body_too_large(limits_.max_body));
      return false;
    }
    size = size * 16 + static_cast<std::uint64_t>(hex_digit(line[digits]));
    ++digits;
  }
  if (digits == 0) return false;
  const std::string_view rest = trim_spaces(line.substr(digits));
  if ((!rest.empty() && rest.front() != ';') || has_control(rest)) return false;
  if (size > limits_.max_body - body_.size()) {
    fail(413, body_too_large(limits_.max_body));
    return false;
  }
  chunk_left_ = size;
  chunk_ = size == 0 ? Chunk::kTrailer : Chunk::kData;
  return true;
}

bool RequestReader::trailer_line(std::string_view line) {
  if (line.empty()) {
    phase_ = Phase::kDone;
    std::string().swap(line_);
    return true;
  }
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos || has_control(line)) return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), is_token_char);
}

}  // namespace host
