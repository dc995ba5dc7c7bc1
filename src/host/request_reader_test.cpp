// The request reader on whole and byte-by-byte input: the same body or the same fault either
// way, and nothing past the request is taken.
#include "host/request_reader.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numbers/rng.hpp"

namespace {

using host::RequestReader;

// Sees the reader after each feed, with how many bytes of the text it was handed so far.
using Watch = std::function<void(const RequestReader&, std::size_t given)>;

struct Outcome {
  int status = 200;  // 200 for a body read whole
  std::string body;
  std::size_t used = 0;
};

// Feeds `text` cut at `cuts`, one read after another (the rest in one), keeping what the
// reader leaves unused, as a connection does.
Outcome read_split(const std::string& text, const std::vector<std::size_t>& cuts, host::ReaderLimits limits = {},
                   const Watch& watch = {}) {
  RequestReader reader(limits);
  std::string pending;
  std::size_t used = 0, next = 0, at = 0;
  while (true) {
    if (reader.phase() == RequestReader::Phase::kFault) return {reader.fault().status, reader.fault().sentence, used};
    if (reader.phase() == RequestReader::Phase::kDone) return {200, reader.take_body(), used};
    if (reader.phase() == RequestReader::Phase::kHeadDone) {
      reader.start_body();
      continue;
    }
    const auto before = reader.phase();
    const std::size_t n = reader.feed(pending);
    if (watch) watch(reader, at);
    pending.erase(0, n);
    used += n;
    if (n > 0 || reader.phase() != before) continue;
    if (at == text.size()) return {0, "incomplete", used};
    const std::size_t end = next < cuts.size() ? std::min(text.size(), cuts[next++]) : text.size();
    pending += text.substr(at, end - at);
    at = end;
  }
}

std::vector<std::size_t> cuts_every(std::size_t bytes, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = bytes; at < size; at += bytes) cuts.push_back(at);
  return cuts;
}

// Feeds `text` in reads of `bytes` bytes.
Outcome read(const std::string& text, std::size_t bytes, host::ReaderLimits limits = {}, const Watch& watch = {}) {
  return read_split(text, cuts_every(bytes, text.size()), limits, watch);
}

struct Split {
  std::string how;
  std::vector<std::size_t> cuts;
};

// Whole, a byte at a time, in reads of 7 bytes and in reads of random sizes (the same each run).
std::vector<Split> splits_of(std::size_t size) {
  common::Mt19937 random(static_cast<std::int64_t>(size));
  std::vector<std::size_t> random_cuts;
  for (std::size_t at = 0; (at += static_cast<std::size_t>(random.randint(1, 64))) < size;) random_cuts.push_back(at);
  return {{"whole", {}}, {"a byte at a time", cuts_every(1, size)}, {"reads of 7 bytes", cuts_every(7, size)},
          {"reads of random sizes", random_cuts}};
}

// `count` fields of the smallest kind: a name and no value.
std::string small_fields(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "a:\r\n";
  return out;
}

const std::string kPlain = "POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t\r\nContent-Length: 2\r\n\r\n[]";
const std::string kHead = "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";

