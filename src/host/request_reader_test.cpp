// The request reader on whole and byte-by-byte input: the same body or the same fault either
// way, and nothing past the request is taken.
#include "host/request_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using host::RequestReader;

struct Outcome {
  int status = 200;  // 200 for a body read whole
  std::string body;
  std::size_t used = 0;
};

// Feeds `text` in the given pieces, one after another (the rest in one), keeping what the
// reader leaves unused, as a connection does.
Outcome read_split(const std::string& text, const std::vector<std::size_t>& cuts, host::ReaderLimits limits = {}) {
  RequestReader reader(limits);
  std::string pending;
  std::size_t used = 0, piece = 0, at = 0;
  while (true) {
    if (reader.phase() == RequestReader::Phase::kFault) return {reader.fault().status, reader.fault().sentence, used};
    if (reader.phase() == RequestReader::Phase::kDone) return {200, reader.take_body(), used};
    if (reader.phase() == RequestReader::Phase::kHeadDone) {
      reader.start_body();
      continue;
    }
    const auto before = reader.phase();
    const std::size_t n = reader.feed(pending);
    pending.erase(0, n);
    used += n;
    if (n > 0 || reader.phase() != before) continue;
    if (at == text.size()) return {0, "incomplete", used};
    const std::size_t end = piece < cuts.size() ? std::min(text.size(), cuts[piece++]) : text.size();
    pending += text.substr(at, end - at);
    at = end;
  }
}

// Feeds `text` in pieces of `piece` bytes.
Outcome read(const std::string& text, std::size_t piece, host::ReaderLimits limits = {}) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = piece; at < text.size(); at += piece) cuts.push_back(at);
  return read_split(text, cuts, limits);
}

const std::string kPlain = "POST /api/host/version HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t\r\nContent-Length: 2\r\n\r\n[]";
const std::string kHead = "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";

// Framing as HTTP/1.1 has it, the same whole, byte by byte or in pieces.
TEST(RequestReader, FramingWholeOrInPieces) {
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
  };
  const host::ReaderLimits limits{256, 100};
  for (const auto& c : cases) {
    for (const std::size_t piece : {c.text.size(), std::size_t{1}, std::size_t{7}}) {
      const Outcome got = read(c.text, piece, limits);
      EXPECT_EQ(got.status, c.status) << c.what << ", pieces of " << piece << ": " << got.body;
      EXPECT_EQ(got.body, c.body) << c.what << ", pieces of " << piece;
    }
  }
}

// A head may come in any pieces: the request line alone, a field cut anywhere, the CRLF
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