// Framing as HTTP/1.1 has it, the same whole, byte by byte or in reads of any size.
TEST(RequestReader, FramingWholeOrInReads) {
  const std::string fields = "Host: a\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::string text;
    int status;
    std::string body;
  } cases[] = {
      {"two chunks", kHead + "2\r\n[]\r\n3\r\nabc\r\n0\r\n\r\n", 200, "[]abc"},
      {"upper-case size, extension", kHead + "A;name=v\r\n0123456789\r\n0\r\n\r\n", 200, "0123456789"},
      {"trailers", kHead + "1\r\nz\r\n0\r\nX-One: 1\r\nX-Two: 2\r\n\r\n", 200, "z"},
      {"no size", kHead + "\r\nab\r\n0\r\n\r\n", 400, "The request body could not be read whole."},
      {"size not hex", kHead + "g\r\nab\r\n0\r\n\r\n", 400, "The request body could not be read whole."},
      {"bare line feed", kHead + "2\n[]\r\n0\r\n\r\n", 400, "The request body could not be read whole."},
      {"data longer than its size", kHead + "2\r\n[]x\r\n0\r\n\r\n", 400, "The request body could not be read whole."},
      {"trailer without a colon", kHead + "0\r\nnot a field\r\n\r\n", 400, "The request body could not be read whole."},
      {"size past 64 bits", kHead + "1ffffffffffffffff\r\n", 413, "The request body is larger than the limit of 100 bytes."},
      {"chunks past the limit", kHead + "40\r\n" + std::string(64, 'a') + "\r\n40\r\n", 413,
       "The request body is larger than the limit of 100 bytes."},
      {"trailer past the head limit", kHead + "0\r\nX: " + std::string(200, 'a') + "\r\n\r\n", 431,
       "The request's head and trailers are larger than the limit of 256 bytes."},
      {"gzip then chunked", "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400,
       "The request's Transfer-Encoding must be chunked alone."},
      {"chunked in two fields", "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400,
       "The request could not be read as HTTP."},
      {"a plain body past a parser's default limit", "POST /x HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", 413,
       "The request body is larger than the limit of 100 bytes."},
      {"head past its limit", "POST /x HTTP/1.1\r\nX: " + std::string(300, 'a') + "\r\n\r\n", 431,
       "The request's head and trailers are larger than the limit of 256 bytes."},
      {"plain body", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloNEXT", 200, "hello"},
      {"plain body over the limit", "POST /x HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413,
       "The request body is larger than the limit of 100 bytes."},
      {"not http", "NOT HTTP AT ALL\r\n\r\n", 400, "The request could not be read as HTTP."},
      {"empty lines before the request line", "\r\n\r\n" + kPlain, 200, "[]"},
      {"a bare line feed before it", "\n" + kPlain, 200, "[]"},
      {"empty lines past the head limit", std::string(300, '\n') + kPlain, 431,
       "The request's head and trailers are larger than the limit of 256 bytes."},
      {"HTTP/1.0 with chunked", "POST /x HTTP/1.0\r\n" + fields + "2\r\n[]\r\n0\r\n\r\n", 400,
       "A request of HTTP/1.0 cannot carry a Transfer-Encoding."},
      {"HTTP/1.0 with a length", "POST /x HTTP/1.0\r\nContent-Length: 2\r\n\r\n[]", 200, "[]"},
      {"chunk extension with a quoted value", "POST /x HTTP/1.1\r\n" + fields + "2;a=\"b c\"\r\n[]\r\n0\r\n\r\n", 200, "[]"},
      {"chunk extension with NUL", "POST /x HTTP/1.1\r\n" + fields + "2;a=" + std::string(1, '\0') + "\r\n[]\r\n0\r\n\r\n", 400,
       "The request body could not be read whole."},
      {"chunk extension with a bare CR", "POST /x HTTP/1.1\r\n" + fields + "2;a\rb\r\n[]\r\n0\r\n\r\n", 400,
       "The request body could not be read whole."},
      {"trailer with NUL", "POST /x HTTP/1.1\r\n" + fields + "0\r\nX: a" + std::string(1, '\0') + "\r\n\r\n", 400,
       "The request body could not be read whole."},
      {"trailer with a tab", "POST /x HTTP/1.1\r\n" + fields + "0\r\nX:\ta\r\n\r\n", 200, ""},
      {"fields to the field limit", "POST /x HTTP/1.1\r\nContent-Length: 2\r\n" + small_fields(7) + "\r\n[]", 200, "[]"},
      {"a field past the field limit", "POST /x HTTP/1.1\r\nContent-Length: 2\r\n" + small_fields(8) + "\r\n[]", 431,
       "The request's head has more than 8 fields."},
      {"trailers are not fields of the head", kHead + "0\r\n" + small_fields(10) + "\r\n", 200, ""},
  };
  const host::ReaderLimits limits{256, 100, 8};
  for (const auto& c : cases) {
    for (const auto& split : splits_of(c.text.size())) {
      const Outcome got = read_split(c.text, split.cuts, limits);
      EXPECT_EQ(got.status, c.status) << c.what << ", " << split.how << ": " << got.body;
      EXPECT_EQ(got.body, c.body) << c.what << ", " << split.how;
    }
  }
}

// A head may come in reads of any size: the request line alone, a field cut anywhere, the CRLF
// that ends it cut in two, a first read of one page and the rest.
TEST(RequestReader, HeadSplitAnywhereIsReadTheSame) {
  for (std::size_t cut = 1; cut < kPlain.size(); ++cut) {
    const Outcome got = read_split(kPlain, {cut});
    EXPECT_EQ(got.status, 200) << "cut at " << cut << ": " << got.body;
    EXPECT_EQ(got.body, "[]") << "cut at " << cut;
    EXPECT_EQ(got.used, kPlain.size()) << "cut at " << cut;
  }
  for (const std::size_t field : {8000, 60000}) {
    const std::string text = "POST /x HTTP/1.1\r\nHost: a\r\nX-Pad: " + std::string(field, 'a') + "\r\nContent-Length: 1\r\n\r\nz";
    for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{4032}, {4032, 4032 + 16384, 4032 + 32768}, {17, 18}}) {
      const Outcome got = read_split(text, cuts);
      EXPECT_EQ(got.status, 200) << field << "-byte field, first cut " << cuts.front() << ": " << got.body;
      EXPECT_EQ(got.body, "z") << field;
    }
  }
  // Past the limit however it comes.
  const std::string over = "POST /x HTTP/1.1\r\nX: " + std::string(host::HEAD_LIMIT, 'a') + "\r\n\r\n";
  for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{}, {4032}, {20, 40000}}) {
    EXPECT_EQ(read_split(over, cuts).status, 431) << "first cut " << (cuts.empty() ? 0 : cuts.front());
  }
}

// The host's own limit on fields, however the head comes.
TEST(RequestReader, HeadOfAsManyFieldsAsTheLimit) {
  struct Case {
    std::size_t fields;
    int status;
    std::string body;
  } cases[] = {
      {host::HEAD_FIELDS_LIMIT, 200, "[]"},
      {host::HEAD_FIELDS_LIMIT + 1, 431, "The request's head has more than 100 fields."},
  };
  for (const auto& c : cases) {
    const std::string text = "POST /x HTTP/1.1\r\nContent-Length: 2\r\n" + small_fields(c.fields - 1) + "\r\n[]";
    for (const auto& split : splits_of(text.size())) {
      const Outcome got = read_split(text, split.cuts);
      EXPECT_EQ(got.status, c.status) << c.fields << " fields, " << split.how << ": " << got.body;
      EXPECT_EQ(got.body, c.body) << c.fields << " fields, " << split.how;
    }
  }
}

// Each field costs the parser an element of its own, many times the bytes of a small field:
// the field limit, kept while the head arrives, is what bounds an unfinished head.
TEST(RequestReader, UnfinishedHeadHoldsNoMoreThanItsLimits) {
  constexpr std::size_t kElementAllowance = 128;  // an element costs 64 to 80 bytes here
  const std::size_t bound = host::HEAD_LIMIT + host::HEAD_FIELDS_LIMIT * kElementAllowance;
  // The smallest fields filling the byte limit: 16,250 of them would hold over 1 MB.
  const std::string many = "GET / HTTP/1.1\r\n" + small_fields(16250);
  ASSERT_LT(many.size(), host::HEAD_LIMIT);
  std::size_t most = 0, given_at_fault = 0;
  const Outcome got = read(many + "\r\n", 4096, {}, [&](const RequestReader& reader, std::size_t given) {
    most = std::max(most, reader.held_bytes());
    if (reader.phase() == RequestReader::Phase::kFault && given_at_fault == 0) given_at_fault = given;
  });
  EXPECT_EQ(got.status, 431);
  EXPECT_EQ(got.body, "The request's head has more than 100 fields.");
  EXPECT_EQ(given_at_fault, 4096u) << "the head's first read already has too many fields";
  EXPECT_LE(most, bound);

  // Large fields to both limits, one 4 KiB read after another: held while unfinished, let go
  // once the head is done.
  const std::string pad = "X-Pad: " + std::string((host::HEAD_LIMIT - 1000) / host::HEAD_FIELDS_LIMIT, 'a') + "\r\n";
  std::string large = "POST /x HTTP/1.1\r\nContent-Length: 1\r\n";
  for (std::size_t i = 1; i < host::HEAD_FIELDS_LIMIT; ++i) large += pad;
  ASSERT_LT(large.size() + 2, host::HEAD_LIMIT);
  std::size_t most_large = 0;
  bool done_holds_nothing = false;
  const Outcome read_large = read(large + "\r\nz", 4096, {}, [&](const RequestReader& reader, std::size_t) {
    most_large = std::max(most_large, reader.held_bytes());
    if (reader.phase() == RequestReader::Phase::kHeadDone) done_holds_nothing = reader.held_bytes() == 0;
  });
  EXPECT_EQ(read_large.status, 200) << read_large.body;
  EXPECT_GE(most_large, 4096 - pad.size()) << "the first read's whole fields";
  EXPECT_LE(most_large, bound);
  EXPECT_TRUE(done_holds_nothing);
}

// What an unfinished head reports holding counts its fields' elements, not only its bytes.
TEST(RequestReader, HeldBytesCountEachField) {
  RequestReader reader({});
  const std::string text = "GET / HTTP/1.1\r\n" + small_fields(host::HEAD_FIELDS_LIMIT);
  EXPECT_EQ(reader.held_bytes(), 0u);
  // A field is known whole at the next line's first byte (a folded field goes on there): here
  // the CR that starts the head's end, left for the next feed.
  ASSERT_EQ(reader.feed(text + "\r"), text.size());
  ASSERT_EQ(reader.phase(), RequestReader::Phase::kHead);
  EXPECT_GE(reader.held_bytes(), text.size() + host::HEAD_FIELDS_LIMIT * 64);
  EXPECT_EQ(reader.feed("\r\n"), 2u);
  ASSERT_EQ(reader.phase(), RequestReader::Phase::kHeadDone);
  EXPECT_EQ(reader.held_bytes(), 0u);

  RequestReader refused({});
  refused.feed(text + "a:\r\n\r");
  ASSERT_EQ(refused.phase(), RequestReader::Phase::kFault);
  EXPECT_EQ(refused.held_bytes(), 0u);
}

TEST(RequestReader, StopsAtTheEndOfItsRequest) {
  const std::string first = kHead + "1\r\na\r\n0\r\n\r\n";
  const Outcome got = read(first + "POST /next HTTP/1.1\r\n\r\n", first.size() + 30);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.used, first.size());
}

TEST(RequestReader, HeadFieldsAreKeptEveryOne) {
  RequestReader reader({});
  const std::string text =
      "POST /a?b HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1:1\r\nOrigin: http://evil.example\r\n"
      "Content-Encoding: identity\r\nContent-Encoding: gzip\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(reader.feed(text), text.size());
  ASSERT_EQ(reader.phase(), RequestReader::Phase::kHeadDone);
  EXPECT_EQ(reader.head().target, "/a?b");
  EXPECT_EQ(reader.head().hosts, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(reader.head().origins, (std::vector<std::string>{"http://127.0.0.1:1", "http://evil.example"}));
  EXPECT_EQ(reader.head().content_encodings, (std::vector<std::string>{"identity", "gzip"}));
  EXPECT_TRUE(reader.head().keep_alive);
  reader.start_body();
  EXPECT_EQ(reader.phase(), RequestReader::Phase::kDone);
}

// A plain body read into place touches no more than what came.
TEST(RequestReader, PlainBodyGrowsAsItsBytesArrive) {
  RequestReader reader({host::HEAD_LIMIT, 64u << 20});
  const std::string head = "POST /x HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n";
  ASSERT_EQ(reader.feed(head), head.size());
  reader.start_body();
  ASSERT_EQ(reader.phase(), RequestReader::Phase::kBody);
  EXPECT_EQ(reader.body_bytes(), 0u);
  auto room = reader.room(1000);
  ASSERT_EQ(room.size(), 1000u);
  room[0] = 'x';
  reader.wrote(1);
  EXPECT_EQ(reader.body_bytes(), 1u);
  EXPECT_EQ(reader.remaining(), (64u << 20) - 1);
}

}  // namespace
